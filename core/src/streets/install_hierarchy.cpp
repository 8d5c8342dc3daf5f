// Installing a walking contraction hierarchy on a street graph.
#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "streets/street_network.h"
#include "support/errors.h"

namespace tarnio::graph {
namespace {

// The sorted, distinct endpoint vertices of the stored stop links.
std::vector<std::uint32_t> link_vertices(std::span<const StoredLink> links) {
    std::vector<std::uint32_t> vertices;
    vertices.reserve(links.size() * 2);
    for (const StoredLink& link : links) {
        vertices.push_back(link.from);
        vertices.push_back(link.to);
    }
    std::sort(vertices.begin(), vertices.end());
    vertices.erase(std::unique(vertices.begin(), vertices.end()), vertices.end());
    return vertices;
}

}  // namespace

void StreetNetwork::install_hierarchy_from(ch::ContractionHierarchy hierarchy) {
    // A hierarchy of another graph would send the searches and the buckets
    // out of bounds.
    require(hierarchy.vertex_count() == vertex_count() && hierarchy.is_consistent(),
            "internal error: the walking hierarchy does not match the street graph");
    ch::HierarchyBuckets buckets =
        hierarchy.buckets(link_vertices(stop_links_.links), std::numeric_limits<double>::infinity());
    hierarchy_ = std::move(hierarchy);
    stop_links_.buckets = std::move(buckets);
}

}  // namespace tarnio::graph
