// The walking hierarchy on the real extracts (Porto Alegre, São Paulo), from
// the payloads tests/support/dump_street_payloads.py writes; skipped when
// they were not written (no data or no osmium).
#include <algorithm>
#include <bit>
#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "ch/fingerprint.h"
#include "ch/hierarchy.h"
#include "support/literal_hierarchy.h"
#include "support/street_compare.h"
#include "support/street_payload_files.h"

namespace tarnio::graph {
namespace {

// Points around random vertices, up to about 500 m away.
std::vector<LatLon> points_around_vertices(const StreetNetwork& n, std::size_t count, std::uint32_t seed) {
    // Coordinates are stored longitude first, while the points returned are latitude first, so the
    // two swap places below. The list must not be empty, because its size is the divisor of the
    // remainder that picks a vertex.
    const std::vector<LonLat>& vertices = n.vertex_coordinates();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> offset(-0.005, 0.005);
    std::vector<LatLon> points(count);
    for (auto& point : points) {
        const auto& [lon, lat] = vertices[rng() % vertices.size()];
        point = {lat + offset(rng), lon + offset(rng)};
    }
    return points;
}

void expect_hierarchy_links_like_plain_search(const test::StreetPayload& payload) {
    // Two builds of one payload: this one stays without a hierarchy and supplies both the arrays
    // to contract and the reference answers.
    const StreetNetwork plain = payload.build();
    StreetNetwork hierarchical = payload.build();
    ch::ContractionHierarchy hierarchy = ch::ContractionHierarchy::build(
        plain.vertex_count(), plain.adjacency_offsets(), plain.slot_targets(), plain.slot_meters());
    EXPECT_TRUE(hierarchy.is_consistent());
    EXPECT_EQ(hierarchy.graph_fingerprint,
              ch::graph_fingerprint(plain.adjacency_offsets(), plain.slot_targets(), plain.slot_meters()));
    // The hierarchy is moved from here, so the checks on it have to come before this line.
    hierarchical.install_hierarchy_from(std::move(hierarchy));

    const std::vector<LatLon> points = points_around_vertices(plain, 1000, 23);
    // At 1 m/s the budget in metres equals the seconds, 600 and 1800.
    const double speed = 1.0;
    for (const double seconds : {600.0, 1800.0}) {
        const auto with = hierarchical.link_many(points, speed, seconds, 1600.0);
        const auto without = plain.link_many(points, speed, seconds, 1600.0);
        ASSERT_EQ(with.size(), without.size());
        std::size_t reached = 0;
        for (std::size_t i = 0; i < with.size(); ++i) {
            test::expect_equivalent(with[i], without[i], speed * seconds);
            // A point may have no list at all, so the optional is tested before its size is added.
            if (without[i]) reached += without[i]->size();
        }
        // More than one stop per point on average, so over 1000 in all, shows that the comparison
        // did not pass on empty lists.
        EXPECT_GT(reached, points.size()) << seconds << " s";
    }
}

TEST(HierarchyExtracts, BuildConsistentAndLinkPointsLikeThePlainSearch) {
    bool any = false;
    for (const char* name : {"porto-alegre", "sao-paulo"}) {
        const auto payload = test::read_street_payload(std::filesystem::path(TARNIO_STREET_PAYLOADS) / name);
        // A missing payload passes over that city only; the test is skipped as a whole just when
        // neither can be read.
        if (!payload) continue;
        any = true;
        SCOPED_TRACE(name);
        expect_hierarchy_links_like_plain_search(*payload);
    }
    if (!any) GTEST_SKIP() << "no street payloads";
}

TEST(HierarchyExtracts, BuildEqualsTheLiteralConstruction) {
    // São Paulo's walking graph is the smaller one; the literal build takes
    // seconds there.
    const auto payload = test::read_street_payload(std::filesystem::path(TARNIO_STREET_PAYLOADS) / "sao-paulo");
    if (!payload) GTEST_SKIP() << "no street payload";
    const StreetNetwork n = payload->build();
    const ch::ContractionHierarchy built = ch::ContractionHierarchy::build(
        n.vertex_count(), n.adjacency_offsets(), n.slot_targets(), n.slot_meters());
    const ch::ContractionHierarchy expected = literal_hierarchy::build(
        n.vertex_count(), n.adjacency_offsets(), n.slot_targets(), n.slot_meters());
    EXPECT_EQ(built, expected);
    // Comparing doubles with == takes 0.0 and -0.0 as equal, so the weights are compared again by
    // their bits. With both end iterators given, arrays of different length also compare unequal.
    EXPECT_TRUE(std::equal(built.up_weights.begin(), built.up_weights.end(), expected.up_weights.begin(),
                           expected.up_weights.end(),
                           [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }));
}

}  // namespace
}  // namespace tarnio::graph
