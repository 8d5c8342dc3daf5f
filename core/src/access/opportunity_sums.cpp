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
    return fields == 0 ? std::numeric_limits<std::size_t>::max() : opportunity_count / fields;
}

std::size_t sums_size(std::size_t budget_count, std::size_t fields) {
    std::size_t size = 0;
    require(!__builtin_mul_overflow(budget_count, fields, &size), "budgets * fields overflows");
    return size;
}

}  // namespace

template <class Cell>
void opportunity_sums(std::span<const Cell> row, std::span<const double> opportunities, std::size_t fields,
                      std::span<const double> budgets, const Decay& decay, std::span<double> sums) {
    require(sums.size() == sums_size(budgets.size(), fields), "opportunity sums of the wrong size");
    std::fill(sums.begin(), sums.end(), 0.0);
    const std::size_t valued = destinations_with_values(opportunities.size(), fields);
    const bool exponential = decay.kind == DecayKind::Exponential;
    for (std::size_t d = 0; d < row.size(); ++d) {
        const std::optional<double> cost = cell_cost(row[d]);
        if (!cost) continue;
        require(d < valued, "opportunity slice beyond the opportunity list");
        const double v = *cost;
        const double* values = opportunities.data() + d * fields;
        const double exponential_weight = exponential ? decay.exponential_weight(v) : 0.0;
        if (exponential && exponential_weight == 0.0) continue;
        for (std::size_t b = 0; b < budgets.size(); ++b) {
            const double budget = budgets[b];
            if (!decay.counts(v, budget)) continue;
            const double w = exponential ? exponential_weight : decay.weight(v, budget);
            if (w == 0.0) continue;
            add_weighted(sums.subspan(b * fields, fields), values, w);
        }
    }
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
