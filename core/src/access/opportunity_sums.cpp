/*
 * Adds up the opportunity values of the destinations one row reaches, weighted by a decay, for
 * several budgets in one pass. Values lie destination by destination and sums budget by budget,
 * both with `fields` consecutive entries per slice. The span overload checks and clears the
 * output, then turns the decay's run-time kind into a template argument for the row loop; the
 * vector overload allocates the output and calls it.
 */
#include "access/opportunity_sums.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "access/origin_rows.h"
#include "support/errors.h"

namespace tarnio::access {
namespace {

// sums[0..fields) += values[0..fields) * weight, field by field.
void add_weighted(std::span<double> sums, const double* values, double weight) {
    for (std::size_t f = 0; f < sums.size(); ++f) sums[f] = sums[f] + values[f] * weight;
}

// The number of destinations whose opportunity slice lies inside the list.
std::size_t destinations_with_values(std::size_t opportunity_count, std::size_t fields) {
    // Zero fields make every slice empty, so no column is out of range and the division by zero is
    // avoided. Otherwise a partial slice at the end does not count: 7 values with 3 fields cover 2
    // destinations.
    return fields == 0 ? std::numeric_limits<std::size_t>::max() : opportunity_count / fields;
}

std::size_t sums_size(std::size_t budget_count, std::size_t fields) {
    std::size_t size = 0;
    // A wrapped product could equal the size of a short span, and the slices taken per budget
    // would then run past its end.
    require(!__builtin_mul_overflow(budget_count, fields, &size), "budgets * fields overflows");
    return size;
}

// The sums of one row with the decay's kind fixed at compile time, so the
// per-cell work carries no dispatch. The exponential weight is computed
// once per destination, the other weights once per (destination, budget).
template <DecayKind Kind, class Cell>
void sum_row(std::span<const Cell> row, std::span<const double> opportunities, std::size_t fields,
             std::span<const double> budgets, const Decay& decay, std::span<double> sums) {
    const std::size_t valued = destinations_with_values(opportunities.size(), fields);
    for (std::size_t d = 0; d < row.size(); ++d) {
        const std::optional<double> cost = cell_cost(row[d]);
        if (!cost) continue;
        // Checked only for reached cells, so the list may end early if every column beyond it is
        // unreached. Passing also keeps d * fields within the list's size, so the offset below
        // cannot overflow.
        require(d < valued, "opportunity slice beyond the opportunity list");
        const double v = *cost;
        const double* values = opportunities.data() + d * fields;
        double destination_weight = 1.0;
        if constexpr (Kind == DecayKind::Exponential) {
            destination_weight = decay.exponential_weight(v);
            // A far cost can underflow to weight 0; skipping it saves the budget loop and keeps an
            // infinite value from turning into NaN through 0 * infinity.
            if (destination_weight == 0.0) continue;
        }
        for (std::size_t b = 0; b < budgets.size(); ++b) {
            const double budget = budgets[b];
            // Moves on to the next budget instead of stopping, so budgets may come in any order.
            if (!decay.counts_as<Kind>(v, budget)) continue;
            double w = destination_weight;
            // Linear with width 10 and budget 30 gives cost 30 the weight 0.5; cost 35 still
            // counts but weighs 0 and is dropped by the next test.
            if constexpr (Kind != DecayKind::Step && Kind != DecayKind::Exponential) w = decay.weight_as<Kind>(v, budget);
            if (w == 0.0) continue;
            add_weighted(sums.subspan(b * fields, fields), values, w);
        }
    }
}

}  // namespace

template <class Cell>
void opportunity_sums(std::span<const Cell> row, std::span<const double> opportunities, std::size_t fields,
                      std::span<const double> budgets, const Decay& decay, std::span<double> sums) {
    require(sums.size() == sums_size(budgets.size(), fields), "opportunity sums of the wrong size");
    // Whatever the caller left in the span is discarded, and a budget that no destination meets
    // reports 0.
    std::fill(sums.begin(), sums.end(), 0.0);
    decay.with_kind([&](auto kind) {
        // `kind` is an integral_constant whose type carries the value, which lets it serve as a
        // template argument.
        sum_row<decltype(kind)::value>(row, opportunities, fields, budgets, decay, sums);
    });
}

template <class Cell>
std::vector<double> opportunity_sums(std::span<const Cell> row, std::span<const double> opportunities,
                                     std::size_t fields, std::span<const double> budgets, const Decay& decay) {
    std::vector<double> sums(sums_size(budgets.size(), fields));
    opportunity_sums(row, opportunities, fields, budgets, decay, std::span<double>(sums));
    return sums;
}

template void opportunity_sums<std::uint32_t>(std::span<const std::uint32_t>, std::span<const double>, std::size_t,
                                              std::span<const double>, const Decay&, std::span<double>);
template void opportunity_sums<double>(std::span<const double>, std::span<const double>, std::size_t,
                                       std::span<const double>, const Decay&, std::span<double>);
template std::vector<double> opportunity_sums<std::uint32_t>(std::span<const std::uint32_t>, std::span<const double>,
                                                             std::size_t, std::span<const double>, const Decay&);
template std::vector<double> opportunity_sums<double>(std::span<const double>, std::span<const double>, std::size_t,
                                                      std::span<const double>, const Decay&);

}  // namespace tarnio::access
