#include "fare_frontiers/frontier_columns.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "binding/interrupts.h"
#include "binding/sized_objects.h"

namespace nb = nanobind;

namespace tarnio::binding::fare_frontiers {
namespace {

// What a row takes in the columns: in each of the six lists a reference
// and, at most, a number object of its own (small integers are shared).
constexpr std::uint64_t PYTHON_ROW_BYTES = 6 * (sizeof(PyObject*) + 32);

// What the columns take beside the cells they are read from (bytes, and
// what they are): their rows are the filled cells.
std::pair<std::uint64_t, std::string> column_size(const std::vector<tarnio::fare_frontiers::FrontierRows>& rows) {
    std::uint64_t filled = 0;
    std::uint64_t destinations = 0;
    std::uint64_t cutoffs = 0;
    for (const auto& origin : rows) {
        destinations = origin.size();
        for (const auto& cells : origin) {
            cutoffs = cells.size();
            for (const auto& cell : cells) filled += cell.has_value();
        }
    }
    const std::uint64_t cells = tarnio::fare_frontiers::frontier_cell_bytes(rows.size(), destinations, cutoffs);
    return {saturating_add(cells, saturating_mul(filled, PYTHON_ROW_BYTES)),
            fmt::format("the frontier table's {} rows as Python lists beside their cells", filled)};
}

// Python lists of a number per cell, built with the interpreter lock held:
// Ctrl-C is answered between cells.
nb::dict columns_of(const std::vector<tarnio::fare_frontiers::FrontierRows>& rows) {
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

}  // namespace

nb::dict frontier_columns(const std::vector<tarnio::fare_frontiers::FrontierRows>& rows) {
    const auto [bytes, what] = column_size(rows);
    return sized_python_objects(bytes, what, [&] { return columns_of(rows); });
}

}  // namespace tarnio::binding::fare_frontiers
