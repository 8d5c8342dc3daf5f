#include "fare_frontiers/frontier_columns.h"

#include <cstddef>
#include <cstdint>

#include "binding/interrupts.h"

namespace nb = nanobind;

namespace tarnio::binding::fare_frontiers {

// Python lists of a number per cell, built with the interpreter lock held:
// Ctrl-C is answered between cells.
nb::dict frontier_columns(const std::vector<tarnio::fare_frontiers::FrontierRows>& rows) {
    nb::list from_index, to_index, cutoff, travel_time, fare, rides;
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (std::size_t j = 0; j < rows[i].size(); ++j)
            for (const auto& cell : rows[i][j]) {
                if (!cell) continue;
                raise_pending_signals();
                from_index.append(static_cast<std::uint32_t>(i));
                to_index.append(static_cast<std::uint32_t>(j));
                cutoff.append(cell->cutoff);
                travel_time.append(cell->travel_time);
                fare.append(cell->fare);
                rides.append(static_cast<std::uint32_t>(cell->rides));
            }
    nb::dict columns;
    columns["from_index"] = from_index;
    columns["to_index"] = to_index;
    columns["cutoff"] = cutoff;
    columns["travel_time_s"] = travel_time;
    columns["fare"] = fare;
    columns["rides"] = rides;
    return columns;
}

}  // namespace tarnio::binding::fare_frontiers
