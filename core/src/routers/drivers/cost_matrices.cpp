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

CellBlock::CellBlock(std::size_t requests, std::size_t width) : width(width), counts(requests) {
    const std::size_t size = buffer_product(requests, width);
    room = {std::allocator<costs::RowCells>().allocate(size), CellRoomRelease{size}};
}

void append_cell_block(CellRows& cells, const CellBlock& block, std::size_t requests, std::size_t first,
                       std::size_t call_requests) {
    std::size_t end = cells.columns.size();
    for (std::size_t k = 0; k < requests; ++k) {
        end += block.counts[k];
        cells.ends.push_back(end);
    }
    // The first block's rows per request foretell the rest closely enough
    // that the columns rarely grow, and so rarely copy, again.
    if (first == 0 && requests != 0 && requests < call_requests)
        cells.columns.reserve(end / requests * call_requests + end / 8);
    cells.columns.resize(end);
    for_each_with_state(requests, [] { return 0; }, [&](int&, std::size_t k) {
        const std::size_t count = block.counts[k];
        const std::size_t at = cells.ends[first + k] - count;
        const auto from = static_cast<std::uint32_t>(first + k);
        const costs::RowCells* const rows = block.request_room(k);
        for (std::size_t j = 0; j < count; ++j) cells.columns.write(at + j, from, rows[j]);
    });
}

}  // namespace tarnio::drivers
