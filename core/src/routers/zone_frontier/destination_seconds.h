#pragma once
// Per destination, a lower bound on the seconds any zone-frontier label
// at a stop still needs to reach it: over the fastest hop of each pattern
// between consecutive stops (boarding and changing on the way free), the
// footpaths as often as wished, and the egress walk at the end. A label
// whose travel time so far plus that bound exceeds every cell it could
// still improve can be dropped. The bound holds only when every trip runs
// forward in time (`bounds()`); otherwise it bounds nothing.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "streets/walked_stop.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio::zone_frontier {

// Whether every trip leaves no stop before it reaches it and reaches no
// stop before it left the one before.
bool trips_run_forward(const Timetable& timetable);

class DestinationSeconds {
public:
    // Pairs are (stop, egress seconds); per pair the destination it leads
    // to (`owners`, each below `destination_count`; empty when each pair
    // is its own destination). A destination's bound is the least over its
    // pairs. Destinations are searched side by side on the worker pool,
    // each filling its own column.
    DestinationSeconds(const Timetable& timetable, const Transfers& transfers, std::span<const StopWalk> pairs,
                       std::span<const std::uint32_t> owners, std::size_t destination_count);

    bool bounds() const noexcept { return forward_in_time_; }
    std::size_t destination_count() const noexcept { return destinations_; }
    // Per destination in order, from the stop (UNREACHABLE: nothing leads
    // there).
    std::span<const std::uint32_t> from(StopIdx stop) const noexcept {
        return std::span(seconds_).subspan(stop.index() * destinations_, destinations_);
    }

    static constexpr std::uint32_t UNREACHABLE = 0xFFFFFFFFu;

private:
    // From every stop, the fewest seconds to any of the destination's pairs.
    std::vector<std::uint32_t> seconds_to(const Timetable& timetable, std::span<const StopWalk> destination) const;

    std::size_t stop_count_;
    std::size_t destinations_;
    bool forward_in_time_;
    // Per pattern, where its positions start in hop_; per position, the
    // fastest hop to the next.
    std::vector<std::size_t> hop_offset_;
    std::vector<std::uint32_t> hop_;
    ReversedTransfers walks_into_;
    std::vector<std::uint32_t> seconds_;  // per stop, per destination
};

}  // namespace tarnio::zone_frontier
