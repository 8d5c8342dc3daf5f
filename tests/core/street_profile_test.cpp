// Street profiles: validation order, per-slot millisecond costs with
// classes, flags, slopes and car junction delays, partial arcs and
// re-weighting, on single-edge graphs whose arrays the tests set exactly.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "streets/compiled_profile.h"
#include "streets/street_network.h"
#include "support/profile_graphs.h"

namespace tarnio::graph {
namespace {

using test::car_attributes;
using test::one_edge_parts;
using test::open_attributes;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Returns the code of the ProfileError that compiling raises, or no value when it succeeds. Any
// other exception type passes through and fails the calling test. On the way it checks that the
// exception's text is the message belonging to its code.
std::optional<ProfileErrorCode> compile_error(const StreetNetwork& network, const StreetProfileDefinition& d) {
    try {
        (void)compile_profile(network, d);
    } catch (const ProfileError& e) {
        EXPECT_STREQ(e.what(), profile_error_message(e.code()));
        return e.code();
    }
    return std::nullopt;
}

// A valid model for the tests to use or spoil. All 27 highway classes belong to group 0 with a
// delay of 10 s, except class 5 in group 1 with 20 s. The 30 s of group 2 apply to no class here.
CarCostModel car_model() {
    CarCostModel m;
    m.code4_marked_fast = 0.9;
    m.code4_marked_slow = 0.6;
    m.fast_factor_marked = 0.8;
    m.fast_factor_other = 0.9;
    m.group_delays = {10.0, 20.0, 30.0};
    // One entry per highway class, each an index into the three group delays. That is why 26
    // entries and a group of 3 are both rejected below.
    m.class_groups.assign(27, 0);
    m.class_groups[5] = 1;
    return m;
}

// Each case starts from a valid definition and spoils one or two fields. The cases with two faults
// pin the order of the checks: speeds come before the car model, and the car model before the
// gradient.
TEST(ProfileDefinition, ValidationReportsTheFirstFailingCheck) {
    using enum ProfileErrorCode;
    // The second argument is the mode: 0 walks, 1 cycles and 3 drives. The same number picks the
    // access bit in the compile tests below.
    const auto walk = [] { return StreetProfileDefinition::flat("walk", 0, "walk", 1.0); };
    const auto car = [] { return StreetProfileDefinition::flat("car", 3, "car", 30.0); };
    struct Case {
        std::string name;
        // A factory instead of a stored definition, so each case builds its own and changes
        // nothing another case sees.
        std::function<StreetProfileDefinition()> make;
        std::optional<ProfileErrorCode> expected;
    };
    const std::vector<Case> cases{
        {"flat walk", walk, std::nullopt},
        {"flat car", car, std::nullopt},
        {"zero base speed", [&] { auto d = walk(); d.base_speed = 0.0; return d; }, BadSpeed},
        {"NaN connector speed", [&] { auto d = walk(); d.connector_speed = NaN; return d; }, BadSpeed},
        {"infinite flag speed before a bad car model", [&] { auto d = walk(); d.flag_speed = INF; d.car_model = CarCostModel{}; return d; }, BadSpeed},
        {"car model on walk with a bad gradient", [&] { auto d = walk(); d.car_model = car_model(); d.max_gradient = NaN; return d; }, BadCarModel},
        {"gradient 0", [&] { auto d = walk(); d.max_gradient = 0.0; return d; }, BadMaxGradient},
        {"gradient NaN", [&] { auto d = walk(); d.max_gradient = NaN; return d; }, BadMaxGradient},
        {"gradient on a car", [&] { auto d = car(); d.max_gradient = 0.1; return d; }, BadMaxGradient},
        {"car model with 26 groups", [&] { auto d = car(); d.car_model = car_model(); d.car_model->class_groups.pop_back(); return d; }, BadCarModel},
        {"car model with group 3", [&] { auto d = car(); d.car_model = car_model(); d.car_model->class_groups[0] = 3; return d; }, BadCarModel},
        {"car model with a negative delay", [&] { auto d = car(); d.car_model = car_model(); d.car_model->group_delays[2] = -1.0; return d; }, BadCarModel},
        {"car without max speed", [&] { auto d = car(); d.max_speed = NaN; return d; }, MaxSpeedTooLow},
        {"car ignores its tables and slopes", [&] { auto d = car(); d.highway_multipliers.clear(); d.uphill_factor = -1.0; return d; }, std::nullopt},
        {"26 highway multipliers", [&] { auto d = walk(); d.highway_multipliers.pop_back(); return d; }, BadMultipliers},
        {"a zero surface multiplier", [&] { auto d = walk(); d.surface_multipliers[3] = 0.0; return d; }, BadMultipliers},
        {"uphill -0.1", [&] { auto d = walk(); d.uphill_factor = -0.1; return d; }, BadSlopeFactor},
        {"downhill -0 passes", [&] { auto d = walk(); d.downhill_factor = -0.0; return d; }, std::nullopt},
        {"max speed below the walking speed", [&] { auto d = walk(); d.max_speed = 0.99; return d; }, MaxSpeedTooLow},
        {"max speed equal to 4 / 0.7", [&] {
             // Going downhill at the largest gradient divides the time by 1 / (1 - 0.3), so 4 m/s
             // can become 4 / 0.7, about 5.71 m/s. The maximum speed has to cover that, and being
             // equal to it is enough.
             auto d = StreetProfileDefinition::flat("bike", 1, "bike", 4.0);
             d.downhill_factor = 0.3;
             d.max_speed = 4.0 / 0.7;
             return d;
         }, std::nullopt},
        {"max speed just below 4 / 0.7", [&] {
             auto d = StreetProfileDefinition::flat("bike", 1, "bike", 4.0);
             d.downhill_factor = 0.3;
             // The next double below the bound already fails, so the check has no tolerance.
             d.max_speed = std::nextafter(4.0 / 0.7, 0.0);
             return d;
         }, MaxSpeedTooLow},
        {"flag speed above the tables", [&] { auto d = StreetProfileDefinition::flat("bike", 1, "bike", 4.0); d.flag_speed = 5.0; return d; }, MaxSpeedTooLow},
        {"walking ignores the flag speed", [&] { auto d = walk(); d.flag_speed = 5.0; return d; }, std::nullopt},
    };
    // No value from validate means the definition is accepted; the case name shows which row
    // failed.
    for (const Case& c : cases) EXPECT_EQ(c.make().validate(), c.expected) << c.name;
}

TEST(ProfileDefinition, EqualityComparesEveryFieldNumerically) {
    const auto d = StreetProfileDefinition::flat("bike", 1, "e_bike", 4.0);
    EXPECT_EQ(d, d.clone());
    auto other = d.clone();
    other.vehicle = "bike";
    EXPECT_NE(d, other);
    auto with_nan = d.clone();
    with_nan.uphill_factor = NaN;
    // NaN differs from itself, so a definition holding one is unequal even to its own clone. A
    // bitwise comparison would call the two equal.
    EXPECT_NE(with_nan, with_nan.clone());
    auto gradient = d.clone();
    gradient.max_gradient = 0.1;
    EXPECT_NE(d, gradient);
    EXPECT_TRUE(CarCostModel::eq(car_model(), car_model()));
    CarCostModel groups = car_model();
    // The last of the 27 entries is changed, so a comparison that stops early would miss it.
    groups.class_groups[26] = 2;
    EXPECT_FALSE(CarCostModel::eq(car_model(), groups));
    CarCostModel nan_delay = car_model();
    nan_delay.group_delays[0] = NaN;
    // The same numeric rule inside the model: with a NaN delay it does not even equal itself.
    EXPECT_FALSE(CarCostModel::eq(nan_delay, nan_delay));
}

// One edge with its stored length, optional attributes and elevations,
// cumulative metres 0 and 100 along its two coordinates.
StreetNetwork one_edge(double meters, std::optional<StreetAttributes> attributes = std::nullopt,
                       std::optional<std::vector<float>> elevations = std::nullopt,
                       std::optional<CarAttributes> car = std::nullopt) {
    StreetNetworkParts parts = one_edge_parts(1.0);
    // Slot 0 is the edge forward and slot 1 its way back. Both get the same length, so a
    // difference between the two costs comes from access, slope or junctions.
    parts.slot_meters = {meters, meters};
    parts.edge_lengths = {meters};
    parts.cumulative_meters = {0.0f, 100.0f};
    parts.attributes = std::move(attributes);
    parts.elevations = std::move(elevations);
    parts.car = std::move(car);
    return StreetNetwork::from_parts(std::move(parts));
}

// Costs of the forward and the reverse slot, in that order. They are copied into a vector because
// the compiled profile ends with this call.
std::vector<std::uint32_t> costs_of(const StreetNetwork& n, const StreetProfileDefinition& d) {
    const CompiledStreetProfile p = compile_profile(n, d);
    return {p.costs().begin(), p.costs().end()};
}

TEST(CompileProfile, WalkingCostsAndMissingGroups) {
    const auto walk = StreetProfileDefinition::flat("walk", 0, "walk", 1.0);
    struct Case {
        double meters;
        std::uint32_t cost;
    };
    // Costs are milliseconds rounded up: at 1 m/s, 0.0004 m is 0.4 ms and costs 1, and 2.0000001 m
    // costs 2001. A length of zero stays free, and 1.5 m is exactly 1500 with nothing to round.
    for (const Case c : {Case{0.0004, 1}, Case{0.0, 0}, Case{1.5, 1500}, Case{2.0000001, 2001}})
        EXPECT_EQ(costs_of(one_edge(c.meters), walk), (std::vector<std::uint32_t>{c.cost, c.cost})) << c.meters;
    const auto bike = StreetProfileDefinition::flat("bike", 1, "bike", 4.0);
    // Walking compiled above without attributes, but cycling needs the street attributes.
    EXPECT_EQ(compile_error(one_edge(10.0), bike), ProfileErrorCode::MissingAttributes);
    const auto car = StreetProfileDefinition::flat("car", 3, "car", 30.0);
    // Street attributes alone do not satisfy a car profile, which also needs the car attributes.
    EXPECT_EQ(compile_error(one_edge(10.0, open_attributes(1)), car), ProfileErrorCode::MissingAttributes);
    EXPECT_EQ(compile_error(one_edge(10.0), car), ProfileErrorCode::MissingAttributes);
    // Validation comes before the missing group.
    auto bad = bike;
    bad.base_speed = -1.0;
    EXPECT_EQ(compile_error(one_edge(10.0), bad), ProfileErrorCode::BadSpeed);
    // 4294967295 ms and beyond cannot be priced: the arc is not taken, like
    // an arc the mode may not use. A NaN length is no cost at all.
    EXPECT_EQ(costs_of(one_edge(4294967.295), walk), (std::vector<std::uint32_t>{FORBIDDEN_ARC, FORBIDDEN_ARC}));
    EXPECT_EQ(costs_of(one_edge(1e300), walk), (std::vector<std::uint32_t>{FORBIDDEN_ARC, FORBIDDEN_ARC}));
    // One millisecond under the limit is still an ordinary cost, the largest there is.
    EXPECT_EQ(costs_of(one_edge(4294967.294), walk), (std::vector<std::uint32_t>{4294967294u, 4294967294u}));
    // A NaN length stops the compilation with an error, where a length that is merely too large
    // just closes the arc.
    EXPECT_EQ(compile_error(one_edge(NaN), walk), ProfileErrorCode::UnrepresentableCost);
}

TEST(CompileProfile, AccessClassesAndFlags) {
    StreetAttributes a = open_attributes(1);
    // Bit i of a slot's access opens it to mode i. Clearing bit 1 closes slot 0 to cycling and
    // leaves it open to walking, which the last check of this test uses.
    a.adj_access = {0x1f & ~2, 0x1f};  // cycling forbidden forward
    // These values index the multiplier tables, so the bike below changes exactly entries 4, 2 and
    // 1.
    a.edge_highway = {4};
    a.edge_surface = {2};
    a.edge_smoothness = {1};
    auto bike = StreetProfileDefinition::flat("bike", 1, "bike", 4.0);
    bike.highway_multipliers[4] = 1.25;
    bike.surface_multipliers[2] = 0.5;
    bike.smoothness_multipliers[1] = 0.8;
    bike.flag_speed = 2.0;
    // The highway multiplier alone can lift the speed to 1.25 × 4 = 5 m/s. A lower maximum would
    // fail validation with MaxSpeedTooLow before any cost is computed.
    bike.max_speed = 5.0;
    // ((1.25 × 4) × 0.5) × 0.8 = 2 m/s over 10 m.
    EXPECT_EQ(costs_of(one_edge(10.0, a), bike), (std::vector<std::uint32_t>{FORBIDDEN_ARC, 5000}));
    // With flag 1 set the edge is ridden at the flag speed of 4 m/s instead of the 2 m/s from the
    // tables, so 10 m take 2500 ms.
    a.edge_flags = {1};
    bike.flag_speed = 4.0;
    EXPECT_EQ(costs_of(one_edge(10.0, a), bike), (std::vector<std::uint32_t>{FORBIDDEN_ARC, 2500}));
    // Walking reads the tables but never the flag.
    auto walk = StreetProfileDefinition::flat("walk", 0, "walk", 1.0);
    walk.highway_multipliers[4] = 2.0;
    walk.max_speed = 2.0;
    // The multiplier of 2 gives 2 m/s and 5000 ms both ways. Had the flag counted for walking, the
    // result would follow the flag speed instead.
    EXPECT_EQ(costs_of(one_edge(10.0, a), walk), (std::vector<std::uint32_t>{5000, 5000}));
}

TEST(CompileProfile, SlopesAndGradientLimit) {
    auto bike = StreetProfileDefinition::flat("bike", 1, "bike", 0.7);
    bike.uphill_factor = 1.0;
    bike.downhill_factor = 0.3;
    bike.flag_speed = 0.7;
    bike.max_speed = 10.0;
    const auto costs = [&](std::vector<float> elevations, const StreetProfileDefinition& d) {
        return costs_of(one_edge(100.0, open_attributes(1), std::move(elevations)), d);
    };
    // Repeats the expected pricing with the division before the multiplication. Another order of
    // operations could round to the other side of a whole millisecond, and the ceiling would then
    // differ by one.
    const auto ms = [](double meters, double speed) { return static_cast<std::uint32_t>(std::ceil(meters / speed * 1000.0)); };
    // A 10 m rise over 100 m: forward 1.1, reverse 1 - 0.1 × 0.3 = 0.97.
    EXPECT_EQ(costs({0.0f, 10.0f}, bike), (std::vector<std::uint32_t>{ms(110.0, 0.7), ms(97.0, 0.7)}));
    // A 100 m rise over 100 m is clamped to g = 1; downhill is floored at 0.1 of the length.
    auto steep = bike;
    // At g = 1 this leaves 1 - 0.95 = 0.05 of the length, below the floor of 0.1, so the reverse
    // slot is priced as 10 m and not 5 m. Uphill the length doubles to 200 m.
    steep.downhill_factor = 0.95;
    steep.max_speed = 20.0;
    EXPECT_EQ(costs({0.0f, 1000.0f}, steep), (std::vector<std::uint32_t>{ms(200.0, 0.7), ms(10.0, 0.7)}));
    // A NaN elevation leaves the edge flat.
    EXPECT_EQ(costs({NAN, 10.0f}, bike), (std::vector<std::uint32_t>{ms(100.0, 0.7), ms(100.0, 0.7)}));
    auto limited = bike;
    limited.max_gradient = 0.08;
    // 8 m over 100 m equals the limit of 0.08 and is still allowed, with the slope priced as 108
    // m.
    EXPECT_EQ(costs({0.0f, 8.0f}, limited)[0], ms(108.0, 0.7));
    // Just above the limit both slots close, the descent as well as the climb.
    EXPECT_EQ(costs({0.0f, 8.01f}, limited), (std::vector<std::uint32_t>{FORBIDDEN_ARC, FORBIDDEN_ARC}));
    // An edge with an unknown elevation counts as flat, so the limit does not close it although
    // the other end stands at 80 m.
    EXPECT_EQ(costs({NAN, 80.0f}, limited)[0], ms(100.0, 0.7));
    // Without elevations neither slopes nor the limit apply.
    EXPECT_EQ(costs_of(one_edge(100.0, open_attributes(1)), limited),
              (std::vector<std::uint32_t>{ms(100.0, 0.7), ms(100.0, 0.7)}));
}

TEST(CompileProfile, CarDelaysAndPartials) {
    auto car = StreetProfileDefinition::flat("car", 3, "car", 40.0);
    car.car_model = car_model();
    struct Case {
        std::string name;
        float kmph;
        std::uint8_t highway;
        std::uint16_t flags;
        // Junction code of the priced slot, which sets the delay at the end of the arc.
        std::uint8_t own;
        // Junction code of the slot going the other way, which sets the delay at the start of this
        // arc.
        std::uint8_t twin;
        double seconds;  // the forward slot's cost in seconds
        // Expected delays in whole milliseconds. For codes 1 and 4 on class 5, half of the 20 s
        // delay is due at the end (10000) and a quarter at the start (5000).
        std::uint32_t end;
        std::uint32_t start;
    };
    // 100 m: 10 s at 36 km/h, 5.142857 s at 70 km/h. D = 10 s on class 4
    // (group 0), 20 s on class 5 (group 1).
    const std::vector<Case> cases{
        {"no junctions, slow", 36.0f, 3, 0, 0, 0, 10.0, 0, 0},
        {"no junctions at exactly 70, unmarked", 70.0f, 3, 0, 2, 0, 100.0 / (70.0 / 3.6) * 0.9, 0, 0},
        {"no junctions at 70, marked", 70.0f, 4, 0, 0, 2, 100.0 / (70.0 / 3.6) * 0.8, 0, 0},
        {"own 1 twin 4 unmarked", 36.0f, 5, 0, 1, 4, 10.0 + 0.5 * 20.0 + 0.25 * 20.0, 10000, 5000},
        {"own 4 marked fast, twin 3", 70.0f, 4, 0, 4, 3, 100.0 / (70.0 / 3.6) + 0.9 * 10.0 + 0.5 * 10.0, 9000, 5000},
        {"own 4 marked slow", 36.0f, 4, 0, 4, 0, 10.0 + 0.6 * 10.0, 6000, 0},
        {"flag 128 adds a quarter delay", 36.0f, 5, 128, 1, 4, 10.0 + 0.25 * 20.0, 0, 0},
    };
    for (const Case& c : cases) {
        StreetAttributes a = open_attributes(1);
        a.edge_highway = {c.highway};
        a.edge_flags = {c.flags};
        CarAttributes cars = car_attributes(1, c.kmph);
        cars.junctions = {c.own, c.twin};
        const CompiledStreetProfile p = compile_profile(one_edge(100.0, a, std::nullopt, cars), car);
        // Rounded up once, on the total: at 70 km/h without junctions the unmarked factor 0.9
        // turns 5.142857 s into 4.628571 s, which costs 4629 ms.
        const auto cost = static_cast<std::uint32_t>(std::ceil(c.seconds * 1000.0));
        EXPECT_EQ(p.costs()[0], cost) << c.name;
        ASSERT_TRUE(p.car_partials().has_value());
        const CarPartials& parts = *p.car_partials();
        EXPECT_EQ(parts.end_junction[0], c.end) << c.name;
        EXPECT_EQ(parts.start_junction[0], c.start) << c.name;
        // The three parts add up to the cost exactly, with no millisecond lost to rounding. In the
        // flag 128 case both delays are 0, so the extra 5 s belong to the travel part, 15000 ms in
        // all.
        EXPECT_EQ(parts.travel_part[0] + c.end + c.start, cost) << c.name;
    }
    // The partial arcs of the own 1 / twin 4 slot: travel 10000, end 10000, start 5000.
    StreetAttributes a = open_attributes(1);
    a.edge_highway = {5};
    // Bit 3 opens the forward slot to cars; the reverse slot is open to no mode.
    a.adj_access = {8, 0};
    CarAttributes cars = car_attributes(1, 36.0f);
    cars.junctions = {1, 4};
    const CompiledStreetProfile p = compile_profile(one_edge(100.0, a, std::nullopt, cars), car);
    EXPECT_EQ(p.costs()[1], FORBIDDEN_ARC);
    // A forbidden arc carries zero in its parts, so the marker value in its cost must not be
    // expected as their sum.
    EXPECT_EQ(p.car_partials()->travel_part[1] + p.car_partials()->end_junction[1], 0u);
    // The whole arc costs travel plus both delays, 10000 + 10000 + 5000.
    EXPECT_EQ(p.arriving_partial(0, 1.0), 25000u);
    // Arriving at a point inside the arc pays half the travel and the delay at the start, but not
    // the one at the end, which the car does not reach.
    EXPECT_EQ(p.arriving_partial(0, 0.5), 5000u + 5000u);
    // The travel share is rounded up, from 3333.3 to 3334 ms, before the whole delay is added.
    EXPECT_EQ(p.arriving_partial(0, 0.33333), 3334u + 5000u);
    EXPECT_EQ(p.departing_partial(0, 1.0), 25000u);
    // Departing from inside the arc is the mirror case: half the travel and the delay at the end,
    // without the one at the start.
    EXPECT_EQ(p.departing_partial(0, 0.5), 5000u + 10000u);
    // Without a model there are no partials; partial arcs price the cost.
    auto plain = StreetProfileDefinition::flat("car", 3, "car", 40.0);
    const CompiledStreetProfile q = compile_profile(one_edge(100.0, a, std::nullopt, cars), plain);
    EXPECT_FALSE(q.car_partials().has_value());
    EXPECT_EQ(q.costs()[0], 10000u);
    // Without parts the share is taken of the whole cost: 0.33333 of 10000 ms, rounded up again.
    EXPECT_EQ(q.arriving_partial(0, 0.33333), 3334u);
    EXPECT_EQ(q.departing_partial(0, 1.0), 10000u);
}

TEST(CompileProfile, ReweightingAndClones) {
    StreetAttributes a = open_attributes(1);
    a.edge_highway = {5};
    // The reverse slot is open to walking but not to cars, so the car profile has one priced arc
    // and one forbidden arc.
    a.adj_access = {8, 1};
    CarAttributes cars = car_attributes(1, 36.0f);
    cars.junctions = {1, 4};
    const StreetNetwork n = one_edge(100.0, a, std::nullopt, cars);
    auto car = StreetProfileDefinition::flat("car", 3, "car", 40.0);
    car.car_model = car_model();
    const CompiledStreetProfile p = compile_profile(n, car);
    // Weights are given per edge, and slot_edges tells which edge each slot belongs to, so the
    // single weight covers both slots. A weight of 1 must reproduce the costs and parts unchanged.
    const CompiledStreetProfile same = p.weighted(std::vector<double>{1.0}, n.slot_edges());
    EXPECT_TRUE(std::equal(same.costs().begin(), same.costs().end(), p.costs().begin(), p.costs().end()));
    EXPECT_EQ(same.car_partials()->start_junction, p.car_partials()->start_junction);
    const CompiledStreetProfile heavier = p.weighted(std::vector<double>{1.5}, n.slot_edges());
    // 25000 × 1.5. The parts are scaled along with the cost, so the start delay grows from 5000 to
    // 7500, while a forbidden arc stays forbidden whatever the weight.
    EXPECT_EQ(heavier.costs()[0], 37500u);
    EXPECT_EQ(heavier.costs()[1], FORBIDDEN_ARC);
    EXPECT_EQ(heavier.car_partials()->start_junction[0], 7500u);
    EXPECT_EQ(heavier.definition(), p.definition());
    for (const double w : {NaN, -1.0}) {
        try {
            (void)p.weighted(std::vector<double>{w}, n.slot_edges());
            // Reached only when no exception came, which would mean the weight was accepted.
            ADD_FAILURE() << w;
        } catch (const ProfileError& e) {
            EXPECT_EQ(e.code(), ProfileErrorCode::UnrepresentableCost) << w;
        }
    }
    // A product of 4294967295 ms or more is not taken: the arc turns
    // forbidden with parts of 0, as on every forbidden arc.
    for (const double w : {INF, 1e6, 4294967295.0 / 25000.0}) {
        const CompiledStreetProfile untaken = p.weighted(std::vector<double>{w}, n.slot_edges());
        EXPECT_EQ(untaken.costs()[0], FORBIDDEN_ARC) << w;
        EXPECT_EQ(untaken.costs()[1], FORBIDDEN_ARC) << w;
        const CarPartials& parts = *untaken.car_partials();
        EXPECT_EQ(parts.travel_part[0] + parts.end_junction[0] + parts.start_junction[0], 0u) << w;
    }
    // 171798 × 25000 = 4294950000 still lies under the limit. The quotient in the loop above,
    // about 171798.69, is where the product reaches it.
    EXPECT_EQ(p.weighted(std::vector<double>{171798.0}, n.slot_edges()).costs()[0], 4294950000u);
    // The speed bound is unset after compilation and re-weighting, and a
    // clone carries it once computed.
    EXPECT_FALSE(p.has_speed_bound());
    EXPECT_FALSE(p.clone().has_speed_bound());
    // The first call runs the function and keeps its result, even though the profile is const.
    EXPECT_EQ(p.speed_bound([] { return 12.5; }), 12.5);
    const CompiledStreetProfile copy = p.clone();
    EXPECT_TRUE(copy.has_speed_bound());
    // The clone answers with the value it was given and does not use the function, which would
    // have returned 99.
    EXPECT_EQ(copy.speed_bound([] { return 99.0; }), 12.5);
    // By now p holds a bound, yet re-weighting does not pass it on, not even with a weight of 1: a
    // bound belongs to the costs it was computed from.
    EXPECT_FALSE(p.weighted(std::vector<double>{1.0}, n.slot_edges()).has_speed_bound());
}

}  // namespace
}  // namespace tarnio::graph
