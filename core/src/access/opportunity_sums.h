#pragma once
// The decay-weighted cumulative opportunity sums of one origin row: for
// every budget and every opportunity field, the sum over the destinations
// that count under the budget of the destination's value times its weight.
//
// The summation order is part of the result: destinations in increasing
// column order, each adding opportunities[d * fields + f] * w to
// sums[b * fields + f], the product rounded before the addition. The
// result is therefore the same whichever thread sums the row.
#include <cstddef>
#include <span>
#include <vector>

#include "access/decay.h"

namespace tarnio::access {

// Writes the sums of one origin into `sums` (len(budgets) × fields values,
// budget-major), each starting at +0.0. Unreached and non-finite costs add
// nothing. The opportunities, fields and budgets must have passed the
// aggregation checks for a destination count of row.size(); a counted cost
// at a destination whose opportunity slice lies beyond the list, or a
// `sums` of the wrong size, is an InternalError.
template <class Cell>
void opportunity_sums(std::span<const Cell> row, std::span<const double> opportunities, std::size_t fields,
                      std::span<const double> budgets, const Decay& decay, std::span<double> sums);

// The same, as a new list.
template <class Cell>
std::vector<double> opportunity_sums(std::span<const Cell> row, std::span<const double> opportunities,
                                     std::size_t fields, std::span<const double> budgets, const Decay& decay);

}  // namespace tarnio::access
