#include "fares/fare_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "support/errors.h"

namespace tarnio::fares {

// ----------------------------------------------------------------------------
// Rule-based fares

RuleFares::RuleFares(Fields fields) : fields_(std::move(fields)) {
    const std::size_t types = fields_.unlimited_transfers.size();
    require(fields_.route_fare.size() == fields_.route_type.size(), "rule fares: one base fare per route");
    require(fields_.allow_same_route.size() == types, "rule fares: one same-route flag per fare type");
    require(fields_.pair_fare.size() == types * types, "rule fares: one pair fare per pair of fare types");
    for (const std::uint32_t type : fields_.route_type)
        require(type == NO_FARE_TYPE || type < types, "rule fares: route fare type out of range");
}

std::uint32_t RuleFares::type_of(std::uint32_t route) const {
    require(route < route_count(), "rule fares: route index out of range");
    return fields_.route_type[route];
}

std::optional<FareState> RuleFares::board_first(std::uint32_t route, std::uint32_t boarding_time) const {
    const std::uint32_t type = type_of(route);
    if (type == NO_FARE_TYPE) return std::nullopt;
    const double base = fields_.route_fare[route];
    return FareState{.total = base,
                     .last_base = base,
                     .last_type = type,
                     .last_route = route,
                     .paid_at = boarding_time,
                     .discounts_used = 0};
}

bool RuleFares::discount_applies(const FareState& state, std::uint32_t type, std::uint32_t route,
                                 std::uint32_t boarding_time) const noexcept {
    if (state.discounts_used >= fields_.max_discounted_transfers) return false;
    if (std::isnan(pair(state.last_type, type))) return false;
    // Exact in double; a NaN allowance fails the comparison and admits nothing.
    const double since_paid = static_cast<double>(boarding_time) - static_cast<double>(state.paid_at);
    if (!(fields_.transfer_allowance >= since_paid)) return false;
    return type != state.last_type || fields_.allow_same_route[type] || route != state.last_route;
}

std::optional<FareState> RuleFares::board_next(const FareState& state, std::uint32_t route,
                                               std::uint32_t boarding_time) const {
    const std::uint32_t type = type_of(route);
    if (type == NO_FARE_TYPE) return std::nullopt;
    require(state.last_type < type_count(), "rule fares: fare state type out of range");
    const double base = fields_.route_fare[route];
    FareState next = state;
    next.last_base = base;
    next.last_route = route;
    if (type == state.last_type && fields_.unlimited_transfers[type]) return next;  // free ride

    if (discount_applies(state, type, route, boarding_time)) {
        // The pair fare stands for both rides: the previous base fare is
        // taken back and the pair charged in its place.
        next.total += pair(state.last_type, type) - state.last_base;
        next.discounts_used += 1;
    } else {
        next.total += base;
    }
    next.last_type = type;
    next.paid_at = boarding_time;
    return next;
}

double RuleFares::capped_total(const FareState& state) const noexcept {
    if (std::isnan(state.total)) return std::numeric_limits<double>::quiet_NaN();
    if (std::isnan(fields_.fare_cap)) return state.total;
    return std::min(state.total, fields_.fare_cap);
}

double RuleFares::price(std::span<const FareLeg> legs) const {
    if (legs.empty()) return 0.0;
    std::optional<FareState> state = board_first(legs.front().route, legs.front().boarding_time);
    for (const FareLeg& leg : legs.subspan(1)) {
        if (!state) break;
        state = board_next(*state, leg.route, leg.boarding_time);
    }
    if (!state) return std::numeric_limits<double>::quiet_NaN();
    return capped_total(*state);
}

namespace {

// Per fare type, the largest (or smallest) base fare of its routes, NaN
// fares ignored; types without routes keep the starting value.
template <class Better>
std::vector<double> extreme_fare_per_type(const RuleFares::Fields& fields, std::size_t types, double start,
                                          Better better) {
    std::vector<double> extreme(types, start);
    for (std::size_t route = 0; route < fields.route_type.size(); ++route) {
        const std::uint32_t type = fields.route_type[route];
        const double fare = fields.route_fare[route];
        if (type == NO_FARE_TYPE || std::isnan(fare)) continue;
        if (better(fare, extreme[type])) extreme[type] = fare;
    }
    return extreme;
}

}  // namespace

double RuleFares::max_discount_margin() const noexcept {
    const std::size_t types = type_count();
    const std::vector<double> highest =
        extreme_fare_per_type(fields_, types, 0.0, [](double fare, double best) { return fare > best; });
    double widest = 0.0;
    for (std::size_t a = 0; a < types; ++a) {
        for (std::size_t b = 0; b < types; ++b) {
            const double combined = pair(a, b);
            if (std::isnan(combined)) continue;
            const double margin = highest[a] + highest[b] - combined;
            if (margin > widest) widest = margin;  // NaN and negative margins count as 0
        }
    }
    return widest;
}

bool RuleFares::discounts_are_monotone() const noexcept {
    const std::size_t types = type_count();
    const std::vector<double> lowest = extreme_fare_per_type(
        fields_, types, std::numeric_limits<double>::infinity(), [](double fare, double best) { return fare < best; });
    for (std::size_t a = 0; a < types; ++a) {
        for (std::size_t b = 0; b < types; ++b) {
            const double combined = pair(a, b);
            if (!std::isnan(combined) && combined > lowest[a] + lowest[b]) return false;
        }
    }
    return true;
}

// ----------------------------------------------------------------------------
// Zone fares

ZoneFares::ZoneFares(std::vector<std::uint32_t> stop_zone, std::vector<ZoneProduct> products)
    : stop_zone_(std::move(stop_zone)), products_(std::move(products)) {
    for (const std::uint32_t zone : stop_zone_)
        require(zone == NO_ZONE || zone < ZONE_COUNT, "zone fares: stop zone out of range");
}

std::uint32_t ZoneFares::zone_of(StopIdx stop) const {
    require(stop.index() < stop_zone_.size(), "zone fares: stop index out of range");
    return stop_zone_[stop.index()];
}

double ZoneFares::price(std::span<const FareLeg> legs) const {
    const std::size_t count = legs.size();
    if (count == 0) return 0.0;
    if (count <= INLINE_LEGS) {
        std::array<ZoneSet, INLINE_LEGS> leg_zones;
        std::array<double, INLINE_LEGS + 1> suffix_cost;
        return price_with(legs, std::span(leg_zones).first(count), std::span(suffix_cost).first(count + 1));
    }
    // No router produces journeys this long; they still price correctly.
    std::vector<ZoneSet> leg_zones(count);
    std::vector<double> suffix_cost(count + 1);
    return price_with(legs, leg_zones, suffix_cost);
}

double ZoneFares::price_with(std::span<const FareLeg> legs, std::span<ZoneSet> leg_zones,
                             std::span<double> suffix_cost) const {
    // Only the end stops of a ride count, not the stops passed on the way.
    for (std::size_t i = 0; i < legs.size(); ++i) {
        const std::uint32_t board_zone = zone_of(legs[i].board_stop);
        const std::uint32_t alight_zone = zone_of(legs[i].alight_stop);
        if (board_zone == NO_ZONE || alight_zone == NO_ZONE) return std::numeric_limits<double>::quiet_NaN();
        ZoneSet zones;
        zones.insert(board_zone);
        zones.insert(alight_zone);
        leg_zones[i] = zones;
    }
    return cheapest_cover(legs, leg_zones, suffix_cost);
}

// suffix_cost[i] is the cheapest cover of legs i.., filled from the last
// leg back; NaN where no cover exists.
double ZoneFares::cheapest_cover(std::span<const FareLeg> legs, std::span<const ZoneSet> leg_zones,
                                 std::span<double> suffix_cost) const noexcept {
    const std::size_t count = legs.size();
    suffix_cost[count] = 0.0;
    for (std::size_t first = count; first-- > 0;) suffix_cost[first] = cheapest_from(first, legs, leg_zones, suffix_cost);
    return suffix_cost[0];
}

// The cheapest way to cover legs first.. when a ticket is bought at leg
// first: each product valid there may cover any prefix of the run it could
// extend to, and the rest is covered as cheaply as already known.
double ZoneFares::cheapest_from(std::size_t first, std::span<const FareLeg> legs, std::span<const ZoneSet> leg_zones,
                                std::span<const double> suffix_cost) const noexcept {
    double best = std::numeric_limits<double>::quiet_NaN();
    const double first_boarding = legs[first].boarding_time;
    for (const ZoneProduct& product : products_) {
        if (!product.zones.contains_all(leg_zones[first])) continue;
        for (std::size_t last = first; last < legs.size(); ++last) {
            if (last > first) {
                const bool in_zones = product.zones.contains_all(leg_zones[last]);
                // NaN validity fails the comparison: the ticket covers its first leg only.
                const bool in_time = static_cast<double>(legs[last].boarding_time) - first_boarding <= product.validity;
                const bool in_legs = last - first <= product.max_legs;
                if (!in_zones || !in_time || !in_legs) break;
            }
            // A NaN candidate (NaN price, or no cover of the rest) is
            // skipped, so it can never shut out a finite one.
            const double candidate = product.price + suffix_cost[last + 1];
            if (!std::isnan(candidate) && (std::isnan(best) || candidate < best)) best = candidate;
        }
    }
    return best;
}

// ----------------------------------------------------------------------------

double FareTables::price(std::span<const FareLeg> legs) const {
    return std::visit([legs](const auto& form) { return form.price(legs); }, form_);
}

}  // namespace tarnio::fares
