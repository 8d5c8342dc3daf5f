#pragma once
// The numeric columns of priced rows in long format: one entry per row,
// requests in order and each request's rows in order. A large matrix
// leaves its rows this way from inside the worker pool, so the rows are
// copied out by the workers that found them and each request's rows are
// released once copied, instead of every row of the call being held until
// one thread copies them all.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "routers/cost_row/cost_row.h"
#include "routers/drivers/cost_matrices.h"
#include "routers/drivers/flat_rows.h"

namespace tarnio::cost_matrices {

// A column whose growth leaves its new entries unset until written.
template <class Value>
using UnsetColumn = std::vector<Value, drivers::UnsetAllocator<Value>>;

struct CostColumns {
    UnsetColumn<std::uint32_t> from, to, travel_time, rides;
    UnsetColumn<double> transit_distance, walk_distance, emissions, fare;

    std::size_t size() const noexcept { return from.size(); }
    // Every column grown (or cut) to `rows` entries, new ones unset.
    void resize(std::size_t rows);
    // Room for `rows` entries in every column, so growth up to them copies
    // nothing.
    void reserve(std::size_t rows);
    // Entry `at` from the row of request `request`.
    void write(std::size_t at, std::uint32_t request, const costs::RowCells& row) noexcept;
};

// Appends the rows of `lists`, the lists of requests first_request,
// first_request + 1, ... in that order. Each list is copied by one worker of
// the calling thread's task arena and released once copied.
void append_cost_columns(CostColumns& columns, drivers::CellRows& lists, std::size_t first_request);

}  // namespace tarnio::cost_matrices
