/*
 * Flattens the row lists of many requests into parallel columns, where one index across all
 * columns is one row. Each list's range is fixed first, so the lists can then be copied
 * independently of each other.
 */
#include "runtime/cost_matrices/cost_columns.h"

#include "support/parallel.h"

namespace tarnio::cost_matrices {

void CostColumns::resize(std::size_t rows) {
    for (auto* column : {&from, &to, &travel_time, &rides}) column->resize(rows);
    for (auto* column : {&transit_distance, &walk_distance, &emissions, &fare}) column->resize(rows);
}

void CostColumns::reserve(std::size_t rows) {
    for (auto* column : {&from, &to, &travel_time, &rides}) column->reserve(rows);
    for (auto* column : {&transit_distance, &walk_distance, &emissions, &fare}) column->reserve(rows);
}

// The columns must already reach past at, as nothing is checked or grown here.
void CostColumns::write(std::size_t at, std::uint32_t request, const costs::RowCells& row) noexcept {
    from[at] = request;
    to[at] = row.target;
    travel_time[at] = row.travel_time;
    rides[at] = row.rides;
    transit_distance[at] = row.transit_distance;
    walk_distance[at] = row.walk_distance;
    emissions[at] = row.emissions;
    fare[at] = row.fare;
}

void append_cost_columns(CostColumns& columns, drivers::CellRows& lists, std::size_t first_request) {
    std::vector<std::size_t> starts(lists.size());
    std::size_t end = columns.size();
    // Running sums give each list its own range: after 10 existing rows, lists of 3, 0 and 2 rows
    // start at 10, 13 and 13, and end becomes 15.
    for (std::size_t k = 0; k < lists.size(); ++k) {
        starts[k] = end;
        end += lists[k].size();
    }
    // Resizing once before the loop keeps the storage in place while the lists are written.
    columns.resize(end);
    for_each_with_state(lists.size(), [] { return 0; }, [&](int&, std::size_t k) {
        const auto request = static_cast<std::uint32_t>(first_request + k);
        std::size_t at = starts[k];
        for (const costs::RowCells& row : lists[k]) columns.write(at++, request, row);
        lists[k] = {};
    });
}

}  // namespace tarnio::cost_matrices
