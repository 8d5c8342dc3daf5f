/*
 * Folds three arrays into one 64-bit hash, chaining each value through mix() so that order counts
 * as well as content.
 */
#include "ch/fingerprint.h"

#include <bit>

namespace tarnio::ch {
namespace {

constexpr std::uint64_t FNV_OFFSET_BASIS = 14695981039346656037ull;
constexpr std::uint64_t FNV_PRIME = 1099511628211ull;

constexpr std::uint64_t mix(std::uint64_t hash, std::uint64_t value) { return (hash ^ value) * FNV_PRIME; }

}  // namespace

std::uint64_t graph_fingerprint(std::span<const std::uint32_t> offsets, std::span<const std::uint32_t> targets,
                                std::span<const double> meters) {
    std::uint64_t hash = FNV_OFFSET_BASIS;
    for (const std::uint32_t offset : offsets) hash = mix(hash, offset);
    for (const std::uint32_t target : targets) hash = mix(hash, target);
    // Hashing the bit pattern tells 0.0 from -0.0, although the two compare equal.
    for (const double m : meters) hash = mix(hash, std::bit_cast<std::uint64_t>(m));
    // Without the lengths, offsets {0, 1} with targets {2} would hash like offsets {0} with
    // targets {1, 2}.
    hash = mix(hash, offsets.size());
    hash = mix(hash, targets.size());
    hash = mix(hash, meters.size());
    return hash;
}

}  // namespace tarnio::ch
