#include "routers/drivers/cost_matrices.h"

#include <algorithm>

#include <fmt/format.h>

#include "support/errors.h"
#include "support/parallel.h"

namespace tarnio::drivers {

void check_targets(std::uint32_t stop_count, std::span<const StopIdx> targets) {
    for (const StopIdx target : targets)
        require(target.value() < stop_count, "internal error: target stop outside the timetable");
}

void check_access_metres(std::size_t access_metres, std::size_t requests) {
    require(access_metres == requests, "internal error: access metres and requests of unequal length");
}

void check_reverse_states(std::size_t reverse_states, std::size_t requests) {
    require(reverse_states == requests, "internal error: reverse states and requests of unequal length");
}

void check_reverse_targets(std::size_t states, std::size_t targets) {
    require(states == targets, "internal error: reverse states and targets of unequal length");
}

void check_reverse_points(std::size_t states, std::size_t points) {
    require(states == points, "internal error: reverse states and points of unequal length");
}

GrowthGuard cell_rows_guard(std::size_t requests, std::size_t targets, std::uint64_t working) {
    return GrowthGuard(requests, "origin departures",
                       fmt::format("the cost rows of {} origin departures × {} destinations", requests, targets),
                       working);
}

std::size_t guarded_cell_rows(const GrowthGuard& guard) noexcept {
    return static_cast<std::size_t>(guard.limit() / CELL_ROW_BYTES);
}

CellBlock::CellBlock(std::size_t requests, std::size_t width) : width(width), counts(requests) {
    room.resize(buffer_product(requests, width));
}

namespace {

// The columns' room for a call of `call_requests` requests, foretold from
// the `rows` its first `requests` requests wrote: their rows per request
// foretell the rest closely enough that the columns rarely grow, and so
// rarely copy, again. Never past `most_rows`, the rows the call's guard
// lets it hold: a call heading past them is refused by the guard, with the
// size it was heading for, before its rows get there, not by a reservation
// the process cannot make.
std::size_t foretold_rows(std::size_t rows, std::size_t requests, std::size_t call_requests,
                          std::size_t most_rows) {
    return std::min(rows / requests * call_requests + rows / 8, most_rows);
}

}  // namespace

void append_cell_block(CellRows& cells, const CellBlock& block, std::size_t requests, std::size_t first,
                       std::size_t call_requests, std::size_t most_rows) {
    std::size_t end = cells.columns.size();
    for (std::size_t k = 0; k < requests; ++k) {
        end += block.counts[k];
        cells.ends.push_back(end);
    }
    if (first == 0 && requests != 0 && requests < call_requests)
        cells.columns.reserve(foretold_rows(end, requests, call_requests, most_rows));
    cells.columns.resize(end);
    for_each_with_state(requests, [] { return 0; }, [&](int&, std::size_t k) {
        const std::size_t count = block.counts[k];
        cells.columns.copy_from(block.room, block.request_at(k), count, cells.ends[first + k] - count);
    });
}

void reserve_request_cells(CellRows& cells, std::size_t width, std::size_t request, std::size_t call_requests,
                           std::size_t most_rows) {
    const std::size_t end = cells.ends.empty() ? 0 : cells.ends.back();
    std::size_t reserved = cells.columns.from.capacity();
    if (request == 0)
        reserved = buffer_product(std::min(CELL_REQUESTS_PER_BLOCK, call_requests), width);
    else if (request == CELL_REQUESTS_PER_BLOCK)
        reserved = foretold_rows(end, request, call_requests, most_rows);
    // A foretelling that falls short grows the columns by half at least.
    const std::size_t needed = end + width;
    if (needed > reserved) reserved = std::max(needed, reserved + reserved / 2);
    cells.columns.reserve(reserved);
    cells.columns.resize(needed);
}

}  // namespace tarnio::drivers
