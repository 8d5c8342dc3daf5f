/*
 * Collects source points per stop and marks as dead those a later point beats, leaving the
 * survivors to be read stop by stop. Points are linked by index through one shared vector, so
 * growth never breaks a link and a dead point simply stays in its chain. A round offers its
 * points, reads the live ones of the touched stops, then clears.
 */
#include "routers/mcraptor/footpath_batch.h"

#include <algorithm>

namespace tarnio::mcraptor::search {

FootpathBatch::FootpathBatch(std::uint32_t stop_count) : heads_(stop_count, NO_POINT), tails_(stop_count, NO_POINT) {}

void FootpathBatch::offer(std::uint32_t stop, std::uint32_t label, std::uint32_t arrival, std::int64_t key,
                          double grams) {
    // Live points of a stop never beat one another, so a newcomer that has killed one cannot be
    // refused by a point further along the chain.
    for (std::uint32_t at = heads_[stop]; at != NO_POINT; at = points_[at].next) {
        FootpathPoint& point = points_[at];
        if (point.live == 0) continue;
        if (point.arrival <= arrival && point.key <= key) {
            const bool costlier_twin = point.arrival == arrival && point.key == key && point.grams > grams;
            if (!costlier_twin) {
                ++rejected_;
                return;
            }
        }
        // A newcomer at arrival 480, key 3 kills a point at 500, key 3, while one at 510, key 2
        // leaves it alive.
        if (arrival <= point.arrival && key <= point.key) {
            point.live = 0;
            ++evicted_;
        }
    }
    const auto index = static_cast<std::uint32_t>(points_.size());
    points_.push_back({grams, key, label, arrival, NO_POINT, 1});
    if (heads_[stop] == NO_POINT) {
        heads_[stop] = index;
        touched_stops_.push_back(stop);
    } else {
        points_[tails_[stop]].next = index;
    }
    tails_[stop] = index;
}

std::span<const ActiveFootpathPoint> FootpathBatch::live_points(std::uint32_t stop) {
    active_.clear();
    for (std::uint32_t at = heads_[stop]; at != NO_POINT; at = points_[at].next) {
        const FootpathPoint& point = points_[at];
        if (point.live != 0) active_.push_back({point.grams, point.key, point.label, point.arrival});
    }
    return active_;
}

void FootpathBatch::clear() noexcept {
    // Only touched stops hold links, so their list must be read before it is emptied.
    for (const std::uint32_t stop : touched_stops_) heads_[stop] = tails_[stop] = NO_POINT;
    touched_stops_.clear();
    points_.clear();
    active_.clear();
    rejected_ = 0;
    evicted_ = 0;
}

bool FootpathBatch::is_clear() const noexcept {
    const auto none = [](std::uint32_t v) { return v == NO_POINT; };
    return touched_stops_.empty() && points_.empty() && rejected_ == 0 && evicted_ == 0 &&
           std::all_of(heads_.begin(), heads_.end(), none) && std::all_of(tails_.begin(), tails_.end(), none);
}

}  // namespace tarnio::mcraptor::search
