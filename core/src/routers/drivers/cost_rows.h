#pragma once
// The cost-row rules every router family shares: which labels a cost or
// least-cost row prices (the fastest arrival on the fewest rides, the
// earliest egress walk, the frontier, the budget, the arrive-by filter,
// the objective and its travel-time tie-break, NaN objectives dropped) and
// the per-request least-cost loop over a window's departures. A family
// plugs its finished search in through a small label view:
//
//   struct Labels {
//       std::uint32_t columns() const;        // rides 0 .. columns() - 1
//       std::uint32_t stop_count() const;
//       std::uint32_t arrival(StopIdx stop, std::uint32_t column) const;  // UNREACHED when none
//       std::uint32_t least_arrival(StopIdx stop) const;                  // over every column
//       // The row of the label of (stop, column), which is reached: target
//       // the stop, travel_time 0, egress_stop NO_STOP.
//       costs::CostRow price(StopIdx stop, std::uint32_t column, const costs::AccessMetres* metres) const;
//       // Optional: fastest_column's choice for the stop, where the family
//       // keeps it cheaper than a read of every column.
//       drivers::ColumnChoice fastest(StopIdx stop) const;
//       // Optional: the numbers of price(stop, column, nullptr) alone
//       // (travel_time 0), where the family finds them cheaper than a row.
//       costs::RowCells price_cells(StopIdx stop, std::uint32_t column) const;
//       // Optional: every stop's arrival in the column, by stop index,
//       // where one read of the column is cheaper than one per stop.
//       std::span<const std::uint32_t> column_arrivals(std::uint32_t column) const;
//       // Optional: where walks to points start, when that is not every
//       // arrival (a set of shortcuts: only where a ride alights), and the
//       // row of the journey whose last walk starts at (stop, column).
//       std::span<const std::uint32_t> egress_column(std::uint32_t column) const;
//       std::uint32_t least_egress_arrival(StopIdx stop) const;
//       costs::CostRow egress_price(StopIdx stop, std::uint32_t column, const costs::AccessMetres* metres) const;
//   };
//
// RAPTOR's columns are its rounds; TBTR's are its matrix label columns.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "routers/cost_row/cost_row.h"
#include "routers/drivers/egress_changes.h"
#include "routers/router/request.h"
#include "routers/time_sums.h"
#include "streets/walked_stop.h"
#include "support/errors.h"

namespace tarnio::drivers {

// The egress walk that reaches a point first from per-stop arrivals
// (arrival_at(stop), UNREACHED when none); an equal arrival keeps the
// earlier walk. Sums that pass 32 bits are skipped.
struct EgressChoice {
    const streets::WalkedStop* walk = nullptr;
    std::uint32_t arrival = UNREACHED;
};
template <class ArrivalAt>
EgressChoice earliest_egress(std::span<const streets::WalkedStop> egress, std::uint32_t stop_count,
                             ArrivalAt&& arrival_at) {
    EgressChoice best;
    for (const streets::WalkedStop& walk : egress) {
        require(walk.stop.value() < stop_count, "egress stop outside the search");
        const std::uint32_t at_stop = arrival_at(walk.stop);
        if (at_stop == UNREACHED) continue;
        const auto arrival = arrival_sum(at_stop, walk.seconds);
        if (!arrival || *arrival >= best.arrival) continue;
        best = {&walk, *arrival};
    }
    return best;
}

// The first column holding the stop's least arrival (a later column only
// when strictly earlier); UNREACHED arrival when none.
struct ColumnChoice {
    std::uint32_t column = 0;
    std::uint32_t arrival = UNREACHED;
};
// The same over columns first .. columns - 1, whose arrivals
// arrival_at(column) reads.
template <class ArrivalAt>
ColumnChoice first_least_column(std::uint32_t columns, ArrivalAt&& arrival_at, std::uint32_t first = 0) {
    ColumnChoice choice;
    for (std::uint32_t c = first; c < columns; ++c) {
        const std::uint32_t arrival = arrival_at(c);
        if (arrival < choice.arrival) choice = {c, arrival};
    }
    return choice;
}
template <class Labels>
ColumnChoice fastest_column(const Labels& labels, StopIdx stop) {
    if constexpr (requires { labels.fastest(stop); }) {
        return labels.fastest(stop);
    } else {
        return first_least_column(labels.columns(), [&](std::uint32_t c) { return labels.arrival(stop, c); });
    }
}

// A reader of the column's arrivals by stop (UNREACHED when none), through
// the family's column view when it has one.
template <class Labels>
auto column_reader(const Labels& labels, std::uint32_t column) {
    if constexpr (requires { labels.column_arrivals(column); }) {
        const std::span<const std::uint32_t> arrivals = labels.column_arrivals(column);
        return [arrivals](StopIdx stop) { return arrivals[stop.index()]; };
    } else {
        return [&labels, column](StopIdx stop) { return labels.arrival(stop, column); };
    }
}

// Where walks to points start, through the family's egress view when it
// has one: the column's arrivals by stop, a stop's least over every column
// and the row of the journey walking on from (stop, column).
template <class Labels>
auto egress_column_reader(const Labels& labels, std::uint32_t column) {
    if constexpr (requires { labels.egress_column(column); }) {
        const std::span<const std::uint32_t> arrivals = labels.egress_column(column);
        return [arrivals](StopIdx stop) { return arrivals[stop.index()]; };
    } else {
        return column_reader(labels, column);
    }
}
template <class Labels>
std::uint32_t least_egress_arrival(const Labels& labels, StopIdx stop) {
    if constexpr (requires { labels.least_egress_arrival(stop); })
        return labels.least_egress_arrival(stop);
    else
        return labels.least_arrival(stop);
}
template <class Labels>
costs::CostRow egress_price(const Labels& labels, StopIdx stop, std::uint32_t column,
                            const costs::AccessMetres* access_metres) {
    if constexpr (requires { labels.egress_price(stop, column, access_metres); })
        return labels.egress_price(stop, column, access_metres);
    else
        return labels.price(stop, column, access_metres);
}

// The row of a target its fastest column `choice` reaches, priced.
template <class Labels>
costs::CostRow reached_row(const Labels& labels, StopIdx target, ColumnChoice choice, std::uint32_t departure) {
    costs::CostRow row = labels.price(target, choice.column, nullptr);
    row.travel_time = floored_difference(choice.arrival, departure);
    return row;
}

// The fastest journey to a stop target, priced; none when unreached.
template <class Labels>
std::optional<costs::CostRow> fastest_row(const Labels& labels, StopIdx target, std::uint32_t departure) {
    const ColumnChoice choice = fastest_column(labels, target);
    if (choice.arrival == UNREACHED) return std::nullopt;
    return reached_row(labels, target, choice, departure);
}

// The numbers of fastest_row alone, for a target its fastest column
// `choice` reaches.
template <class Labels>
costs::RowCells reached_cells(const Labels& labels, StopIdx target, ColumnChoice choice, std::uint32_t departure) {
    if constexpr (requires { labels.price_cells(target, std::uint32_t{0}); }) {
        costs::RowCells cells = labels.price_cells(target, choice.column);
        cells.travel_time = floored_difference(choice.arrival, departure);
        return cells;
    } else {
        return costs::RowCells::of(reached_row(labels, target, choice, departure));
    }
}

// Completes the row of a point reached through `walk` at `arrival`: its
// target, egress stop, travel time and the egress walk's metres.
void add_egress(costs::CostRow& row, std::uint32_t point, const streets::WalkedStop& walk, std::uint32_t arrival,
                std::uint32_t departure);

// The fastest journey to a point reached through its egress walks, in list
// order (an equal arrival keeps the earlier walk); none when no egress stop
// leads to an arrival. When the labels' access walks arrive (a request
// from stops), a walk-only journey counts. From a point they do not
// (Request::access_arrives unset): every stop's least arrival is then a
// ride's, so the journey rides, in the first column (1 and up) holding it,
// and a walk alone is never its row (the direct walk stands for it) except
// to `own_stop`, the stop a door-to-door target without a location of its
// own stands for: the walk to that stop (column 0), through its egress
// entry, is the target's walk from the origin, and counts as its link
// would, before a ride at the same stop and time.
template <class Labels>
std::optional<costs::CostRow> fastest_point_row(const Labels& labels, std::uint32_t point,
                                                std::span<const streets::WalkedStop> egress, std::uint32_t departure,
                                                const costs::AccessMetres* access_metres, bool access_arrives = true,
                                                std::optional<StopIdx> own_stop = std::nullopt) {
    if (egress.empty()) return std::nullopt;
    EgressChoice choice = earliest_egress(egress, labels.stop_count(),
                                          [&](StopIdx stop) { return least_egress_arrival(labels, stop); });
    ColumnChoice column;
    if (choice.walk != nullptr) {
        const StopIdx stop = choice.walk->stop;
        if constexpr (requires { labels.egress_column(std::uint32_t{0}); })
            column = first_least_column(
                labels.columns(), [&](std::uint32_t c) { return labels.egress_column(c)[stop.index()]; },
                access_arrives ? 0 : 1);
        else
            column = access_arrives
                         ? fastest_column(labels, stop)
                         : first_least_column(
                               labels.columns(), [&](std::uint32_t c) { return labels.arrival(stop, c); }, 1);
        if (column.arrival == UNREACHED) return std::nullopt;
    }
    bool walks_to_own_stop = false;
    if (own_stop) {
        const auto own = std::find_if(egress.begin(), egress.end(),
                                      [&](const streets::WalkedStop& walk) { return walk.stop == *own_stop; });
        const std::uint32_t walked = own == egress.end() ? UNREACHED : labels.arrival(*own_stop, 0);
        const auto arrival = walked == UNREACHED ? std::nullopt : arrival_sum(walked, own->seconds);
        if (arrival && (*arrival < choice.arrival || (*arrival == choice.arrival && &*own <= choice.walk))) {
            choice = {&*own, *arrival};
            column = {0, walked};
            walks_to_own_stop = true;
        }
    }
    if (choice.walk == nullptr) return std::nullopt;
    costs::CostRow row = walks_to_own_stop ? labels.price(choice.walk->stop, column.column, access_metres)
                                           : egress_price(labels, choice.walk->stop, column.column, access_metres);
    add_egress(row, point, *choice.walk, choice.arrival, departure);
    if (row.pieces && choice.walk->seconds != 0)
        row.pieces->push_back(costs::JourneyPiece::egress(choice.walk->stop, choice.walk->seconds));
    return row;
}

// Whether an arrive-by search found this very journey for the target.
bool passes_arrive_by(const costs::ArriveByFilter* filter, std::size_t target, std::uint32_t departure,
                      std::uint32_t arrival, std::uint32_t column);

// Lowers the target's frontier from `column` on; true when the arrival beat
// the entry of its own column.
bool lower_frontier(std::span<std::uint32_t> frontier, std::uint32_t column, std::uint32_t arrival);

// Keeps the candidate when it beats the kept row under the least-cost rule
// (costs::least_cost_beats: a lower objective, or an equal one with a
// strictly shorter travel time); a NaN objective is never kept.
void offer(std::optional<costs::CostRow>& slot, costs::CostRow candidate, costs::Objective objective);

// InternalError unless the fold state has `width` frontier entries and one
// row slot per target.
void check_fold_shape(costs::FoldState state, std::size_t target_count, std::size_t width);

// The fold of one departure's search into the least-cost rows of stop
// targets: per target and column, an arrival strictly below the frontier
// is priced and offered, within the budget and the arrive-by filter.
// Column 0 (the access walk alone) counts.
template <class Labels>
void fold_targets(const Labels& labels, std::uint32_t departure, std::span<const StopIdx> targets,
                  const costs::FoldOptions& options, costs::FoldState state) {
    const std::size_t width = labels.columns();
    check_fold_shape(state, targets.size(), width);
    for (std::size_t j = 0; j < targets.size(); ++j) {
        const StopIdx stop = targets[j];
        const auto frontier = state.frontier.subspan(j * width, width);
        for (std::uint32_t c = 0; c < labels.columns(); ++c) {
            const std::uint32_t arrival = labels.arrival(stop, c);
            if (!lower_frontier(frontier, c, arrival)) continue;
            const std::uint32_t travel_time = floored_difference(arrival, departure);
            if (options.budget && travel_time > *options.budget) continue;
            if (!passes_arrive_by(options.arrive_by, j, departure, arrival, c)) continue;
            costs::CostRow row = labels.price(stop, c, nullptr);
            row.travel_time = travel_time;
            offer(state.rows[j], std::move(row), options.objective);
        }
    }
}

// The fold of one departure's search into one point's row in one column,
// given the point's earliest egress there: when strictly below the point's
// frontier and within the budget and the arrive-by filter, priced and
// offered.
template <class Labels>
void fold_point_column(const Labels& labels, const EgressChoice& choice, std::uint32_t departure,
                       std::uint32_t point, std::uint32_t column, const costs::FoldOptions& options,
                       const costs::AccessMetres* access_metres, std::span<std::uint32_t> frontier,
                       std::optional<costs::CostRow>& slot) {
    if (choice.walk == nullptr) return;
    if (!lower_frontier(frontier, column, choice.arrival)) return;
    const std::uint32_t travel_time = floored_difference(choice.arrival, departure);
    if (options.budget && travel_time > *options.budget) return;
    if (!passes_arrive_by(options.arrive_by, point, departure, choice.arrival, column)) return;
    costs::CostRow row = egress_price(labels, choice.walk->stop, column, access_metres);
    add_egress(row, point, *choice.walk, choice.arrival, departure);
    offer(slot, std::move(row), options.objective);
}

// The same for points reached through egress walks, columns 1 and up only:
// a journey without a ride is never a point's least-cost row.
template <class Labels>
void fold_points(const Labels& labels, std::uint32_t departure,
                 std::span<const std::vector<streets::WalkedStop>> egress_lists, const costs::FoldOptions& options,
                 const costs::AccessMetres* access_metres, costs::FoldState state) {
    const std::size_t width = labels.columns();
    check_fold_shape(state, egress_lists.size(), width);
    for (std::size_t p = 0; p < egress_lists.size(); ++p) {
        const auto& egress = egress_lists[p];
        if (egress.empty()) continue;
        const auto frontier = state.frontier.subspan(p * width, width);
        for (std::uint32_t c = 1; c < labels.columns(); ++c)
            fold_point_column(labels, earliest_egress(egress, labels.stop_count(), egress_column_reader(labels, c)),
                              departure, static_cast<std::uint32_t>(p), c, options, access_metres, frontier,
                              state.rows[p]);
    }
}

// fold_points for one of a request's departures, revisiting only the
// points whose egress stops changed since the request's previous fold, and
// reading only the changed walks of a point whose changed stops all fell
// (see EgressChanges). A
// window's searches run latest departure first without a reset, so most
// stops keep their arrivals from one departure to the next; a point whose
// egress stops all kept their arrival in a column has the same earliest
// egress as at the previous fold, which its frontier already holds, so
// folding it again could neither lower the frontier nor offer a row: the
// rows and frontier left are those fold_points leaves. Columns ascend, as
// each point's frontier needs; points are independent of each other.
template <class Labels>
void fold_changed_points(const Labels& labels, std::uint32_t departure,
                         std::span<const std::vector<streets::WalkedStop>> egress_lists, const EgressIndex& index,
                         const costs::FoldOptions& options, const costs::AccessMetres* access_metres,
                         costs::FoldState state, EgressChanges& changes) {
    const std::size_t width = labels.columns();
    check_fold_shape(state, egress_lists.size(), width);
    for (std::uint32_t c = 1; c < labels.columns(); ++c) {
        const auto arrival_at = egress_column_reader(labels, c);
        // A family that says which stops its last run changed in a column
        // spares the reads of the others.
        std::optional<RunChanges> run;
        if constexpr (requires { labels.run_changes(c); }) run = labels.run_changes(c);
        for (const std::uint32_t p : changes.changed_points(arrival_at, labels.columns(), index, c, run)) {
            const auto& egress = egress_lists[p];
            EgressBest& best = changes.best(p, c);
            if (changes.take_rescan(p)) {
                const EgressChoice scanned = earliest_egress(egress, labels.stop_count(), arrival_at);
                best = {scanned.arrival, EgressBest::NO_LINK};
                if (scanned.walk != nullptr) best.link = static_cast<std::uint32_t>(scanned.walk - egress.data());
            }
            if (best.link == EgressBest::NO_LINK) continue;
            fold_point_column(labels, EgressChoice{&egress[best.link], best.arrival}, departure, p, c, options,
                              access_metres, state.frontier.subspan(p * width, width), state.rows[p]);
        }
    }
}

// A worker task's reusable state for cost rows: its search slot and the
// frontier, best rows and egress arrivals of the request at hand.
template <class Slot>
struct CostWorker {
    Slot slot;
    std::vector<std::uint32_t> frontier;
    std::vector<std::optional<costs::CostRow>> best;
    EgressChanges egress;
};

// One request's least-cost rows: per departure (latest first, no reset in
// between) run(departure), then fold(departure, state); the rows found, in
// target order. The worker's egress arrivals start forgotten.
template <class Slot, class Run, class Fold>
std::vector<costs::CostRow> least_cost_row(CostWorker<Slot>& worker, std::size_t target_count, std::size_t columns,
                                           std::span<const std::uint32_t> departures, Run&& run, Fold&& fold) {
    worker.frontier.assign(target_count * columns, UNREACHED);
    worker.best.assign(target_count, std::nullopt);
    worker.egress.forget();
    const costs::FoldState state{worker.frontier, worker.best};
    for (const std::uint32_t departure : departures) {
        run(departure);
        fold(departure, state);
    }
    std::vector<costs::CostRow> row;
    for (auto& found : worker.best)
        if (found) row.push_back(std::move(*found));
    return row;
}

}  // namespace tarnio::drivers
