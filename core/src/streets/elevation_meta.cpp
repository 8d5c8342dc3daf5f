/*
 * Checks elevation metadata against an edge count and returns the text of the first fault met.
 */
#include "streets/elevation_meta.h"

#include <cmath>

namespace tarnio::streets {

std::optional<std::string> check_elevation_meta(const ElevationMeta& meta, std::uint32_t edge_count) {
    // The negated comparison also catches NaN, which fails every ordering; infinity needs the
    // isfinite test.
    if (!(meta.sampling_interval > 0.0) || !std::isfinite(meta.sampling_interval))
        return "elevation sampling_interval must be positive and finite";
    if (!std::isfinite(meta.coverage) || !(meta.coverage >= 0.0 && meta.coverage <= 1.0))
        return "elevation coverage must be a share within 0..=1";
    if (meta.inferred_edges > edge_count) return "elevation inferred_edges exceeds the edge count";
    return std::nullopt;
}

}  // namespace tarnio::streets
