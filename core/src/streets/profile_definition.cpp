// Validation of street profile definitions: the checks run in a fixed order
// so that a definition with several faults always reports the same one.
#include "streets/profile_definition.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "streets/street_types.h"

namespace tarnio::graph {
namespace {

// The isfinite test is what turns away positive infinity, which would pass the comparison alone;
// NaN fails both tests.
bool positive_finite(double x) noexcept { return std::isfinite(x) && x > 0.0; }
bool finite_non_negative(double x) noexcept { return std::isfinite(x) && x >= 0.0; }

// An exact size match also rules out an empty table, which attainable_speed relies on when it
// dereferences max_element.
bool table_ok(std::span<const double> table, std::size_t size) {
    return table.size() == size && std::all_of(table.begin(), table.end(), positive_finite);
}

// Zero is accepted for every factor and delay. There must be one group per highway class, and a
// group may be at most 2 because group_delays has three entries.
bool car_model_ok(const CarCostModel& m) {
    const bool scalars = finite_non_negative(m.code4_marked_fast) && finite_non_negative(m.code4_marked_slow) &&
                         finite_non_negative(m.fast_factor_marked) && finite_non_negative(m.fast_factor_other) &&
                         std::all_of(m.group_delays.begin(), m.group_delays.end(), finite_non_negative);
    return scalars && m.class_groups.size() == HIGHWAY_CLASSES &&
           std::all_of(m.class_groups.begin(), m.class_groups.end(), [](std::uint8_t g) { return g <= 2; });
}

// The greatest speed the tables and flags allow, before slopes.
double attainable_speed(const StreetProfileDefinition& d) {
    const auto greatest = [](const std::vector<double>& t) { return *std::max_element(t.begin(), t.end()); };
    // Multiplying the three separate maxima gives an upper bound even if no single arc combines
    // them: base 5 with maxima 1.2, 1.0 and 1.0 gives 6.
    const double a = (greatest(d.highway_multipliers) * d.base_speed) * greatest(d.surface_multipliers) *
                     greatest(d.smoothness_multipliers);
    // Walking keeps at least its base speed even when every multiplier is below 1, and ignores
    // flag_speed; other kinds count flag_speed instead.
    return d.mode_kind == WALK_KIND ? std::max(d.base_speed, a) : std::max(a, d.flag_speed);
}

}  // namespace

// The messages are string literals, so the returned pointer stays valid for the whole run. A value
// outside the enumeration falls past the switch to the generic text.
const char* profile_error_message(ProfileErrorCode code) noexcept {
    switch (code) {
        case ProfileErrorCode::BadSpeed: return "a profile speed is not finite and positive";
        case ProfileErrorCode::BadMultipliers: return "a profile multiplier table is malformed";
        case ProfileErrorCode::MaxSpeedTooLow: return "max_speed is below the greatest attainable speed";
        case ProfileErrorCode::BadSlopeFactor: return "a slope factor is not finite and non-negative";
        case ProfileErrorCode::BadMaxGradient: return "max_gradient is malformed or set on a car profile";
        case ProfileErrorCode::MissingAttributes: return "a non-walk profile needs installed street attributes";
        case ProfileErrorCode::BadCarModel: return "the car delay model is malformed";
        case ProfileErrorCode::UnrepresentableCost: return "a profile produced an unrepresentable arc cost";
    }
    return "unknown profile error";
}

ProfileError::ProfileError(ProfileErrorCode code) : ValueError(profile_error_message(code)), code_(code) {}

// Nothing is checked here; a bad speed surfaces only in validate. For a walk profile the speed
// bound then equals max_speed exactly, and equality passes.
StreetProfileDefinition StreetProfileDefinition::flat(std::string name, std::uint8_t mode_kind, std::string vehicle,
                                                      double speed) {
    StreetProfileDefinition d;
    d.base_speed = speed;
    d.max_speed = speed;
    d.connector_speed = 1.0;
    d.flag_speed = 1.0;
    d.name = std::move(name);
    d.mode_kind = mode_kind;
    d.vehicle = std::move(vehicle);
    d.highway_multipliers.assign(HIGHWAY_CLASSES, 1.0);
    d.surface_multipliers.assign(SURFACE_CLASSES, 1.0);
    d.smoothness_multipliers.assign(SMOOTHNESS_CLASSES, 1.0);
    return d;
}

std::optional<ProfileErrorCode> StreetProfileDefinition::validate() const {
    using enum ProfileErrorCode;
    if (!positive_finite(base_speed) || !positive_finite(connector_speed) || !positive_finite(flag_speed))
        return BadSpeed;
    // A model on a non-car profile is reported before any gradient fault, while faults inside a
    // car's model are reported after it.
    if (car_model && mode_kind != CAR_KIND) return BadCarModel;
    if (max_gradient && (!positive_finite(*max_gradient) || mode_kind == CAR_KIND)) return BadMaxGradient;
    if (car_model && !car_model_ok(*car_model)) return BadCarModel;
    // Cars leave here, so their multiplier tables and slope factors are not examined and max_speed
    // need only be finite and positive.
    if (mode_kind == CAR_KIND) {
        if (positive_finite(max_speed)) return std::nullopt;
        return MaxSpeedTooLow;
    }
    if (!table_ok(highway_multipliers, HIGHWAY_CLASSES) || !table_ok(surface_multipliers, SURFACE_CLASSES) ||
        !table_ok(smoothness_multipliers, SMOOTHNESS_CLASSES))
        return BadMultipliers;
    if (!finite_non_negative(uphill_factor) || !finite_non_negative(downhill_factor)) return BadSlopeFactor;
    // Downhill travel raises the bound: attainable 5 with factor 0.2 gives 5 / 0.8 = 6.25. The
    // floor of 0.1 keeps the divisor positive for factors near or above 1, capping the increase at
    // tenfold.
    const double bound = attainable_speed(*this) / std::max(1.0 - downhill_factor, 0.1);
    // Negating the whole condition also rejects a bound that came out infinite or NaN.
    if (!(std::isfinite(max_speed) && max_speed >= bound)) return MaxSpeedTooLow;
    return std::nullopt;
}

}  // namespace tarnio::graph
