/*
 * Turns a mode string into a street profile through a chain of exact comparisons. Each preset
 * starts from StreetProfileDefinition::flat, given a name, a kind, a label and a base speed;
 * bicycle, wheelchair and car then overwrite single fields, while the other three are returned as
 * flat made them. No state is kept between calls.
 */
#include "streets/mode_presets.h"

#include <fmt/format.h>

namespace tarnio::streets {
namespace {

using graph::StreetProfileDefinition;

// A cyclist reaches 1 / 0.7 of the cruising speed downhill.
constexpr double BICYCLE_DOWNHILL_SHARE = 0.7;
// Speeds here are in metres per second: 15 / 3.6 is about 4.17.
constexpr double E_SCOOTER_SPEED = 4.166666666666667;  // 15 km/h
constexpr double CAR_MAX_SPEED = 69.44444444444444;    // 250 km/h
// Steeper ramps than 8 % are not passable in a wheelchair.
constexpr double WHEELCHAIR_MAX_GRADIENT = 0.08;

StreetProfileDefinition bicycle() {
    StreetProfileDefinition d = StreetProfileDefinition::flat("bicycle", graph::CYCLE_KIND, "bicycle", 4.0);
    // Derived from the base speed so that the two stay in step: 4.0 / 0.7 is about 5.71.
    d.max_speed = d.base_speed / BICYCLE_DOWNHILL_SHARE;
    d.uphill_factor = 1.0;
    d.downhill_factor = 0.3;
    return d;
}

StreetProfileDefinition wheelchair() {
    StreetProfileDefinition d = StreetProfileDefinition::flat("wheelchair", graph::WHEELCHAIR_KIND, "wheelchair", 1.0);
    d.max_gradient = WHEELCHAIR_MAX_GRADIENT;
    return d;
}

StreetProfileDefinition car() {
    // Car speeds come from the graph's car group; the label names the engine.
    StreetProfileDefinition d = StreetProfileDefinition::flat("car", graph::CAR_KIND, "ICE", 1.0);
    d.max_speed = CAR_MAX_SPEED;
    return d;
}

}  // namespace

StreetProfileDefinition profile_definition(std::string_view mode) {
    if (mode == "walk") return StreetProfileDefinition::flat("walk", graph::WALK_KIND, "walk", 1.0);
    if (mode == "bicycle") return bicycle();
    if (mode == "e_bike") return StreetProfileDefinition::flat("e_bike", graph::CYCLE_KIND, "e_bike", 4.0);
    if (mode == "e_scooter")
        return StreetProfileDefinition::flat("e_scooter", graph::SCOOTER_KIND, "e_scooter", E_SCOOTER_SPEED);
    if (mode == "wheelchair") return wheelchair();
    if (mode == "car") return car();
    // The comparison is exact, so "Walk" or an empty string ends here as well.
    throw ValueError(fmt::format(
        "unknown street mode '{}'; expected one of 'walk', 'bicycle', 'e_bike', 'e_scooter', 'wheelchair', 'car'",
        mode));
}

}  // namespace tarnio::streets
