/*
 * Copies the caller's car delay values into the cost model a car profile carries, renaming the
 * fields on the way.
 */
#include "runtime/streets/car_model.h"

#include "support/errors.h"

namespace tarnio::streets {

graph::CarCostModel car_cost_model(const CarModelInput& input) {
    // Must precede the loop, which reads three entries without looking at the vector's size again.
    if (input.group_values.size() != 3)
        throw ValueError("the car delay model carries one value per road-class group (3)");
    graph::CarCostModel model;
    for (std::size_t g = 0; g < 3; ++g) model.group_delays[g] = input.group_values[g];
    model.class_groups = input.class_groups;
    model.code4_marked_fast = input.fast_value;
    model.code4_marked_slow = input.slow_value;
    model.fast_factor_marked = input.first_factor;
    model.fast_factor_other = input.second_factor;
    return model;
}

}  // namespace tarnio::streets
