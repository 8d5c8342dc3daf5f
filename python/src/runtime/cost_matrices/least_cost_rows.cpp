/*
 * Sends a least-cost run to one of two row sources and holds row helpers, some of which the
 * coordinate-point matrices reuse. Pareto candidates come from McTBTR or McRAPTOR; time candidates
 * come from TBTR or RAPTOR, the latter with an optional zone-fare pass over the finished rows.
 * Door-to-door McRAPTOR runs take further steps in a fixed order: search over the shortcuts, swap
 * in stop-based rows for origins that did not snap, then fold in the direct walks of those that
 * did. Requests, row lists, snapped flags and walk lists are matched by origin position, so every
 * step has to keep that order.
 */
#include "runtime/cost_matrices/least_cost_rows.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>

#include "routers/cost_row/least_cost.h"
#include "routers/mcraptor/products.h"
#include "routers/mctbtr/engine.h"
#include "routers/tbtr/day_timetable.h"
#include "runtime/fare_frontiers/zone_refinement.h"
#include "runtime/time_matrices/time_engine.h"
#include "support/errors.h"
#include "support/text.h"

namespace tarnio::cost_matrices {

namespace {

using mcraptor::search::AccessStopMetres;
using mcraptor::search::SlotEgress;

// Order and repeats are kept, so a position in the result is still the destination's position in
// run.targets.
std::vector<std::uint32_t> target_values(std::span<const StopIdx> targets) {
    std::vector<std::uint32_t> values;
    values.reserve(targets.size());
    for (const StopIdx target : targets) values.push_back(target.value());
    return values;
}

// McRAPTOR over `transfers` from these requests, to the targets as stops or,
// with an egress map, as the destinations its walks reach.
CostRows mcraptor_rows(const LeastCostRun& run, const tbtr::DayTimetable& day, const Transfers& transfers, std::span<const Request> requests,
                       std::span<const std::vector<SlotEgress>> egress_by_stop,
                       std::span<const std::vector<AccessStopMetres>> access_metres, bool egress_mode,
                       ProgressSink* progress) {
    const std::vector<std::uint32_t> values = target_values(run.targets);
    return mcraptor::products::least_emissions_matrix_with_progress(day, transfers, run.inputs, run.bucket, requests,
                                                                    values, egress_by_stop, access_metres,
                                                                    egress_mode, run.window, run.budget, progress);
}

// Per request, the origin stop at no metres: the access of stop requests.
std::vector<std::vector<AccessStopMetres>> stop_access_metres(std::span<const Request> requests) {
    std::vector<std::vector<AccessStopMetres>> metres;
    metres.reserve(requests.size());
    for (const Request& request : requests) {
        std::vector<AccessStopMetres> own;
        // Only the stop of each access entry is read; the metres are 0.0 because the journey
        // starts at the stop itself.
        for (const StopWalk& access : request.access) own.push_back(AccessStopMetres{access.stop, 0.0});
        metres.push_back(std::move(own));
    }
    return metres;
}

// The McTBTR branch returns early, over the footpaths, and does not read door_to_door. The
// McRAPTOR branch makes one search, or two when some origin did not snap. Neither reads
// run.objective or run.zone_refinement: these are least-emissions rows, with run.bucket passed to
// the search.
CostRows pareto_rows(const network::TransportNetwork& network, const LeastCostRun& run, ProgressSink* progress) {
    const time_matrices::RequestBasis& basis = run.basis;
    if (run.tbtr) {
        const mctbtr::McTbtrEngine engine =
            network.mctbtr_engine(network.transfers, run.inputs.trip_geometry, run.factors, run.date, basis.services_today, basis.services_previous_day);
        return engine.least_emissions_matrix_with_progress(run.inputs, run.requests, target_values(run.targets), run.bucket, run.window,
                                                           run.budget, progress);
    }
    const network::SharedDayTimetable day = network.day_timetable(basis.services_today, basis.services_previous_day);
    // One empty list per network stop: a search with targets as stops has no egress walks, but the
    // table keeps the per-stop shape of egress_by_stop.
    const std::vector<std::vector<SlotEgress>> no_egress(network.stop_count());
    if (run.door_to_door == nullptr)
        return mcraptor_rows(run, *day, network.transfers, run.requests, no_egress,
                             stop_access_metres(run.requests), false, progress);

    const DoorToDoor& d2d = *run.door_to_door;
    CostRows rows = mcraptor_rows(run, *day, *d2d.shortcuts, run.requests, d2d.egress_by_stop,
                                  d2d.access_metres, true, progress);
    // A single unsnapped origin is enough to need the second search; when all of them snapped it
    // is skipped.
    if (std::find(d2d.snapped.begin(), d2d.snapped.end(), false) != d2d.snapped.end()) {
        // Origins whose coordinate did not link answer from their stop.
        const std::vector<Request> plain = time_matrices::origin_stop_requests(run.origins, run.departure, basis);
        const std::vector<std::vector<AccessStopMetres>> no_metres(plain.size());
        // This search is given all of run.origins, snapped ones included, so that its lists line
        // up by position with the first search's. The null progress sink keeps the ticker from
        // counting the origins a second time.
        CostRows stop_rows =
            mcraptor_rows(run, *day, network.transfers, plain, no_egress, no_metres, false, nullptr);
        rows = choose_snapped_rows(std::move(rows), std::move(stop_rows), d2d.snapped);
    }
    // The shortest of the three lists bounds the loop, so no index passes an end. Unsnapped
    // origins are left out, since their rows were searched from the stop and not from the
    // coordinate the walks start at.
    const std::size_t merged = std::min({d2d.snapped.size(), d2d.direct_walks.size(), rows.size()});
    for (std::size_t j = 0; j < merged; ++j)
        if (d2d.snapped[j])
            merge_direct_walk_cells(rows[j], d2d.direct_walks[j], run.targets, run.budget,
                                    run.inputs.fares != nullptr);
    return rows;
}

CostRows time_rows(const network::TransportNetwork& network, const LeastCostRun& run, ProgressSink* progress) {
    const network::TimeRouter router = run.tbtr ? network::TimeRouter::Tbtr : network::TimeRouter::Raptor;
    const time_matrices::TimeEngine engine =
        time_matrices::time_engine(network, router, network.transfers, run.date, run.basis);
    // The lambda is generic because TBTR and RAPTOR engines differ in type; whichever one is held
    // must offer this call with the same arguments.
    CostRows rows = time_matrices::on_engine(engine, [&](const auto& e) {
        return e.least_cost_matrix_with_progress(run.requests, run.window, run.targets, run.budget, run.inputs,
                                                 run.objective, progress);
    });
    // Refinement works on the rows the matrix call has just produced, so it has to follow it, and
    // it runs for RAPTOR only: under TBTR a given zone_refinement is ignored.
    if (!run.tbtr && run.zone_refinement != nullptr) {
        // Entry i of egress and entry i of targets describe the same destination: a zero-length
        // walk from its own stop, and the stop value its rows carry as target. The point matrices
        // fill the same struct with destination positions instead of stop values.
        const fare_frontiers::ZoneRefinementInputs refinement{
            .timetable = network.timetable(),
            .transfers = network.transfers,
            .fares = run.zone_refinement->fares,
            .inputs = run.inputs,
            .egress = stop_egress_tables(run.targets),
            .targets = target_values(run.targets),
            .access_metres = {},
            .window = run.window,
            .budget = run.budget,
        };
        fare_frontiers::refine_zone_fare_rows(refinement, run.requests, rows, run.zone_refinement->fare_workers);
    }
    return rows;
}

}  // namespace

// The has_fares test applies to "fare" alone, so "emissions" passes without fare tables. Text that
// is empty or differs in case reaches the last throw.
costs::Objective parse_objective(std::string_view text, bool has_fares) {
    if (text == "emissions") return costs::Objective::Emissions;
    if (text == "fare") {
        if (!has_fares) throw ValueError("the 'fare' objective requires fare tables");
        return costs::Objective::Fare;
    }
    throw ValueError("objective must be 'emissions' or 'fare', not " + debug_quote(text));
}

CostRows least_cost_rows(const network::TransportNetwork& network, const LeastCostRun& run,
                         ProgressSink* progress) {
    // The two paths read different settings: bucket and door_to_door count only for Pareto
    // candidates, objective and zone_refinement only for time candidates.
    if (run.candidates == Candidates::Pareto) return pareto_rows(network, run, progress);
    return time_rows(network, run, progress);
}

costs::CostRow walking_row(std::uint32_t target, std::uint32_t seconds, double meters, bool has_fares) {
    costs::CostRow row;
    row.target = target;
    row.travel_time = seconds;
    row.rides = 0;
    row.walk_distance = meters;
    row.emissions = 0.0;
    // NaN marks the fare as unpriced, where 0.0 would claim a free journey. Comparisons with NaN
    // are false, so code that ranks by fare must allow for it.
    row.fare = has_fares ? 0.0 : std::numeric_limits<double>::quiet_NaN();
    row.access_stop = costs::NO_STOP;
    row.egress_stop = costs::NO_STOP;
    return row;
}

// Each walk looks its row up afresh, because push_back may invalidate iterators into rows.
// Appended rows go at the end, so the list need not stay in destination order.
void merge_direct_walk_cells(std::vector<costs::CostRow>& rows, std::span<const streets::PositionCell> walks,
                             std::span<const StopIdx> targets, std::optional<std::uint32_t> budget,
                             bool has_fares) {
    // A destination listed n times has n rows of its stop, in list order:
    // each walk goes to the row of its own position.
    std::vector<std::uint32_t> occurrence(targets.size());
    std::unordered_map<std::uint32_t, std::uint32_t> seen;
    // For targets 7, 9, 7 this gives occurrences 0, 0, 1: the value before the increment is the
    // number of earlier listings of the same stop.
    for (std::size_t p = 0; p < targets.size(); ++p) occurrence[p] = seen[targets[p].value()]++;
    for (const streets::PositionCell& walk : walks) {
        // A walk of exactly the budget still counts. Without a budget every walk goes on to the
        // comparison.
        if (budget && walk.seconds > *budget) continue;
        require(walk.position < targets.size(), "direct walk to a destination outside the list");
        const StopIdx target = targets[walk.position];
        std::uint32_t skip = occurrence[walk.position];
        // The counter drops only on rows of the right stop, because && stops at a target mismatch.
        // With skip 1, the first row of stop 7 sees 1 and lowers it to 0, and the second sees 0
        // and matches. Capture by reference matters: copies of the predicate made by the algorithm
        // share one counter.
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const costs::CostRow& r) {
            return r.target == target.value() && skip-- == 0;
        });
        // The comparison is fixed on emissions, matching the least-emissions search behind these
        // rows. A ride emitting 40.0 in 300 s therefore gives way to a 900 s walk within the
        // budget, while a zero-emission row of 900 s or less stays.
        if (row == rows.end()) {
            rows.push_back(walking_row(target.value(), walk.seconds, walk.meters, has_fares));
        } else if (costs::walk_beats(walk.seconds, *row, costs::Objective::Emissions)) {
            *row = walking_row(target.value(), walk.seconds, walk.meters, has_fares);
        }
    }
}

std::vector<Request> location_access_requests(std::span<const std::vector<streets::WalkedStop>> access,
                                              std::uint32_t departure, const time_matrices::RequestBasis& basis) {
    std::vector<Request> requests;
    requests.reserve(access.size());
    // An origin with an empty walk list still gets its request, which keeps request i, access list
    // i and row list i on the same origin.
    for (const auto& walks : access)
        requests.push_back(time_matrices::point_request(basis, streets::request_offsets(walks), departure));
    return requests;
}

std::vector<std::vector<streets::WalkedStop>> stop_egress_tables(std::span<const StopIdx> destinations) {
    std::vector<std::vector<streets::WalkedStop>> tables;
    tables.reserve(destinations.size());
    // Repeated destinations get a table each, so tables can be indexed by position in the
    // destination list.
    for (const StopIdx stop : destinations) tables.push_back({streets::WalkedStop{stop, 0, 0.0}});
    return tables;
}

CostRows choose_snapped_rows(CostRows&& door_to_door, CostRows&& plain, const std::vector<bool>& snapped) {
    const std::size_t count = std::min({door_to_door.size(), plain.size(), snapped.size()});
    CostRows chosen;
    chosen.reserve(count);
    // Both alternatives are lvalues of one type, so the conditional picks a list without copying
    // and std::move then takes its contents. The lists passed in should not be read afterwards.
    for (std::size_t j = 0; j < count; ++j) chosen.push_back(std::move(snapped[j] ? door_to_door[j] : plain[j]));
    return chosen;
}

}  // namespace tarnio::cost_matrices
