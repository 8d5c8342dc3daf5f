#pragma once
// The arrive-by least-cost rows between stops: least_cost_matrix on the
// arrival axis. One backward search per destination, at the window's final
// deadline mark, yields every origin's candidate journeys of every mark;
// per origin, forward RAPTOR replays at the candidates' own departures
// price them and keep per destination the lowest objective within the
// budget. Runs inside the worker pool, without the interpreter lock.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "routers/cost_row/cost_row.h"
#include "routers/drivers/cost_matrices.h"
#include "routers/reverse/profile.h"
#include "runtime/network/transport_network.h"
#include "runtime/time_matrices/request_basis.h"

namespace tarnio::cost_matrices {

using drivers::CostRows;

// Per origin, the candidates of one destination: per mark the latest
// departure of each ride count arriving by it, the marks' (departure,
// rides)-Pareto states united; an origin that is the destination, when
// that stop is not excluded, adds (final mark, final mark, 0 rides). The
// search's states are read in place, only the origins'.
std::vector<std::vector<costs::ArriveByState>> arrive_by_stop_states(
    const reverse::search::BoardingStates& states, std::span<const StopIdx> origins,
    StopIdx destination, bool destination_excluded, std::span<const std::uint32_t> marks);

// Per origin, one candidate list per destination in destination order: the
// per-destination lists of every origin transposed, moved rather than copied.
using StateLists = std::vector<std::vector<costs::ArriveByState>>;
std::vector<StateLists> candidates_by_origin(std::vector<StateLists>&& by_destination, std::size_t origin_count);

// What one arrive-by least-cost run reads. `marks` ascend and are not empty;
// the last is the deadline of every search and the latest priced arrival.
struct ArriveByLeastCostRun {
    std::span<const StopIdx> origins;
    std::span<const StopIdx> destinations;
    std::span<const std::uint32_t> marks;
    std::uint32_t arrival = 0;
    const time_matrices::RequestBasis& basis;
    const costs::CostInputs& inputs;
    std::optional<std::uint32_t> budget;
    costs::Objective objective = costs::Objective::Emissions;
};

// Per origin, its candidates (see candidates_by_origin) from one backward
// search per destination at the final mark. Progress: "travel_cost_matrix
// (arrive-by fold)" per destination.
std::vector<StateLists> arrive_by_stop_candidates(const Timetable& timetable, const Transfers& footpaths,
                                                  const ArriveByLeastCostRun& run,
                                                  const network::SharedDayTimetable& day = nullptr);

// One row list per origin, in origin order. Progress: "travel_cost_matrix
// (arrive-by fold)" per destination, then "travel_cost_matrix" per origin.
CostRows arrive_by_least_cost_rows(const network::TransportNetwork& network, const ArriveByLeastCostRun& run);

// The same over any timetable and its footpaths; both passes board on
// `day` when it serves the basis' service masks (the network's kept one),
// otherwise each lays the date out.
CostRows arrive_by_least_cost_rows(const Timetable& timetable, const Transfers& footpaths,
                                   const ArriveByLeastCostRun& run, network::SharedDayTimetable day = nullptr);

}  // namespace tarnio::cost_matrices
