/*
 * Turns rows of travel costs into opportunity sums, weighted by a decay function and taken per
 * budget and field. One half parses the decay and refuses bad sizes or values with ValueError; the
 * other allocates a single buffer and fills each origin's slice in parallel. The passes repeat
 * none of the argument checks, so these must come first. Stored and gathered rows share one pass
 * and differ only in how a row is fetched.
 */
#include "runtime/access/aggregation.h"

#include <cmath>
#include <string>

#include "access/opportunity_sums.h"
#include "support/errors.h"
#include "support/parallel.h"
#include "support/text.h"

namespace tarnio::access {
namespace {

// Repeats by hand the names that parse_decay compares against, so a new kind has to be added in
// both places.
constexpr const char* UNKNOWN_DECAY_TAIL =
    ": the decay functions are step, linear, linear_cutoff, exponential, logistic";

// The comparison already refuses NaN, zero and negatives; isfinite is what keeps infinity out.
bool positive_finite(double value) { return std::isfinite(value) && value > 0.0; }

// A kind without a parameter refuses any value, valid or not.
Decay parameterless(std::string_view name, DecayKind kind, std::optional<double> decay_param) {
    if (decay_param) throw ValueError("decay='" + std::string(name) + "' takes no decay_param");
    return Decay{kind, 0.0};
}

// The parameter name serves the messages only: linear without a value is told that it requires
// decay_param (width).
Decay parameterised(std::string_view name, DecayKind kind, std::string_view param_name,
                    std::optional<double> decay_param) {
    if (!decay_param)
        throw ValueError("decay=" + debug_quote(name) + " requires decay_param (" + std::string(param_name) +
                         "), a positive finite number");
    if (!positive_finite(*decay_param))
        throw ValueError("decay_param (" + std::string(param_name) + ") must be a positive finite number, not " +
                         debug_float(*decay_param));
    return Decay{kind, *decay_param};
}

}  // namespace

// Names match exactly, so "Linear" is unknown. linear and linear_cutoff are separate kinds: the
// first requires a width, the second refuses any parameter.
Decay parse_decay(std::string_view decay, std::optional<double> decay_param) {
    if (decay == "step") return parameterless(decay, DecayKind::Step, decay_param);
    if (decay == "linear_cutoff") return parameterless(decay, DecayKind::LinearCutoff, decay_param);
    if (decay == "linear") return parameterised(decay, DecayKind::Linear, "width", decay_param);
    if (decay == "exponential") return parameterised(decay, DecayKind::Exponential, "half_life", decay_param);
    if (decay == "logistic") return parameterised(decay, DecayKind::Logistic, "scale", decay_param);
    throw ValueError("unknown decay " + debug_quote(decay) + UNKNOWN_DECAY_TAIL);
}

void validated_aggregation(std::uint64_t destinations, std::span<const double> opportunities, std::uint64_t fields,
                           std::span<const double> budgets) {
    // Must precede the size check: with 0 fields the expected count is 0, and an empty opportunity
    // list would pass.
    if (fields == 0) throw ValueError("fields must be at least 1");
    std::uint64_t expected = 0;
    // The builtin returns true on overflow and stores the wrapped product. Unchecked, 2^63
    // destinations with 2 fields would wrap to 0 and match an empty list.
    if (__builtin_mul_overflow(destinations, fields, &expected)) throw ValueError("destinations * fields overflows");
    std::uint64_t width = 0;
    // The product itself is not used here; the check covers the same multiplication when the
    // passes compute their row width.
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(budgets.size()), fields, &width))
        throw ValueError("budgets * fields overflows");
    if (opportunities.size() != expected)
        throw ValueError("opportunities carries " + std::to_string(opportunities.size()) +
                         " values, expected destinations * fields = " + std::to_string(expected));
    // Needs its own test, since an empty list gives a width of 0 above and skips the loop below.
    if (budgets.empty()) throw ValueError("budgets must name at least one cutoff");
    // Neither order nor duplicates are checked.
    for (const double budget : budgets)
        if (!positive_finite(budget))
            throw ValueError("budgets must be positive finite numbers, not " + debug_float(budget));
    // Zero is allowed here, unlike for budgets. NaN is caught by isfinite, as it compares false
    // with 0.
    for (const double value : opportunities)
        if (!std::isfinite(value) || value < 0.0)
            throw ValueError("opportunity values must be finite and non-negative, not " + debug_float(value));
}

Aggregation checked_aggregation(std::uint64_t destinations, std::span<const double> opportunities,
                                std::uint64_t fields, std::span<const double> budgets, std::string_view decay,
                                std::optional<double> decay_param) {
    // Parsed first, so a bad decay is reported ahead of any size or value error.
    const Decay parsed = parse_decay(decay, decay_param);
    validated_aggregation(destinations, opportunities, fields, budgets);
    return Aggregation{parsed, opportunities, static_cast<std::size_t>(fields), budgets};
}

namespace {

// The sums of `origins` rows, row o being row_of(o, scratch) (scratch: a
// row buffer the pass keeps per worker). A row of many destinations and
// budgets takes milliseconds, so the pass stops between origins once the
// call is cancelled.
template <class Cell, class RowOf>
SumRows rows_summed(std::size_t origins, RowOf&& row_of, std::span<const double> opportunities, std::size_t fields,
                    std::span<const double> budgets, const Decay& decay) {
    SumRows sums;
    sums.origins = origins;
    sums.width = budgets.size() * fields;
    // The buffer gets its full size before the span is taken; resizing it later would leave the
    // workers writing through a dangling view.
    resize_checked(sums.values, origins, sums.width, SUMS_SHAPE);
    const std::span<double> out(sums.values);
    for_each_with_state(
        origins, [] { return std::vector<Cell>(); },
        [&](std::vector<Cell>& scratch, std::size_t o) {
            // Slices do not overlap, so the workers need no lock. With 2 budgets and 3 fields the
            // width is 6, and origin 4 writes values 24 to 29.
            opportunity_sums(row_of(o, scratch), opportunities, fields, budgets, decay,
                             out.subspan(o * sums.width, sums.width));
        });
    return sums;
}

}  // namespace

template <class Cell>
SumRows opportunity_rows(const OriginRows<Cell>& rows, std::span<const double> opportunities, std::size_t fields,
                         std::span<const double> budgets, const Decay& decay) {
    // Takes the row straight from the table and leaves the scratch buffer empty.
    const auto row_of = [&](std::size_t o, std::vector<Cell>&) { return rows.row(o); };
    return rows_summed<Cell>(rows.origins, row_of, opportunities, fields, budgets, decay);
}

SumRows opportunity_rows(const GatheredRows& rows, std::span<const double> opportunities, std::size_t fields,
                         std::span<const double> budgets, const Decay& decay) {
    // The returned span points into the worker's scratch, so it lasts only until that worker's
    // next origin. gather has to write every cell, because the buffer still holds the previous
    // row.
    const auto row_of = [&](std::size_t o, std::vector<std::uint32_t>& cells) {
        cells.resize(rows.destinations);
        rows.gather(o, cells);
        return std::span<const std::uint32_t>(cells);
    };
    return rows_summed<std::uint32_t>(rows.origins, row_of, opportunities, fields, budgets, decay);
}

// The template body lives in this source file, so each cell type used elsewhere needs an
// instantiation here or it fails to link.
template SumRows opportunity_rows<std::uint32_t>(const OriginRows<std::uint32_t>&, std::span<const double>,
                                                 std::size_t, std::span<const double>, const Decay&);
template SumRows opportunity_rows<double>(const OriginRows<double>&, std::span<const double>, std::size_t,
                                          std::span<const double>, const Decay&);

}  // namespace tarnio::access
