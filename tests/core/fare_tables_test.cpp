/*
 * Checks fare pricing for whole journeys with GoogleTest, under fare-type rules with transfer
 * discounts and under zone tickets. The pricing tables build the fares in memory, price a list of
 * legs directly and again through FareTables, and expect the same result from both. The other
 * tests look at the state carried between boardings, at properties derived from the pair fares, at
 * refused input and at the zone set itself. The legs are listed in boarding order, and a NaN
 * result means that the journey cannot be priced.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fares/fare_tables.h"
#include "support/errors.h"

namespace tarnio::fares {
namespace {

// In the fixtures NaN also stands for a value that is not there: no cap, no pair fare, no usable
// allowance. Comparisons with NaN are false, so code that handles these fields has to get the
// right outcome from a false comparison or test for NaN first.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// In seconds, like the boarding times: adding 1 is enough to go past an allowance or validity of
// one hour.
constexpr std::uint32_t HOUR = 3600;

// Prices compare exactly; NaN (unpriceable) equals NaN.
void expect_same_price(double expected, double actual) {
    // NaN is unequal to itself, so EXPECT_EQ alone would fail on two unpriceable results. Exact
    // comparison works elsewhere because the amounts are multiples of 0.5, which doubles hold
    // without rounding.
    if (std::isnan(expected)) EXPECT_TRUE(std::isnan(actual)) << "got " << actual;
    else EXPECT_EQ(expected, actual);
}

// Routes by index: 0 bus 2.0, 1 bus 2.5, 2 rail 3.0, 3 without fare type,
// 4 rail with a NaN fare, 5 rail 3.5. Type 0 is bus, type 1 rail.
enum Route : std::uint32_t { BUS_A, BUS_B, RAIL_A, UNTYPED, RAIL_NAN, RAIL_B };

// A valid set of tables that the tests change one field at a time. Route fields are indexed by
// route, the two flag vectors by fare type, so a new route or type needs an entry in each matching
// vector.
RuleFares::Fields two_type_fields() {
    RuleFares::Fields fields;
    fields.route_type = {0, 0, 1, NO_FARE_TYPE, 1, 1};
    // Route 3 has a fare of 1.0 although it has no type; rides on it are still expected to be NaN,
    // so the missing type decides.
    fields.route_fare = {2.0, 2.5, 3.0, 1.0, NaN, 3.5};
    fields.unlimited_transfers = {false, false};
    fields.allow_same_route = {false, false};
    // Row-major by previous type, then next type: bus to rail is index 0 * 2 + 1. The amount is
    // for both rides together, so BUS_A then RAIL_A adds 4.0 - 2.0 for the second ride.
    fields.pair_fare = {3.0, 4.0,   // bus -> bus, bus -> rail
                        4.0, NaN};  // rail -> bus, rail -> rail (no combination)
    fields.max_discounted_transfers = 2;
    fields.transfer_allowance = HOUR;
    fields.fare_cap = NaN;
    return fields;
}

// The stops are the same for all rides, which leaves route and boarding time as the only
// differences between legs.
FareLeg ride(std::uint32_t route, std::uint32_t boarding_time) {
    return FareLeg{.route = route, .board_stop = StopIdx(0), .alight_stop = StopIdx(1), .boarding_time = boarding_time};
}

// One journey with its expected price; adjust is applied to fresh two_type_fields() before the
// tables are built.
struct RuleCase {
    std::string name;
    std::function<void(RuleFares::Fields&)> adjust;
    std::vector<FareLeg> legs;
    double expected;
};

const auto unchanged = [](RuleFares::Fields&) {};

TEST(RuleFares, PricesJourneysByTheRules) {
    const std::uint32_t t0 = 8 * HOUR;
    // A discounted ride adds the pair fare minus the previous base fare, otherwise its full fare:
    // BUS_A then RAIL_A costs 2.0 + 2.0 = 4.0 up to an hour apart and 2.0 + 3.0 = 5.0 one second
    // later. A discounted ride restarts the allowance, a free one does not. A NaN fare spoils the
    // total if it is charged or taken back, but not if the ride is free.
    const std::vector<RuleCase> cases = {
        {"empty journey", unchanged, {}, 0.0},
        {"single ride", unchanged, {ride(BUS_A, t0)}, 2.0},
        {"single ride without fare type", unchanged, {ride(UNTYPED, t0)}, NaN},
        {"ride without fare type later on", unchanged, {ride(BUS_A, t0), ride(UNTYPED, t0 + 60)}, NaN},
        {"single ride above the cap", [](auto& f) { f.fare_cap = 1.5; }, {ride(BUS_A, t0)}, 1.5},
        {"total above the cap",
         [](auto& f) { f.fare_cap = 5.0; },
         {ride(BUS_A, t0), ride(RAIL_A, t0 + 2 * HOUR), ride(BUS_B, t0 + 4 * HOUR)},
         5.0},
        {"NaN cap leaves the total",
         unchanged,
         {ride(BUS_A, t0), ride(RAIL_A, t0 + 2 * HOUR), ride(BUS_B, t0 + 4 * HOUR)},
         7.5},
        {"free ride of the same type hours apart",
         [](auto& f) { f.unlimited_transfers[0] = true; },
         {ride(BUS_A, t0), ride(BUS_B, t0 + 5 * HOUR)},
         2.0},
        // The free ride does not move the paid-at time but does replace the
        // base fare a later pair fare takes back (2.5 of BUS_B, not 2.0).
        {"discount after a free ride counts from the charged ride",
         [](auto& f) { f.unlimited_transfers[0] = true; },
         {ride(BUS_A, t0), ride(BUS_B, t0 + 3000), ride(RAIL_A, t0 + HOUR)},
         2.0 + 4.0 - 2.5},
        {"allowance after a free ride runs out",
         [](auto& f) { f.unlimited_transfers[0] = true; },
         {ride(BUS_A, t0), ride(BUS_B, t0 + 3000), ride(RAIL_A, t0 + HOUR + 1)},
         5.0},
        {"transfer exactly at the allowance", unchanged, {ride(BUS_A, t0), ride(RAIL_A, t0 + HOUR)}, 4.0},
        {"transfer one second past the allowance", unchanged, {ride(BUS_A, t0), ride(RAIL_A, t0 + HOUR + 1)}, 5.0},
        {"NaN allowance admits no discount",
         [](auto& f) { f.transfer_allowance = NaN; },
         {ride(BUS_A, t0), ride(RAIL_A, t0)},
         5.0},
        {"allowance counts from the last charged boarding",
         unchanged,
         {ride(BUS_A, t0), ride(RAIL_A, t0 + 3000), ride(BUS_B, t0 + 3000 + HOUR)},
         2.0 + (4.0 - 2.0) + (4.0 - 3.0)},
        {"same route twice without allow_same_route", unchanged, {ride(BUS_A, t0), ride(BUS_A, t0 + 60)}, 4.0},
        {"same route twice with allow_same_route",
         [](auto& f) { f.allow_same_route[0] = true; },
         {ride(BUS_A, t0), ride(BUS_A, t0 + 60)},
         3.0},
        {"other route of the same type", unchanged, {ride(BUS_A, t0), ride(BUS_B, t0 + 60)}, 3.0 - 2.0 + 2.0},
        {"zero discount budget",
         [](auto& f) { f.max_discounted_transfers = 0; },
         {ride(BUS_A, t0), ride(RAIL_A, t0 + 60)},
         5.0},
        {"discount budget used up",
         [](auto& f) { f.max_discounted_transfers = 1; },
         {ride(BUS_A, t0), ride(RAIL_A, t0 + 60), ride(BUS_B, t0 + 120)},
         4.0 + 2.5},
        {"NaN pair fare only means no discount", unchanged, {ride(RAIL_A, t0), ride(RAIL_B, t0 + 60)}, 6.5},
        {"charged NaN route fare", unchanged, {ride(BUS_A, t0), ride(RAIL_NAN, t0 + 2 * HOUR)}, NaN},
        {"NaN route fare taken back by a discount", unchanged, {ride(RAIL_NAN, t0), ride(BUS_A, t0 + 60)}, NaN},
        {"NaN route fare ridden free",
         [](auto& f) { f.unlimited_transfers[1] = true; },
         {ride(RAIL_A, t0), ride(RAIL_NAN, t0 + 60)},
         3.0},
        {"NaN total is not capped",
         [](auto& f) { f.fare_cap = 1.0; },
         {ride(RAIL_NAN, t0)},
         NaN},
    };
    for (const RuleCase& c : cases) {
        // The expectations do not stop the loop, so the trace is what tells which case failed.
        SCOPED_TRACE(c.name);
        RuleFares::Fields fields = two_type_fields();
        c.adjust(fields);
        const RuleFares rules(std::move(fields));
        expect_same_price(c.expected, rules.price(c.legs));
        // The wrapper must not change a price, including NaN and capped ones.
        expect_same_price(c.expected, FareTables(rules).price(c.legs));
    }
}

// The cap of 1.0 is below even the first fare of 2.0, so any capping inside the boarding steps
// would show up in the total.
TEST(RuleFares, BoardNextStepsTheStateWithoutTheCap) {
    RuleFares::Fields fields = two_type_fields();
    fields.fare_cap = 1.0;
    const RuleFares rules(std::move(fields));
    const std::optional<FareState> first = rules.board_first(BUS_A, 100);
    // The optional is dereferenced next, so an empty one has to end the test here.
    ASSERT_TRUE(first);
    const std::optional<FareState> second = rules.board_next(*first, RAIL_A, 200);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->total, 4.0);
    // The full rail fare, not the 2.0 actually added, because a later pair fare takes back this
    // amount.
    EXPECT_EQ(second->last_base, 3.0);
    EXPECT_EQ(second->last_type, 1u);
    EXPECT_EQ(second->last_route, std::uint32_t{RAIL_A});
    // A discounted ride counts as paid, so the allowance now runs from its boarding.
    EXPECT_EQ(second->paid_at, 200u);
    EXPECT_EQ(second->discounts_used, 1u);
    EXPECT_EQ(rules.capped_total(*second), 1.0);
    // A route without fare type gives no state at all instead of one with a NaN total.
    EXPECT_FALSE(rules.board_next(*second, UNTYPED, 300));
}

// The margin is the largest saving a pair can give: highest fare of both types minus the pair
// fare, at least 0. Monotone fails once a pair fare exceeds the two cheapest fares, as 4.5 does
// against 2.0 + 2.0 for bus to bus.
TEST(RuleFares, StructureProperties) {
    struct Case {
        std::string name;
        std::function<void(RuleFares::Fields&)> adjust;
        double margin;
        bool monotone;
    };
    // Highest fares: bus 2.5, rail 3.5 (NaN ignored); lowest: bus 2.0, rail 3.0.
    const std::vector<Case> cases = {
        {"no fare types",
         [](auto& f) {
             // With no types left, the per-type vectors and the pair table must be empty too, or
             // the shapes would disagree.
             f.route_type.assign(f.route_type.size(), NO_FARE_TYPE);
             f.unlimited_transfers.clear();
             f.allow_same_route.clear();
             f.pair_fare.clear();
         },
         0.0, true},
        {"no pair fares", [](auto& f) { f.pair_fare.assign(4, NaN); }, 0.0, true},
        {"pairs below the cheapest fares", unchanged, 2.5 + 3.5 - 4.0, true},
        {"a pair above the two cheapest fares", [](auto& f) { f.pair_fare[0] = 4.5; }, 2.5 + 3.5 - 4.0, false},
        {"a pair dearer than any two fares counts as 0", [](auto& f) { f.pair_fare = {9.0, NaN, NaN, NaN}; }, 0.0, false},
        {"a type without routes",
         [](auto& f) {
             // Type 1 keeps its table entries but has no routes, so its highest fare counts as 0.
             // Type 0 now reaches 3.5, and the pair fare of 1.0 gives the margin 2.5. The 100.0
             // from type 1 can't apply to a ride and leaves monotone true.
             f.route_type = {0, 0, 0, 0, 0, 0};
             f.pair_fare = {NaN, 1.0, 100.0, NaN};
         },
         3.5 + 0.0 - 1.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RuleFares::Fields fields = two_type_fields();
        c.adjust(fields);
        const RuleFares rules(std::move(fields));
        EXPECT_EQ(rules.max_discount_margin(), c.margin);
        EXPECT_EQ(rules.discounts_are_monotone(), c.monotone);
    }
}

// Table shapes are checked on construction, route indices when pricing: three pair fares for two
// types, type 2 where only 0 and 1 exist, and route 6 after the last index 5.
TEST(RuleFares, RefusesTablesOfTheWrongShape) {
    RuleFares::Fields short_pairs = two_type_fields();
    short_pairs.pair_fare.pop_back();
    EXPECT_THROW(RuleFares{short_pairs}, InternalError);
    RuleFares::Fields unknown_type = two_type_fields();
    unknown_type.route_type[0] = 2;
    EXPECT_THROW(RuleFares{unknown_type}, InternalError);
    const RuleFares rules(two_type_fields());
    EXPECT_THROW(rules.price(std::vector{ride(6, 0)}), InternalError);
}

// Stops by index: 0 and 1 in zone 0, 2 in zone 1, 3 in zone 64, 4 in
// zone 127, 5 in no zone.
std::vector<std::uint32_t> stop_zones() { return {0, 0, 1, 64, 127, NO_ZONE}; }

ZoneSet zones_of(std::initializer_list<std::uint32_t> zones) {
    ZoneSet set;
    for (const std::uint32_t zone : zones) set.insert(zone);
    return set;
}

// max_legs counts the legs after the first, so 0 covers one leg and 9 covers ten. validity is the
// number of seconds after the first boarding in which further boardings are covered, the last
// second included.
ZoneProduct product(double price, ZoneSet zones, double validity, std::uint32_t max_legs) {
    return ZoneProduct{.price = price, .zones = zones, .validity = validity, .max_legs = max_legs};
}

// The route is fixed; the zones of both stops and the boarding time make the difference here.
FareLeg zone_ride(std::uint32_t from, std::uint32_t to, std::uint32_t boarding_time) {
    return FareLeg{.route = 0, .board_stop = StopIdx(from), .alight_stop = StopIdx(to), .boarding_time = boarding_time};
}

TEST(ZoneFares, PricesTheCheapestCover) {
    struct Case {
        std::string name;
        std::vector<ZoneProduct> products;
        std::vector<FareLeg> legs;
        double expected;
    };
    const ZoneSet central = zones_of({0});
    const ZoneSet wide = zones_of({0, 1});
    const double t0 = 8 * HOUR;
    // The offsets are added as doubles and converted back to the whole seconds a leg stores.
    const auto at = [t0](double offset) { return static_cast<std::uint32_t>(t0 + offset); };
    // Both end stops of a leg must lie in the ticket's zones. In the case with a cheaper ticket,
    // the first leg needs the wide one for 3.0, which has run out by the third boarding at two
    // hours; one central ticket for 1.0 makes 4.0, where two wide ones would cost 6.0. With NaN
    // validity even a second boarding in the same second needs a new ticket.
    const std::vector<Case> cases = {
        {"empty journey", {product(2.0, central, HOUR, UNLIMITED_LEGS)}, {}, 0.0},
        {"one ride", {product(2.0, central, HOUR, UNLIMITED_LEGS)}, {zone_ride(0, 1, at(0))}, 2.0},
        {"second boarding exactly at the validity",
         {product(2.0, central, HOUR, UNLIMITED_LEGS)},
         {zone_ride(0, 1, at(0)), zone_ride(1, 0, at(HOUR))},
         2.0},
        {"second boarding past the validity",
         {product(2.0, central, HOUR, UNLIMITED_LEGS)},
         {zone_ride(0, 1, at(0)), zone_ride(1, 0, at(HOUR + 1))},
         4.0},
        {"NaN validity covers the first leg only",
         {product(2.0, central, NaN, UNLIMITED_LEGS)},
         {zone_ride(0, 1, at(0)), zone_ride(1, 0, at(0))},
         4.0},
        {"max_legs 0 needs a ticket per leg",
         {product(2.0, central, HOUR, 0)},
         {zone_ride(0, 1, at(0)), zone_ride(1, 0, at(60))},
         4.0},
        {"max_legs 1 covers two legs",
         {product(2.0, central, HOUR, 1)},
         {zone_ride(0, 1, at(0)), zone_ride(1, 0, at(60))},
         2.0},
        {"max_legs 1 and three legs",
         {product(2.0, central, HOUR, 1)},
         {zone_ride(0, 1, at(0)), zone_ride(1, 0, at(60)), zone_ride(0, 1, at(120))},
         4.0},
        {"a leg spanning two zones needs a ticket for both",
         {product(2.0, central, HOUR, UNLIMITED_LEGS), product(3.0, wide, HOUR, UNLIMITED_LEGS)},
         {zone_ride(0, 2, at(0))},
         3.0},
        {"a ticket stops where a cheaper one covers the rest",
         {product(3.0, wide, HOUR, UNLIMITED_LEGS), product(1.0, central, 4 * HOUR, UNLIMITED_LEGS)},
         {zone_ride(0, 2, at(0)), zone_ride(0, 1, at(60)), zone_ride(1, 0, at(2 * HOUR))},
         4.0},
        {"zones in the upper half of the set",
         {product(5.0, zones_of({64, 127}), HOUR, UNLIMITED_LEGS)},
         {zone_ride(3, 4, at(0))},
         5.0},
        {"a stop without zone", {product(2.0, central, HOUR, UNLIMITED_LEGS)}, {zone_ride(0, 5, at(0))}, NaN},
        {"no product covers a leg",
         {product(2.0, central, HOUR, UNLIMITED_LEGS)},
         {zone_ride(0, 1, at(0)), zone_ride(1, 4, at(60))},
         NaN},
        {"no products at all", {}, {zone_ride(0, 1, at(0))}, NaN},
        {"a NaN-priced product listed first does not block a valid one",
         {product(NaN, wide, HOUR, UNLIMITED_LEGS), product(2.5, central, HOUR, UNLIMITED_LEGS)},
         {zone_ride(0, 1, at(0)), zone_ride(1, 0, at(60))},
         2.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ZoneFares zones(stop_zones(), c.products);
        expect_same_price(c.expected, zones.price(c.legs));
        expect_same_price(c.expected, FareTables(zones).price(c.legs));
    }
}

TEST(ZoneFares, LongJourneysPriceBeyondTheInlineBuffers) {
    // All legs board at second 100, so a validity of 0.0 still covers them and only max_legs ends
    // a ticket.
    const ZoneFares zones(stop_zones(), {product(1.0, zones_of({0}), 0.0, 9)});
    std::vector<FareLeg> legs(ZoneFares::INLINE_LEGS + 44, zone_ride(0, 1, 100));
    // Thirty tickets hold 291 to 300 legs, so this price depends on INLINE_LEGS and may need
    // adapting when that constant changes.
    EXPECT_EQ(zones.price(legs), 30.0);  // ten legs per ticket
}

TEST(ZoneFares, RefusesZonesOutsideTheSet) {
    // Zone 127 is the last one a set can hold; 128 is refused on construction.
    EXPECT_THROW(ZoneFares({0, 128}, {}), InternalError);
    const ZoneFares zones(stop_zones(), {});
    // An index past the stop table throws, even with no products, while a known stop without zone
    // only makes the price NaN.
    EXPECT_THROW(zones.price(std::vector{zone_ride(0, 6, 0)}), InternalError);
}

TEST(ZoneSet, ContainmentAcrossBothHalves) {
    const ZoneSet set = zones_of({3, 64, 127});
    EXPECT_TRUE(set.contains(127));
    EXPECT_FALSE(set.contains(126));
    EXPECT_FALSE(set.contains(NO_ZONE));
    EXPECT_TRUE(set.contains_all(zones_of({3, 127})));
    // One missing zone is enough to fail, here 65 in the upper half although 3 is present.
    EXPECT_FALSE(set.contains_all(zones_of({3, 65})));
    // The first word holds zones 0 to 63 and the second 64 to 127, so zone 64 is bit 0 and zone
    // 127 bit 63 of the second.
    EXPECT_EQ(set, ZoneSet::from_bits(std::uint64_t{1} << 3, (std::uint64_t{1} << 0) | (std::uint64_t{1} << 63)));
}

}  // namespace
}  // namespace tarnio::fares
