#pragma once
// The fare model: prices the rides of one journey under a rule-based or a
// zone-based fare structure.
//
// Callers hand over a journey's rides as FareLegs in ride order and get one
// price back; NaN means the journey cannot be priced (a route without a fare
// type, a stop outside every zone, no ticket sequence covering the rides).
// A FareTables value is built once per query and then read concurrently by
// every worker; all operations are pure and work on the caller's data.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "timetable/ids.h"

namespace tarnio::fares {

// A route without a fare type: journeys riding it cannot be priced.
inline constexpr std::uint32_t NO_FARE_TYPE = 4294967295u;
// A stop outside every zone: journeys boarding or alighting there cannot be
// priced.
inline constexpr std::uint32_t NO_ZONE = 4294967295u;
inline constexpr std::uint32_t ZONE_COUNT = 128;
// A zone product that covers any number of legs.
inline constexpr std::uint32_t UNLIMITED_LEGS = 4294967295u;

// One ride of a journey.
struct FareLeg {
    std::uint32_t route = 0;  // index into the per-route fare arrays
    StopIdx board_stop;
    StopIdx alight_stop;
    std::uint32_t boarding_time = 0;  // departure at the boarding stop, router clock

    friend bool operator==(const FareLeg&, const FareLeg&) = default;
};

// The running state of rule-based pricing after some rides.
struct FareState {
    double total = 0.0;       // price so far, before the cap
    double last_base = 0.0;   // base fare of the last ride's route, whatever it was charged
    std::uint32_t last_type = 0;
    std::uint32_t last_route = 0;
    std::uint32_t paid_at = 0;  // boarding time of the last charged ride
    std::uint32_t discounts_used = 0;
};

// Rule-based fares: every route has a fare type and a base fare; a ride may
// combine with the ride before it into a discounted pair fare, and a type
// may ride on free after a ride of the same type.
class RuleFares {
public:
    struct Fields {
        std::vector<std::uint32_t> route_type;       // per route; NO_FARE_TYPE or < type count
        std::vector<double> route_fare;              // per route
        std::vector<bool> unlimited_transfers;       // per type
        std::vector<bool> allow_same_route;          // per type
        std::vector<double> pair_fare;               // type count², row-major (previous, next); NaN = none
        std::uint32_t max_discounted_transfers = 0;
        double transfer_allowance = 0.0;             // seconds
        double fare_cap = 0.0;                       // NaN = no cap
    };

    // Takes the fields as checked by the fare-tables parser; array shapes
    // that disagree are a programming error (InternalError).
    explicit RuleFares(Fields fields);

    std::size_t type_count() const noexcept { return fields_.unlimited_transfers.size(); }
    std::size_t route_count() const noexcept { return fields_.route_type.size(); }
    const Fields& fields() const noexcept { return fields_; }

    // The capped total of the rides; 0.0 without rides, NaN when unpriceable.
    double price(std::span<const FareLeg> legs) const;

    // The state after the first ride; none when its route has no fare type.
    std::optional<FareState> board_first(std::uint32_t route, std::uint32_t boarding_time) const;
    // The state after one more ride; none when its route has no fare type.
    // The cap is not applied: report capped_total(state).
    std::optional<FareState> board_next(const FareState& state, std::uint32_t route,
                                        std::uint32_t boarding_time) const;
    // What a journey in this state costs: NaN when a NaN fare was charged,
    // otherwise the total bounded by the cap.
    double capped_total(const FareState& state) const noexcept;

    // An upper bound, at least 0, of how much one pair fare undercuts the
    // two full fares it replaces.
    double max_discount_margin() const noexcept;
    // Whether no pair fare costs more than the two cheapest full fares of
    // its types.
    bool discounts_are_monotone() const noexcept;

private:
    std::uint32_t type_of(std::uint32_t route) const;
    double pair(std::size_t previous_type, std::size_t next_type) const noexcept {
        return fields_.pair_fare[previous_type * type_count() + next_type];
    }
    bool discount_applies(const FareState& state, std::uint32_t type, std::uint32_t route,
                          std::uint32_t boarding_time) const noexcept;

    Fields fields_;
};

// A set of zones 0..127.
class ZoneSet {
public:
    constexpr ZoneSet() noexcept = default;
    // Bit z of (high:low) set = zone z is in the set.
    static constexpr ZoneSet from_bits(std::uint64_t low, std::uint64_t high) noexcept {
        ZoneSet set;
        set.low_ = low;
        set.high_ = high;
        return set;
    }

    constexpr void insert(std::uint32_t zone) noexcept {
        if (zone < 64) low_ |= std::uint64_t{1} << zone;
        else if (zone < ZONE_COUNT) high_ |= std::uint64_t{1} << (zone - 64);
    }
    constexpr bool contains(std::uint32_t zone) const noexcept {
        if (zone < 64) return (low_ >> zone) & 1u;
        if (zone < ZONE_COUNT) return (high_ >> (zone - 64)) & 1u;
        return false;
    }
    constexpr bool contains_all(const ZoneSet& other) const noexcept {
        return (other.low_ & ~low_) == 0 && (other.high_ & ~high_) == 0;
    }

    friend constexpr bool operator==(const ZoneSet&, const ZoneSet&) = default;

private:
    std::uint64_t low_ = 0;
    std::uint64_t high_ = 0;
};

// One zone ticket.
struct ZoneProduct {
    double price = 0.0;
    ZoneSet zones;
    double validity = 0.0;  // seconds from the first to the last boarding it covers
    std::uint32_t max_legs = 0;  // legs after the first it may also cover; UNLIMITED_LEGS = any
};

// Zone fares: every stop lies in at most one zone; tickets valid in sets of
// zones are bought to cover runs of consecutive rides.
class ZoneFares {
public:
    // Journeys of up to this many rides (every journey a router produces)
    // are priced in fixed buffers, without allocating.
    static constexpr std::size_t INLINE_LEGS = 256;

    // Takes the tables as checked by the fare-tables parser; a zone entry
    // outside 0..127 other than NO_ZONE is a programming error.
    ZoneFares(std::vector<std::uint32_t> stop_zone, std::vector<ZoneProduct> products);

    std::span<const std::uint32_t> stop_zone() const noexcept { return stop_zone_; }
    std::span<const ZoneProduct> products() const noexcept { return products_; }

    // The cheapest cover of the rides by tickets; 0.0 without rides, NaN
    // when a ride touches a stop without zone or no ticket sequence covers
    // the rides.
    double price(std::span<const FareLeg> legs) const;

private:
    std::uint32_t zone_of(StopIdx stop) const;
    double price_with(std::span<const FareLeg> legs, std::span<ZoneSet> leg_zones, std::span<double> suffix_cost) const;
    double cheapest_cover(std::span<const FareLeg> legs, std::span<const ZoneSet> leg_zones,
                          std::span<double> suffix_cost) const noexcept;
    double cheapest_from(std::size_t first, std::span<const FareLeg> legs, std::span<const ZoneSet> leg_zones,
                         std::span<const double> suffix_cost) const noexcept;

    std::vector<std::uint32_t> stop_zone_;
    std::vector<ZoneProduct> products_;
};

// The fare structure of one query: rule-based or zone-based.
class FareTables {
public:
    explicit FareTables(RuleFares rules) : form_(std::move(rules)) {}
    explicit FareTables(ZoneFares zones) : form_(std::move(zones)) {}

    const RuleFares* rules() const noexcept { return std::get_if<RuleFares>(&form_); }
    const ZoneFares* zones() const noexcept { return std::get_if<ZoneFares>(&form_); }

    // The journey's price under whichever form this is; 0.0 without rides,
    // NaN when unpriceable.
    double price(std::span<const FareLeg> legs) const;

private:
    std::variant<RuleFares, ZoneFares> form_;
};

}  // namespace tarnio::fares
