/*
 * Prices journeys that a RAPTOR search has already found and checks the resulting rows, first on
 * small hand-computed timetables and then on random ones. A test builds a network, runs the search
 * for a departure, and then hands the search to walk_costs, which follows the labels of a (stop,
 * round) back to the access stop and adds up metres, emissions, fare and pieces. Pricing to a
 * point adds the choice of an egress walk, and the folds keep one best row per target across runs,
 * sharing a frontier of arrivals and the rows between calls. The labels have to exist before they
 * are priced, so a run comes first, and successive departures are folded latest first. The random
 * section derives the same figures from the legs of the rebuilt journeys.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fares/fare_tables.h"
#include "geometry/leg_geometry.h"
#include "geometry/trip_geometry.h"
#include "geometry/wkb.h"
#include "routers/raptor/costs.h"
#include "routers/raptor/search.h"
#include "support/errors.h"
#include "support/routing_kit.h"
#include "support/rule_fares.h"

namespace tarnio {
namespace {

using raptor::costs::AccessMetres;
using raptor::costs::ArriveByFilter;
using raptor::costs::ArriveByState;
using raptor::costs::CostInputs;
using raptor::costs::CostRow;
using raptor::costs::FoldOptions;
using raptor::costs::FoldState;
using raptor::costs::JourneyPiece;
using raptor::costs::Objective;
using raptor::costs::RideSegment;
using raptor::search::Search;
using routing_kit::clock;
using routing_kit::Network;
using routing_kit::NetworkSpec;
using routing_kit::RequestSpec;
using streets::WalkedStop;
namespace fixtures = routing_kit::fixtures;

// Marks a missing figure in the tables below: no emission factor, no pair fare, no fare cap. NaN
// compares unequal even to itself, so expectations on it go through std::isnan or the helper
// `same`, not EXPECT_EQ.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint32_t NO_STOP = raptor::costs::NO_STOP;

// Cumulative distances per declared trip (by source).
geometry::TripGeometry trip_distances(const Network& network, const std::map<std::uint32_t, std::vector<float>>& rows) {
    // Tests name trips by the order in which they declared them; network.trip turns that number
    // into the timetable's own index, which is what the geometry is keyed by.
    std::vector<geometry::TripDistances> entries;
    for (const auto& [source, distances] : rows) entries.push_back({network.trip(source), distances});
    return geometry::TripGeometry::from_trips(network.timetable, entries);
}

// Factors per declared trip (by source), laid out by timetable trip.
std::vector<double> trip_factors(const Network& network, const std::map<std::uint32_t, double>& by_source) {
    // A trip that `by_source` leaves out keeps NaN, so a journey riding it shows NaN emissions
    // instead of passing as one that emits nothing.
    std::vector<double> factors(network.timetable.trip_count(), NaN);
    for (const auto& [source, factor] : by_source) factors[network.trip(source).index()] = factor;
    return factors;
}

StopIdx S(std::uint32_t stop) { return StopIdx(stop); }

// ---------------------------------------------------------------------------
// The crossing: ride A 0 -> 1 (08:00 - 08:10), walk 1 -> 3 (120 s, 120 m),
// wait until 08:15, ride B 3 -> 5 (08:15 - 08:35). Trip A is source 0 with
// distances 0, 1000, 2500; trip B source 1 with 0, 800, 2000.
struct Crossing {
    // Has to stay the first member: members are initialised in declaration order, and both
    // distances and factors are built by looking up trips in this network.
    Network network;
    geometry::TripGeometry distances;
    std::vector<double> factors;

    // With the default factor the two rides emit 1 km x 100 + 2 km x 50 = 200 g. Passing another
    // factor_b changes trip B alone, which lets a test spoil one ride of the two.
    explicit Crossing(bool transitive, double factor_b = 50.0)
        : network(fixtures::crossing(transitive)),
          distances(trip_distances(network, {{0, {0, 1000, 2500}}, {1, {0, 800, 2000}}})),
          factors(trip_factors(network, {{0, 100.0}, {1, factor_b}})) {}

    // Fares, leg geometry and rental tokens are left unset here; a test that wants them sets them
    // on the returned inputs. Pieces are listed on request.
    CostInputs inputs(bool pieces = false) const {
        return CostInputs{.trip_geometry = distances, .trip_factors = factors, .pieces = pieces};
    }
};

// Leaves 0 at 07:55 with a 60 s walk to it: 240 s wait for ride A.
Request crossing_request() { return RequestSpec().from(0, 60).at("07:55").build(); }

// The same row is expected whichever way the network stores its footpaths, so the walk back must
// find the 1 -> 3 walk both as a step of its own and when it is carried by the ride before it.
TEST(CostRows, WalkBackPricesEveryColumnAndListsPiecesNewestFirst) {
    for (const bool transitive : {true, false}) {
        SCOPED_TRACE(transitive ? "transitive footpaths" : "footpaths carried by their ride");
        const Crossing fixture(transitive);
        const Request request = crossing_request();
        Search search(fixture.network.timetable, fixture.network.transfers, request);
        search.run(request.departure);
        // The search knows the access walk as 60 seconds; its metres come from this map, keyed by
        // access stop. Without the map the row leaves them out, as the next test shows with 120 m
        // where this one has 120 + 45.5.
        const AccessMetres access{{S(0), 45.5}};

        const CostRow row = raptor::costs::walk_costs(search, S(5), 2, fixture.inputs(true), &access);
        EXPECT_EQ(row.target, 5u);
        // walk_costs is given a stop and a round but no departure, so it leaves the travel time at
        // 0. costs_to_point and the folds are passed the departure and do report one.
        EXPECT_EQ(row.travel_time, 0u);
        EXPECT_EQ(row.rides, 2u);
        EXPECT_EQ(row.transit_distance, 3000.0);
        EXPECT_EQ(row.walk_distance, 120.0 + 45.5);
        EXPECT_EQ(row.rental_distance, 0.0);
        EXPECT_EQ(row.emissions, 1.0 * 100.0 + 2.0 * 50.0);
        EXPECT_TRUE(std::isnan(row.fare));  // no fare tables
        EXPECT_FALSE(row.geometry);
        EXPECT_EQ(row.access_stop, 0u);
        EXPECT_EQ(row.egress_stop, NO_STOP);
        EXPECT_EQ(row.rental_transfers, 0u);
        // Not a plain reversal of the journey: a wait can be worked out once the walks leading to
        // its boarding have been read, so it follows them. Rides get no piece. The pieces add up
        // to 600 s and the rides to 600 + 1200 s, together the 2400 s from 07:55 to 08:35.
        const std::vector<JourneyPiece> pieces = {
            JourneyPiece::walk(S(1), S(3), 120),
            JourneyPiece::wait(S(3), 180),  // at 3 by 08:12, ride B at 08:15
            JourneyPiece::access(S(0), 60),
            JourneyPiece::wait(S(0), 240),  // at 0 by 07:56, ride A at 08:00
        };
        EXPECT_EQ(row.pieces, pieces);
    }
}

// Infinity must come out as NaN too, not as infinite emissions. The factor belongs to trip B, yet
// trip A's 100 g are not reported as a partial sum, while rides, metres and walks keep their
// values.
TEST(CostRows, ANonFiniteFactorSpoilsOnlyTheEmissions) {
    for (const double factor : {NaN, std::numeric_limits<double>::infinity()}) {
        const Crossing fixture(true, factor);
        const Request request = crossing_request();
        Search search(fixture.network.timetable, fixture.network.transfers, request);
        search.run(request.departure);
        const CostRow row = raptor::costs::walk_costs(search, S(5), 2, fixture.inputs(), nullptr);
        EXPECT_TRUE(std::isnan(row.emissions));
        EXPECT_EQ(row.rides, 2u);
        EXPECT_EQ(row.transit_distance, 3000.0);
        EXPECT_EQ(row.walk_distance, 120.0);
        // The pieces are optional: not asked for, they are absent rather than an empty list.
        EXPECT_FALSE(row.pieces);
    }
}

TEST(CostRows, RiddenDistanceIsTakenInSinglePrecision) {
    NetworkSpec net(2);
    net.line({0, 1}, {"08:00", "08:10"});
    const Network network = net.build();
    // Neither value is exact in binary, so subtracting as floats and then widening gives another
    // double than widening first. That gap is what tells the two ways of computing the ridden
    // distance apart.
    const float board = 0.1f;
    const float alight = 1234.567f;
    const geometry::TripGeometry distances = trip_distances(network, {{0, {board, alight}}});
    const std::vector<double> factors = trip_factors(network, {{0, 0.0}});
    const Request request = RequestSpec().from(0).at("08:00").build();
    Search search(network.timetable, network.transfers, request);
    search.run(request.departure);

    const CostRow row = raptor::costs::walk_costs(search, S(1), 1, {.trip_geometry = distances, .trip_factors = factors},
                                                  nullptr);
    // Mirrors the expected arithmetic: the subtraction happens in float and the result is widened
    // afterwards. The ASSERT_NE that follows keeps the test from passing emptily if the two values
    // are ever changed to a pair where both ways agree.
    const double single = static_cast<double>(alight - board);
    ASSERT_NE(single, static_cast<double>(alight) - static_cast<double>(board));  // the fixture tells them apart
    EXPECT_EQ(row.transit_distance, single);
}

// Rule fares over the crossing: route A (type 0) 2.0, route B (type 1) 3.0,
// A then B within the allowance 4.0 together; never B then A.
fares::FareTables crossing_fares(double allowance) {
    fares::RuleFares::Fields fields;
    fields.route_type = {0, 1};
    fields.route_fare = {2.0, 3.0};
    fields.unlimited_transfers = {false, false};
    fields.allow_same_route = {false, false};
    // A two by two table over route types, row by first ride and column by second: index 1 is type
    // 0 followed by type 1, the 4.0 of A then B. The NaN cells offer no pair fare, so such rides
    // would pay in full.
    fields.pair_fare = {NaN, 4.0, NaN, NaN};
    fields.max_discounted_transfers = 1;
    fields.transfer_allowance = allowance;
    fields.fare_cap = NaN;
    return fares::FareTables(fares::RuleFares(std::move(fields)));
}

TEST(CostRows, FaresSeeTheRidesInOrderWithTheirBoardingTimes) {
    const struct {
        double allowance;
        double fare;
    } cases[] = {
        {900.0, 4.0},  // B boards exactly 900 s after A: the pair fare
        {899.0, 5.0},  // one second short: two full fares
    };
    // One finished run serves both cases: pricing reads its labels, and what differs is the fare
    // table in the inputs. A boards at 08:00 and B at 08:15, which is where the 900 s come from.
    const Crossing fixture(true);
    const Request request = crossing_request();
    Search search(fixture.network.timetable, fixture.network.transfers, request);
    search.run(request.departure);
    for (const auto& c : cases) {
        const fares::FareTables tables = crossing_fares(c.allowance);
        // The inputs hold a pointer to the tables, so `tables` has to outlive the walk_costs call
        // made with them.
        CostInputs inputs = fixture.inputs();
        inputs.fares = &tables;
        EXPECT_EQ(raptor::costs::walk_costs(search, S(5), 2, inputs, nullptr).fare, c.fare) << c.allowance;
    }
}

// Stop 0 in round 0 is the access label itself, so the walk back ends where it starts. Each table
// is supplied on purpose: with them present, a journey without rides must give real zeros and an
// empty geometry, not the NaN or absent values that stand for missing tables.
TEST(CostRows, AJourneyWithoutRidesCostsNothingButItsWalk) {
    const Crossing fixture(true);
    const Request request = crossing_request();
    Search search(fixture.network.timetable, fixture.network.transfers, request);
    search.run(request.departure);
    const fares::FareTables tables = crossing_fares(900.0);
    // One straight line serves both trips here; its shape does not matter, since no ride is cut
    // from it.
    const std::vector<double> lons = {0.0, 1.0}, lats = {0.0, 0.0}, measures = {0.0, 5000.0};
    const geometry::PolylineInput line{lons, lats, measures};
    const std::vector<double> positions_a = {0.0, 1000.0, 2500.0}, positions_b = {0.0, 800.0, 2000.0};
    const geometry::TripStopPositions rows[] = {{fixture.network.trip(0), 0, positions_a},
                                                {fixture.network.trip(1), 0, positions_b}};
    const geometry::LegGeometry legs(fixture.network.timetable, std::span(&line, 1), rows);
    CostInputs inputs = fixture.inputs(true);
    inputs.fares = &tables;
    inputs.leg_geometry = &legs;
    inputs.geometries = true;
    const AccessMetres access{{S(0), 45.5}};

    const CostRow row = raptor::costs::walk_costs(search, S(0), 0, inputs, &access);
    EXPECT_EQ(row.rides, 0u);
    EXPECT_EQ(row.transit_distance, 0.0);
    EXPECT_EQ(row.walk_distance, 45.5);
    EXPECT_EQ(row.emissions, 0.0);
    EXPECT_EQ(row.fare, 0.0);
    ASSERT_TRUE(row.geometry);
    // In WKB one byte gives the byte order, four the geometry type and four the number of parts: 1
    // + 4 + 4 = 9 with no parts following.
    EXPECT_EQ(row.geometry->size(), 9u);  // the empty MultiLineString
    EXPECT_EQ(row.access_stop, 0u);
    EXPECT_EQ(row.pieces, std::vector<JourneyPiece>{JourneyPiece::access(S(0), 60)});
}

// Two separate lines make the order visible: x below 3 belongs to ride A, x from 10 on to ride B.
// Ride A alights at measure 1000, so its vertex at x = 2 (measure 2500) is cut off, while B is
// ridden from end to end and keeps its middle vertex.
TEST(CostRows, GeometryHoldsTheRidesInJourneyOrder) {
    const Crossing fixture(true);
    const Request request = crossing_request();
    Search search(fixture.network.timetable, fixture.network.transfers, request);
    search.run(request.departure);
    // Line A on x = 0..2, line B on x = 10..12, measures equal to the
    // trips' stop distances; B keeps a vertex between its stops 3 and 5.
    const std::vector<double> lons_a = {0.0, 1.0, 2.0}, lons_b = {10.0, 11.0, 12.0}, flat = {0.0, 0.0, 0.0};
    const std::vector<double> measures_a = {0.0, 1000.0, 2500.0}, measures_b = {0.0, 800.0, 2000.0};
    const geometry::PolylineInput lines[] = {{lons_a, flat, measures_a}, {lons_b, flat, measures_b}};
    const geometry::TripStopPositions rows[] = {{fixture.network.trip(0), 0, measures_a},
                                                {fixture.network.trip(1), 1, measures_b}};
    const geometry::LegGeometry legs(fixture.network.timetable, lines, rows);
    CostInputs inputs = fixture.inputs();
    // The flag alone yields nothing; a row gets its geometry when the flag is set and leg
    // geometries are supplied as well. The first expectation tests the flag without them, before
    // leg_geometry is set.
    inputs.geometries = true;

    EXPECT_FALSE(raptor::costs::walk_costs(search, S(5), 2, inputs, nullptr).geometry)
        << "no geometry without leg geometries";
    inputs.leg_geometry = &legs;
    const CostRow row = raptor::costs::walk_costs(search, S(5), 2, inputs, nullptr);
    const std::vector<geometry::Polyline> expected = {{{0.0, 0.0}, {1.0, 0.0}},
                                                      {{10.0, 0.0}, {11.0, 0.0}, {12.0, 0.0}}};
    EXPECT_EQ(row.geometry, geometry::wkb_multi_line_string(expected));

    // Each segment is a trip with its boarding and alighting positions, in the order a walk back
    // meets them: B from 0 to 2, then A from 0 to 1. ride_polylines turns them round into journey
    // order.
    const RideSegment newest_first[] = {{fixture.network.trip(1), 0, 2}, {fixture.network.trip(0), 0, 1}};
    EXPECT_EQ(raptor::costs::ride_polylines(newest_first, legs), expected);
}

// The token is keyed by the footpath's two stops, and the ride replaces that footpath in the row.
// At 500 m it is longer than the 120 m walk, and the walking distance has to end at 0 rather than
// drop below it.
TEST(CostRows, ARentalRideLongerThanItsFootpathWalksNothing) {
    const Crossing fixture(false);  // rental sets relax footpaths after their ride
    const Request request = crossing_request();
    Search search(fixture.network.timetable, fixture.network.transfers, request);
    search.run(request.departure);
    mode_transfers::RentalTokens tokens;
    tokens[{S(1), S(3)}] = mode_transfers::RentalToken{.pickup_stop = 1, .drop_stop = 3, .ride_seconds = 61,
                                                       .ride_network_m = 400.0, .ride_total_m = 500.0};
    CostInputs inputs = fixture.inputs();
    inputs.rental_tokens = &tokens;
    inputs.rental_factor = 0.1;

    const CostRow row = raptor::costs::walk_costs(search, S(5), 2, inputs, nullptr);
    EXPECT_EQ(row.walk_distance, 0.0);  // 120 m of footpath, 500 m ridden
    EXPECT_EQ(row.rental_distance, 500.0);
    EXPECT_EQ(row.rental_transfers, 1u);
    EXPECT_EQ(row.rental_minutes, 2u);  // 61 s rounds up to two minutes
    // The rental factor is multiplied by the 400 m ridden on the network, not the 500 m total, and
    // applies per metre, whereas trip factors apply per kilometre: 200 + 400 x 0.1 = 240.
    EXPECT_EQ(row.emissions, 200.0 + 400.0 * 0.1);
    EXPECT_EQ(row.transit_distance, 3000.0);
}

TEST(CostRows, PreviousDayRideWaitsOnTheQueryDayClock) {
    // Yesterday's trip (service 1) leaves 1 at 24:30 and reaches 2 at 25:10,
    // that is 00:30 and 01:10 today; today's trip leaves 2 at 01:15.
    NetworkSpec net(4);
    net.line({0, 1, 2}, {"23:50", "24:30", "25:10"}, 1);
    net.line({2, 3}, {"01:15", "01:30"}, 0);
    const Network network = net.build();
    const geometry::TripGeometry distances = trip_distances(network, {{0, {0, 100, 300}}, {1, {0, 50}}});
    const std::vector<double> factors = trip_factors(network, {{0, 10.0}, {1, 10.0}});
    // The second flag marks service 1 as running yesterday, so the first line is boarded through
    // its previous-day times. The request starts at stop 1, which makes 24:30 minus a day, 00:30,
    // the first boarding.
    const Request request = RequestSpec().from(1).at("00:20").yesterday({false, true}).build();
    Search search(network.timetable, network.transfers, request);
    search.run(request.departure);
    const CostRow row = raptor::costs::walk_costs(
        search, S(3), 2, {.trip_geometry = distances, .trip_factors = factors, .pieces = true}, nullptr);
    // The ride from 1 to 2 covers 300 - 100 = 200 m and the ride from 2 to 3 another 50 m.
    EXPECT_EQ(row.transit_distance, 250.0);
    // No Access piece for a walk of 0 s.
    const std::vector<JourneyPiece> pieces = {JourneyPiece::wait(S(2), 300), JourneyPiece::wait(S(1), 600)};
    EXPECT_EQ(row.pieces, pieces);
}

// Stop 5 takes two rides, so its round 1 label was never written. A caller has to know that a
// (stop, round) was reached before pricing it; walk_costs reports a breach as an InternalError
// instead of returning a half-filled row.
TEST(CostRows, WalkingBackFromAnUnreachedLabelIsAnInternalError) {
    const Crossing fixture(true);
    const Request request = crossing_request();
    Search search(fixture.network.timetable, fixture.network.transfers, request);
    search.run(request.departure);
    try {
        raptor::costs::walk_costs(search, S(5), 1, fixture.inputs(), nullptr);
        FAIL() << "expected an internal error";
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "internal error: entered unreachable code: cost reconstruction hit an unreached label");
    }
}

// ---------------------------------------------------------------------------
// Points.

// Line 0 -> 1 -> 2 -> 3 (08:00 .. 08:30, 10 minutes a hop), from 0 at 08:00.
struct LineFixture {
    // Declared first because the two members after it look up trips in this network while they are
    // being initialised.
    Network network = fixtures::line();
    geometry::TripGeometry distances = trip_distances(network, {{0, {0, 1, 2, 3}}, {1, {0, 1, 2, 3}}});
    std::vector<double> factors = trip_factors(network, {{0, 1.0}, {1, 1.0}});
    Request request = RequestSpec().from(0).at("08:00").build();

    CostInputs inputs() const {
        return {.trip_geometry = distances, .trip_factors = factors, .pieces = true};
    }
};

// Stop 3 is reached at 08:30 with no walk and stop 2 at 08:20 with a 600 s walk, so both give
// 08:30. The order of the egress list settles the tie, not the stop number or the metres: swapping
// the entries swaps the winner.
TEST(CostRows, PointTakesTheFirstOfTheEarliestEgressWalks) {
    constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();
    const struct {
        const char* name;
        std::vector<WalkedStop> egress;
        std::uint32_t egress_stop;
        double walk_distance;
        std::vector<JourneyPiece> pieces;
    } cases[] = {
        {"stop 3 first", {{S(3), 0, 5.0}, {S(2), 600, 700.0}}, 3, 5.0, {}},
        {"stop 2 first", {{S(2), 600, 700.0}, {S(3), 0, 5.0}}, 2, 700.0, {JourneyPiece::egress(S(2), 600)}},
        // 08:10 plus this walk lands on the unreached marker: no arrival.
        {"marker sum skipped", {{S(1), MAX - clock("08:10"), 1.0}, {S(2), 600, 700.0}}, 2, 700.0,
         {JourneyPiece::egress(S(2), 600)}},
    };
    const LineFixture fixture;
    Search search(fixture.network.timetable, fixture.network.transfers, fixture.request);
    search.run(fixture.request.departure);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 7 is the caller's own number for the point and comes back as the row's target. The
        // network's stops end at 3, so it cannot be mistaken for a stop index.
        const auto row = raptor::costs::costs_to_point(search, 7, c.egress, fixture.request.departure,
                                                       fixture.inputs(), nullptr);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->target, 7u);
        EXPECT_EQ(row->egress_stop, c.egress_stop);
        EXPECT_EQ(row->travel_time, 1800u);
        EXPECT_EQ(row->walk_distance, c.walk_distance);
        EXPECT_EQ(row->rides, 1u);
        EXPECT_EQ(row->pieces, c.pieces);
    }
}

// The line runs from 0 upwards, so starting at 1 leaves 0 without an arrival. An unreached egress
// stop and an empty egress list both give an empty optional, unlike walk_costs, which throws on an
// unreached label.
TEST(CostRows, PointWithoutAReachedEgressHasNoRow) {
    const LineFixture fixture;
    const Request request = RequestSpec().from(1).at("08:00").build();  // 0 stays unreached
    Search search(fixture.network.timetable, fixture.network.transfers, request);
    search.run(request.departure);
    const std::vector<WalkedStop> unreached = {{S(0), 10, 1.0}};
    const std::vector<WalkedStop> none;
    EXPECT_FALSE(raptor::costs::costs_to_point(search, 0, unreached, request.departure, fixture.inputs(), nullptr));
    EXPECT_FALSE(raptor::costs::costs_to_point(search, 0, none, request.departure, fixture.inputs(), nullptr));
}

// From a point walking to 0 (at 08:00) and to 2 (at 08:05): the walk
// reaches 2 before the trip does (08:20). A point that 2 walks to at 120 s
// gets the ride into 2, never the walk through it (the direct walk between
// the two points stands for walking); one that only 0 walks to gets no row.
TEST(CostRows, PointRowsRideEvenIntoAStopReachedOnFoot) {
    const LineFixture fixture;
    const Request request = RequestSpec().from(0).from(2, 300).at("08:00").from_a_point().build();
    Search search(fixture.network.timetable, fixture.network.transfers, request);
    search.run(request.departure);
    // The two access walks differ widely in metres so that the sum shows which one was used: 30 +
    // 100 = 130 for the ride from 0, against 400 + 100 = 500 for walking through stop 2.
    const AccessMetres access{{S(0), 30.0}, {S(2), 400.0}};
    const std::vector<WalkedStop> through_two = {{S(2), 120, 100.0}};
    const auto row = raptor::costs::costs_to_point(search, 4, through_two, request.departure, fixture.inputs(),
                                                   &access);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->rides, 1u);
    // Counted from the trip's arrival at 08:20, not from the 08:05 at which the access walk gets
    // to the same stop: 1200 + 120 = 1320 s.
    EXPECT_EQ(row->travel_time, 20u * 60 + 120);
    EXPECT_EQ(row->access_stop, 0u);
    EXPECT_EQ(row->egress_stop, 2u);
    EXPECT_EQ(row->walk_distance, 130.0);
    EXPECT_EQ(row->pieces, std::vector<JourneyPiece>{JourneyPiece::egress(S(2), 120)});
    // Stop 0 is an access stop that no ride leads into, so a point behind it has no row even
    // though stop 0 itself was reached.
    const std::vector<WalkedStop> through_zero = {{S(0), 120, 100.0}};
    EXPECT_FALSE(raptor::costs::costs_to_point(search, 4, through_zero, request.departure, fixture.inputs(), &access));
}

// ---------------------------------------------------------------------------
// Least-cost folds.

// Two ways from 0 to 2: trip X direct (08:00 - 09:00, 10 km at 10 g/pkm,
// fare 5.0) or Y 0 -> 1 (08:00 - 08:20) then Z 1 -> 2 (08:25 - 08:40), 5 km
// each at 100 g/pkm, fare 1.0 each. X emits 100 g, Y + Z 1000 g.
struct TwoWays {
    Network network;
    geometry::TripGeometry distances;
    std::vector<double> factors;
    fares::FareTables fares;

    // The trade-off the folds are tested on: X takes 3600 s, emits 100 g and costs 5.0; Y + Z
    // takes 2400 s, emits 1000 g and costs 2.0. Emissions therefore favour one ride and fares
    // favour two.
    TwoWays()
        : network(build()),
          distances(trip_distances(network, {{0, {0, 10000}}, {1, {0, 5000}}, {2, {0, 5000}}})),
          factors(trip_factors(network, {{0, 10.0}, {1, 100.0}, {2, 100.0}})),
          fares(rule_fares()) {}

    static Network build() {
        NetworkSpec net(3);
        net.line({0, 2}, {"08:00", "09:00"});
        net.line({0, 1}, {"08:00", "08:20"});
        net.line({1, 2}, {"08:25", "08:40"});
        return net.build();
    }
    static fares::FareTables rule_fares() {
        fares::RuleFares::Fields fields;
        // One entry per route, and the three lines share type 0, so the tables over types below
        // have a single entry. With NaN as the pair fare, Y and Z are charged separately: 1.0 +
        // 1.0.
        fields.route_type = {0, 0, 0};
        fields.route_fare = {5.0, 1.0, 1.0};
        fields.unlimited_transfers = {false};
        fields.allow_same_route = {false};
        fields.pair_fare = {NaN};
        fields.fare_cap = NaN;
        return fares::FareTables(fares::RuleFares(std::move(fields)));
    }
    CostInputs inputs() const { return {.trip_geometry = distances, .trip_factors = factors, .fares = &fares}; }
};

// A fold's frontier and rows for `targets` targets of a search.
struct Fold {
    // One cell for each target and round, round 0 included, hence rounds() + 1. Starting from
    // UNREACHED lets the first real arrival in; a fold lowers the cells to the arrivals it has
    // seen.
    std::vector<std::uint32_t> frontier;
    std::vector<std::optional<CostRow>> rows;

    Fold(const Search& search, std::size_t targets)
        : frontier(targets * (search.rounds() + 1), UNREACHED), rows(targets) {}
    // A fold writes its results through this state into the two vectors, so the Fold must outlive
    // the call. Passing the state of the same Fold to the next call carries on from the earlier
    // departures.
    FoldState state() { return {frontier, rows}; }
};

// The budget is inclusive: 3600 s still admits X, 3599 s leaves Y + Z at 2400 s although it emits
// ten times as much, and 2399 s leaves nothing. The budget is applied before the objective
// chooses.
TEST(LeastCostFold, KeepsTheLeastObjectiveWithinTheBudget) {
    const struct {
        const char* name;
        Objective objective;
        std::optional<std::uint32_t> budget;
        std::optional<std::uint32_t> rides;  // of the kept row
    } cases[] = {
        {"cleanest is slower", Objective::Emissions, std::nullopt, 1},
        {"cheapest is faster", Objective::Fare, std::nullopt, 2},
        {"budget equal to the travel time qualifies", Objective::Emissions, 3600, 1},
        {"one second less shuts it out", Objective::Emissions, 3599, 2},
        {"nothing within the budget", Objective::Emissions, 2399, std::nullopt},
    };
    const TwoWays fixture;
    const Request request = RequestSpec().from(0).at("08:00").build();
    Search search(fixture.network.timetable, fixture.network.transfers, request);
    search.run(request.departure);
    const StopIdx targets[] = {S(2)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Fold per case: the frontier left by one case would already hold these arrivals and
        // shut them out of the next.
        Fold fold(search, 1);
        raptor::costs::fold_best(search, request.departure, targets, {.budget = c.budget, .objective = c.objective},
                                 fixture.inputs(), fold.state());
        ASSERT_EQ(fold.rows[0].has_value(), c.rides.has_value());
        if (!c.rides) continue;
        EXPECT_EQ(fold.rows[0]->rides, *c.rides);
        EXPECT_EQ(fold.rows[0]->travel_time, *c.rides == 1 ? 3600u : 2400u);
        EXPECT_EQ(fold.rows[0]->target, 2u);
    }
}

// The planted row emits exactly what X does, so travel time decides. At 3600 s X is no faster and
// the incumbent stays; at 3601 s X is one second faster and takes its place. Y + Z cannot
// interfere, as its 1000 g lose to 100 g either way.
TEST(LeastCostFold, EqualObjectiveNeedsAStrictlyShorterTravelTime) {
    const struct {
        std::uint32_t incumbent_travel_time;
        bool replaced;
    } cases[] = {{3600, false}, {3601, true}};
    const TwoWays fixture;
    const Request request = RequestSpec().from(0).at("08:00").build();
    Search search(fixture.network.timetable, fixture.network.transfers, request);
    search.run(request.departure);
    const StopIdx targets[] = {S(2)};
    for (const auto& c : cases) {
        Fold fold(search, 1);
        CostRow incumbent;
        incumbent.emissions = incumbent.plain_emissions = 100.0;  // what trip X emits
        incumbent.travel_time = c.incumbent_travel_time;
        // A ride count that neither way has, so that reading it back shows whether the planted row
        // survived.
        incumbent.rides = 77;
        fold.rows[0] = incumbent;
        raptor::costs::fold_best(search, request.departure, targets, {}, fixture.inputs(), fold.state());
        EXPECT_EQ(fold.rows[0]->rides != 77, c.replaced) << c.incumbent_travel_time;
    }
}

TEST(LeastCostFold, ANaNObjectiveNeverMakesARow) {
    const TwoWays fixture;
    const Request request = RequestSpec().from(0).at("08:00").build();
    Search search(fixture.network.timetable, fixture.network.transfers, request);
    search.run(request.departure);
    const StopIdx targets[] = {S(2)};
    // Without fare tables the fare is NaN for both ways. The target is reached, yet NaN does not
    // count as an objective, so the row stays empty instead of being filled with the first
    // candidate.
    CostInputs no_fares = fixture.inputs();
    no_fares.fares = nullptr;
    Fold fold(search, 1);
    raptor::costs::fold_best(search, request.departure, targets, {.budget = std::nullopt, .objective = Objective::Fare}, no_fares, fold.state());
    EXPECT_FALSE(fold.rows[0]);
}

TEST(LeastCostFold, FrontierShutsOutArrivalsThatAreNotStrictlyEarlier) {
    const Crossing fixture(true);
    const Request request = RequestSpec().from(0).at("08:00").build();
    Search search(fixture.network.timetable, fixture.network.transfers, request);
    search.run(request.departure);
    const StopIdx targets[] = {S(5)};  // reached in round 2 at 08:35
    for (const std::uint32_t held : {clock("08:35"), clock("08:36")}) {
        Fold fold(search, 1);
        // Stop 5 takes two rides, so the cells are preset from round 2 on; with a single target
        // the index is the round itself. Holding 08:35 shuts out the equal arrival, while holding
        // 08:36 admits it.
        for (std::uint32_t r = 2; r <= search.rounds(); ++r) fold.frontier[r] = held;
        raptor::costs::fold_best(search, request.departure, targets, {}, fixture.inputs(), fold.state());
        EXPECT_EQ(fold.rows[0].has_value(), held > clock("08:35")) << held;
        // Later rounds are lowered as well, not just round 2: an arrival won with two rides also
        // bounds journeys with more.
        for (std::uint32_t r = 2; r <= search.rounds(); ++r) EXPECT_EQ(fold.frontier[r], clock("08:35"));
    }
}

// The same stop gives two answers. As a stop target, 0 has a row from its 60 s access walk with no
// rides; as the egress of a point it would mean walking the whole way, which the point fold leaves
// out.
TEST(LeastCostFold, StopTargetsFoldTheAccessRoundButPointsDoNot) {
    const Crossing fixture(true);
    const Request request = RequestSpec().from(0, 60).at("08:00").build();
    Search search(fixture.network.timetable, fixture.network.transfers, request);
    search.run(request.departure);
    const StopIdx targets[] = {S(0)};
    Fold stops(search, 1);
    raptor::costs::fold_best(search, request.departure, targets, {}, fixture.inputs(), stops.state());
    ASSERT_TRUE(stops.rows[0]);
    EXPECT_EQ(stops.rows[0]->rides, 0u);
    EXPECT_EQ(stops.rows[0]->travel_time, 60u);

    const std::vector<std::vector<WalkedStop>> egress = {{{S(0), 30, 40.0}}};
    Fold points(search, 1);
    raptor::costs::fold_best_points(search, request.departure, egress, {}, fixture.inputs(), nullptr, points.state());
    EXPECT_FALSE(points.rows[0]);
}

TEST(LeastCostFold, ArriveByFilterKeepsOnlyTheStatesItWasGiven) {
    const Crossing fixture(true);
    const Request request = RequestSpec().from(0).at("08:00").build();
    Search search(fixture.network.timetable, fixture.network.transfers, request);
    search.run(request.departure);
    const std::uint32_t d = request.departure;
    const std::uint32_t v = clock("08:35");
    // A state is a departure, an arrival and a round, and the journey here is 08:00, 08:35 and 2.
    // The cases break one condition at a time; the deadline counts separately, since the second
    // case fails it with a state that matches.
    const struct {
        const char* name;
        std::uint32_t deadline;
        std::vector<ArriveByState> states;
        bool kept;
    } cases[] = {
        {"matching state", v, {{d, v, 2}}, true},
        {"arrival after the deadline", v - 1, {{d, v, 2}}, false},
        {"other round", v, {{d, v, 3}}, false},
        {"other departure", v, {{d - 60, v, 2}}, false},
        {"no states", v, {}, false},
    };
    const StopIdx targets[] = {S(5)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One list of states per target, hence the outer vector with a single entry. The filter is
        // built over it, so both have to live until the two folds below are done.
        const std::vector<std::vector<ArriveByState>> states = {c.states};
        const ArriveByFilter filter{c.deadline, states};
        Fold fold(search, 1);
        raptor::costs::fold_best(search, d, targets, {.budget = std::nullopt, .objective = Objective::Emissions, .arrive_by = &filter}, fixture.inputs(), fold.state());
        EXPECT_EQ(fold.rows[0].has_value(), c.kept);

        // A 0 s egress from stop 5 gives the point the stop's own arrival, so the point fold must
        // accept and refuse exactly the same cases as the stop fold.
        const std::vector<std::vector<WalkedStop>> egress = {{{S(5), 0, 0.0}}};
        Fold points(search, 1);
        raptor::costs::fold_best_points(search, d, egress, {.budget = std::nullopt, .objective = Objective::Emissions, .arrive_by = &filter}, fixture.inputs(), nullptr,
                                        points.state());
        EXPECT_EQ(points.rows[0].has_value(), c.kept);
    }
}

// Both departures catch the 08:00 trip and reach the point at 08:30. The 07:55 run is folded first
// and leaves 08:30 in the frontier; the 07:50 run is not strictly earlier and is shut out, so the
// row shows 2100 s and not 2400 s. This works because the departures run latest first into one
// Fold.
TEST(LeastCostFold, LaterDepartureArrivingAsEarlyShutsOutTheEarlierOne) {
    const LineFixture fixture;
    const Request request = RequestSpec().from(0).at("07:50").build();
    Search search(fixture.network.timetable, fixture.network.transfers, request);
    // The second target has no egress walks at all: it must stay without a row and not disturb the
    // first. Targets are numbered by their place in this list.
    const std::vector<std::vector<WalkedStop>> egress = {{{S(2), 600, 700.0}, {S(3), 0, 5.0}}, {}};
    const AccessMetres access{{S(0), 12.0}};
    Fold fold(search, 2);
    for (const std::uint32_t departure : {clock("07:55"), clock("07:50")}) {  // latest first
        search.run(departure);
        raptor::costs::fold_best_points(search, departure, egress, {}, fixture.inputs(), &access, fold.state());
    }
    ASSERT_TRUE(fold.rows[0]);
    const CostRow& row = *fold.rows[0];
    EXPECT_EQ(row.travel_time, clock("08:30") - clock("07:55"));
    EXPECT_EQ(row.target, 0u);
    EXPECT_EQ(row.egress_stop, 2u);  // ties with stop 3, listed first
    EXPECT_EQ(row.walk_distance, 712.0);
    EXPECT_FALSE(fold.rows[1]);
}


// ---------------------------------------------------------------------------
// Random networks: the row of a (stop, round) label chain agrees with the
// journey that the profile rebuilds from the same chain.

namespace agreement {

// Random cumulative distances per timetable trip, and factors with a NaN
// now and then.
struct PricingTables {
    geometry::TripGeometry distances;
    std::vector<double> factors;
};

PricingTables random_pricing(const Network& network, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    // Sized before the loop, so the rows stay where they are while entries that refer to trips and
    // their distances are gathered for from_trips.
    std::vector<std::vector<float>> rows(network.timetable.trip_count());
    std::vector<geometry::TripDistances> entries;
    std::vector<double> factors;
    for (std::uint32_t t = 0; t < rows.size(); ++t) {
        const TripIdx trip(t);
        // Distances start at up to 9.9 rather than at 0, so a ride priced by its alighting
        // distance alone, without subtracting the boarding one, would not match.
        float total = static_cast<float>(rng() % 100) / 10.0f;
        for (std::size_t i = 0; i < network.timetable.trip_stop_times(trip).size(); ++i) {
            rows[t].push_back(total);
            total += static_cast<float>(rng() % 5000) / 7.0f;
        }
        entries.push_back({trip, rows[t]});
        // About one trip in eight has no factor, which sends enough journeys through the NaN
        // branch of the emissions next to those with a real sum.
        factors.push_back(rng() % 8 == 0 ? NaN : static_cast<double>(rng() % 200) / 3.0);
    }
    return {geometry::TripGeometry::from_trips(network.timetable, entries), std::move(factors)};
}

// Exact equality, except that NaN matches NaN: a missing figure is a correct answer when both
// sides report it.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// What the row of a journey must hold, derived from its legs: the pieces
// walking back from the target (each wait after the walks that lead to its
// boarding), the ridden metres, emissions and the fare legs.
struct Expected {
    std::vector<JourneyPiece> pieces;
    double transit = 0.0;
    double walked = 0.0;
    double emissions = 0.0;
    std::vector<fares::FareLeg> fare_legs;
};

// Reads the legs from last to first, the direction in which walk_costs follows the labels, so
// pieces come out in the same order. The sums are also added up in that order: they are compared
// exactly, and adding doubles in another order can change the last bit.
Expected expected_from_legs(const Network& network, const Journey& journey, const PricingTables& pricing) {
    Expected expected;
    // The ride whose wait is still open. Going backwards, its departure is known before the
    // arrival that precedes it, so it is held here together with the seconds walked in between.
    struct Pending {
        StopIdx stop;
        std::uint32_t departure;
        std::uint32_t walked;
    };
    std::optional<Pending> pending;
    // Closes the open wait once the earlier arrival is known. In the crossing, reached 08:10 plus
    // 120 s walked gives 08:12, and the 08:15 departure leaves 180 s. Boarding at the very second
    // of getting there adds no piece.
    const auto wait_before = [&](std::uint32_t reached) {
        if (!pending) return;
        const std::uint32_t ready = reached + pending->walked;
        if (pending->departure > ready)
            expected.pieces.push_back(JourneyPiece::wait(pending->stop, pending->departure - ready));
    };
    bool finite = true;
    for (auto leg = journey.legs.rbegin(); leg != journey.legs.rend(); ++leg) {
        if (const auto* walk = std::get_if<leg::Transfer>(&*leg)) {
            const std::uint32_t seconds = walk->arrival - walk->departure;
            expected.pieces.push_back(JourneyPiece::walk(walk->from, walk->to, seconds));
            // A walk after the last ride has no later boarding to delay, so without a pending ride
            // its seconds go into its own piece alone.
            if (pending) pending->walked += seconds;
            // The seconds come from the leg, but the metres are looked up among the network's
            // transfers between the same two stops.
            for (const Transfer& edge : network.transfers.from_stop(walk->from))
                if (edge.target == walk->to) expected.walked += edge.meters;
        } else if (const auto* ride = std::get_if<leg::Ride>(&*leg)) {
            // Must come before pending is replaced: this ride's arrival ends the wait for the ride
            // boarded after it.
            wait_before(ride->arrival);
            pending = Pending{ride->board_stop, ride->departure, 0};
            const double metres = static_cast<double>(
                pricing.distances.leg_distance(ride->trip, ride->board_position, ride->alight_position));
            expected.transit += metres;
            // One ride without a finite factor makes the journey's emissions NaN at the end, while
            // its metres still count towards the ridden distance.
            const double factor = pricing.factors[ride->trip.index()];
            if (std::isfinite(factor))
                expected.emissions += metres / 1000.0 * factor;
            else
                finite = false;
            const std::uint32_t route = network.timetable.route_of(network.timetable.pattern_of(ride->trip));
            // Inserted at the front because the loop runs backwards and fares depend on the order
            // of the rides, as with A then B above.
            expected.fare_legs.insert(expected.fare_legs.begin(),
                                      {route, ride->board_stop, ride->alight_stop, ride->departure});
        } else if (const auto* access = std::get_if<leg::Access>(&*leg)) {
            // A 0 s access adds no piece, but it still closes the wait at the first boarding. The
            // access piece precedes that wait, as in the crossing's list.
            if (access->arrival != access->departure)
                expected.pieces.push_back(JourneyPiece::access(access->stop, access->arrival - access->departure));
            wait_before(access->arrival);
        }
    }
    if (!finite) expected.emissions = NaN;
    return expected;
}

// Seconds the pieces and rides account for: the whole journey.
std::uint32_t accounted_seconds(const Journey& journey, const std::vector<JourneyPiece>& pieces) {
    // Pieces leave out the rides, so their times are added from the legs. The total must equal
    // arrival minus departure, which catches a wait or walk that is missing or counted twice even
    // if both derivations agreed on it.
    std::uint32_t total = 0;
    for (const JourneyPiece& piece : pieces) total += piece.seconds;
    for (const Leg& leg : journey.legs)
        if (const auto* ride = std::get_if<leg::Ride>(&leg)) total += ride->arrival - ride->departure;
    return total;
}

}  // namespace agreement

TEST(CostRowsOnRandomNetworks, RowsAgreeWithTheRebuiltJourneys) {
    const fares::FareTables tables = rule_fares::random_network_fares();
    std::size_t journeys_checked = 0;
    // Counts the wait pieces of journeys with more than one ride, the wait at the first boarding
    // included.
    std::size_t with_waits = 0;
    for (const bool transitive : {true, false}) {
        for (std::uint64_t seed = 1; seed <= 150; ++seed) {
            routing_kit::RandomOptions options;
            options.transitive = transitive;
            const routing_kit::RandomCase c = routing_kit::random_case(seed, options);
            const agreement::PricingTables pricing = agreement::random_pricing(c.network, seed);
            const CostInputs inputs{.trip_geometry = pricing.distances,
                                    .trip_factors = pricing.factors,
                                    .fares = &tables,
                                    .pieces = true};
            for (std::uint32_t s = 0; s < c.network.timetable.stop_count(); ++s) {
                Request request = c.request;
                // A single egress of 0 s makes each journey end at stop s itself, so the number of
                // its rides names the round whose label walk_costs has to start from.
                request.egress = {{StopIdx(s), 0}};
                Search search(c.network.timetable, c.network.transfers, request);
                // One departure, so the labels left in the search after profile are those of the
                // run that the journeys were rebuilt from, and walk_costs can read the same
                // chains.
                const std::uint32_t departures[] = {request.departure};
                for (const Journey& journey : search.profile(departures)) {
                    SCOPED_TRACE(::testing::Message() << "seed " << seed << " stop " << s << " rides "
                                                      << journey.rides() << " transitive " << transitive);
                    const auto rides = static_cast<std::uint32_t>(journey.rides());
                    const CostRow row = raptor::costs::walk_costs(search, StopIdx(s), rides, inputs, nullptr);
                    const agreement::Expected expected = agreement::expected_from_legs(c.network, journey, pricing);
                    EXPECT_EQ(row.rides, rides);
                    EXPECT_EQ(row.access_stop, std::get<leg::Access>(journey.legs.front()).stop.value());
                    EXPECT_EQ(row.pieces, expected.pieces);
                    EXPECT_EQ(agreement::accounted_seconds(journey, *row.pieces), journey.arrival - journey.departure);
                    EXPECT_EQ(row.transit_distance, expected.transit);
                    EXPECT_EQ(row.walk_distance, expected.walked);
                    EXPECT_TRUE(agreement::same(row.emissions, expected.emissions));
                    EXPECT_TRUE(agreement::same(row.fare, tables.price(expected.fare_legs)));
                    ++journeys_checked;
                    for (const JourneyPiece& piece : *row.pieces)
                        with_waits += piece.kind == JourneyPiece::Kind::Wait && rides > 1;
                }
            }
        }
    }
    // The seeds must reach far enough to mean something.
    EXPECT_GT(journeys_checked, 1000u);
    // Guards against an empty success: if the generator stopped producing reachable stops or
    // changes with waits, the loops above would pass without comparing anything of interest.
    EXPECT_GT(with_waits, 100u);
}

}  // namespace
}  // namespace tarnio
