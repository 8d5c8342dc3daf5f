#include "routers/drivers/cost_matrices.h"

#include <algorithm>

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

void reserve_room(std::vector<costs::RowCells>& rows, std::size_t more) {
    if (rows.capacity() - rows.size() >= more) return;
    rows.reserve(std::max(rows.capacity() * 2, rows.size() + more));
}

void append_placed_cells(CellRows& cells, std::span<const PlacedCells> placed, std::size_t first,
                         std::size_t requests) {
    std::size_t end = cells.columns.size();
    for (const PlacedCells& request : placed) {
        end += request.count;
        cells.ends.push_back(end);
    }
    // The first block's rows per request foretell the rest closely enough
    // that the columns rarely grow, and so rarely copy, again.
    if (first == 0 && !placed.empty() && placed.size() < requests)
        cells.columns.reserve(end / placed.size() * requests + end / 8);
    cells.columns.resize(end);
    for_each_with_state(placed.size(), [] { return 0; }, [&](int&, std::size_t k) {
        const PlacedCells& request = placed[k];
        const std::size_t at = cells.ends[first + k] - request.count;
        const auto from = static_cast<std::uint32_t>(first + k);
        for (std::size_t j = 0; j < request.count; ++j)
            cells.columns.write(at + j, from, (*request.rows)[request.begin + j]);
    });
}

}  // namespace tarnio::drivers
