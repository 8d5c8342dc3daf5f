#pragma once
// The cost drivers of every router family: fastest rows (one run at the
// request's departure), least-cost rows over a departure window and
// arrive-by least-cost rows (the departures and exact states an arrive-by
// search found), to stop targets or to points, over a small adapter:
//
//   struct Adapter {
//       using Slot = ...;                                  // a worker task's reusable search
//       const Timetable& timetable() const;
//       void prepare(Slot&, const Request&) const;         // before a request's runs, as if fresh
//       void run(Slot&, const Request&, std::uint32_t departure) const;  // latest departure first
//       Labels labels(const Slot&) const;                  // the label view of cost_rows.h
//   };
//
// One worker slot per task, rows in request order, one list per request in
// target or point order without the targets that got no row, the progress
// sink ticked once per finished request. Rows depend on their request
// alone, so the results are the same for any number of workers. Every
// entry point takes its arguments in one order: adapter, requests, the
// per-request lists (access metres, arrive-by states), the window or
// deadline, targets or points, fold options, progress.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include <tbb/enumerable_thread_specific.h>
#include <tbb/task_arena.h>

#include "routers/cost_row/cost_row.h"
#include "routers/drivers/batch.h"
#include "routers/drivers/cell_rows.h"
#include "routers/drivers/cost_rows.h"
#include "routers/drivers/departures.h"
#include "routers/router/request.h"
#include "streets/walked_stop.h"
#include "support/memory.h"
#include "support/progress.h"

namespace tarnio::drivers {

using CostRows = std::vector<std::vector<costs::CostRow>>;
using EgressLists = std::span<const std::vector<streets::WalkedStop>>;
// Per request, one list of arrive-by states per target.
using ReverseStates = std::span<const std::vector<std::vector<costs::ArriveByState>>>;

// InternalErrors for arguments the calling layer has already validated.
void check_targets(std::uint32_t stop_count, std::span<const StopIdx> targets);
void check_access_metres(std::size_t access_metres, std::size_t requests);
void check_reverse_states(std::size_t reverse_states, std::size_t requests);
void check_reverse_targets(std::size_t states, std::size_t targets);
void check_reverse_points(std::size_t states, std::size_t points);

// One row list per request: row(worker, i) on the worker task's
// CostWorker.
template <class Adapter, class Row>
auto cost_worker_rows(std::size_t count, ProgressSink* progress, Row&& row) {
    return mapped_rows(count, progress, [] { return CostWorker<typename Adapter::Slot>(); }, row);
}

// The labels of one run at the request's departure on the worker's slot.
template <class Adapter>
auto single_run(const Adapter& adapter, typename Adapter::Slot& slot, const Request& request) {
    adapter.prepare(slot, request);
    adapter.run(slot, request, request.departure);
    return adapter.labels(slot);
}

// Per request, the fastest journey's row to each target it reaches, in
// target order.
template <class Adapter>
CostRows fastest_stop_rows(const Adapter& adapter, std::span<const Request> requests,
                           std::span<const StopIdx> targets, ProgressSink* progress) {
    check_targets(adapter.timetable().stop_count(), targets);
    return cost_worker_rows<Adapter>(requests.size(), progress, [&](auto& worker, std::size_t i) {
        const Request& request = requests[i];
        const auto labels = single_run(adapter, worker.slot, request);
        std::vector<costs::CostRow> row;
        // At most one row per target: reserved once, so a growing list is
        // never moved and its memory is written once.
        row.reserve(targets.size());
        for (const StopIdx target : targets)
            if (auto priced = fastest_row(labels, target, request.departure)) row.push_back(std::move(*priced));
        return row;
    });
}

// Requests per block of fastest_stop_cells: enough to keep every worker
// busy, few enough that a block's rows stay small beside the columns.
inline constexpr std::size_t CELL_REQUESTS_PER_BLOCK = 256;

// Writes the numbers of fastest_row for each target the labels reach, in
// target order, into `columns` from entry `at` on (room for one per
// target), with `from` as their request; returns how many. The numbers go
// straight into the columns, never through a row kept in between.
template <class Labels>
std::size_t write_fastest_cells(const Labels& labels, std::uint32_t departure, std::span<const StopIdx> targets,
                                std::uint32_t from, CellColumns& columns, std::size_t at) {
    std::size_t written = 0;
    for (const StopIdx target : targets) {
        const ColumnChoice choice = fastest_column(labels, target);
        if (choice.arrival == UNREACHED) continue;
        columns.write(at + written++, from, reached_cells(labels, target, choice, departure));
    }
    return written;
}

// The rows of one block of requests: columns with room for a row per
// target of each request (request k's from entry k × width on), `counts`
// of them written. The room is reused from block to block, its memory
// touched only where rows are written.
struct CellBlock {
    std::size_t width = 0;  // rows of room per request
    CellColumns room;
    std::vector<std::size_t> counts;

    // Room for `requests` requests of `width` rows, none written
    // (std::bad_alloc when it cannot fit).
    CellBlock(std::size_t requests, std::size_t width);
    std::size_t request_at(std::size_t k) const noexcept { return k * width; }
};

// Appends the first `requests` requests of the block, requests first,
// first + 1, ... of a call of `call_requests` requests, to the cells. The
// first block reserves the columns for the whole call from its rows per
// request, at most `most_rows` of them (guarded_cell_rows). Each request's
// rows are copied by one worker of the calling thread's task arena.
void append_cell_block(CellRows& cells, const CellBlock& block, std::size_t requests, std::size_t first,
                       std::size_t call_requests, std::size_t most_rows);

// Makes room in the cells' columns for `width` rows past their last
// ended request, before request `request` of `call_requests` writes its
// rows there: a first reservation holds a block of requests at full width,
// and once a block has run the reservation follows its rows per request as
// append_cell_block's does, up to `most_rows`, so the columns copy at most
// once more.
void reserve_request_cells(CellRows& cells, std::size_t width, std::size_t request, std::size_t call_requests,
                           std::size_t most_rows);

// The bytes a row takes in the cells' columns.
inline constexpr std::uint64_t CELL_ROW_BYTES = 4 * (sizeof(std::uint32_t) + sizeof(double));
// What a row holds at the call's peak: its entry in each column, and an
// eighth more for the room reserved ahead of the rows (the first block's
// foretelling).
inline constexpr std::uint64_t CELL_PEAK_ROW_BYTES = CELL_ROW_BYTES + CELL_ROW_BYTES / 8;

// The watch over the cells of a call of `requests` requests to `targets`
// targets, holding `working` bytes beside them (the block the rows pass
// through): a MemoryError, saying how large the cells were heading, once
// they cannot fit.
GrowthGuard cell_rows_guard(std::size_t requests, std::size_t targets, std::uint64_t working);

// The most rows the columns may reserve ahead under `guard`: as many as
// the result may reach before the guard refuses it.
std::size_t guarded_cell_rows(const GrowthGuard& guard) noexcept;

// fastest_stop_cells on a task arena of one thread: the requests run in
// order on one search slot, each writing its rows straight to the end of
// the columns, with no block to copy them from.
template <class Adapter>
CellRows fastest_stop_cells_in_order(const Adapter& adapter, std::span<const Request> requests,
                                     std::span<const StopIdx> targets, ProgressSink* progress) {
    typename Adapter::Slot slot{};
    GrowthGuard guard = cell_rows_guard(requests.size(), targets.size(), 0);
    CellRows cells;
    cells.ends.reserve(requests.size());
    for_each_in_order_alone(requests.size(), [&](std::size_t i) {
        const Request& request = requests[i];
        const auto labels = single_run(adapter, slot, request);
        reserve_request_cells(cells, targets.size(), i, requests.size(), guarded_cell_rows(guard));
        const std::size_t end = cells.ends.empty() ? 0 : cells.ends.back();
        const std::size_t written = write_fastest_cells(labels, request.departure, targets,
                                                        static_cast<std::uint32_t>(i), cells.columns, end);
        guard.add(saturating_mul(written, CELL_PEAK_ROW_BYTES));
        cells.ends.push_back(end + written);
        tick(progress);
    });
    cells.columns.resize(cells.ends.empty() ? 0 : cells.ends.back());
    return cells;
}

// The numbers of fastest_stop_rows alone, in columns, for a result that
// wants no geometry or pieces. The requests run a block at a time: each
// request's rows are written into the block's room, reused from block to
// block, and the block's rows then move into the columns in request order
// before the next block runs. The worker tasks keep their search slots
// from one block to the next. On one worker the rows skip the block
// (fastest_stop_cells_in_order): the same columns, byte for byte.
template <class Adapter>
CellRows fastest_stop_cells(const Adapter& adapter, std::span<const Request> requests,
                            std::span<const StopIdx> targets, ProgressSink* progress) {
    check_targets(adapter.timetable().stop_count(), targets);
    if (tbb::this_task_arena::max_concurrency() == 1)
        return fastest_stop_cells_in_order(adapter, requests, targets, progress);
    using Slot = typename Adapter::Slot;
    tbb::enumerable_thread_specific<Slot> slots;
    CellRows cells;
    cells.ends.reserve(requests.size());
    const std::size_t block_requests = std::min(CELL_REQUESTS_PER_BLOCK, requests.size());
    GrowthGuard guard = cell_rows_guard(
        requests.size(), targets.size(),
        saturating_mul(buffer_product(block_requests, targets.size()), CELL_ROW_BYTES));
    CellBlock block(block_requests, targets.size());
    for (std::size_t first = 0; first < requests.size(); first += CELL_REQUESTS_PER_BLOCK) {
        const std::size_t count = std::min(CELL_REQUESTS_PER_BLOCK, requests.size() - first);
        for_each_with_states(count, slots, [&](Slot& slot, std::size_t k) {
            const Request& request = requests[first + k];
            const auto labels = single_run(adapter, slot, request);
            block.counts[k] = write_fastest_cells(labels, request.departure, targets,
                                                  static_cast<std::uint32_t>(first + k), block.room,
                                                  block.request_at(k));
            guard.add(saturating_mul(block.counts[k], CELL_PEAK_ROW_BYTES));
            tick(progress);
        });
        append_cell_block(cells, block, count, first, requests.size(), guarded_cell_rows(guard));
    }
    return cells;
}

// Per request, the fastest journey to each point reached through its
// egress walks, priced with the request's access metres: with a ride from
// a point (Request::access_arrives unset; see fastest_point_row).
// `own_stops`, empty or one per point, names the stop a point stands for
// (a door-to-door target without a location of its own), which the walk
// alone reaches too.
template <class Adapter>
CostRows fastest_point_rows(const Adapter& adapter, std::span<const Request> requests,
                            std::span<const costs::AccessMetres> access_metres, EgressLists points,
                            ProgressSink* progress, std::span<const std::optional<StopIdx>> own_stops = {}) {
    check_access_metres(access_metres.size(), requests.size());
    require(own_stops.empty() || own_stops.size() == points.size(),
            "internal error: own stops and points of unequal length");
    return cost_worker_rows<Adapter>(requests.size(), progress, [&](auto& worker, std::size_t i) {
        const Request& request = requests[i];
        const auto labels = single_run(adapter, worker.slot, request);
        std::vector<costs::CostRow> row;
        for (std::size_t p = 0; p < points.size(); ++p) {
            const std::optional<StopIdx> own = own_stops.empty() ? std::nullopt : own_stops[p];
            if (auto priced = fastest_point_row(labels, static_cast<std::uint32_t>(p), points[p], request.departure,
                                                &access_metres[i], request.access_arrives, own))
                row.push_back(std::move(*priced));
        }
        return row;
    });
}

// The least-cost rows of every request. Per request: departures_of(i)
// (latest first; its checks come before the slot is prepared), then one
// run per departure on the worker's slot without a reset in between, each
// folded into the row by fold(i, labels, departure, state, egress) with the
// worker's egress arrivals of the request.
template <class Adapter, class Departures, class Fold>
CostRows least_cost_rows(const Adapter& adapter, std::span<const Request> requests, std::size_t target_count,
                         ProgressSink* progress, Departures&& departures_of, Fold&& fold) {
    return cost_worker_rows<Adapter>(requests.size(), progress, [&](auto& worker, std::size_t i) {
        const std::vector<std::uint32_t> departures = departures_of(i);
        const Request& request = requests[i];
        adapter.prepare(worker.slot, request);
        const auto labels = adapter.labels(worker.slot);
        return least_cost_row(
            worker, target_count, labels.columns(), departures,
            [&](std::uint32_t departure) { adapter.run(worker.slot, request, departure); },
            [&](std::uint32_t departure, costs::FoldState state) {
                fold(i, labels, departure, state, worker.egress);
            });
    });
}

// Per request, the least-cost journey to each target over the departures
// of [departure, departure + window) at which the answer can change.
template <class Adapter>
CostRows least_cost_stop_rows(const Adapter& adapter, std::span<const Request> requests, std::uint32_t window,
                              std::span<const StopIdx> targets, const costs::FoldOptions& options,
                              ProgressSink* progress) {
    check_targets(adapter.timetable().stop_count(), targets);
    return least_cost_rows(
        adapter, requests, targets.size(), progress,
        [&](std::size_t i) { return departure_candidates(adapter.timetable(), requests[i], window); },
        [&](std::size_t, const auto& labels, std::uint32_t departure, costs::FoldState state, EgressChanges&) {
            fold_targets(labels, departure, targets, options, state);
        });
}

// The same for points, priced with the request's access metres; each
// departure revisits only the points whose egress stops it changed.
template <class Adapter>
CostRows least_cost_point_rows(const Adapter& adapter, std::span<const Request> requests,
                               std::span<const costs::AccessMetres> access_metres, std::uint32_t window,
                               EgressLists points, const costs::FoldOptions& options, ProgressSink* progress) {
    check_access_metres(access_metres.size(), requests.size());
    const EgressIndex index(points, adapter.timetable().stop_count());
    return least_cost_rows(
        adapter, requests, points.size(), progress,
        [&](std::size_t i) { return departure_candidates(adapter.timetable(), requests[i], window); },
        [&](std::size_t i, const auto& labels, std::uint32_t departure, costs::FoldState state,
            EgressChanges& egress) {
            fold_changed_points(labels, departure, points, index, options, &access_metres[i], state, egress);
        });
}

// The arrive-by least-cost rows. Per request: check_states(its number of
// state lists) and the departures of its states, latest first; each run is
// folded by fold(i, labels, departure, options, state, egress) with the
// call's options kept to the request's states and the deadline, and the
// worker's egress arrivals of the request.
template <class Adapter, class CheckStates, class Fold>
CostRows arrive_by_rows(const Adapter& adapter, std::span<const Request> requests, ReverseStates reverse_states,
                        std::uint32_t deadline, std::size_t target_count, const costs::FoldOptions& options,
                        ProgressSink* progress, CheckStates&& check_states, Fold&& fold) {
    return least_cost_rows(
        adapter, requests, target_count, progress,
        [&](std::size_t i) {
            check_states(reverse_states[i].size());
            return candidate_departures(reverse_states[i]);
        },
        [&](std::size_t i, const auto& labels, std::uint32_t departure, costs::FoldState state,
            EgressChanges& egress) {
            const costs::ArriveByFilter filter{deadline, reverse_states[i]};
            costs::FoldOptions kept = options;
            kept.arrive_by = &filter;
            fold(i, labels, departure, kept, state, egress);
        });
}

// Per request, the least-cost journey to each target among the arrive-by
// states of that target (their departures, arrivals by the deadline).
template <class Adapter>
CostRows arrive_by_stop_rows(const Adapter& adapter, std::span<const Request> requests, ReverseStates reverse_states,
                             std::uint32_t deadline, std::span<const StopIdx> targets,
                             const costs::FoldOptions& options, ProgressSink* progress) {
    check_reverse_states(reverse_states.size(), requests.size());
    check_targets(adapter.timetable().stop_count(), targets);
    return arrive_by_rows(
        adapter, requests, reverse_states, deadline, targets.size(), options, progress,
        [&](std::size_t lists) { check_reverse_targets(lists, targets.size()); },
        [&](std::size_t, const auto& labels, std::uint32_t departure, const costs::FoldOptions& kept,
            costs::FoldState state, EgressChanges&) { fold_targets(labels, departure, targets, kept, state); });
}

// The same for points, priced with the request's access metres; as for the
// least-cost points, each departure revisits only the points whose egress
// stops it changed (the arrive-by filter is read only after a point's
// frontier fell, which an unchanged point's cannot).
template <class Adapter>
CostRows arrive_by_point_rows(const Adapter& adapter, std::span<const Request> requests,
                              std::span<const costs::AccessMetres> access_metres, ReverseStates reverse_states,
                              std::uint32_t deadline, EgressLists points, const costs::FoldOptions& options,
                              ProgressSink* progress) {
    check_access_metres(access_metres.size(), requests.size());
    check_reverse_states(reverse_states.size(), requests.size());
    const EgressIndex index(points, adapter.timetable().stop_count());
    return arrive_by_rows(
        adapter, requests, reverse_states, deadline, points.size(), options, progress,
        [&](std::size_t lists) { check_reverse_points(lists, points.size()); },
        [&](std::size_t i, const auto& labels, std::uint32_t departure, const costs::FoldOptions& kept,
            costs::FoldState state, EgressChanges& egress) {
            fold_changed_points(labels, departure, points, index, kept, &access_metres[i], state, egress);
        });
}

}  // namespace tarnio::drivers
