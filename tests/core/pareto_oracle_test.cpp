// The Pareto oracle: its own rules on hand fixtures, and differentially
// against McRAPTOR's single-departure profile on seeded random networks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "exhaustive/pareto_oracle.h"
#include "routers/mcraptor/products.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using exhaustive::ParetoPoint;
}  // namespace

namespace exhaustive {
void PrintTo(const ParetoPoint& p, std::ostream* out) {
    *out << "(" << p.arrival << ", " << p.grams << ", " << p.rides << ")";
}
}  // namespace exhaustive

namespace {
using routing_kit::clock;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// Every trip one kilometre a hop.
geometry::TripGeometry kilometre_hops(const Timetable& tt, std::vector<std::vector<float>>& storage) {
    storage.clear();
    std::vector<geometry::TripDistances> rows;
    for (std::uint32_t t = 0; t < tt.trip_count(); ++t) {
        std::vector<float> row;
        for (std::size_t j = 0; j < tt.trip_stop_times(TripIdx(t)).size(); ++j) row.push_back(1000.0f * j);
        storage.push_back(std::move(row));
    }
    for (std::uint32_t t = 0; t < tt.trip_count(); ++t) rows.push_back({TripIdx(t), storage[t]});
    return geometry::TripGeometry::from_trips(tt, rows);
}

// A network whose trips, in source order, have the given factors.
struct Fixture {
    routing_kit::FiguredNetwork net;

    Fixture(routing_kit::Network network, const std::vector<double>& by_source)
        : net(std::move(network), kilometre_hops, {}, {true}, {}) {
        for (std::uint32_t t = 0; t < net.network.timetable.trip_count(); ++t)
            net.factors.push_back(by_source[net.network.timetable.source_of(TripIdx(t))]);
    }

    std::vector<ParetoPoint> oracle(std::vector<StopWalk> from, std::vector<StopWalk> to, std::uint32_t departure,
                                    std::uint8_t max_transfers = 3) const {
        return exhaustive::pareto_oracle(*net.day, net.network.transfers, net.geometry, net.factors, departure, from,
                                         to, max_transfers);
    }
};

std::vector<StopWalk> at(std::uint32_t stop, std::uint32_t seconds = 0) { return {{StopIdx(stop), seconds}}; }

TEST(ParetoOracle, KeepsOnlyWhatNothingBeats) {
    // 0 -> 2 direct at 09:00 (trip 0, 2 km), and two cleaner routes
    // arriving at the same time through 1: trip 1 then trip 2.
    routing_kit::NetworkSpec spec(4);
    spec.line({0, 3, 2}, {"08:00", "08:30", "09:00"});
    spec.line({0, 1}, {"08:05", "08:20"});
    spec.line({1, 2}, {"08:30", "09:00"});
    struct Case {
        const char* name;
        std::vector<double> factors;
        std::vector<ParetoPoint> expected;
    };
    const std::vector<Case> cases = {
        // The transfer is cleaner at the same arrival: only it is a point.
        {"cleaner later round", {50.0, 10.0, 10.0}, {{clock("09:00"), 20.0, 2}}},
        // Equal in the later round: the earlier round keeps its rides.
        {"equal later round", {10.0, 10.0, 10.0}, {{clock("09:00"), 20.0, 1}}},
        // Dirtier transfer: one point, direct.
        {"direct cleaner", {5.0, 10.0, 10.0}, {{clock("09:00"), 10.0, 1}}},
        // A factor that is not finite removes its trip.
        {"NaN factor", {NaN, 10.0, 10.0}, {{clock("09:00"), 20.0, 2}}},
        {"infinite factor", {5.0, INF, 10.0}, {{clock("09:00"), 10.0, 1}}},
        {"negative infinity", {-INF, 1.0, 1.0}, {{clock("09:00"), 2.0, 2}}},
    };
    for (const Case& c : cases) {
        const Fixture f(routing_kit::NetworkSpec(spec).build(), c.factors);
        EXPECT_EQ(f.oracle(at(0), at(2), clock("08:00")), c.expected) << c.name;
    }
}

TEST(ParetoOracle, LaterRoundsReplaceDominatedPointsAndTheirRides) {
    // Direct 0 -> 2 arrives 09:00 at 40 g; via 1 arrives 08:50 at 20 g.
    // A third point: a slow clean direct trip at 09:30 with 2 g.
    routing_kit::NetworkSpec net(3);
    net.line({0, 2}, {"08:00", "09:00"});
    net.line({0, 1}, {"08:05", "08:20"});
    net.line({1, 2}, {"08:30", "08:50"});
    net.line({0, 2}, {"08:10", "09:30"});
    const Fixture f(net.build(), {40.0, 10.0, 10.0, 2.0});
    EXPECT_EQ(f.oracle(at(0), at(2), clock("08:00")),
              (std::vector<ParetoPoint>{{clock("08:50"), 20.0, 2}, {clock("09:30"), 2.0, 1}}));
    // Without transfers the dominated direct journey stays.
    EXPECT_EQ(f.oracle(at(0), at(2), clock("08:00"), 0),
              (std::vector<ParetoPoint>{{clock("09:00"), 40.0, 1}, {clock("09:30"), 2.0, 1}}));
}

TEST(ParetoOracle, GramsCollapseAtTheMicrogram) {
    // Two direct trips: the faster 0.3 micrograms dirtier than the slower.
    routing_kit::NetworkSpec net(2);
    net.line({0, 1}, {"08:00", "08:30"});
    net.line({0, 1}, {"08:00", "08:40"});
    const Fixture collapsed(net.build(), {10.0000003, 10.0});
    EXPECT_EQ(collapsed.oracle(at(0), at(1), clock("08:00")),
              (std::vector<ParetoPoint>{{clock("08:30"), 10.0, 1}}));
    routing_kit::NetworkSpec apart(2);
    apart.line({0, 1}, {"08:00", "08:30"});
    apart.line({0, 1}, {"08:00", "08:40"});
    const Fixture kept(apart.build(), {10.000002, 10.0});
    EXPECT_EQ(kept.oracle(at(0), at(1), clock("08:00")),
              (std::vector<ParetoPoint>{{clock("08:30"), 10.000002, 1}, {clock("08:40"), 10.0, 1}}));
}

TEST(ParetoOracle, NeedsARide) {
    // A footpath 0 -> 1 and a line 0 -> 2; the walk alone gives no point,
    // nor does an origin that is the destination.
    routing_kit::NetworkSpec net(3);
    net.line({0, 2}, {"08:00", "08:30"});
    net.footpath(0, 1, 60);
    net.footpath(2, 1, 60);
    const Fixture f(net.build(), {10.0});
    EXPECT_TRUE(f.oracle(at(0), at(0), clock("08:00")).empty());
    EXPECT_EQ(f.oracle(at(0), at(1, 30), clock("08:00")),
              (std::vector<ParetoPoint>{{clock("08:31:30"), 10.0, 1}}));
    // Access walk and egress walk both count; a late start misses the trip.
    EXPECT_EQ(f.oracle(at(0, 60), at(2, 5), clock("07:59")),
              (std::vector<ParetoPoint>{{clock("08:30:05"), 10.0, 1}}));
    EXPECT_TRUE(f.oracle(at(0, 61), at(2), clock("07:59")).empty());
}

TEST(ParetoOracle, RidesOvernightTripsOnTheDateClock) {
    // Service 1 runs the day before: its 24:30 call is 00:30 today.
    routing_kit::NetworkSpec net(3);
    net.line({0, 1, 2}, {"23:50", "24:30", "25:10"}, 1);
    routing_kit::FiguredNetwork figured(net.build(), kilometre_hops, {10.0}, {false, false}, {false, true});
    const auto points = exhaustive::pareto_oracle(*figured.day, figured.network.transfers, figured.geometry,
                                                  figured.factors, clock("00:10"), at(1), at(2), 0);
    EXPECT_EQ(points, (std::vector<ParetoPoint>{{clock("01:10"), 10.0, 1}}));
}

// A journey as a point: its arrival, grams and rides.
ParetoPoint point_of(const routing_kit::FiguredNetwork& net, const Journey& journey) {
    const auto rides = std::count_if(journey.legs.begin(), journey.legs.end(),
                                     [](const Leg& leg) { return std::holds_alternative<leg::Ride>(leg); });
    return {journey.arrival, routing_kit::journey_grams(net.geometry, net.factors, journey),
            static_cast<std::uint32_t>(rides)};
}

// The oracle's front equals the (arrival, grams) front of McRAPTOR's
// single-departure profile for every origin and destination of random
// networks with whole-kilometre distances and whole-number factors (exact
// integer grams, so a bucket of 1 compares grams exactly).
TEST(ParetoOracle, MatchesMcRaptorOnRandomNetworks) {
    std::size_t points = 0;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        routing_kit::RandomOptions options;
        options.closed_footpaths = true;
        options.transitive = seed % 2 == 0;
        options.sparse_calendar = seed % 4 == 1;
        options.max_transfers = static_cast<std::uint8_t>(seed % 4);
        routing_kit::RandomCase c = routing_kit::random_case(seed, options);
        if (seed % 3 == 0) c.request.departure = 6 * 3600 + static_cast<std::uint32_t>(seed % 24) * 600;
        const std::uint32_t stop_count = c.network.timetable.stop_count();
        const routing_kit::FiguredNetwork net(
            std::move(c.network),
            [seed](const Timetable& tt, std::vector<std::vector<float>>& storage) {
                return routing_kit::random_distances(tt, seed, storage, routing_kit::Figures::Whole);
            },
            routing_kit::random_factors(c.network.timetable.trip_count(), seed, routing_kit::Figures::Whole),
            c.request.services_today, c.request.services_previous_day);
        const std::vector<std::uint32_t> departures{c.request.departure};
        for (std::uint32_t origin = 0; origin < stop_count; ++origin)
            for (std::uint32_t destination = 0; destination < stop_count; ++destination) {
                if (origin == destination) continue;
                Request request = c.request;
                request.access = at(origin);
                request.egress = at(destination);
                const auto journeys = mcraptor::products::profile(*net.day, net.network.transfers, net.geometry,
                                                                  net.factors, request, departures, {});
                std::vector<ParetoPoint> found;
                for (const Journey& j : journeys) found.push_back(point_of(net, j));
                std::vector<ParetoPoint> expected;
                for (const ParetoPoint& point : found) {
                    const auto beats = [&](const ParetoPoint& other) {
                        const bool no_worse = other.arrival <= point.arrival && other.grams <= point.grams;
                        const bool same = other.arrival == point.arrival && other.grams == point.grams;
                        return no_worse && (!same || other.rides < point.rides);
                    };
                    const bool listed = std::find(expected.begin(), expected.end(), point) != expected.end();
                    if (!listed && std::none_of(found.begin(), found.end(), beats)) expected.push_back(point);
                }
                std::sort(expected.begin(), expected.end(), [](const ParetoPoint& a, const ParetoPoint& b) {
                    return a.arrival != b.arrival ? a.arrival < b.arrival : a.grams < b.grams;
                });
                const auto got = exhaustive::pareto_oracle(*net.day, net.network.transfers, net.geometry, net.factors,
                                                           request.departure, request.access, request.egress,
                                                           request.max_transfers);
                ASSERT_EQ(got, expected) << "seed " << seed << " from " << origin << " to " << destination;
                points += got.size();
            }
    }
    EXPECT_GT(points, 500u);
}

}  // namespace
}  // namespace tarnio
