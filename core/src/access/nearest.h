#pragma once
// The k nearest destinations of one origin row within a cost horizon,
// ordered by cost and, for equal costs, by column index.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnio::access {

struct Ranked {
    std::uint64_t destination = 0;  // column index
    double cost = 0.0;
};

// Ranks the row into `list`, which must hold at least min(k, row.size())
// entries (InternalError otherwise), and returns how many ranks it filled:
// the first min(k, row.size()) destinations by (cost, column) among the
// reached, finite costs not above `max_cost` (the horizon is inclusive;
// +infinity for none). Equal costs never displace a lower column. The list
// never grows: a full list drops its last entry before an insertion.
template <class Cell>
std::size_t nearest(std::span<const Cell> row, std::uint64_t k, double max_cost, std::span<Ranked> list);

// The same, as a new list of at most min(k, row.size()) entries.
template <class Cell>
std::vector<Ranked> nearest(std::span<const Cell> row, std::uint64_t k, double max_cost);

}  // namespace tarnio::access
