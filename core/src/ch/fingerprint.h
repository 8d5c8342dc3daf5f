#pragma once
// The fingerprint that ties a hierarchy to the adjacency it was built from.
#include <cstdint>
#include <span>

namespace tarnio::ch {

// 64-bit FNV-1a over whole values rather than bytes: every offset, every
// slot target (both widened to 64 bits) and the bit pattern of every slot's
// metres, then the three array lengths.
std::uint64_t graph_fingerprint(std::span<const std::uint32_t> offsets, std::span<const std::uint32_t> targets,
                                std::span<const double> meters);

}  // namespace tarnio::ch
