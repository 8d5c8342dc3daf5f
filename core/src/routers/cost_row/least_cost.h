#pragma once
// The one rule every least-cost choice applies: the folds of each router
// family (stops and points, forward and arrive-by), the Pareto routers'
// least-emissions folds and the direct walks of the point and door-to-door
// forms. The lower objective wins; an equal one goes to the strictly
// shorter travel time.
//
// Grams compare by their least-cost key (emissions::least_cost_key): the
// plain sum of the journey's rides' grams, snapped to 1e-10 g and rounded
// to 6 decimals. Journeys that ride the same grams tie, however their
// rides split them, and the tie rule decides between them: 0.1 + 0.2
// against 0.3, 0.0297255 + 0.936711 against 0.9664365. Grams a microgram
// apart or more decide, even against a quicker journey. Every journey maps
// to one key, so the rule stays a strict weak order. Fares compare as
// priced.
//
// A row carries its plain sum (CostRow::plain_emissions). The labels of
// the Pareto routers carry their grams rounded after every ride instead,
// each ride within half a microgram of its plain grams: their folds let
// the label grams decide where they settle the order of the keys
// (label_grams_settle) and price a label's plain sum from its rides where
// they do not (label_beats).
//
// A NaN objective neither wins nor is beaten; the folds drop it first.
#include <cmath>
#include <cstdint>
#include <optional>

#include "emissions/least_cost_key.h"
#include "routers/cost_row/cost_row.h"

namespace tarnio::costs {

// The value the least-cost rule compares for objective `value`: the key of
// grams summed plainly, a fare as priced.
inline double compared_objective(double value, Objective objective) noexcept {
    return objective == Objective::Emissions ? emissions::least_cost_key(value) : value;
}

// Whether a journey of compared value `offered` and `travel_time` seconds
// beats the one kept, of `kept` and `kept_travel_time`.
inline bool beats_as_compared(double offered, std::uint32_t travel_time, double kept,
                              std::uint32_t kept_travel_time) noexcept {
    return kept > offered || (kept == offered && travel_time < kept_travel_time);
}

// The same for objective values as priced (grams the plain sum of the
// rides').
inline bool least_cost_beats(double value, std::uint32_t travel_time, double kept_value,
                             std::uint32_t kept_travel_time, Objective objective) noexcept {
    return beats_as_compared(compared_objective(value, objective), travel_time,
                             compared_objective(kept_value, objective), kept_travel_time);
}

// The objective of a row as priced: its fare, or the plain sum of its
// rides' grams.
inline double objective_value(const CostRow& row, Objective objective) noexcept {
    return objective == Objective::Fare ? row.fare : row.plain_emissions;
}

// Whether `offered` beats the row `kept` under the rule.
inline bool least_cost_beats(const CostRow& offered, const CostRow& kept, Objective objective) noexcept {
    return least_cost_beats(objective_value(offered, objective), offered.travel_time,
                            objective_value(kept, objective), kept.travel_time, objective);
}

// Whether a direct walk of `seconds` (no rides: 0 grams, a fare of 0) beats
// the row `kept` under the rule.
inline bool walk_beats(std::uint32_t seconds, const CostRow& kept, Objective objective) noexcept {
    return least_cost_beats(0.0, seconds, objective_value(kept, objective), kept.travel_time, objective);
}

// Whether the label grams of two journeys of at most `rides` rides each
// settle the order of their keys: true when the offered key is surely the
// lower, false when surely the higher, none when the plain sums must be
// priced. A label's grams lie within half a microgram a ride of its plain
// sum (and the arithmetic's last bits), plus `ride_slack` grams a ride
// where a router prices a ride's grams from other differences of the
// stored distances than a cost row; a key lies within half a microgram of
// its plain sum. So label grams more than a microgram and twice the slack
// a ride apart, plus two micrograms, order the keys as they are ordered;
// the relative term covers the last bits of large sums. NaN grams settle
// nothing.
inline std::optional<bool> label_grams_settle(double offered, double kept, std::uint32_t rides,
                                              double ride_slack = 0.0) noexcept {
    const double margin = 2.0 * rides * (1e-6 + ride_slack) + 2e-6 + 1e-9 * (std::fabs(offered) + std::fabs(kept));
    if (offered < kept - margin) return true;
    if (offered > kept + margin) return false;
    return std::nullopt;
}

// Whether a Pareto fold's journey of label grams `grams` and `travel`
// seconds beats the one kept, of `kept_grams` and `kept_travel`, both of
// at most `rides` rides, under the rule: `offered_key()` and `kept_key()`
// give the least-cost keys of their plain sums, asked only when the label
// grams settle nothing (label_grams_settle, with its `ride_slack`).
template <class OfferedKey, class KeptKey>
bool label_beats(double grams, std::uint32_t travel, OfferedKey&& offered_key, double kept_grams,
                 std::uint32_t kept_travel, KeptKey&& kept_key, std::uint32_t rides, double ride_slack = 0.0) {
    if (const std::optional<bool> settled = label_grams_settle(grams, kept_grams, rides, ride_slack))
        return *settled;
    return beats_as_compared(offered_key(), travel, kept_key(), kept_travel);
}

}  // namespace tarnio::costs
