/*
 * Supplies the steps the header's folds run per label. The frontier is lowered first, then the
 * budget and arrive-by filter are tested, and only then is a row priced and offered. An arrival
 * those tests reject has therefore still lowered the frontier.
 */
#include "routers/drivers/cost_rows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "routers/cost_row/least_cost.h"

namespace tarnio::drivers {

void add_egress(costs::CostRow& row, std::uint32_t point, const streets::WalkedStop& walk, std::uint32_t arrival,
                std::uint32_t departure) {
    row.target = point;
    row.egress_stop = walk.stop.value();
    row.travel_time = floored_difference(arrival, departure);
    // Added, not assigned, to keep the metres the row was priced with.
    row.walk_distance += walk.meters;
}

bool passes_arrive_by(const costs::ArriveByFilter* filter, std::size_t target, std::uint32_t departure,
                      std::uint32_t arrival, std::uint32_t column) {
    if (filter == nullptr) return true;
    if (arrival > filter->deadline) return false;
    require(target < filter->states.size(), "arrive-by states missing for a target");
    // The cast below would wrap: column 65537 would become 1 and could match another journey's
    // state.
    if (column > std::numeric_limits<std::uint16_t>::max()) return false;
    const costs::ArriveByState wanted{departure, arrival, static_cast<std::uint16_t>(column)};
    const auto& states = filter->states[target];
    return std::find(states.begin(), states.end(), wanted) != states.end();
}

bool lower_frontier(std::span<std::uint32_t> frontier, std::uint32_t column, std::uint32_t arrival) {
    if (arrival >= frontier[column]) return false;
    // Keeps the frontier non-increasing: {9, 7, 7, 4} lowered at column 1 to 5 becomes {9, 5, 5,
    // 4}.
    for (std::size_t c = column; c < frontier.size(); ++c) frontier[c] = std::min(frontier[c], arrival);
    return true;
}

void offer(std::optional<costs::CostRow>& slot, costs::CostRow candidate, costs::Objective objective) {
    // An empty slot takes its first candidate uncompared, so NaN must be dropped beforehand.
    if (std::isnan(costs::objective_value(candidate, objective))) return;
    if (slot && !costs::least_cost_beats(candidate, *slot, objective)) return;
    slot = std::move(candidate);
}

void check_fold_shape(costs::FoldState state, std::size_t target_count, std::size_t width) {
    // The folds cut target j's entries at j * width.
    require(state.frontier.size() == target_count * width, "fold frontier of the wrong size");
    require(state.rows.size() == target_count, "fold rows of the wrong size");
}

}  // namespace tarnio::drivers
