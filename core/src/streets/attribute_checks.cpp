/*
 * Checks the optional arrays of a street graph against its edge or coordinate count, and builds
 * the lookup from a vertex to the links at it. A wrong size and a bad value raise the same error,
 * and the checks change nothing. The lookup takes two steps: sorted vertex and link pairs, then
 * the offsets at which each vertex's pairs start.
 */
#include <algorithm>
#include <cmath>

#include "streets/street_network.h"

namespace tarnio::graph {
namespace {

[[noreturn]] void shape_error() { throw StreetError(StreetErrorCode::AttributeShape); }

template <class T>
bool all_below(const std::vector<T>& values, unsigned limit) {
    return std::all_of(values.begin(), values.end(), [&](T value) { return value < limit; });
}

}  // namespace

void check_street_attributes(const StreetAttributes& a, std::uint32_t edge_count) {
    const std::size_t e = edge_count;
    // Adjacency arrays hold two entries per edge, one for each direction; the doubling is done in
    // size_t so it cannot wrap.
    if (a.adj_access.size() != 2 * e || a.adj_facility.size() != 2 * e || a.edge_highway.size() != e ||
        a.edge_surface.size() != e || a.edge_smoothness.size() != e || a.edge_flags.size() != e)
        shape_error();
    if (!all_below(a.edge_highway, HIGHWAY_CLASSES) || !all_below(a.edge_surface, SURFACE_CLASSES) ||
        !all_below(a.edge_smoothness, SMOOTHNESS_CLASSES))
        shape_error();
}

void check_car_attributes(const CarAttributes& car, std::uint32_t edge_count) {
    const std::size_t a = std::size_t{edge_count} * 2;
    if (car.speeds.size() != a || car.junctions.size() != a) shape_error();
    const bool speeds_ok = std::all_of(car.speeds.begin(), car.speeds.end(),
                                       [](float s) { return std::isfinite(s) && s > 0.0f; });
    if (!speeds_ok || !all_below(car.junctions, MAX_JUNCTION_CODE + 1)) shape_error();
}

void check_elevations(std::span<const float> elevations, std::size_t coordinate_count) {
    if (elevations.size() != coordinate_count) shape_error();
    // NaN passes this check; only infinities are refused.
    if (std::any_of(elevations.begin(), elevations.end(), [](float e) { return std::isinf(e); })) shape_error();
}

std::vector<VertexLink> build_vertex_links(std::span<const StoredLink> links) {
    std::vector<VertexLink> pairs;
    pairs.reserve(links.size() * 2);
    for (std::uint32_t i = 0; i < links.size(); ++i) {
        pairs.push_back(VertexLink{links[i].from, i});
        // A link whose edge starts and ends at the same vertex is listed once there, not twice.
        if (links[i].to != links[i].from) pairs.push_back(VertexLink{links[i].to, i});
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// Pairs at vertices 0, 0 and 2 with three vertices give starts 0, 2, 2, 3: the pairs of v run from
// starts[v] up to starts[v + 1], and vertex 1 has none.
std::vector<std::uint32_t> vertex_link_starts(std::span<const VertexLink> vertex_links, std::uint32_t vertex_count) {
    // Restored links are not checked against the vertex count: the table
    // covers every vertex they name, so building it never writes out of bounds.
    std::size_t covered = vertex_count;
    for (const VertexLink& pair : vertex_links) covered = std::max<std::size_t>(covered, std::size_t{pair.vertex} + 1);
    std::vector<std::uint32_t> starts(covered + 1, 0);
    for (const VertexLink& pair : vertex_links) ++starts[std::size_t{pair.vertex} + 1];
    for (std::size_t v = 0; v < covered; ++v) starts[v + 1] += starts[v];
    return starts;
}

}  // namespace tarnio::graph
