#include "routers/drivers/egress_changes.h"

#include <limits>

#include "support/errors.h"

namespace tarnio::drivers {
namespace {

constexpr std::uint32_t NO_POINT = std::numeric_limits<std::uint32_t>::max();

// Calls visit(stop, point) once per distinct (stop, point) link, points
// ascending.
template <class Visit>
void for_each_link(std::span<const std::vector<streets::WalkedStop>> egress_lists, std::uint32_t stop_count,
                   Visit&& visit) {
    std::vector<std::uint32_t> last_point(stop_count, NO_POINT);
    for (std::size_t p = 0; p < egress_lists.size(); ++p) {
        const auto point = static_cast<std::uint32_t>(p);
        for (const streets::WalkedStop& walk : egress_lists[p]) {
            require(walk.stop.value() < stop_count, "egress stop outside the search");
            std::uint32_t& last = last_point[walk.stop.value()];
            if (last == point) continue;
            last = point;
            visit(walk.stop.value(), point);
        }
    }
}

}  // namespace

EgressIndex::EgressIndex(std::span<const std::vector<streets::WalkedStop>> egress_lists, std::uint32_t stop_count)
    : point_count_(egress_lists.size()) {
    std::vector<std::uint32_t> next_slot(stop_count, 0);
    for_each_link(egress_lists, stop_count, [&](std::uint32_t stop, std::uint32_t) { ++next_slot[stop]; });
    offsets_.push_back(0);
    for (std::uint32_t stop = 0; stop < stop_count; ++stop) {
        const std::uint32_t links = next_slot[stop];
        if (links == 0) continue;
        next_slot[stop] = offsets_.back();
        stops_.push_back(StopIdx{stop});
        offsets_.push_back(offsets_.back() + links);
    }
    points_.resize(offsets_.back());
    for_each_link(egress_lists, stop_count,
                  [&](std::uint32_t stop, std::uint32_t point) { points_[next_slot[stop]++] = point; });
}

}  // namespace tarnio::drivers
