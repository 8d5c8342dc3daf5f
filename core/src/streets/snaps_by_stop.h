#pragma once
// The stored links grouped by stop, as snaps: the seeds of a walking search
// from a stop.
#include <span>
#include <vector>

#include "streets/street_types.h"

namespace tarnio::graph {

// Linked stops ascending; each stop's snaps in stored link order, with the
// link's connector metres as the snap distance.
struct SnapsByStop {
    std::vector<StopIdx> stops;
    std::vector<std::uint32_t> offsets{0};
    std::vector<streets::Snap> snaps;

    std::span<const streets::Snap> of(std::size_t k) const {
        return std::span(snaps).subspan(offsets[k], offsets[k + 1] - offsets[k]);
    }
};

inline streets::Snap snap_of(const StoredLink& link) {
    return streets::Snap{link.fraction, link.connector, EdgeIdx(link.edge)};
}

SnapsByStop group_links_by_stop(std::span<const StoredLink> links);

}  // namespace tarnio::graph
