// Spatial index, snapping and edge geometry.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <tuple>

#include <gtest/gtest.h>

#include "streets/densify.h"
#include "streets/hilbert.h"
#include "streets/metric.h"
#include "streets/packed_index.h"
#include "support/cancellation.h"
#include "support/street_fixture.h"

namespace tarnio::graph {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

TEST(PackedIndex, LevelStarts) {
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> cases{
        {0, {0, 0}},          {1, {0, 1}},           {2, {0, 2, 3}},
        {16, {0, 16, 17}},    {17, {0, 17, 19, 20}}, {100, {0, 100, 107, 108}},
        {300, {0, 300, 319, 321, 322}},
    };
    for (const auto& [leaves, starts] : cases) EXPECT_EQ(index::level_starts_for(leaves), starts) << leaves;
}

// Every leaf whose box meets the query, by scanning the segments directly.
std::vector<index::IndexHit> brute_force(const StreetNetwork& n, const index::Box& q) {
    std::vector<index::IndexHit> hits;
    for (std::uint32_t e = 0; e < n.edge_count(); ++e) {
        for (std::uint32_t a = n.coordinate_offsets()[e]; a + 1 < n.coordinate_offsets()[e + 1]; ++a) {
            const auto lons = n.longitudes();
            const auto lats = n.latitudes();
            const index::Box box{std::min(lons[a], lons[a + 1]), std::min(lats[a], lats[a + 1]),
                                 std::max(lons[a], lons[a + 1]), std::max(lats[a], lats[a + 1])};
            if (q[2] >= box[0] && box[2] >= q[0] && q[3] >= box[1] && box[3] >= q[1]) hits.push_back({e, a});
        }
    }
    return hits;
}

TEST(PackedIndex, BoxQueriesEqualABruteForceScan) {
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        const StreetNetwork n = test::random_street_graph(seed, 4 + seed * 3, 0).build();
        EXPECT_EQ(n.index_boxes().size(), std::size_t{n.index_level_starts().back()} * 4);
        EXPECT_EQ(n.index_payload().size(), 2 * std::size_t{n.coordinate_count() - n.edge_count()});
        std::mt19937 rng(seed);
        std::uniform_int_distribution<std::int32_t> lon(-510010000, -509900000 + static_cast<int>(seed) * 30000);
        std::uniform_int_distribution<std::int32_t> lat(-300010000, -299900000 + static_cast<int>(seed) * 30000);
        std::uniform_int_distribution<std::int32_t> size(0, 40000);
        index::QueryScratch scratch;
        for (int q = 0; q < 200; ++q) {
            const std::int32_t x = lon(rng);
            const std::int32_t y = lat(rng);
            const index::Box box{x, y, x + size(rng), y + size(rng)};
            index::query_packed_index(n.index_boxes(), n.index_payload(), n.index_level_starts(), box, scratch);
            EXPECT_EQ(scratch.hits, brute_force(n, box));
        }
    }
}

// Millions of segments, many sharing a Hilbert cell: the leaves come in
// (key, edge, segment) order across the runs the build sorts one by one
// and merges, as one sort over a naive key list puts them; a raised stop
// flag ends the build.
TEST(PackedIndex, LeavesFollowTheHilbertOrderAcrossSortRuns) {
    constexpr std::uint32_t EDGES = 700'000;  // three coordinates, two segments each
    std::mt19937 random(11);
    std::uniform_int_distribution<std::int32_t> coordinate(0, 20'000);  // few distinct cells
    std::vector<std::uint32_t> offsets{0};
    std::vector<std::int32_t> lons, lats;
    for (std::uint32_t e = 0; e < EDGES; ++e) {
        for (int k = 0; k < 3; ++k) {
            lons.push_back(-510'000'000 + coordinate(random));
            lats.push_back(-300'000'000 + coordinate(random));
        }
        offsets.push_back(static_cast<std::uint32_t>(lons.size()));
    }
    index::GridBounds bounds;
    bounds.min_longitude = *std::min_element(lons.begin(), lons.end());
    bounds.max_longitude = *std::max_element(lons.begin(), lons.end());
    bounds.min_latitude = *std::min_element(lats.begin(), lats.end());
    bounds.max_latitude = *std::max_element(lats.begin(), lats.end());
    std::vector<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>> expected;
    for (std::uint32_t e = 0; e < EDGES; ++e)
        for (std::uint32_t a = offsets[e]; a + 1 < offsets[e + 1]; ++a)
            expected.emplace_back(bounds.key_of((std::int64_t{lons[a]} + lons[a + 1]) / 2,
                                                (std::int64_t{lats[a]} + lats[a + 1]) / 2),
                                  e, a);
    std::sort(expected.begin(), expected.end());

    const index::PackedIndex packed = index::build_index(offsets, lons, lats);
    ASSERT_EQ(packed.payload.size(), expected.size() * 2);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(packed.payload[2 * i], std::get<1>(expected[i])) << i;
        ASSERT_EQ(packed.payload[2 * i + 1], std::get<2>(expected[i])) << i;
    }

    std::atomic<bool> stop{true};
    const StopFlagScope scope(&stop);
    EXPECT_THROW((void)index::build_index(offsets, lons, lats), Cancelled);
}

TEST(Densify, SplitsLongSegmentsAndKeepsShortOnes) {
    // About 250 m east-west at the equator: three pieces.
    const std::vector<std::uint32_t> offsets{0, 2, 4};
    const std::vector<std::int32_t> lons{0, 22500, 0, 8000};
    const std::vector<std::int32_t> lats{0, 0, 10000, 10000};
    const std::vector<float> elevations{0.0f, 30.0f, 5.0f, 5.0f};
    const geo::DensifiedGeometry d = geo::densify(offsets, lons, lats, std::span<const float>(elevations));
    EXPECT_EQ(d.coordinate_offsets, (std::vector<std::uint32_t>{0, 4, 6}));
    EXPECT_EQ(d.longitudes, (std::vector<std::int32_t>{0, 7500, 15000, 22500, 0, 8000}));
    EXPECT_EQ(d.cumulative_meters[0], 0.0f);
    EXPECT_EQ(d.cumulative_meters[4], 0.0f);
    for (int k = 1; k < 4; ++k) {
        EXPECT_GT(d.cumulative_meters[k] - d.cumulative_meters[k - 1], 80.0f);
        EXPECT_LT(d.cumulative_meters[k] - d.cumulative_meters[k - 1], 100.0f);
    }
    EXPECT_EQ(*d.elevations, (std::vector<float>{0.0f, 10.0f, 20.0f, 30.0f, 5.0f, 5.0f}));
}

TEST(Densify, SegmentAcrossTheAntimeridianGoesTheShortWay) {
    const std::vector<std::uint32_t> offsets{0, 2};
    const std::vector<std::int32_t> lons{1799990000, -1799990000};
    const std::vector<std::int32_t> lats{0, 0};
    const geo::DensifiedGeometry d = geo::densify(offsets, lons, lats);
    // About 222 m the short way: three pieces, inserted points near ±180.
    ASSERT_EQ(d.longitudes.size(), 4u);
    for (const std::int32_t lon : d.longitudes) EXPECT_GT(std::abs(lon), 1799980000);
    EXPECT_LT(d.cumulative_meters.back(), 250.0f);
}

TEST(Densify, CountsItsCoordinatesBeforeMakingThem) {
    // Short, long, antimeridian-crossing and pole-to-pole edges: the count
    // is the densified edge's length, the last saturating past u64.
    const std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> edges{
        {{0, 0}, {8000, 0}},
        {{0, 0}, {22500, 0}, {22500, 30000}},
        {{1799990000, 0}, {-1799990000, 0}},
        {{-1800000000, -900000000}, {1799900000, 900000000}},
    };
    for (const auto& points : edges) {
        std::vector<std::int32_t> lons, lats;
        for (const auto& [lon, lat] : points) {
            lons.push_back(lon);
            lats.push_back(lat);
        }
        const std::vector<std::uint32_t> offsets{0, static_cast<std::uint32_t>(lons.size())};
        EXPECT_EQ(geo::densified_edge_count(lons, lats), geo::densify(offsets, lons, lats).longitudes.size());
    }
    const std::vector<std::int32_t> none;
    EXPECT_EQ(geo::densified_edge_count(none, none), 0u);
    EXPECT_EQ(geo::segment_pieces(-1800000000, -900000000, 1799900000, 900000000), 201150u);
}

// A straight east-west edge at latitude `lat` from lon0 to lon1, plus the
// vertices it needs.
void add_east_west(test::StreetFixture& f, double lat, double lon0, double lon1) {
    const std::uint32_t a = f.add_vertex(lat, lon0);
    const std::uint32_t b = f.add_vertex(lat, lon1);
    f.add_straight(a, b, test::approx_meters({lat, lon0}, {lat, lon1}));
}

TEST(Snap, InvalidInputsAndZeroMaximum) {
    test::StreetFixture f;
    add_east_west(f, 0.0, 0.0, 0.001);
    const StreetNetwork n = f.build();
    for (const auto& [lat, lon, max] : std::vector<std::tuple<double, double, double>>{
             {NaN, 0.0005, 100.0}, {0.0, INF, 100.0}, {0.0, 0.0005, NaN}, {0.0, 0.0005, INF}, {0.0, 0.0005, -1.0}})
        EXPECT_FALSE(n.snap(lat, lon, max).has_value());
    for (const double zero : {0.0, -0.0}) {
        const auto on = n.snap(0.0, 0.0005, zero);
        ASSERT_TRUE(on.has_value());
        EXPECT_EQ(on->distance, 0.0);
        EXPECT_FALSE(n.snap(0.00001, 0.0005, zero).has_value());
    }
}

TEST(Snap, TiesGoToTheLowerEdgeThenTheSmallerFraction) {
    test::StreetFixture two;
    add_east_west(two, 0.0001, 0.0, 0.001);
    add_east_west(two, -0.0001, 0.0, 0.001);
    const StreetNetwork n = two.build();
    const auto s = n.snap(0.0, 0.0005, 1600.0);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->edge, EdgeIdx(0));

    // A U-shaped edge: the point is as far from its first leg as from its last.
    test::StreetFixture bent;
    bent.vertex_count = 2;
    bent.add_edge(0, 1, 300.0, {{0.0001, 0.0}, {0.0001, 0.001}, {-0.0001, 0.001}, {-0.0001, 0.0}});
    const StreetNetwork u = bent.build();
    const auto t = u.snap(0.0, 0.0005, 1600.0);
    ASSERT_TRUE(t.has_value());
    EXPECT_LT(t->fraction, 0.5);
    EXPECT_NEAR(t->distance, 0.0001 * geo::meters_per_degree_latitude(0.0), 1e-6);
}

TEST(Snap, GrowsTheRadiusUntilSomethingLiesWithinIt) {
    test::StreetFixture f;
    add_east_west(f, 0.0, 0.0, 0.01);
    add_east_west(f, 0.0022, 0.0, 0.01);  // about 243 m north of the first
    const StreetNetwork n = f.build();
    // About 40 m from the first edge and 200 m from the second.
    const auto s = n.snap(0.00036, 0.005, 1600.0);
    ASSERT_TRUE(s.has_value());
    EXPECT_NEAR(s->distance, 0.00036 * geo::meters_per_degree_latitude(0.00036), 1e-6);
    EXPECT_EQ(n.vertex_coordinates()[n.edge_from(s->edge).value()].second, 0.0);
    EXPECT_FALSE(n.snap(0.00036, 0.005, 39.0).has_value());
}

TEST(Snap, AtThePoleTheBoxSpansEveryLongitude) {
    test::StreetFixture f;
    f.vertex_count = 2;
    f.add_edge(0, 1, 10.0, {{89.9999, 100.0}, {89.9999, 101.0}});
    const StreetNetwork n = f.build();
    const auto s = n.snap(90.0, -80.0, 1600.0);
    ASSERT_TRUE(s.has_value());
    EXPECT_NEAR(s->distance, 0.0001 * geo::meters_per_degree_latitude(90.0), 0.01);
}

// The best segment by scanning them all: least distance, then lower edge,
// then smaller fraction.
std::optional<Snap> brute_snap(const StreetNetwork& n, double lat, double lon, double max) {
    std::optional<Snap> best;
    for (std::uint32_t e = 0; e < n.edge_count(); ++e) {
        for (std::uint32_t a = n.coordinate_offsets()[e]; a + 1 < n.coordinate_offsets()[e + 1]; ++a) {
            const Foot foot = n.foot_on_segment(EdgeIdx(e), a, lat, lon);
            if (!(foot.meters <= max)) continue;
            if (!best || foot.meters < best->distance ||
                (foot.meters == best->distance && (EdgeIdx(e) < best->edge || (EdgeIdx(e) == best->edge && foot.fraction < best->fraction))))
                best = Snap{foot.fraction, foot.meters, EdgeIdx(e)};
        }
    }
    return best;
}

TEST(Snap, EqualsTheNearestSegmentOnRandomGraphs) {
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        const StreetNetwork n = test::random_street_graph(seed, 10, 0).build();
        std::mt19937 rng(seed * 7);
        std::uniform_real_distribution<double> lat(-30.003, -29.99);
        std::uniform_real_distribution<double> lon(-51.003, -50.99);
        for (int q = 0; q < 300; ++q) {
            const double y = lat(rng);
            const double x = lon(rng);
            for (const double max : {20.0, 150.0, 1600.0}) EXPECT_EQ(n.snap(y, x, max), brute_snap(n, y, x, max));
        }
    }
}

// Longitudes in 1e-7 degree turned half a turn about the globe, into
// [-180, 180]: the antimeridian lands on the prime meridian and back.
std::int32_t half_turn(std::int32_t units) { return units > 0 ? units - 1800000000 : units + 1800000000; }

// Longitude units (1e-7 degree) past +180 wrapped into [-180, 180]; a
// whole turn does not fit in 32 bits.
std::int32_t wrapped(std::int64_t units) {
    return static_cast<std::int32_t>(units > 1800000000 ? units - std::int64_t{3600000000} : units);
}

// A grid of streets astride the antimeridian (half_turn = 0: the same grid
// astride the prime meridian): columns 0.0004 degrees apart, every row's
// street crossing +-180 between its third and fourth vertex.
StreetNetwork antimeridian_grid(bool half_turned) {
    test::StreetFixture f;
    constexpr int ROWS = 4;
    constexpr int COLUMNS = 6;
    for (int r = 0; r < ROWS; ++r) {
        for (int c = 0; c < COLUMNS; ++c) {
            const std::int32_t lon = wrapped(1799990000 + std::int64_t{c} * 4000);
            f.add_vertex(r * 0.0005, (half_turned ? half_turn(lon) : lon) / 1e7);
        }
    }
    for (int r = 0; r < ROWS; ++r) {
        for (int c = 0; c < COLUMNS; ++c) {
            const std::uint32_t v = r * COLUMNS + c;
            if (c + 1 < COLUMNS) f.add_straight(v, v + 1, 44.5);
            if (r + 1 < ROWS) f.add_straight(v, v + COLUMNS, 55.3);
        }
    }
    return f.build();
}

TEST(Snap, AcrossTheAntimeridianAsAtThePrimeMeridian) {
    // Snapping measures longitudes the short way, as densification does:
    // the grid astride +-180 snaps every point as the same grid turned half
    // a turn (where nothing crosses) snaps the turned point, found by
    // scanning its segments.
    const StreetNetwork astride = antimeridian_grid(false);
    const StreetNetwork turned = antimeridian_grid(true);
    std::mt19937 rng(17);
    std::uniform_int_distribution<std::int32_t> lon(1799970000, 1800030000);
    std::uniform_real_distribution<double> lat(-0.0008, 0.0023);
    int snapped = 0;
    for (int q = 0; q < 400; ++q) {
        const std::int32_t x = wrapped(lon(rng));
        const double y = lat(rng);
        for (const double max : {20.0, 150.0, 1600.0}) {
            const auto here = astride.snap(y, x / 1e7, max);
            const auto there = brute_snap(turned, y, half_turn(x) / 1e7, max);
            ASSERT_EQ(here.has_value(), there.has_value()) << x << " " << y << " " << max;
            if (!here) continue;
            ++snapped;
            // The same foot point (a point beyond a corner is as near to
            // every edge meeting there, and the two grids number them apart).
            EXPECT_NEAR(here->distance, there->distance, 1e-6);
            const LonLat foot = astride.point_at(here->edge, here->fraction);
            const LonLat turned_foot = turned.point_at(there->edge, there->fraction);
            EXPECT_NEAR(geo::wrap_longitude_difference(foot.first - 180.0 - turned_foot.first), 0.0, 1e-9);
            EXPECT_NEAR(foot.second, turned_foot.second, 1e-9);
        }
    }
    EXPECT_GT(snapped, 600);
    // Far from the grid nothing is near, whatever the segments across +-180
    // span between their stored longitudes.
    for (const auto& [y, x] : std::vector<std::pair<double, double>>{{0.0, 0.0}, {0.0005, 90.0}, {0.001, -90.0}}) {
        EXPECT_FALSE(astride.snap(y, x, 1e6).has_value()) << x;
        const auto far = astride.snap(y, x, 3e7);
        ASSERT_TRUE(far.has_value());
        EXPECT_GT(far->distance, 9e6);
    }
}

TEST(EdgeGeometry, PointsSlicesAndDedup) {
    test::StreetFixture f;
    f.vertex_count = 2;
    f.add_edge(0, 1, 200.0, {{0.0, 0.0}, {0.0, 0.0005}, {0.0, 0.0012}, {0.0, 0.0018}});
    const StreetNetwork n = f.build();
    EXPECT_EQ(n.point_at(EdgeIdx(0), 0.0), LonLat(0.0, 0.0));
    EXPECT_EQ(n.point_at(EdgeIdx(0), 1.0), LonLat(0.0018, 0.0));
    EXPECT_EQ(n.point_at(EdgeIdx(0), 1.5), LonLat(0.0018, 0.0));
    const auto forward = n.edge_slice(EdgeIdx(0), 0.2, 0.8);
    auto backward = n.edge_slice(EdgeIdx(0), 0.8, 0.2);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(forward.size(), 4u);  // two ends and the two inner coordinates
    EXPECT_EQ(n.edge_slice(EdgeIdx(0), -1.0, 2.0).front(), LonLat(0.0, 0.0));
    EXPECT_EQ(n.edge_slice(EdgeIdx(0), -1.0, 2.0).back(), LonLat(0.0018, 0.0));
    EXPECT_EQ(n.edge_slice(EdgeIdx(0), 0.4, 0.4).size(), 1u);

    const LonLat p{1.0, 2.0};
    const LonLat q{3.0, 4.0};
    using Points = std::vector<LonLat>;
    EXPECT_EQ(geo::dedup_consecutive(Points{p, p, p}), (Points{p, p}));
    EXPECT_EQ(geo::dedup_consecutive(Points{p, q, q, p}), (Points{p, q, p}));
    EXPECT_EQ(geo::dedup_consecutive(Points{}), Points{});
    EXPECT_EQ(geo::dedup_consecutive(Points{{0.0, 1.0}, {-0.0, 1.0}}).size(), 2u);  // one point, repeated
    EXPECT_EQ(geo::dedup_consecutive(Points{{NaN, 1.0}, {NaN, 1.0}, {NaN, 1.0}}).size(), 3u);
}

TEST(EdgeGeometry, InterpolationAcrossTheAntimeridian) {
    test::StreetFixture f;
    f.vertex_count = 2;
    f.add_edge(0, 1, 20.0, {{0.0, 179.9999}, {0.0, -179.9999}});
    const StreetNetwork n = f.build();
    const LonLat mid = n.point_at(EdgeIdx(0), 0.5);
    EXPECT_NEAR(std::fabs(mid.first), 180.0, 1e-6);
    EXPECT_LE(std::fabs(mid.first), 180.0);
    const LonLat quarter = n.point_at(EdgeIdx(0), 0.25);
    EXPECT_NEAR(quarter.first, 179.99995, 1e-6);
}

}  // namespace
}  // namespace tarnio::graph
