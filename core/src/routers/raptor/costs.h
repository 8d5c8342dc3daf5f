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
#include "routers/drivers/cost_rows.h"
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
// The same for the journey whose last walk starts at (stop, round), which
// egress_arrivals reaches: over a set of shortcuts the ride behind it, not
// a walk after a ride that the cell's own label may keep.
CostRow egress_costs(const search::Search& search, StopIdx stop, std::uint32_t round, const CostInputs& inputs,
                     const AccessMetres* access_metres);

// The priced steps of one run's labels, kept while the run's rows are
// priced, and the run's arrival columns. Many reached stops share the
// labels their journeys go back through (the stop a ride was boarded at,
// the footpath before it) and the rides they alight from, so each label's
// own share of a row, and each boarded ride's stop, factor and distances,
// are found once per run: a row's walk back then reads one step per label
// instead of the label, its trip's pattern, stops, distances and factor.
// The steps are summed newest first exactly as walk_costs sums them, so
// the numbers agree bit for bit. A worker task keeps one and reuses its
// memory.
class PricedLabels {
public:
    // Forgets every priced step: `search` has run again.
    void start(const search::Search& search);
    // What the shared steps can price: no fare, geometry, piece or rental
    // ride, which need the whole walk back.
    static bool prices(const CostInputs& inputs) noexcept {
        return inputs.fares == nullptr && !inputs.geometries && !inputs.pieces && inputs.rental_tokens == nullptr;
    }
    // drivers::fastest_column's choice over the run's rounds.
    tarnio::drivers::ColumnChoice fastest(StopIdx stop) const;
    // The numbers of walk_costs(search, stop, round, inputs, nullptr) on the
    // started search, for inputs this prices; (stop, round) is reached.
    tarnio::costs::RowCells cells(const CostInputs& inputs, StopIdx stop, std::uint32_t round);

private:
    // One label's share of a row and the label its walk back goes on to.
    struct Step {
        std::uint32_t stamp = 0;  // priced in the run of this stamp
        std::uint32_t next_stop = 0;
        std::uint32_t next_round = 0;
        search::Label::Kind kind = search::Label::Kind::Unreached;
        double walked = 0.0;        // the label's footpath metres (a walk, or a ride's walk after it)
        RideCosts::RideTally ride;  // a ride label's ride
    };
    // A trip as a round of the run boarded it.
    struct Boarding {
        std::uint32_t stamp = 0;
        std::uint32_t round = 0;
        StopPosition board_position = 0;
        StopIdx board_stop;
        std::size_t pattern_stops = 0;
        double factor = 0.0;
        std::span<const float> distances;
    };
    Step share_of(const CostInputs& inputs, StopIdx stop, std::uint32_t round);
    // The trip's boarding in the round, found once per run.
    const Boarding& boarding(const CostInputs& inputs, const search::RideStep& ride, std::uint32_t round);
    Boarding& board(const CostInputs& inputs, const search::RideStep& ride, std::uint32_t round);

    const search::Search* search_ = nullptr;
    std::vector<const std::uint32_t*> columns_;  // the run's arrivals by round, each of stop_count() stops
    std::vector<Step> steps_;           // [round][stop], sized on first use
    std::vector<Boarding> boardings_;  // by trip, sized on the first cells
    std::uint32_t stamp_ = 0;
};

// A finished search as the cost rules every family shares read it
// (routers/drivers/cost_rows.h): columns are rounds. With `priced`, started
// on the search's last run, the fastest columns and the cells of plain rows
// come from it.
struct SearchLabels {
    const search::Search& search;
    const CostInputs& inputs;
    PricedLabels* priced = nullptr;

    std::uint32_t columns() const noexcept { return search.rounds() + 1; }
    std::uint32_t stop_count() const noexcept { return search.stop_count(); }
    std::uint32_t arrival(StopIdx stop, std::uint32_t column) const { return search.arrivals(column)[stop.index()]; }
    std::span<const std::uint32_t> column_arrivals(std::uint32_t column) const { return search.arrivals(column); }
    // Where walks to points start (drivers' egress view): every arrival, or
    // over a set of shortcuts the rides alone.
    std::span<const std::uint32_t> egress_column(std::uint32_t column) const { return search.egress_arrivals(column); }
    std::uint32_t least_egress_arrival(StopIdx stop) const { return search.egress_bests()[stop.index()]; }
    CostRow egress_price(StopIdx stop, std::uint32_t column, const AccessMetres* access_metres) const {
        return egress_costs(search, stop, column, inputs, access_metres);
    }
    // The stops whose egress arrivals the last run may have changed: the
    // marks list the arrivals' changes, not the rides', so over a set of
    // shortcuts any stop's.
    tarnio::drivers::RunChanges run_changes(std::uint32_t column) const {
        if (search.egress_by_ride()) return {search.run_count(), std::nullopt, false};
        return {search.run_count(), search.stops_changed_by_last_run(column), search.last_run_on_clean_rows()};
    }
    std::uint32_t least_arrival(StopIdx stop) const { return search.bests(search.rounds())[stop.index()]; }
    tarnio::drivers::ColumnChoice fastest(StopIdx stop) const {
        if (priced != nullptr) return priced->fastest(stop);
        return tarnio::drivers::first_least_column(columns(), [&](std::uint32_t c) { return arrival(stop, c); });
    }
    CostRow price(StopIdx stop, std::uint32_t column, const AccessMetres* access_metres) const {
        return walk_costs(search, stop, column, inputs, access_metres);
    }
    tarnio::costs::RowCells price_cells(StopIdx stop, std::uint32_t column) const {
        if (priced != nullptr && PricedLabels::prices(inputs)) return priced->cells(inputs, stop, column);
        return tarnio::costs::RowCells::of(price(stop, column, nullptr));
    }
};

// Prices the fastest journey to a point reached through its egress walks,
// in list order (an equal arrival keeps the earlier walk). None when no
// egress stop leads to an arrival. From a point (the search's access walk
// does not arrive) the journey rides.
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
