/*
 * Joins street walks to a timetable search that works on stops. Points are linked to stops first;
 * backward searches over the egress walks then give stop states, which the access walks turn into
 * candidates per origin, and forward replays price those. Direct walks are used twice: they
 * compete with the candidates during the sweep, yet enter the rows only in the final merge. Lists
 * stay index-aligned with the linked origins and destinations until then.
 */
#include "runtime/cost_matrices/arrive_by_point_cost_rows.h"

#include <utility>

#include <tbb/enumerable_thread_specific.h>

#include "routers/raptor/drivers.h"
#include "routers/reverse/mark_sweep.h"
#include "runtime/cost_matrices/arrive_by_least_cost_rows.h"
#include "runtime/cost_matrices/least_cost_rows.h"
#include "runtime/progress_ticker.h"

namespace tarnio::cost_matrices {

std::vector<std::vector<costs::ArriveByState>> arrive_by_point_states(
    const reverse::search::FlatBoardingStates& states, std::span<const std::vector<streets::WalkedStop>> access,
    const DirectWalks& walks, std::size_t destination, std::span<const std::uint32_t> marks) {
    StateLists lists;
    lists.reserve(access.size());
    std::vector<reverse::search::AccessStates> sources;
    std::vector<reverse::search::MarkSweep> sweeps;
    for (std::size_t o = 0; o < access.size(); ++o) {
        sources.clear();
        for (const streets::WalkedStop& walk : access[o]) sources.push_back({walk.seconds, states.at(walk.stop)});
        const graph::WalkCell& direct = walks[o][destination];
        std::vector<costs::ArriveByState> list;
        // An origin without access stops skips the sweep but still pushes an empty list, which
        // keeps position o right for the transposition.
        if (!sources.empty()) {
            // The direct walk takes part so that it can push out rides it beats, and entries
            // without rounds are then filtered: the walk joins the rows later, in
            // merge_call_walks, and a candidate here would bring it in a second time. Without a
            // walk the 0 is only a filler beside the false flag.
            for (const reverse::search::Candidate& c : reverse::search::swept_profile_union(
                     sources, marks, direct.has_value(), direct ? direct->first : 0, sweeps))
                if (c.rounds > 0) list.push_back({c.departure, c.arrival, static_cast<std::uint16_t>(c.rounds)});
        }
        lists.push_back(std::move(list));
    }
    return lists;
}

drivers::CostRows arrive_by_linked_rows(const Timetable& timetable, const Transfers& footpaths,
                                        const time_matrices::RequestBasis& basis, const costs::CostInputs& inputs,
                                        const ArriveByLinks& links, const PointArriveBy& run,
                                        network::SharedDayTimetable day) {
    const std::uint32_t final_mark = run.marks.back();
    std::vector<std::vector<StopWalk>> egress_walks;
    egress_walks.reserve(links.egress.size());
    for (const auto& table : links.egress) egress_walks.push_back(streets::request_offsets(table));
    // The lambda's scope drops the reversed transfers, the per-thread buffers and the first ticker
    // before pricing starts.
    std::vector<StateLists> by_destination = [&] {
        const ReversedTransfers reversed = ReversedTransfers::build(footpaths);
        // Only the origins' access stops are read: at one deadline the
        // searches keep only what can lead to their states.
        std::vector<StopIdx> access_stops;
        for (const auto& walks : links.access)
            for (const streets::WalkedStop& walk : walks) access_stops.push_back(walk.stop);
        const reverse::search::WinnerReads reads(reversed, access_stops);
        const std::vector<Request> reverse_requests =
            time_matrices::egress_table_requests(egress_walks, final_mark, basis);
        log::ProgressTicker ticker("travel_cost_matrix (arrive-by fold)", reverse_requests.size());
        // Per worker, a search's states gathered for the access lists.
        tbb::enumerable_thread_specific<reverse::search::FlatBoardingStates> gathered;
        return reverse::search::reverse_one_to_all_fold_with_progress(
            timetable, reversed, reverse_requests,
            [&](std::size_t d, const reverse::search::BoardingStates& states) {
                // The buffer is this thread's own and is refilled for each destination, so the
                // states must be reduced to candidate lists before the callback returns.
                reverse::search::FlatBoardingStates& flat = gathered.local();
                flat.gather(states);
                return arrive_by_point_states(flat, links.access, links.walks, d, run.marks);
            },
            &ticker, reverse::search::Keep::winners_by_arrival, run.marks.front(), &reads, day);
    }();
    // Sizing by links.access gives every origin an entry even when there are no destinations.
    const std::vector<StateLists> candidates = candidates_by_origin(std::move(by_destination), links.access.size());
    const std::vector<Request> requests = location_access_requests(links.access, run.arrival, basis);
    log::ProgressTicker ticker("travel_cost_matrix", requests.size());
    return raptor::drivers::arrive_by_least_cost_matrix_to_points_with_progress(
        timetable, footpaths, inputs, requests, links.walk_maps, links.egress, candidates, final_mark, run.budget,
        run.objective, &ticker, std::move(day));
}

PointCostRows point_arrive_by_least_cost_rows(const PointCostCall& call, const PointArriveBy& run) {
    LinkedPoints linked = link_cost_points(call);
    const DirectWalks walks = direct_walk_matrix(call);
    PointCostRows result{{}, std::move(linked.unsnapped_from), std::move(linked.unsnapped_to)};
    // The links only view linked and walks, so both must outlive the pricing call; the unsnapped
    // lists moved out above are not among the viewed members.
    const ArriveByLinks links{linked.access, linked.walk_maps, linked.egress, walks};
    result.rows = arrive_by_linked_rows(call.network.timetable(), call.network.transfers, call.basis, call.inputs,
                                        links, run,
                                        call.network.day_timetable(call.basis.services_today,
                                                                   call.basis.services_previous_day));
    // Walks are held to the same objective, budget and final mark as the priced rides, so that the
    // merge compares like with like.
    const WalkRules rules{.least_cost = true, .objective = run.objective, .budget = run.budget,
                          .latest = run.marks.back()};
    merge_call_walks(call, result.rows, walks, rules);
    return result;
}

}  // namespace tarnio::cost_matrices
