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

}  // namespace tarnio::drivers
