/*
 * Looks up egress tables and stop locations by key, running the caller's compute function when no
 * entry matches. Both lookups hand KeptEntries a match test, a maker and a test for entries of
 * another street generation, and return the shared pointer from the entry.
 */
#include "runtime/points/final_egress_cache.h"

#include <bit>

namespace tarnio::points {

// Comparing bits makes 0.0 and -0.0 different keys, and lets a NaN match an identical NaN, which
// == would not.
bool EgressKey::same_as(const EgressKey& other) const noexcept {
    return streets_generation == other.streets_generation &&
           std::bit_cast<std::uint64_t>(speed) == std::bit_cast<std::uint64_t>(other.speed) &&
           std::bit_cast<std::uint64_t>(cutoff) == std::bit_cast<std::uint64_t>(other.cutoff) &&
           std::bit_cast<std::uint64_t>(snap_distance) == std::bit_cast<std::uint64_t>(other.snap_distance);
}

SharedFinalEgress FinalEgressCache::find_or_compute(const EgressKey& key,
                                                    const std::function<streets::FinalEgress()>& compute) const {
    using Entry = std::pair<EgressKey, SharedFinalEgress>;
    // Tables of an older street generation are never asked for again.
    return tables_
        .find_or_make([&](const Entry& entry) { return entry.first.same_as(key); },
                      [&] { return Entry(key, std::make_shared<const streets::FinalEgress>(compute())); },
                      [&](const Entry& entry) { return entry.first.streets_generation != key.streets_generation; })
        .second;
}

SharedStopLocations FinalEgressCache::find_or_compute_locations(
    const EgressKey& key, const std::function<streets::StopLocations()>& compute) const {
    using Entry = std::pair<EgressKey, SharedStopLocations>;
    // Speed and cutoff are zeroed so that queries differing just in those share one entry. The
    // compute function must therefore not depend on either.
    const EgressKey placed{key.streets_generation, 0.0, 0.0, key.snap_distance};
    return locations_
        .find_or_make([&](const Entry& entry) { return entry.first.same_as(placed); },
                      [&] { return Entry(placed, std::make_shared<const streets::StopLocations>(compute())); },
                      [&](const Entry& entry) { return entry.first.streets_generation != key.streets_generation; })
        .second;
}

std::size_t FinalEgressCache::bytes() const {
    return tables_.bytes([](const auto& entry) { return egress_bytes(*entry.second); }) +
           locations_.bytes([](const auto& entry) { return entry.second->bytes(); });
}

std::size_t egress_bytes(const streets::FinalEgress& egress) noexcept {
    // Capacity, not size, is counted, so reserved but unused room is included. A slot without
    // cells adds just its own size.
    std::size_t total = egress.capacity() * sizeof(streets::FinalEgress::value_type);
    for (const auto& cells : egress)
        if (cells) total += cells->capacity() * sizeof(StopWalk);
    return total;
}

}  // namespace tarnio::points
