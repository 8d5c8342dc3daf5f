/*
 * Builds the stop-to-walks index with a two-pass counting sort: the first pass counts the walks
 * per stop, a sweep over the stops turns the counts into ranges, and the second pass writes each
 * walk into its stop's range.
 */
#include "routers/drivers/egress_changes.h"

#include "support/errors.h"

namespace tarnio::drivers {
namespace {

// Calls visit(stop, link) once per egress walk, points ascending.
template <class Visit>
void for_each_link(std::span<const std::vector<streets::WalkedStop>> egress_lists, std::uint32_t stop_count,
                   Visit&& visit) {
    for (std::size_t p = 0; p < egress_lists.size(); ++p)
        for (std::size_t l = 0; l < egress_lists[p].size(); ++l) {
            const streets::WalkedStop& walk = egress_lists[p][l];
            require(walk.stop.value() < stop_count, "egress stop outside the search");
            visit(walk.stop.value(),
                  EgressLink{static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(l), walk.seconds});
        }
}

}  // namespace

EgressIndex::EgressIndex(std::span<const std::vector<streets::WalkedStop>> egress_lists, std::uint32_t stop_count)
    : position_(stop_count, NOT_INDEXED), point_count_(egress_lists.size()) {
    std::vector<std::uint32_t> next_slot(stop_count, 0);
    for_each_link(egress_lists, stop_count, [&](std::uint32_t stop, const EgressLink&) { ++next_slot[stop]; });
    offsets_.push_back(0);
    for (std::uint32_t stop = 0; stop < stop_count; ++stop) {
        // The count must be read before the slot is reused as the stop's first write position. If
        // stop 2 has two walks and stop 5 has one, offsets_ becomes 0, 2, 3.
        const std::uint32_t links = next_slot[stop];
        if (links == 0) continue;
        next_slot[stop] = offsets_.back();
        position_[stop] = static_cast<std::uint32_t>(stops_.size());
        stops_.push_back(StopIdx{stop});
        offsets_.push_back(offsets_.back() + links);
    }
    links_.resize(offsets_.back());
    // Visits in the same order as the counting pass, so each stop's walks keep their points
    // ascending.
    for_each_link(egress_lists, stop_count,
                  [&](std::uint32_t stop, const EgressLink& link) { links_[next_slot[stop]++] = link; });
}

}  // namespace tarnio::drivers
