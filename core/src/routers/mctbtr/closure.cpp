/*
 * Collects arrivals in one shared array, chained per stop by index, and keeps live only those no
 * other beats on arrival and key. Points are offered, each stop's survivors read, then the batch
 * reset for reuse.
 */
#include "routers/mctbtr/closure.h"

namespace tarnio::mctbtr {

namespace {
constexpr std::uint32_t NO_POINT = 0xFFFFFFFF;
}

ClosureBatch::ClosureBatch(std::uint32_t stop_count) : first_(stop_count, NO_POINT), last_(stop_count, NO_POINT) {}

bool ClosureBatch::offer(std::uint32_t stop, std::uint32_t segment, StopPosition alight_position,
                         std::uint32_t arrival, std::int64_t key, double grams) {
    for (std::uint32_t at = first_[stop]; at != NO_POINT; at = points_[at].next) {
        ClosurePoint& point = points_[at];
        if (point.live == 0) continue;
        // Fewer grams break an exact tie: against a live (100, 5, 7.0), an offer of (100, 5, 6.0)
        // passes and evicts it below, while a second (100, 5, 7.0) is refused.
        if (point.arrival <= arrival && point.key <= key &&
            (point.arrival != arrival || point.key != key || point.grams <= grams))
            return false;
        if (point.arrival >= arrival && point.key >= key) {
            // Dead points stay linked, since later ones are reached through them.
            point.live = 0;
            ++evicted_;
        }
    }
    const auto index = static_cast<std::uint32_t>(points_.size());
    points_.push_back({grams, key, segment, arrival, NO_POINT, alight_position, 1});
    if (first_[stop] == NO_POINT) {
        first_[stop] = index;
        sources_.push_back(stop);
    } else {
        points_[last_[stop]].next = index;
    }
    last_[stop] = index;
    return true;
}

// The span views a shared buffer, which the next call or a reset overwrites.
std::span<const ActiveClosurePoint> ClosureBatch::live_points(std::uint32_t stop) {
    active_.clear();
    for (std::uint32_t at = first_[stop]; at != NO_POINT; at = points_[at].next) {
        const ClosurePoint& p = points_[at];
        if (p.live != 0) active_.push_back({p.grams, p.key, p.segment, p.arrival, p.alight_position});
    }
    return active_;
}

std::uint64_t ClosureBatch::reset() {
    // Only stops in sources_ have a chain; the rest still hold NO_POINT.
    for (const std::uint32_t stop : sources_) first_[stop] = last_[stop] = NO_POINT;
    sources_.clear();
    points_.clear();
    active_.clear();
    const std::uint64_t evicted = evicted_;
    evicted_ = 0;
    return evicted;
}

}  // namespace tarnio::mctbtr
