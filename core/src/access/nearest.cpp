/*
 * Ranks one row in a single pass over its cells, keeping the best costs seen so far sorted in the
 * caller's span and inserting each better cost in place. The vector overload allocates the largest
 * list it could need, runs the span overload on it and trims the result. The templates are defined
 * here, so only the cell types instantiated at the end can be linked from elsewhere.
 */
#include "access/nearest.h"

#include <algorithm>

#include "access/origin_rows.h"
#include "support/errors.h"

namespace tarnio::access {
namespace {

// The minimum is taken in 64 bits before narrowing; the result never exceeds row_size, so the cast
// loses nothing even for a huge k.
std::size_t rank_count(std::size_t row_size, std::uint64_t k) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(k, row_size));
}

}  // namespace

template <class Cell>
std::size_t nearest(std::span<const Cell> row, std::uint64_t k, double max_cost, std::span<Ranked> list) {
    const std::size_t capacity = rank_count(row.size(), k);
    require(list.size() >= capacity, "ranked list shorter than its ranks");
    // Without this return, the full-list test below would read list[filled - 1] with filled at 0.
    if (capacity == 0) return 0;
    std::size_t filled = 0;
    for (std::size_t d = 0; d < row.size(); ++d) {
        const std::optional<double> cost = cell_cost(row[d]);
        // Written as a negated <= so that a NaN cost or horizon fails the test and is skipped.
        if (!cost || !(*cost <= max_cost)) continue;
        const double v = *cost;
        // Columns come in increasing order, so every entry of equal cost
        // sorts before the newcomer: its place is after all costs <= v.
        if (filled == capacity && !(v < list[filled - 1].cost)) continue;
        const auto begin = list.begin();
        const auto place = std::upper_bound(begin, begin + filled, v,
                                            [](double value, const Ranked& entry) { return value < entry.cost; });
        if (filled == capacity) --filled;  // the last entry gives way
        // With k = 3 and costs 5, 3, 5, 4 the list holds 3, 5 (column 0), 5 (column 2) when 4
        // arrives: column 2 drops out, column 0 moves to the last rank and 4 takes the second.
        std::move_backward(place, begin + filled, begin + filled + 1);
        *place = Ranked{static_cast<std::uint64_t>(d), v};
        ++filled;
    }
    return filled;
}

template <class Cell>
std::vector<Ranked> nearest(std::span<const Cell> row, std::uint64_t k, double max_cost) {
    std::vector<Ranked> list(rank_count(row.size(), k));
    list.resize(nearest(row, k, max_cost, std::span<Ranked>(list)));
    return list;
}

template std::size_t nearest<std::uint32_t>(std::span<const std::uint32_t>, std::uint64_t, double, std::span<Ranked>);
template std::size_t nearest<double>(std::span<const double>, std::uint64_t, double, std::span<Ranked>);
template std::vector<Ranked> nearest<std::uint32_t>(std::span<const std::uint32_t>, std::uint64_t, double);
template std::vector<Ranked> nearest<double>(std::span<const double>, std::uint64_t, double);

}  // namespace tarnio::access
