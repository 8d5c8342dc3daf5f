#pragma once
// The one rule every least-cost choice applies: the folds of each router
// family (stops and points, forward and arrive-by), the Pareto routers'
// least-emissions folds and the direct walks of the point and door-to-door
// forms. The lower objective wins; an equal one goes to the strictly
// shorter travel time.
//
// Grams compare as the multicriteria routers price a journey: each ride's
// grams added to those before it, oldest ride first, and the sum rounded
// to 6 decimals (emissions::round6, halves away from zero) after every
// ride (RideGrams). A row priced from its rides carries that value beside
// its reported plain sum (CostRow::rounded_emissions) and compares it as
// it is; the Pareto routers' folds compare their label grams, which are
// that value already, rounded once more (which leaves them as they are).
// Two journeys priced alike are equal, and the tie rule decides between
// them, whichever candidates found them: 0.1 + 0.2 against 0.3, and
// 0.0297255 + 0.936711 against 0.9664365, whose plain sum rounded once
// would fall a microgram short. Every journey maps to one value, so the
// rule stays a strict weak order. Fares compare as priced.
//
// A NaN objective neither wins nor is beaten; the folds drop it first.
#include <cstdint>

#include "emissions/grams.h"
#include "routers/cost_row/cost_row.h"

namespace tarnio::costs {

// The value the least-cost rule compares for objective `value` as a router
// found it: grams to 6 decimals, a fare as priced.
inline double compared_objective(double value, Objective objective) noexcept {
    return objective == Objective::Emissions ? emissions::round6(value) : value;
}

// Whether a journey of compared value `offered` and `travel_time` seconds
// beats the one kept, of `kept` and `kept_travel_time`.
inline bool beats_as_compared(double offered, std::uint32_t travel_time, double kept,
                              std::uint32_t kept_travel_time) noexcept {
    return kept > offered || (kept == offered && travel_time < kept_travel_time);
}

// The same for objective values as a router found them (a Pareto fold's
// label grams).
inline bool least_cost_beats(double value, std::uint32_t travel_time, double kept_value,
                             std::uint32_t kept_travel_time, Objective objective) noexcept {
    return beats_as_compared(compared_objective(value, objective), travel_time,
                             compared_objective(kept_value, objective), kept_travel_time);
}

// The value the rule compares for a row: its fare, or its grams priced
// ride by ride.
inline double objective_value(const CostRow& row, Objective objective) noexcept {
    return objective == Objective::Fare ? row.fare : row.rounded_emissions;
}

// Whether `offered` beats the row `kept` under the rule.
inline bool least_cost_beats(const CostRow& offered, const CostRow& kept, Objective objective) noexcept {
    return beats_as_compared(objective_value(offered, objective), offered.travel_time,
                             objective_value(kept, objective), kept.travel_time);
}

// Whether a direct walk of `seconds` (no rides: 0 grams, a fare of 0) beats
// the row `kept` under the rule.
inline bool walk_beats(std::uint32_t seconds, const CostRow& kept, Objective objective) noexcept {
    return beats_as_compared(0.0, seconds, objective_value(kept, objective), kept.travel_time);
}

}  // namespace tarnio::costs
