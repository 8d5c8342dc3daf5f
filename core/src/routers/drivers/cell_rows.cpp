/*
 * Keeps the parallel columns of a row table at one length and copies runs of rows between tables.
 */
#include "routers/drivers/cell_rows.h"

#include <algorithm>

namespace tarnio::drivers {

void CellColumns::resize(std::size_t rows) {
    // Two loops, because the pointers in one braced list must share a type: 32-bit integers here,
    // doubles below.
    for (auto* column : {&from, &to, &travel_time, &rides}) column->resize(rows);
    for (auto* column : {&transit_distance, &walk_distance, &emissions, &fare}) column->resize(rows);
}

void CellColumns::reserve(std::size_t rows) {
    for (auto* column : {&from, &to, &travel_time, &rides}) column->reserve(rows);
    for (auto* column : {&transit_distance, &walk_distance, &emissions, &fare}) column->reserve(rows);
}

// Both ranges must already lie within the columns, since nothing is checked or grown here.
// append_cell_block therefore resizes first, then runs these copies in parallel, each into its own
// range.
void CellColumns::copy_from(const CellColumns& source, std::size_t source_at, std::size_t count,
                            std::size_t at) noexcept {
    const auto copy = [&](const auto& from_column, auto& to_column) {
        std::copy_n(from_column.begin() + static_cast<std::ptrdiff_t>(source_at), count,
                    to_column.begin() + static_cast<std::ptrdiff_t>(at));
    };
    copy(source.from, from);
    copy(source.to, to);
    copy(source.travel_time, travel_time);
    copy(source.rides, rides);
    copy(source.transit_distance, transit_distance);
    copy(source.walk_distance, walk_distance);
    copy(source.emissions, emissions);
    copy(source.fare, fare);
}

}  // namespace tarnio::drivers
