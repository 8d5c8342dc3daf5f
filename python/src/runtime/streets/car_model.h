#pragma once
// The car delay model as a caller passes it, and the profile field it
// becomes. Compilation checks everything but the group count.
#include <cstdint>
#include <vector>

#include "streets/profile_definition.h"

namespace tarnio::streets {

struct CarModelInput {
    std::vector<double> group_values;  // one per road-class group
    std::vector<std::uint8_t> class_groups;
    double fast_value = 0.0;  // arcs at 70 km/h or more
    double slow_value = 0.0;
    double first_factor = 0.0;
    double second_factor = 0.0;
};

// The model a car profile carries. ValueError "the car delay model carries
// one value per road-class group (3)" unless there are three group values.
graph::CarCostModel car_cost_model(const CarModelInput& input);

}  // namespace tarnio::streets
