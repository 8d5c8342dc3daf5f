/*
 * Finds and prices the journeys that reach each destination by a deadline, in two passes. Backward
 * searches, one per destination, are folded into candidate lists while their states are at hand;
 * the lists are then turned from destination-first to origin-first, since the forward pass works
 * through one request per origin. Positions link the passes: candidates and requests follow the
 * order of run.origins and run.destinations, so neither may be reordered in between.
 */
#include "runtime/cost_matrices/arrive_by_least_cost_rows.h"

#include <utility>

#include "routers/raptor/drivers.h"
#include "routers/reverse/mark_sweep.h"
#include "runtime/progress_ticker.h"
#include "runtime/time_matrices/arrive_by_rows.h"

namespace tarnio::cost_matrices {

using reverse::search::StopState;

// Going through the destinations in the outer loop makes transposed[o][d] the list of destination
// d: 2 destinations of 3 origins become 3 entries of 2 lists. Each destination must hold at least
// origin_count lists, as the index is unchecked.
std::vector<StateLists> candidates_by_origin(std::vector<StateLists>&& by_destination, std::size_t origin_count) {
    std::vector<StateLists> transposed(origin_count);
    for (StateLists& destination : by_destination)
        for (std::size_t o = 0; o < origin_count; ++o) transposed[o].push_back(std::move(destination[o]));
    return transposed;
}

std::vector<std::vector<costs::ArriveByState>> arrive_by_stop_states(const reverse::search::BoardingStates& states,
                                                                     std::span<const StopIdx> origins,
                                                                     StopIdx destination, bool destination_excluded,
                                                                     std::span<const std::uint32_t> marks) {
    const std::uint32_t final_mark = marks.back();
    StateLists lists;
    lists.reserve(origins.size());
    std::vector<StopState> at_origin;
    std::vector<reverse::search::MarkSweep> sweeps;
    // An origin without states still pushes its list, so that the result stays aligned with
    // origins.
    for (const StopIdx origin : origins) {
        at_origin.clear();
        states.for_each_at(origin, [&](const StopState& state) { at_origin.push_back(state); });
        const reverse::search::AccessStates own[] = {{0, at_origin}};
        std::vector<costs::ArriveByState> list;
        // The false and the 0 say that no direct walk competes here; the point variant passes its
        // walk in their place.
        for (const reverse::search::Candidate& c : reverse::search::swept_profile_union(own, marks, false, 0, sweeps))
            list.push_back({c.departure, c.arrival, static_cast<std::uint16_t>(c.rounds)});
        // Staying put needs no ride and can wait until the last deadline, so one entry is enough:
        // marks 28800 and 32400 add only (32400, 32400, 0).
        if (origin == destination && !destination_excluded) list.push_back({final_mark, final_mark, 0});
        lists.push_back(std::move(list));
    }
    return lists;
}

CostRows arrive_by_least_cost_rows(const network::TransportNetwork& network, const ArriveByLeastCostRun& run) {
    return arrive_by_least_cost_rows(network.timetable(), network.transfers, run,
                                     network.day_timetable(run.basis.services_today,
                                                           run.basis.services_previous_day));
}

std::vector<StateLists> arrive_by_stop_candidates(const Timetable& timetable, const Transfers& footpaths,
                                                  const ArriveByLeastCostRun& run,
                                                  const network::SharedDayTimetable& day) {
    const std::uint32_t final_mark = run.marks.back();
    const ReversedTransfers reversed = ReversedTransfers::build(footpaths);
    // Only the origins' states are read: at one deadline the searches keep
    // only what can lead to those.
    const reverse::search::WinnerReads reads(reversed, run.origins);
    const std::vector<Request> reverse_requests =
        time_matrices::destination_stop_requests(run.destinations, final_mark, run.basis);
    // Calling the lambda on the spot ends the fold's ticker before the lists are transposed.
    std::vector<StateLists> by_destination = [&] {
        log::ProgressTicker ticker("travel_cost_matrix (arrive-by fold)", reverse_requests.size());
        return reverse::search::reverse_one_to_all_fold_with_progress(
            timetable, reversed, reverse_requests,
            [&](std::size_t d, const reverse::search::BoardingStates& states) {
                // Index d is shared by the requests and run.destinations; the exclusion is asked
                // of the destination's own request, so it matches the search that produced the
                // states.
                const StopIdx destination = run.destinations[d];
                return arrive_by_stop_states(states, run.origins, destination,
                                             reverse_requests[d].excludes_stop(destination), run.marks);
            },
            &ticker, reverse::search::Keep::winners_by_arrival, run.marks.front(), &reads, day);
    }();
    return candidates_by_origin(std::move(by_destination), run.origins.size());
}

CostRows arrive_by_least_cost_rows(const Timetable& timetable, const Transfers& footpaths,
                                   const ArriveByLeastCostRun& run, network::SharedDayTimetable day) {
    // The first pass only borrows day; it is moved away in the last call, so the order of the two
    // matters.
    const std::vector<StateLists> candidates = arrive_by_stop_candidates(timetable, footpaths, run, day);
    const std::vector<Request> requests = time_matrices::origin_stop_requests(run.origins, run.arrival, run.basis);
    log::ProgressTicker ticker("travel_cost_matrix", requests.size());
    return raptor::drivers::arrive_by_least_cost_matrix_with_progress(timetable, footpaths, requests,
                                                                      candidates, run.destinations, run.marks.back(),
                                                                      run.budget, run.inputs, run.objective, &ticker,
                                                                      std::move(day));
}

}  // namespace tarnio::cost_matrices
