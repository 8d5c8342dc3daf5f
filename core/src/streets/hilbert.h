#pragma once
// The Hilbert curve over a 65536 x 65536 grid that numbers the edges of a
// street graph and orders the leaves of its spatial index, so that segments
// close together on the ground lie close together in memory.
#include <cstdint>

namespace tarnio::index {

// Grid coordinate in [0, 65535] of value v between the bounds lo and hi; 0
// when hi <= lo. The differences are taken exactly as integers.
std::uint32_t grid_coordinate(std::int64_t v, std::int64_t lo, std::int64_t hi) noexcept;

// The Hilbert key of grid point (x, y), below 2^32.
std::uint64_t hilbert_key(std::uint32_t x, std::uint32_t y) noexcept;

// Bounds of converted coordinates (1e-7 degree) for grid coordinates.
struct GridBounds {
    std::int32_t min_longitude = 0;
    std::int32_t min_latitude = 0;
    std::int32_t max_longitude = 0;
    std::int32_t max_latitude = 0;

    std::uint64_t key_of(std::int64_t longitude, std::int64_t latitude) const noexcept {
        return hilbert_key(grid_coordinate(longitude, min_longitude, max_longitude),
                           grid_coordinate(latitude, min_latitude, max_latitude));
    }
};

}  // namespace tarnio::index
