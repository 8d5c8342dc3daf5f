#pragma once
// Cost rows: what a routed journey costs, read off a finished RAPTOR search.
//
// A row prices the journey that the search's labels keep for one target:
// ridden and walked metres, emissions from per-trip factors, the fare, and
// on request the ridden geometry and the walking and waiting pieces. The row
// type is shared by every router family and by the cost matrices, so that
// one query prices a journey alike whichever router found it.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "routers/cost_row/cost_row.h"
#include "routers/cost_row/ride_costs.h"
#include "routers/raptor/search.h"
#include "streets/walked_stop.h"
#include "timetable/ids.h"

namespace tarnio::raptor::costs {

// The row types and the ride tally are shared by every router family
// (routers/cost_row); here they keep the names RAPTOR's pricing has always
// given them.
using tarnio::costs::AccessMetres;
using tarnio::costs::ArriveByFilter;
using tarnio::costs::ArriveByState;
using tarnio::costs::complete_row;
using tarnio::costs::CostInputs;
using tarnio::costs::CostRow;
using tarnio::costs::FoldOptions;
using tarnio::costs::FoldState;
using tarnio::costs::JourneyPiece;
using tarnio::costs::NO_STOP;
using tarnio::costs::Objective;
using tarnio::costs::ride_polylines;
using tarnio::costs::RideCosts;
using tarnio::costs::RideSegment;

// Prices the journey the labels keep for (stop, round), which must be
// reached. `access_metres` is the origin's walked metres per access stop,
// or null for an origin at stops. The row's target is the stop, its
// travel_time 0 and egress_stop NO_STOP: callers fill them in.
CostRow walk_costs(const search::Search& search, StopIdx stop, std::uint32_t round, const CostInputs& inputs,
                   const AccessMetres* access_metres);

// A finished search as the cost rules every family shares read it
// (routers/drivers/cost_rows.h): columns are rounds.
struct SearchLabels {
    const search::Search& search;
    const CostInputs& inputs;

    std::uint32_t columns() const noexcept { return search.rounds() + 1; }
    std::uint32_t stop_count() const noexcept { return search.stop_count(); }
    std::uint32_t arrival(StopIdx stop, std::uint32_t column) const { return search.arrivals(column)[stop.index()]; }
    std::span<const std::uint32_t> column_arrivals(std::uint32_t column) const { return search.arrivals(column); }
    std::uint32_t least_arrival(StopIdx stop) const { return search.bests(search.rounds())[stop.index()]; }
    CostRow price(StopIdx stop, std::uint32_t column, const AccessMetres* access_metres) const {
        return walk_costs(search, stop, column, inputs, access_metres);
    }
};

// Prices the fastest journey to a point reached through its egress walks,
// in list order (an equal arrival keeps the earlier walk). None when no
// egress stop leads to an arrival.
std::optional<CostRow> costs_to_point(const search::Search& search, std::uint32_t point,
                                      std::span<const streets::WalkedStop> egress, std::uint32_t departure,
                                      const CostInputs& inputs, const AccessMetres* access_metres);

// Folds the search just run at `departure` into the per-target rows: in
// each round, an arrival strictly below the target's frontier is priced
// and kept when its objective is lower than the row's, or equal with a
// strictly shorter travel time. Round 0 (the access walk alone) counts.
void fold_best(const search::Search& search, std::uint32_t departure, std::span<const StopIdx> targets,
               const FoldOptions& options, const CostInputs& inputs, FoldState state);

// The same fold for points reached through egress walks, rounds 1 and up
// only: a journey without a ride is never a point's least-cost row.
void fold_best_points(const search::Search& search, std::uint32_t departure,
                      std::span<const std::vector<streets::WalkedStop>> egress_lists, const FoldOptions& options,
                      const CostInputs& inputs, const AccessMetres* access_metres, FoldState state);

}  // namespace tarnio::raptor::costs
