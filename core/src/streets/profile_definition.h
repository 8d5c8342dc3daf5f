#pragma once
// How one mode of travel moves over the street graph, as the caller
// describes it: speeds, per-class speed multipliers, slope handling and an
// optional car junction-delay model. A definition is a plain value that
// caches key on; validation reports the first malformed field by code.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/errors.h"

namespace tarnio::graph {

enum class ProfileErrorCode : std::uint8_t {
    BadSpeed = 0,
    BadMultipliers = 1,
    MaxSpeedTooLow = 2,
    BadSlopeFactor = 3,
    BadMaxGradient = 4,
    MissingAttributes = 5,
    BadCarModel = 6,
    UnrepresentableCost = 7,
};

// A profile that cannot be validated or compiled; callers surface its
// fixed message as ValueError.
class ProfileError : public ValueError {
public:
    explicit ProfileError(ProfileErrorCode code);
    ProfileErrorCode code() const noexcept { return code_; }

private:
    ProfileErrorCode code_;
};

// The fixed message of a profile error code.
const char* profile_error_message(ProfileErrorCode code) noexcept;

// Profile kinds; a slot's access byte must carry the kind's bit (1 << kind).
inline constexpr std::uint8_t WALK_KIND = 0;
inline constexpr std::uint8_t CYCLE_KIND = 1;
inline constexpr std::uint8_t SCOOTER_KIND = 2;
inline constexpr std::uint8_t CAR_KIND = 3;
inline constexpr std::uint8_t WHEELCHAIR_KIND = 4;
// No bit (no slot usable) for a kind beyond the byte.
inline constexpr std::uint8_t mode_bit(std::uint8_t kind) noexcept {
    return kind < 8 ? static_cast<std::uint8_t>(1u << kind) : std::uint8_t{0};
}

// Junction delays of a car profile: per road-class group a delay in seconds,
// scaled by the junction codes at both ends of an arc.
struct CarCostModel {
    double code4_marked_fast = 0.0;
    double code4_marked_slow = 0.0;
    double fast_factor_marked = 0.0;
    double fast_factor_other = 0.0;
    std::array<double, 3> group_delays{};
    std::vector<std::uint8_t> class_groups;

    // Numeric equality (NaN never equal), class groups byte for byte.
    friend bool operator==(const CarCostModel&, const CarCostModel&) = default;
    static bool eq(const CarCostModel& a, const CarCostModel& b) { return a == b; }
};

struct StreetProfileDefinition {
    double base_speed = 1.0;
    double connector_speed = 1.0;
    double max_speed = 1.0;
    double flag_speed = 1.0;
    double uphill_factor = 0.0;
    double downhill_factor = 0.0;
    std::string name;
    std::uint8_t mode_kind = WALK_KIND;
    std::string vehicle;
    std::vector<double> highway_multipliers;
    std::vector<double> surface_multipliers;
    std::vector<double> smoothness_multipliers;
    std::optional<double> max_gradient;
    std::optional<CarCostModel> car_model;

    // Every field equal, in declaration order; a NaN is never equal.
    friend bool operator==(const StreetProfileDefinition&, const StreetProfileDefinition&) = default;

    // Both speeds `speed`, connector and flag speed 1 m/s, no slopes, every
    // multiplier 1, no gradient limit and no car model.
    static StreetProfileDefinition flat(std::string name, std::uint8_t mode_kind, std::string vehicle, double speed);
    // The first failing check, or none.
    std::optional<ProfileErrorCode> validate() const;
    StreetProfileDefinition clone() const { return *this; }
    std::uint8_t mode_bit() const noexcept { return graph::mode_bit(mode_kind); }
};

}  // namespace tarnio::graph
