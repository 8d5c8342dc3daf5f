/*
 * Scales values to 16-bit grid coordinates and folds a pair into one key, two bits per step from
 * the highest bit down.
 */
#include "streets/hilbert.h"

#include <algorithm>
#include <utility>

namespace tarnio::index {

std::uint32_t grid_coordinate(std::int64_t v, std::int64_t lo, std::int64_t hi) noexcept {
    if (hi <= lo) return 0;
    const double scaled = static_cast<double>(v - lo) / static_cast<double>(hi - lo) * 65535.0;
    return static_cast<std::uint32_t>(std::clamp(scaled, 0.0, 65535.0));
}

std::uint64_t hilbert_key(std::uint32_t x, std::uint32_t y) noexcept {
    std::uint64_t d = 0;
    for (std::uint32_t s = 32768; s > 0; s /= 2) {
        const std::uint32_t rx = (x & s) != 0 ? 1 : 0;
        const std::uint32_t ry = (y & s) != 0 ? 1 : 0;
        // Quadrants (0,0), (0,1), (1,1), (1,0) take digits 0, 1, 2, 3; the flip and swap below
        // turn the sub-curve so neighbouring quadrants join.
        d += static_cast<std::uint64_t>(s) * s * ((3 * rx) ^ ry);
        if (ry == 0) {
            if (rx == 1) {
                x = 65535 - x;
                y = 65535 - y;
            }
            std::swap(x, y);
        }
    }
    return d;
}

}  // namespace tarnio::index
