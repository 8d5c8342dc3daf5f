#pragma once
// The k nearest destinations of many origin rows, as two padded buffers of
// origins × ranks entries indexed [origin, rank]: destination columns (-1
// for an absent rank) and their costs (NaN for an absent rank).
// Interpreter-free, like the opportunity sums.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "access/origin_rows.h"
#include "runtime/access/aggregation.h"

namespace tarnio::access {

struct NearestRows {
    std::vector<std::int64_t> indices;
    std::vector<double> costs;
    std::size_t origins = 0;
    std::size_t ranks = 0;  // min(k, destinations)
};

// min(k, destinations); ValueError "k must be at least 1" for k = 0.
std::size_t checked_ranks(std::uint64_t k, std::uint64_t destinations);

// The inclusive cost horizon: +infinity for none; ValueError unless a
// given max_cost is finite and above zero.
double checked_horizon(std::optional<double> max_cost);

// The ranked rows of every origin on the calling thread's task arena.
template <class Cell>
NearestRows ranked_rows(const OriginRows<Cell>& rows, std::size_t ranks, double horizon);

// The whole ranking: check k, answer a matrix without columns at once
// (max_cost unexamined, no pool), check max_cost, then run the pass
// through `run` (label "nearest aggregation") on `workers`. A result too
// large to allocate is std::bad_alloc.
template <class Cell, class Run = OnWorkers>
NearestRows nearest_rows(const OriginRows<Cell>& rows, std::uint64_t k, std::optional<double> max_cost,
                         std::optional<std::uint64_t> workers, Run&& run = {}) {
    const std::size_t ranks = checked_ranks(k, rows.destinations);
    if (rows.destinations == 0) return NearestRows{{}, {}, rows.origins, 0};
    const double horizon = checked_horizon(max_cost);
    checked_buffer_size(rows.origins, ranks, sizeof(std::int64_t), "the ranks of origins × k");
    return run("nearest aggregation", workers, [&] { return ranked_rows(rows, ranks, horizon); });
}

}  // namespace tarnio::access
