#pragma once
// Cost matrices as the accessibility aggregates read them: one row per
// origin, one cell per destination column, in one contiguous buffer. A row
// keeps the matrix's own cell type: uint32 seconds (4294967295 = unreached)
// or double costs (a non-finite cell = unreached). Callers that assemble
// rows of optional costs use double rows with NaN for an absent cost.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "routers/router/request.h"
#include "support/errors.h"

namespace tarnio::access {

// The cost of a cell, or nothing when the cell is unreached.
inline std::optional<double> cell_cost(std::uint32_t cell) noexcept {
    if (cell == UNREACHED) return std::nullopt;
    return static_cast<double>(cell);
}

inline std::optional<double> cell_cost(double cell) noexcept {
    if (!std::isfinite(cell)) return std::nullopt;
    return cell;
}

template <class Cell>
struct OriginRows {
    std::span<const Cell> cells;  // origins × destinations, row-major
    std::size_t origins = 0;
    std::size_t destinations = 0;

    // InternalError past the last row or when the buffer is too short.
    std::span<const Cell> row(std::size_t origin) const {
        require(origin < origins, "origin row outside the matrix");
        require(destinations == 0 || cells.size() / destinations >= origins, "origin rows shorter than the matrix");
        return cells.subspan(origin * destinations, destinations);
    }
};

}  // namespace tarnio::access
