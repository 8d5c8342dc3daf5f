// Installing a walking contraction hierarchy on a street graph.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "ch/hierarchy.h"
#include "streets/street_network.h"
#include "support/errors.h"
#include "support/street_fixture.h"

namespace tarnio::graph {
namespace {

// Compares what a street network stores after a hierarchy is installed with values computed
// separately in the test, and checks which hierarchies it refuses. hierarchy_of builds from the
// network's own arrays, so one network can be given its own hierarchy or that of another. Both the
// hierarchy and the stop-link buckets are optional, and the tests follow them together: absent at
// first, filled by installing, absent again after a round trip through parts or a refusal.
ch::ContractionHierarchy hierarchy_of(const StreetNetwork& network) {
    return ch::ContractionHierarchy::build(network.vertex_count(), network.adjacency_offsets(),
                                           network.slot_targets(), network.slot_meters());
}

TEST(HierarchyInstall, BucketsCoverTheLinkVerticesWithoutLimit) {
    StreetNetwork network = test::random_street_graph(3, 9, 12).build();
    EXPECT_FALSE(network.hierarchy().has_value());
    EXPECT_FALSE(network.stop_links().buckets.has_value());

    const ch::ContractionHierarchy hierarchy = hierarchy_of(network);
    std::vector<std::uint32_t> link_vertices;
    for (const StoredLink& link : network.stop_links().links) {
        link_vertices.push_back(link.from);
        link_vertices.push_back(link.to);
    }
    // Links can share vertices, and unique drops only adjacent repeats, so the sort has to come
    // first: 4, 2, 4 becomes 2, 4.
    std::sort(link_vertices.begin(), link_vertices.end());
    link_vertices.erase(std::unique(link_vertices.begin(), link_vertices.end()), link_vertices.end());
    const ch::HierarchyBuckets expected = hierarchy.buckets(link_vertices, INFINITY);

    network.install_hierarchy_from(hierarchy);
    ASSERT_TRUE(network.hierarchy().has_value());
    EXPECT_EQ(*network.hierarchy(), hierarchy);
    ASSERT_TRUE(network.stop_links().buckets.has_value());
    const ch::HierarchyBuckets& buckets = *network.stop_links().buckets;
    EXPECT_EQ(buckets.cutoff, INFINITY);
    EXPECT_EQ(buckets.offsets, expected.offsets);
    EXPECT_EQ(buckets.entries, expected.entries);

    // A second installation replaces both.
    network.install_hierarchy_from(hierarchy_of(network));
    EXPECT_EQ(network.stop_links().buckets->offsets, expected.offsets);

    // The parts leave both out: the artifact layer saves the hierarchy itself.
    const StreetNetwork restored = StreetNetwork::from_parts(network.to_parts());
    EXPECT_FALSE(restored.hierarchy().has_value());
    EXPECT_FALSE(restored.stop_links().buckets.has_value());
}

TEST(HierarchyInstall, AHierarchyOfAnotherGraphIsRefused) {
    StreetNetwork network = test::random_street_graph(4, 5, 3).build();
    const StreetNetwork other = test::random_street_graph(4, 6, 3).build();
    // Side 6 instead of 5 gives a hierarchy that is sound in itself but has a different vertex
    // count.
    EXPECT_THROW(network.install_hierarchy_from(hierarchy_of(other)), InternalError);
    ch::ContractionHierarchy broken = hierarchy_of(network);
    ASSERT_FALSE(broken.up_targets.empty());
    // Vertex ids end at vertex_count - 1, so this is the smallest target out of range. The vertex
    // count still matches, which leaves the arc itself as the ground for refusal.
    broken.up_targets[0] = network.vertex_count();
    EXPECT_THROW(network.install_hierarchy_from(broken), InternalError);
    EXPECT_FALSE(network.hierarchy().has_value());
    EXPECT_FALSE(network.stop_links().buckets.has_value());
}

}  // namespace
}  // namespace tarnio::graph
