#include "routers/drivers/cell_rows.h"

namespace tarnio::drivers {

void CellColumns::resize(std::size_t rows) {
    for (auto* column : {&from, &to, &travel_time, &rides}) column->resize(rows);
    for (auto* column : {&transit_distance, &walk_distance, &emissions, &fare}) column->resize(rows);
}

void CellColumns::reserve(std::size_t rows) {
    for (auto* column : {&from, &to, &travel_time, &rides}) column->reserve(rows);
    for (auto* column : {&transit_distance, &walk_distance, &emissions, &fare}) column->reserve(rows);
}

void CellColumns::write(std::size_t at, std::uint32_t request, const costs::RowCells& row) noexcept {
    from[at] = request;
    to[at] = row.target;
    travel_time[at] = row.travel_time;
    rides[at] = row.rides;
    transit_distance[at] = row.transit_distance;
    walk_distance[at] = row.walk_distance;
    emissions[at] = row.emissions;
    fare[at] = row.fare;
}

costs::RowCells CellColumns::cells(std::size_t at) const noexcept {
    return {to[at], travel_time[at], rides[at], transit_distance[at], walk_distance[at], emissions[at], fare[at]};
}

}  // namespace tarnio::drivers
