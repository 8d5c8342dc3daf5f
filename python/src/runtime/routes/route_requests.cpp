/*
 * Runs forward and arrive-by searches over a network's timetable and installed footpaths, then
 * shapes their results into per-stop durations or an ordered list of answer items. The arrive-by
 * searches read the request's departure as the deadline and need a reversed form of the footpaths,
 * built within the call. In a coordinate query the direct walk is timed by walk_departure, used by
 * drop_walk_dominated to thin out the journeys, and placed among the rest by route_items. Those
 * last two take the same walk, walk departure and flags, and pass on pointers into the caller's
 * journeys.
 */
#include "runtime/routes/route_requests.h"

#include <limits>

#include "routers/raptor/matrices.h"
#include "routers/reverse/winners.h"
#include "routers/time_sums.h"
#include "runtime/options/options.h"
#include "support/buffer_size.h"

namespace tarnio::routes {

using network::TransportNetwork;
namespace rs = reverse::search;

namespace {

// What one journey of a deadline profile takes once it is a dictionary of
// a few legs, at the least.
constexpr std::size_t PROFILE_JOURNEY_BYTES = sizeof(Journey) + 1024;

}  // namespace

std::vector<Journey> route_request(const TransportNetwork& network, const Request& request,
                                   std::optional<std::uint32_t> window) {
    // Tests whether a window was given, not how long it is, so a window of 0 still goes to the
    // range search.
    if (window)
        return Raptor::route_range(network.timetable(), network.transfers, request, *window,
                                   network.day_timetable(request));
    return Raptor().route(network.timetable(), network.transfers, request, network.day_timetable(request));
}

rs::RouteProfile reverse_journeys(const TransportNetwork& network, const Request& request,
                                  std::optional<std::uint32_t> window, bool direct_walk, std::uint32_t walk_seconds) {
    // Derived from the installed footpaths on every call, so it matches the network passed in, at
    // the price of one build per query.
    const ReversedTransfers reversed = ReversedTransfers::build(network.transfers);
    if (!window)
        return {rs::reverse_route(network.timetable(), network.transfers, reversed, request,
                                  network.day_timetable(request)),
                {}};
    const options::ArrivalWindow marked = options::arrival_window(request.departure, *window);
    // A window without marks gives an empty profile, and final_mark is not asked for below.
    if (marked.count == 0) return {};
    // Each mark adds at most one journey per ride count, walk-only ones
    // included: a window whose journeys could not fit is refused before the
    // marks are listed and the search runs, rather than grown into.
    checked_buffer_size(marked.count, std::size_t{request.max_rides()} + 1, PROFILE_JOURNEY_BYTES,
                        "the journeys of the window's departure marks × ride counts");
    const std::vector<options::Clock> marks = options::arrival_marks(request.departure, *window);
    // The search runs from the latest mark, and its day timetable is looked up for that mark too.
    // With a deadline of 36000 and a window of 600, the marks run from 36000 to 36540 and the copy
    // carries 36540.
    Request latest = request;
    latest.departure = marked.final_mark();
    return rs::reverse_route_profile(network.timetable(), network.transfers, reversed, latest, marks, direct_walk,
                                     walk_seconds, network.day_timetable(latest));
}

namespace {

// best_reverse_times over `stop_count` stops whose states
// offer_states(stop, offer) offers.
template <class OfferStates>
std::vector<std::optional<std::uint32_t>> best_times_of(std::size_t stop_count, OfferStates&& offer_states,
                                                        std::span<const StopWalk> direct, const Request& request) {
    // Per stop the arrive-by winner: the state leaving it latest, then with
    // the fewest rides, then arriving earliest; a direct walk is a state
    // with no ride timed to arrive at the deadline.
    std::vector<reverse::winners::Winner> best(stop_count);
    for (std::size_t stop = 0; stop < stop_count; ++stop)
        offer_states(stop, [&](const rs::StopState& state) {
            // Each state is folded into its stop's winner as it is offered, so no list of
            // candidates builds up.
            best[stop].offer(reverse::winners::boarding_candidate(state));
        });
    const std::uint32_t deadline = request.departure;
    for (const StopWalk& walk : direct) {
        // The bounds test must come first: the stop index is used to address `best` further down.
        if (walk.stop.index() >= best.size() || request.excludes_stop(walk.stop)) continue;
        if (!walk_departure(walk.seconds, deadline, true)) continue;
        reverse::winners::offer_direct_walk(best[walk.stop.index()], walk.seconds, deadline);
    }
    std::vector<std::optional<std::uint32_t>> times(best.size());
    // A stop that was offered nothing stays empty, which keeps it apart from a stop whose duration
    // is 0.
    for (std::size_t stop = 0; stop < best.size(); ++stop)
        if (best[stop].best()) times[stop] = best[stop].duration();
    return times;
}

}  // namespace

std::vector<std::optional<std::uint32_t>> best_reverse_times(std::span<const std::vector<rs::StopState>> states,
                                                             std::span<const StopWalk> direct,
                                                             const Request& request) {
    return best_times_of(
        states.size(),
        [&](std::size_t stop, const auto& offer) {
            for (const rs::StopState& state : states[stop]) offer(state);
        },
        direct, request);
}

std::vector<std::optional<std::uint32_t>> best_reverse_times(const rs::BoardingStates& states,
                                                             std::span<const StopWalk> direct,
                                                             const Request& request) {
    return best_times_of(
        states.stop_count(),
        [&](std::size_t stop, const auto& offer) {
            states.for_each_at(StopIdx(static_cast<std::uint32_t>(stop)), offer);
        },
        direct, request);
}

std::vector<std::optional<std::uint32_t>> reverse_times(const TransportNetwork& network, const Request& request,
                                                        std::span<const StopWalk> direct) {
    const ReversedTransfers reversed = ReversedTransfers::build(network.transfers);
    // Declared outside the search because the boarding states are read out of it after the run.
    rs::ReverseState state;
    // Only each stop's winner is read, so the search keeps only the labels
    // that can lead to one.
    const rs::WinnerReads every_stop(reversed, network.timetable().stop_count());
    // What to keep and which winners are read are set before run. `every_stop` is passed by
    // address, so it has to live until the run ends.
    rs::ReverseSearch(network.timetable(), reversed, request, network.day_timetable(request))
        .keep(rs::Keep::winners)
        .read_winners(&every_stop)
        .run(state);
    return best_reverse_times(rs::BoardingStates(state), direct, request);
}

std::vector<std::optional<std::uint32_t>> travel_times(std::span<const std::optional<std::uint32_t>> arrivals,
                                                       std::uint32_t departure) {
    std::vector<std::optional<std::uint32_t>> times(arrivals.size());
    // Expects no arrival before the departure, since the unsigned subtraction would wrap. Stops
    // without an arrival stay empty.
    for (std::size_t s = 0; s < arrivals.size(); ++s)
        if (arrivals[s]) times[s] = *arrivals[s] - departure;
    return times;
}

std::optional<std::uint32_t> walk_departure(std::uint32_t seconds, std::uint32_t clock, bool arrive_by) noexcept {
    // Keeps the subtraction below from wrapping: a 600 s walk to a deadline of 500 has no
    // departure, while a deadline of 36000 gives 35400.
    if (arrive_by && clock < seconds) return std::nullopt;
    const std::uint32_t departure = arrive_by ? clock - seconds : clock;
    if (!arrival_sum(departure, seconds)) return std::nullopt;
    return departure;
}

// The result points into `journeys`, so the caller must keep that storage alive and unmoved while
// the pointers are in use.
std::vector<const Journey*> drop_walk_dominated(std::span<const Journey> journeys,
                                                const std::optional<DirectWalk>& walk,
                                                std::optional<std::uint32_t> walk_departure,
                                                bool arrive_by_window, bool arrive_by) {
    std::vector<const Journey*> kept;
    kept.reserve(journeys.size());
    for (const Journey& j : journeys) {
        bool dropped = false;
        if (!arrive_by_window && walk) {
            // Ties go to the walk: against a 600 s walk, a 600 s journey is dropped and one of 599
            // s stays.
            if (!arrive_by) dropped = j.arrival - j.departure >= walk->seconds;
            else if (walk_departure) dropped = j.departure <= *walk_departure;
        }
        if (!dropped) kept.push_back(&j);
    }
    return kept;
}

std::vector<RouteItem> route_items(std::span<const Journey* const> kept,
                                   std::span<const std::pair<std::uint32_t, std::uint32_t>> walk_only,
                                   const std::optional<DirectWalk>& walk, std::optional<std::uint32_t> walk_departure,
                                   bool arrive_by_window, bool arrive_by) {
    std::vector<RouteItem> items;
    items.reserve(kept.size() + walk_only.size() + 1);
    // This merge needs both lists ordered from the latest departure to the earliest. With walks at
    // 500 and 300 and a journey at 400, the order becomes 500, 400, 300.
    if (arrive_by_window) {
        std::size_t next = 0;
        const auto emit_walks_from = [&](std::uint32_t departure) {
            while (walk && next < walk_only.size() && walk_only[next].first >= departure) {
                // The profile's pair holds departure and arrival, while WalkOnly holds departure
                // and seconds, hence the difference.
                items.emplace_back(WalkOnly{walk_only[next].first, walk_only[next].second - walk_only[next].first});
                ++next;
            }
        };
        for (const Journey* j : kept) {
            emit_walks_from(j->departure);
            items.emplace_back(j);
        }
        // Every unsigned departure is at least 0, so this call emits the walks that leave before
        // the last journey, or all of them when no journey was kept.
        emit_walks_from(0);
        return items;
    }
    bool ride_free = false;
    for (const Journey* j : kept) ride_free = ride_free || j->rides() == 0;
    // A journey without rides is already a walking answer, so the direct walk is not added beside
    // it.
    const bool with_walk = walk && walk_departure && !ride_free;
    if (with_walk && !arrive_by) items.emplace_back(WalkOnly{*walk_departure, walk->seconds});
    // Starts true when there is no walk to place or the forward branch has just placed it.
    bool walk_placed = !with_walk || !arrive_by;
    for (const Journey* j : kept) {
        if (!walk_placed && j->departure <= *walk_departure) {
            items.emplace_back(WalkOnly{*walk_departure, walk->seconds});
            walk_placed = true;
        }
        items.emplace_back(j);
    }
    // Reached when every kept journey leaves after the walk, as is the case once
    // drop_walk_dominated has filtered them with the same walk departure, and also when none was
    // kept.
    if (!walk_placed) items.emplace_back(WalkOnly{*walk_departure, walk->seconds});
    return items;
}

bool whole_day_ultra(const TransportNetwork& network) noexcept {
    // One below the 32-bit maximum, because the maximum itself reads as unreachable and is no
    // departure.
    constexpr std::uint32_t LAST_DEPARTURE = std::numeric_limits<std::uint32_t>::max() - 1;
    return network.ultra_transfers && network.ultra_window && network.ultra_window->first == 0 &&
           network.ultra_window->second >= LAST_DEPARTURE;
}

}  // namespace tarnio::routes
