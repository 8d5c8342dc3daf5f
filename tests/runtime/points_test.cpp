// The walking-argument checks, the linking of one coordinate and the
// door-to-door rows built from stop coordinates.
#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "runtime/points/points.h"
#include "walking_network_fixture.h"

namespace tarnio::network {
namespace {

using points::PositionCell;
using streets::WalkedStop;
using testing::street_network_fixture;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double CUTOFF = 7200.0;
// This value appears in the expected message for an unsnapped coordinate, so the two have to
// change together.
constexpr double SNAP = 1600.0;

// Rows with their metres rounded to micrometres: snapping a stop's own
// coordinate back onto its edge leaves a rounding residue.
template <class Row>
std::vector<Row> micro(std::vector<Row> rows) {
    for (Row& row : rows) row.meters = std::round(row.meters * 1e6) / 1e6;
    return rows;
}

// Returns the message of the rejection, or an empty string when the arguments pass. Only
// ValueError is caught, so an exception of another type fails the test.
std::string walking_error(double speed, double cutoff, double snap) {
    try {
        points::validated_walking_speed(speed, cutoff, snap);
    } catch (const ValueError& e) {
        return e.what();
    }
    return "";
}

TEST(WalkingArguments, CheckedInOrder) {
    const std::string speed = "walking_speed_kmph must be a positive, finite number";
    const std::string cutoff = "max_walking_time must be a non-negative, finite number";
    const std::string snap = "max_snap_distance must be a non-negative, finite number";
    struct Case {
        double speed, cutoff, snap;
        std::string message;
    };
    // Rows with two bad values fix the order of the checks: a NaN speed with a snap of -1 reports
    // the speed, and a cutoff of -1 with a NaN snap reports the cutoff. Negative zero passes for
    // cutoff and snap because it compares equal to zero.
    for (const Case& c : std::vector<Case>{{0.0, 1.0, 1.0, speed},
                                           {-1.0, 1.0, 1.0, speed},
                                           {NaN, 1.0, -1.0, speed},
                                           {INF, 1.0, 1.0, speed},
                                           {3.6, -1.0, NaN, cutoff},
                                           {3.6, INF, 1.0, cutoff},
                                           {3.6, 1.0, -1.0, snap},
                                           {3.6, 1.0, INF, snap},
                                           {3.6, -0.0, -0.0, ""}})
        EXPECT_EQ(walking_error(c.speed, c.cutoff, c.snap), c.message) << c.speed << " " << c.cutoff << " " << c.snap;
    // The result is in metres per second: 3.6 km/h gives 1.0 and 7.2 km/h gives 2.0. Zero is
    // allowed for both the cutoff and the snap distance.
    EXPECT_EQ(points::validated_walking_speed(3.6, 0.0, 0.0), 1.0);
    EXPECT_EQ(points::validated_walking_speed(7.2, 0.0, 0.0), 2.0);
}

// The label is put in front of the message as it stands, so callers include the trailing space
// themselves.
std::string link_error(const graph::StreetNetwork& g, std::string_view label, double lat, double lon) {
    try {
        points::coordinate_links(g, label, lat, lon, 1.0, CUTOFF, SNAP);
    } catch (const ValueError& e) {
        return e.what();
    }
    return "";
}

TEST(CoordinateLinks, MessagesCarryTheLabel) {
    const TransportNetwork net = street_network_fixture();
    const graph::StreetNetwork& g = net.installed_streets();
    EXPECT_EQ(link_error(g, "origin ", NaN, -51.0), "origin lat and lon must be finite");
    EXPECT_EQ(link_error(g, "", -30.0, INF), "lat and lon must be finite");
    // The latitude lies 0.02 degrees, roughly 2.2 km, from the -30.0 used by the queries below
    // that do snap. The message prints -51.0 as -51.
    EXPECT_EQ(link_error(g, "destination ", -30.02, -51.0),
              "destination (-30.02, -51) is farther than 1600 m from the walking network");
    // Snapped, but no stop within the cutoff: an empty list, no error.
    EXPECT_TRUE(points::coordinate_links(g, "", -30.0, testing::street_longitude(5.0), 1.0, 10.0, SNAP).empty());
    // With a cutoff of zero only stops at the very point qualify. Stops 1 and 5 share that
    // location, so both are linked, the lower index first.
    const auto reached = points::coordinate_links(g, "", -30.0, testing::street_longitude(2.5), 1.0, 0.0, SNAP);
    ASSERT_EQ(reached.size(), 2u);
    EXPECT_EQ(reached[0].stop, StopIdx(1));
    EXPECT_EQ(reached[1].stop, StopIdx(5));
}

TEST(RowForms, OffsetsUnsnappedTablesAndMaps) {
    const std::vector<WalkedStop> a{{StopIdx(1), 10, 10.5}, {StopIdx(4), 20, 19.0}};
    const std::vector<WalkedStop> b{{StopIdx(2), 5, 4.0}, {StopIdx(2), 7, 6.0}};
    // The request form keeps stop and seconds and drops the metres.
    EXPECT_EQ(points::request_offsets(a), (std::vector<StopWalk>{{StopIdx(1), 10}, {StopIdx(4), 20}}));
    // An unset entry is a coordinate that did not snap, and an empty list is one that snapped but
    // has no stop in reach. The checks below depend on the two staying distinct.
    const std::vector<graph::LinkedStops> links{std::nullopt, a, std::vector<WalkedStop>{}, std::nullopt};
    // Positions 0 and 3 are unset. Position 2 is empty but snapped, so it is not reported.
    EXPECT_EQ(points::unsnapped(links), (std::vector<std::uint32_t>{0, 3}));
    const auto tables = points::egress_tables(links);
    ASSERT_EQ(tables.size(), 4u);
    // In the tables both kinds become an empty list, so a caller that must tell them apart has to
    // ask unsnapped.
    EXPECT_TRUE(tables[0].empty() && tables[2].empty() && tables[3].empty());
    EXPECT_EQ(tables[1], (std::vector<WalkedStop>{{StopIdx(1), 10, 10.5}, {StopIdx(4), 20, 19.0}}));
    // The origin links come first and the destination links second. Each map gives the metres of a
    // stop.
    const points::WalkMaps maps(b, a);
    EXPECT_EQ(maps.origin.size(), 1u);
    EXPECT_EQ(maps.origin.at(StopIdx(2)), 6.0);  // the later entry wins
    EXPECT_EQ(maps.destination.at(StopIdx(4)), 19.0);
}

TEST(StopRows, LocationAccessFallsBackToTheStopItself) {
    const TransportNetwork net = street_network_fixture();
    const std::vector<StopIdx> origins{StopIdx(0), StopIdx(2), StopIdx(3), StopIdx(1)};
    // At 1 m/s with a cutoff of zero, a row can hold just the stops at the origin's own location.
    const LocationAccess access = net.matrix_location_access(net.installed_streets(), origins, 1.0, 0.0, SNAP);
    // Stops 2 and 3 are not linked to the streets, yet their rows below are not empty: they hold
    // the stop itself at zero seconds. Only this flag tells that fallback from a real link.
    EXPECT_EQ(access.snapped, (std::vector<bool>{true, false, false, true}));
    EXPECT_EQ(micro(access.rows[0]), (std::vector<WalkedStop>{{StopIdx(0), 0, 0.0}}));
    EXPECT_EQ(access.rows[1], (std::vector<WalkedStop>{{StopIdx(2), 0, 0.0}}));
    EXPECT_EQ(access.rows[2], (std::vector<WalkedStop>{{StopIdx(3), 0, 0.0}}));
    // Stop 5 lies at the same place as stop 1, so the row lists both.
    EXPECT_EQ(micro(access.rows[3]), (std::vector<WalkedStop>{{StopIdx(1), 0, 0.0}, {StopIdx(5), 0, 0.0}}));
}

TEST(StopRows, StreetEgressListsUnlinkedDestinationsUnderTheirOwnStop) {
    const TransportNetwork net = street_network_fixture();
    // Destination positions: 0 -> stop 1, 1 -> stop 2 (no coordinate), 2 -> stop 3 (does not snap).
    const std::vector<StopIdx> destinations{StopIdx(1), StopIdx(2), StopIdx(3)};
    const auto egress = net.matrix_street_egress(net.installed_streets(), destinations, 1.0, 0.0, SNAP);
    // The result is indexed by stop, while its cells name positions in the destination list. Its
    // size is therefore the stop count and not the three destinations.
    ASSERT_EQ(egress.size(), net.stop_count());
    EXPECT_EQ(micro(egress[1]), (std::vector<PositionCell>{{0, 0, 0.0}}));
    // Destination 0 is asked for as stop 1, but stop 5 shares its location and so leads to it as
    // well.
    EXPECT_EQ(micro(egress[5]), (std::vector<PositionCell>{{0, 0, 0.0}}));
    EXPECT_EQ(egress[2], (std::vector<PositionCell>{{1, 0, 0.0}}));
    // A stop that transit reaches must not turn unreached because its
    // coordinate is off the street network: it stands for itself.
    EXPECT_EQ(egress[3], (std::vector<PositionCell>{{2, 0, 0.0}}));
    EXPECT_TRUE(egress[0].empty() && egress[4].empty());
}

TEST(StopRows, DirectWalks) {
    const TransportNetwork net = street_network_fixture();
    const std::vector<StopIdx> origins{StopIdx(1), StopIdx(2), StopIdx(3)};
    // The order is deliberately not that of the stops, so that a result naming stops in place of
    // positions would show.
    const std::vector<StopIdx> destinations{StopIdx(5), StopIdx(0), StopIdx(3), StopIdx(2)};
    const auto rows = net.matrix_direct_walks(net.installed_streets(), origins, destinations, 1.0, CUTOFF, SNAP);
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_EQ(rows[0].size(), 2u);
    EXPECT_EQ(rows[0][0], (PositionCell{0, 0, 0.0}));  // the same coordinate
    EXPECT_EQ(rows[0][1].position, 1u);
    // Positions count into the destination list, so position 1 is stop 0, about 193 m away.
    EXPECT_NEAR(rows[0][1].meters, 2 * 96.4, 2.0);
    // At 1 m/s the seconds equal the metres, and a fraction is rounded up to the next whole
    // second.
    EXPECT_EQ(rows[0][1].seconds, static_cast<std::uint32_t>(std::ceil(rows[0][1].meters)));
    // A stop without a place on the streets has no direct walk, even to itself: stops 2 and 3 are
    // both origins and destinations here. This differs from access and egress, where such a stop
    // stands for itself.
    EXPECT_TRUE(rows[1].empty() && rows[2].empty());
}

TEST(StopRows, FinalEgressGivesNoneForUnlinkedStops) {
    const TransportNetwork net = street_network_fixture();
    // A cutoff of 250 s at 1 m/s is 250 m, which takes in the 193 m or so between stops 0 and 1.
    const points::FinalEgress egress = net.final_egress(net.installed_streets(), 1.0, 250.0, SNAP);
    ASSERT_EQ(egress.size(), net.stop_count());
    // Unset differs from an empty list: in the fold, a stop without an entry keeps its arrival,
    // while a stop with an empty list loses it.
    EXPECT_FALSE(egress[2]);
    EXPECT_FALSE(egress[3]);
    ASSERT_TRUE(egress[0]);
    EXPECT_EQ(egress[0]->front(), (StopWalk{StopIdx(0), 0}));
    ASSERT_TRUE(egress[1]);
    EXPECT_EQ(egress[1]->size(), 3u);  // stops 0, 1 and 5 lie within 250 m
    EXPECT_EQ(*egress[4], (std::vector<StopWalk>{{StopIdx(4), 0}}));
}

TEST(StopRows, FoldIsOneSimultaneousStep) {
    using Arrivals = std::vector<std::optional<std::uint32_t>>;
    constexpr std::uint32_t TOP = 4294967295u;
    const points::FinalEgress egress{
        std::vector<StopWalk>{{StopIdx(1), 10}},                    // 0 walks from 1
        std::vector<StopWalk>{{StopIdx(0), 10}, {StopIdx(1), 0}},   // 1 from 0 or itself
        std::nullopt,                                               // 2 keeps its arrival
        std::vector<StopWalk>{{StopIdx(4), 5}},                     // 3 from 4: sum is exactly TOP
        std::vector<StopWalk>{{StopIdx(4), 10}},                    // 4 from itself: overflows
        std::vector<StopWalk>{},                                    // 5: nothing qualifies
    };
    Arrivals arrivals{100, 200, 7, 1, TOP - 5, 9};
    // Every sum reads the arrivals from before the step. Stop 0 becomes 200 + 10 = 210 and stop 1
    // becomes the smaller of 100 + 10 and 200 + 0, which is 110. Updating in place would give stop
    // 1 the new 210 to read and leave it at 200.
    TransportNetwork::fold_final_transfers(arrivals, egress, {}, {}, 0);
    // Stop 3 gets TOP - 5 + 5, which is TOP itself and counts as unreached. Stop 4 would wrap
    // round to 4 in 32 bits, so the sum must not be taken as a valid early arrival. Stop 5 loses
    // its 9.
    EXPECT_EQ(arrivals, (Arrivals{210, 110, 7, std::nullopt, std::nullopt, std::nullopt}));
    Arrivals unreached{std::nullopt, 50, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    TransportNetwork::fold_final_transfers(unreached, egress, {}, {}, 0);
    EXPECT_EQ(unreached, (Arrivals{60, 50, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    // Arrivals and egress must cover the same stops, here six.
    Arrivals short_row{1, 2};
    EXPECT_THROW(TransportNetwork::fold_final_transfers(short_row, egress, {}, {}, 0), InternalError);

    // Without a ride (the arrivals are by ride): the direct walks from the
    // origin's location reach stop locations, and an access walk reaches
    // only a stop without a location, which stands for itself. From 100:
    // the walks to 0, 1 and 5 go nowhere, 2 is reached in 3 s; the direct
    // walks reach 0's location in 70 s, 1's in 15 s and 5's in 40 s.
    const std::vector<StopWalk> walks{{StopIdx(0), 50}, {StopIdx(1), 20}, {StopIdx(2), 3}, {StopIdx(5), 0}};
    const std::vector<points::PositionCell> direct{{0, 70, 70.0}, {1, 15, 15.0}, {5, 40, 40.0}};
    Arrivals walked(6);
    TransportNetwork::fold_final_transfers(walked, egress, walks, direct, 100);
    // Stop 0 gets 100 + 70 although the access walk would have given 150, which shows that access
    // walks do not count for stops with a location. Stop 2 has none, so its 3 s access walk gives
    // 103.
    EXPECT_EQ(walked, (Arrivals{170, 115, 103, std::nullopt, std::nullopt, 140}));
    // A ride earlier than a walk keeps its arrival.
    Arrivals ridden{std::nullopt, 105, 2, std::nullopt, std::nullopt, std::nullopt};
    TransportNetwork::fold_final_transfers(ridden, egress, walks, direct, 100);
    // Stop 0 is reached from the ride's arrival at stop 1, 105 + 10 = 115, ahead of the direct
    // walk's 170. Stop 5 has no ride to it and takes the walk's 140.
    EXPECT_EQ(ridden, (Arrivals{115, 105, 2, std::nullopt, std::nullopt, 140}));
    // A walk whose arrival does not fit below TOP arrives nowhere: from
    // TOP - 40, 0's location would be past TOP and 5's exactly at it.
    Arrivals late(6);
    TransportNetwork::fold_final_transfers(late, egress, walks, direct, TOP - 40);
    // The walk of 15 s gives TOP - 25 and the access walk of 3 s gives TOP - 37, both still below
    // TOP.
    EXPECT_EQ(late, (Arrivals{std::nullopt, TOP - 25, TOP - 37, std::nullopt, std::nullopt, std::nullopt}));
    // With six stops the valid indices are 0 to 5, so 6 is rejected. The next check does the same
    // for the direct walks.
    const std::vector<StopWalk> outside{{StopIdx(6), 0}};
    EXPECT_THROW(TransportNetwork::fold_final_transfers(walked, egress, outside, {}, 100), InternalError);
    const std::vector<points::PositionCell> beyond{{6, 0, 0.0}};
    EXPECT_THROW(TransportNetwork::fold_final_transfers(walked, egress, {}, beyond, 100), InternalError);
}

// A grid of streets with 300 stops near it, a tenth without a coordinate
// and a tenth far from every street.
TransportNetwork random_network(std::uint32_t seed) {
    const test::StreetFixture streets = test::random_street_graph(seed, 24, 300);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> lat(-30.0, -29.977), lon(-51.0, -50.977);
    std::vector<std::optional<std::pair<double, double>>> coordinates;
    for (std::uint32_t s = 0; s < 300; ++s) {
        if (s % 10 == 3) coordinates.emplace_back();
        else if (s % 10 == 7) coordinates.emplace_back(std::pair(-31.0, -51.0));
        else coordinates.emplace_back(std::pair(lat(rng), lon(rng)));
    }
    TransportNetwork net = testing::network_with_stops(coordinates);
    // The streets go in after the stops, because building them needs the stop count of the
    // network.
    net.streets.emplace(graph::StreetNetwork::build_network(streets.vertex_count, net.stop_count(), streets.edges,
                                                            streets.offsets, streets.longitudes, streets.latitudes,
                                                            streets.links));
    return net;
}

template <class Build>
auto in_arena(int threads, Build&& build) {
    // Parallel work started inside execute runs in this arena, so its size caps the threads that
    // work can use.
    tbb::task_arena arena(threads);
    return arena.execute(build);
}

TEST(StopRows, SameRowsOnOneAndEightThreads) {
    const TransportNetwork net = random_network(7);
    const graph::StreetNetwork& g = net.installed_streets();
    std::vector<StopIdx> stops;
    // Even indices end in neither 3 nor 7, so these stops all have a coordinate near the grid. The
    // unlinked kinds come in through the other list, which holds 7 and 13 among others, and
    // through the final egress of the whole network.
    for (std::uint32_t s = 0; s < net.stop_count(); s += 2) stops.push_back(StopIdx(s));
    std::vector<StopIdx> others;
    for (std::uint32_t s = 1; s < net.stop_count(); s += 3) others.push_back(StopIdx(s));
    const auto all = [&] {
        return std::tuple(net.matrix_location_access(g, stops, 1.2, 600.0, 300.0).rows,
                          net.matrix_location_access(g, stops, 1.2, 600.0, 300.0).snapped,
                          net.matrix_street_egress(g, stops, 1.2, 600.0, 300.0),
                          net.matrix_direct_walks(g, stops, others, 1.2, 600.0, 300.0),
                          net.final_egress(g, 1.2, 600.0, 300.0));
    };
    const auto one = in_arena(1, all);
    const auto eight = in_arena(8, all);
    // The comparison is exact, metres included, so neither the order of the rows nor a rounding
    // may depend on the thread count.
    EXPECT_TRUE(one == eight);
    const auto& final_egress = std::get<4>(one);
    // Equal but nearly empty results would prove little, so more than 50 stops must reach some
    // stop besides themselves.
    EXPECT_GT(std::count_if(final_egress.begin(), final_egress.end(), [](const auto& e) { return e && e->size() > 1; }),
              50);
}

}  // namespace
}  // namespace tarnio::network
