#pragma once
// Decay-weighted opportunity sums over many origin rows: the decay parser
// and the argument checks every accessibility query shares, and the
// parallel per-origin pass. Interpreter-free: callers that hold the
// interpreter lock pass a runner that releases it around the pass.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "access/decay.h"
#include "access/origin_rows.h"
#include "runtime/workers.h"
#include "support/buffer_size.h"

namespace tarnio::access {

// What the summed rows hold, for the message of a MemoryError.
inline constexpr std::string_view SUMS_SHAPE = "the sums of origins × (budgets × fields)";

// Runs a pass through workers::with_workers on the calling thread, the
// interpreter lock (if any) untouched.
struct OnWorkers {
    template <class Job>
    auto operator()(std::string_view label, std::optional<std::uint64_t> workers, Job&& job) const {
        return workers::with_workers(label, workers, std::forward<Job>(job));
    }
};

// The decay function named `decay` with its parameter; ValueError for an
// unknown name, a parameter given to a kind that takes none, or a missing,
// non-finite or non-positive parameter.
Decay parse_decay(std::string_view decay, std::optional<double> decay_param);

// Checks fields, the sizes and the values of the opportunities and budgets
// against a destination count, in a fixed order; ValueError for the first
// failure.
void validated_aggregation(std::uint64_t destinations, std::span<const double> opportunities, std::uint64_t fields,
                           std::span<const double> budgets);

// Rows of sums, origin after origin, each len(budgets) × fields wide.
struct SumRows {
    std::vector<double> values;
    std::size_t origins = 0;
    std::size_t width = 0;
};

// Origin rows that a pass gathers one at a time: gather(o, cells) writes
// origin o's cost cells (uint32 seconds, 4294967295 = unreached), one per
// destination, into `cells`, so that a pass reads a wide table at a few
// columns without a copy of the table.
struct GatheredRows {
    std::size_t origins = 0;
    std::size_t destinations = 0;
    std::function<void(std::size_t origin, std::span<std::uint32_t> cells)> gather;
};

// The sums of every origin row, on the calling thread's task arena, each
// row written into its place in one buffer. The inputs must have passed
// validated_aggregation for rows.destinations.
template <class Cell>
SumRows opportunity_rows(const OriginRows<Cell>& rows, std::span<const double> opportunities, std::size_t fields,
                         std::span<const double> budgets, const Decay& decay);
SumRows opportunity_rows(const GatheredRows& rows, std::span<const double> opportunities, std::size_t fields,
                         std::span<const double> budgets, const Decay& decay);

// The arguments of an aggregation once checked (the spans borrow the
// caller's lists).
struct Aggregation {
    Decay decay;
    std::span<const double> opportunities;
    std::size_t fields = 0;
    std::span<const double> budgets;
};

// parse_decay, then validated_aggregation against `destinations`.
Aggregation checked_aggregation(std::uint64_t destinations, std::span<const double> opportunities,
                                std::uint64_t fields, std::span<const double> budgets, std::string_view decay,
                                std::optional<double> decay_param);

// The pass over checked arguments through `run`, with `label` on
// `workers`; a result too large to allocate is std::bad_alloc before any
// pool starts.
template <class Rows, class Run = OnWorkers>
SumRows summed_rows(std::string_view label, const Rows& rows, const Aggregation& aggregation,
                    std::optional<std::uint64_t> workers, Run&& run = {}) {
    checked_buffer_size(rows.origins, aggregation.budgets.size() * aggregation.fields, sizeof(double), SUMS_SHAPE);
    return run(label, workers, [&] {
        return opportunity_rows(rows, aggregation.opportunities, aggregation.fields, aggregation.budgets,
                                aggregation.decay);
    });
}

// The whole aggregation: parse the decay, check the arguments, then run
// the pass through `run` (label "accessibility aggregation") on `workers`.
// Nothing is computed and no pool is started when a check fails; a result
// too large to allocate is std::bad_alloc.
template <class Cell, class Run = OnWorkers>
SumRows aggregated_rows(const OriginRows<Cell>& rows, std::span<const double> opportunities, std::uint64_t fields,
                        std::span<const double> budgets, std::string_view decay,
                        std::optional<double> decay_param, std::optional<std::uint64_t> workers, Run&& run = {}) {
    const Aggregation aggregation =
        checked_aggregation(rows.destinations, opportunities, fields, budgets, decay, decay_param);
    return summed_rows("accessibility aggregation", rows, aggregation, workers, std::forward<Run>(run));
}

}  // namespace tarnio::access
