#pragma once
// The least-cost rows between stops: per origin, the objective-best journey
// to every target within a travel-time budget over a departure window.
// "time" candidates come from RAPTOR or TBTR (the window's departure,
// arrival and rides Pareto set), "pareto" candidates from McRAPTOR or
// McTBTR (which also hold cleaner, slower journeys). Runs inside the worker
// pool, without the interpreter lock; every argument was checked before.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "routers/cost_row/cost_row.h"
#include "routers/drivers/cost_matrices.h"
#include "routers/mcraptor/targets.h"
#include "routers/mcraptor/search.h"
#include "runtime/network/router_gates.h"
#include "runtime/network/transport_network.h"
#include "runtime/time_matrices/request_basis.h"
#include "streets/stop_walks.h"
#include "support/progress.h"

namespace tarnio::cost_matrices {

using drivers::CostRows;

// "emissions" or "fare" (case-sensitive); "fare" needs fare tables.
costs::Objective parse_objective(std::string_view text, bool has_fares);

enum class Candidates { Time, Pareto };

// The door-to-door inputs of "pareto" candidates over a whole-day McULTRA
// set, all computed from the stops' coordinates before the run.
struct DoorToDoor {
    const Transfers* shortcuts = nullptr;  // the McULTRA set the run relaxes
    // Per network stop, (destination position, seconds, metres) walks.
    std::vector<std::vector<mcraptor::search::SlotEgress>> egress_by_stop;
    // Per origin: the metres walked to each access stop, and whether its
    // coordinate linked to the walking network.
    std::vector<std::vector<mcraptor::search::AccessStopMetres>> access_metres;
    std::vector<bool> snapped;
    // Per origin position, its direct walks to destination positions.
    std::vector<std::vector<streets::PositionCell>> direct_walks;
};

// The exact zone-fare refinement of RAPTOR's "fare" rows.
struct ZoneRefinement {
    const fares::ZoneFares& fares;
    std::optional<std::uint64_t> fare_workers;
};

// Everything one least-cost run reads.
struct LeastCostRun {
    Candidates candidates = Candidates::Time;
    bool tbtr = false;  // TBTR for "time", McTBTR for "pareto"; else RAPTOR or McRAPTOR
    const std::string& date;
    const time_matrices::RequestBasis& basis;
    std::span<const StopIdx> origins;
    std::uint32_t departure = 0;
    // One request per origin (door-to-door: boarding where the origin's
    // coordinate walks to).
    std::span<const Request> requests;
    std::span<const StopIdx> targets;
    const costs::CostInputs& inputs;
    const std::vector<double>& factors;  // the per-trip factors the inputs view (McTBTR keeps them)
    std::uint32_t window = 1;
    std::optional<std::uint32_t> budget;
    costs::Objective objective = costs::Objective::Emissions;
    double bucket = 25.0;
    const DoorToDoor* door_to_door = nullptr;
    const ZoneRefinement* zone_refinement = nullptr;
};

// One row list per origin, in origin order; the ticker advances once per
// origin of the main driver call.
CostRows least_cost_rows(const network::TransportNetwork& network, const LeastCostRun& run,
                         ProgressSink* progress);

// The row of a direct walk: no rides, no transit metres, no emissions, no
// stops, fare 0 when fares are priced (NaN otherwise).
costs::CostRow walking_row(std::uint32_t target, std::uint32_t seconds, double meters, bool has_fares);

// Folds one origin's direct walks into its rows: a walk within the budget
// replaces the row of its destination position (the n-th row of its stop
// for the n-th listing of that stop) when that row emits more than
// nothing, or nothing but takes longer than the walk; a destination
// without a row gets the walking row appended.
void merge_direct_walk_cells(std::vector<costs::CostRow>& rows, std::span<const streets::PositionCell> walks,
                             std::span<const StopIdx> targets, std::optional<std::uint32_t> budget,
                             bool has_fares);

// One request per access list of a coordinate, in order, boarding at its
// stops after their walks, which arrive nowhere (time_matrices::
// point_request; the metres are dropped).
std::vector<Request> location_access_requests(std::span<const std::vector<streets::WalkedStop>> access,
                                              std::uint32_t departure, const time_matrices::RequestBasis& basis);

// Per destination stop, the one-entry egress list (the stop, 0 s, 0 m).
std::vector<std::vector<streets::WalkedStop>> stop_egress_tables(std::span<const StopIdx> destinations);

// Per origin, its door-to-door rows when it snapped, else its plain rows;
// as many origins as the shortest of the three lists.
CostRows choose_snapped_rows(CostRows&& door_to_door, CostRows&& plain, const std::vector<bool>& snapped);

}  // namespace tarnio::cost_matrices
