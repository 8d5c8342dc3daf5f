/*
 * Finds, for each stop and destination, the fewest seconds still needed when waiting costs
 * nothing. The constructor checks that trips run forward, reduces each pattern to its fastest
 * hops, then searches backwards from the egress stops of each destination and stores the result as
 * one column of a stop-by-destination table. If a trip runs backwards, it stops early and the
 * table stays UNREACHABLE throughout.
 */
#include "routers/zone_frontier/destination_seconds.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>

#include "support/parallel.h"

namespace tarnio::zone_frontier {

bool trips_run_forward(const Timetable& timetable) {
    for (std::uint32_t p = 0; p < timetable.pattern_count(); ++p) {
        const PatternIdx pattern(p);
        const std::size_t width = timetable.stops_of(pattern).size();
        const auto block = timetable.stop_times_of(pattern);
        for (std::size_t at = 0; at < block.size(); ++at) {
            if (block[at].departure < block[at].arrival) return false;
            // A block holds the trips' rows end to end, so the last stop of a row is not compared
            // with the first stop of the next trip. This also keeps at + 1 inside the block.
            if ((at + 1) % width != 0 && block[at + 1].arrival < block[at].departure) return false;
        }
    }
    return true;
}

DestinationSeconds::DestinationSeconds(const Timetable& timetable, const Transfers& transfers,
                                       std::span<const StopWalk> pairs, std::span<const std::uint32_t> owners,
                                       std::size_t destination_count)
    : stop_count_(timetable.stop_count()),
      destinations_(destination_count),
      forward_in_time_(trips_run_forward(timetable)),
      hop_offset_(timetable.pattern_count()),
      walks_into_(ReversedTransfers::build(transfers)) {
    seconds_.assign(stop_count_ * destinations_, UNREACHABLE);
    if (!forward_in_time_) return;
    std::size_t next = 0;
    // Each pattern gets one entry per stop: patterns of 3 and 4 stops start at 0 and 3, with 7
    // entries in all. The entry of a last stop stays UNREACHABLE, as no hop leaves it.
    for (std::uint32_t p = 0; p < timetable.pattern_count(); ++p) {
        hop_offset_[p] = next;
        next += timetable.stops_of(PatternIdx(p)).size();
    }
    hop_.assign(next, UNREACHABLE);
    for (std::uint32_t p = 0; p < timetable.pattern_count(); ++p) {
        const PatternIdx pattern(p);
        const std::size_t width = timetable.stops_of(pattern).size();
        const auto block = timetable.stop_times_of(pattern);
        for (std::size_t at = 0; at + 1 < block.size(); ++at) {
            if ((at + 1) % width == 0) continue;
            std::uint32_t& hop = hop_[hop_offset_[p] + at % width];
            // The forward check above ensures that this unsigned subtraction cannot wrap. Trips
            // taking 300 and 240 seconds leave 240. Each hop may come from a different trip, so a
            // sum of hops never exceeds the real ride.
            hop = std::min(hop, block[at + 1].arrival - block[at].departure);
        }
    }
    std::vector<std::vector<StopWalk>> pairs_of(destinations_);
    // Pairs at stops the timetable does not have are dropped. Without owners, the pair's index is
    // its destination, so there must be at least as many destinations as pairs.
    for (std::size_t p = 0; p < pairs.size(); ++p)
        if (pairs[p].stop.value() < stop_count_) pairs_of[owners.empty() ? p : owners[p]].push_back(pairs[p]);
    // Each task writes only its own column, so no lock is needed. With 3 destinations, stop 2 and
    // destination 1 meet at index 2 * 3 + 1 = 7.
    for_each_with_state(destinations_, [] { return 0; }, [&](int&, std::size_t d) {
        if (pairs_of[d].empty()) return;
        const std::vector<std::uint32_t> seconds = seconds_to(timetable, pairs_of[d]);
        for (std::size_t s = 0; s < stop_count_; ++s) seconds_[s * destinations_ + d] = seconds[s];
    });
}

// Dijkstra's search run against the direction of travel, started from all the destination's pairs
// at once with their egress seconds. It reads hop_ and walks_into_, so both must be complete
// before it is called.
std::vector<std::uint32_t> DestinationSeconds::seconds_to(const Timetable& timetable,
                                                          std::span<const StopWalk> destination) const {
    // Sums are kept in 64 bits so they cannot wrap. Starting at UNREACHABLE also makes reach()
    // refuse any total of 4294967295 or more.
    std::vector<std::uint64_t> best(stop_count_, UNREACHABLE);
    using Item = std::pair<std::uint64_t, std::size_t>;
    std::priority_queue<Item, std::vector<Item>, std::greater<>> frontier;
    const auto reach = [&](std::size_t stop, std::uint64_t seconds) {
        if (seconds >= best[stop]) return;
        best[stop] = seconds;
        frontier.emplace(seconds, stop);
    };
    for (const StopWalk& pair : destination) reach(pair.stop.index(), pair.seconds);
    while (!frontier.empty()) {
        const auto [seconds, stop] = frontier.top();
        frontier.pop();
        // An improved stop is queued again and its old entry stays. If a stop went from 500 to
        // 300, the entry with 500 surfaces later and is skipped here.
        if (seconds != best[stop]) continue;
        // A footpath set may cover fewer stops than the timetable, or more.
        if (stop < walks_into_.stop_count())
            for (const IncomingTransfer& walk : walks_into_.incoming_to(StopIdx(static_cast<std::uint32_t>(stop))))
                if (walk.source.index() < stop_count_) reach(walk.source.index(), seconds + walk.seconds);
        // Steps back one stop in every pattern that serves this one. The hop into a position is
        // stored at the position before it, and it is still UNREACHABLE when the pattern has no
        // trips.
        for (const PatternStop& at : timetable.occurrences_of(StopIdx(static_cast<std::uint32_t>(stop)))) {
            if (at.position == 0) continue;
            const std::uint32_t hop = hop_[hop_offset_[at.pattern.index()] + at.position - 1];
            if (hop == UNREACHABLE) continue;
            reach(timetable.stops_of(at.pattern)[at.position - 1].index(), seconds + hop);
        }
    }
    std::vector<std::uint32_t> out(stop_count_);
    for (std::size_t s = 0; s < stop_count_; ++s)
        out[s] = static_cast<std::uint32_t>(std::min<std::uint64_t>(best[s], UNREACHABLE));
    return out;
}

}  // namespace tarnio::zone_frontier
