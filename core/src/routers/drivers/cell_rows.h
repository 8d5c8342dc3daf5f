#pragma once
// The numbers of priced rows in long format: one entry per row, requests in
// order and each request's rows in order, as the cost drivers hand them
// out when nothing but the numbers is wanted. The columns are what a
// long-format result keeps, so they leave the drivers without another copy.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "routers/cost_row/cost_row.h"
#include "routers/drivers/flat_rows.h"

namespace tarnio::drivers {

// A column whose growth leaves its new entries unset until written.
template <class Value>
using UnsetColumn = std::vector<Value, UnsetAllocator<Value>>;

// One entry per row: "from" is the row's request (its position in the
// call's requests), the rest are its RowCells.
struct CellColumns {
    UnsetColumn<std::uint32_t> from, to, travel_time, rides;
    UnsetColumn<double> transit_distance, walk_distance, emissions, fare;

    std::size_t size() const noexcept { return from.size(); }
    // Every column grown (or cut) to `rows` entries, new ones unset.
    void resize(std::size_t rows);
    // Room for `rows` entries in every column, so growth up to them copies
    // nothing.
    void reserve(std::size_t rows);
    // Entry `at` from the row of request `request`.
    void write(std::size_t at, std::uint32_t request, const costs::RowCells& row) noexcept {
        from[at] = request;
        to[at] = row.target;
        travel_time[at] = row.travel_time;
        rides[at] = row.rides;
        transit_distance[at] = row.transit_distance;
        walk_distance[at] = row.walk_distance;
        emissions[at] = row.emissions;
        fare[at] = row.fare;
    }
    // Entries [source_at, source_at + count) of `source` written at `at`
    // on, every column copied whole.
    void copy_from(const CellColumns& source, std::size_t source_at, std::size_t count, std::size_t at) noexcept;
    // Entry `at` as a row (its request aside).
    costs::RowCells cells(std::size_t at) const noexcept {
        return {to[at], travel_time[at], rides[at], transit_distance[at], walk_distance[at], emissions[at], fare[at]};
    }
};

// One request's rows inside the columns.
struct RequestCells {
    const CellColumns* columns = nullptr;
    std::size_t begin = 0;
    std::size_t end = 0;

    std::size_t size() const noexcept { return end - begin; }
    costs::RowCells operator[](std::size_t row) const noexcept { return columns->cells(begin + row); }
};

// Every request's rows in one set of columns.
struct CellRows {
    CellColumns columns;
    std::vector<std::size_t> ends;  // per request, where its rows end in the columns

    // Requests.
    std::size_t size() const noexcept { return ends.size(); }
    RequestCells operator[](std::size_t request) const noexcept {
        return {&columns, request == 0 ? 0 : ends[request - 1], ends[request]};
    }
};

}  // namespace tarnio::drivers
