// Construction of a street graph from the caller's payload: checks in a fixed
// order (the first failure decides), coordinates to 1e-7 degree, edges
// numbered along a Hilbert curve, vertices by first appearance, geometry
// densified, then adjacency, index and link tables.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numeric>

#include "streets/densify.h"
#include "streets/hilbert.h"
#include "streets/network_assembly.h"
#include "support/cancellation.h"
#include "support/rounding.h"

namespace tarnio::graph {
namespace {

// Cannot clash with a real id: new ids stay below the vertex count, which itself fits in 32 bits.
constexpr std::uint32_t UNNUMBERED = 4294967295u;

// The payload with its coordinates converted, edges still in caller order.
struct Payload {
    std::uint32_t vertex_count;
    // Edges and offsets are views of the caller's memory, while the converted coordinates below
    // are owned.
    std::span<const EdgeInput> edges;
    std::span<const std::uint32_t> offsets;
    std::vector<std::int32_t> longitudes;
    std::vector<std::int32_t> latitudes;
    // Null when the caller gave no such data. Neither pointer owns its target, so the payload must
    // not outlive the parameters of build_network it points into.
    const MultimodalEdgeInput* multimodal;
    const std::vector<float>* elevations;
};

// The size is tested first, so front and back are never read from an empty span. Two edges with
// two and three points need the offsets 0, 2, 5 and five coordinates.
void check_geometry_shape(std::size_t edge_count, std::span<const std::uint32_t> offsets,
                          std::span<const double> longitudes, std::span<const double> latitudes) {
    if (offsets.size() != edge_count + 1 || offsets.front() != 0 || longitudes.size() != latitudes.size() ||
        std::uint64_t{offsets.back()} != longitudes.size())
        throw StreetError(StreetErrorCode::CoordinateOffsets);
}

// Relies on check_geometry_shape having confirmed one more offset than there are edges. The errors
// carry the caller's edge index.
void check_edges(std::uint32_t vertex_count, std::span<const EdgeInput> edges, std::span<const std::uint32_t> offsets,
                 std::span<const double> longitudes, std::span<const double> latitudes) {
    const std::uint64_t coordinates = longitudes.size();
    for (std::uint32_t j = 0; j < edges.size(); ++j) {
        const std::uint32_t start = offsets[j];
        const std::uint32_t end = offsets[j + 1];
        // Must come before the subtraction below, which would wrap around for falling offsets, and
        // before the coordinates are read. Checking the last offset alone would not catch a value
        // in the middle that is too large.
        if (end < start || end > coordinates) throw StreetError(StreetErrorCode::CoordinateOffsets);
        // Later steps take the first and last point of each edge without testing for an empty run.
        if (end - start < 2) throw StreetError(StreetErrorCode::TooFewCoordinates, j);
        for (std::uint32_t k = start; k < end; ++k) {
            if (!std::isfinite(longitudes[k]) || !std::isfinite(latitudes[k]))
                throw StreetError(StreetErrorCode::NonFiniteCoordinate, j);
        }
        // Vertex numbering uses these ids as array indices, so a value equal to the vertex count
        // is already too large.
        if (edges[j].from >= vertex_count || edges[j].to >= vertex_count)
            throw StreetError(StreetErrorCode::EndpointOutOfRange, j, vertex_count);
        // A length of zero is allowed; negative, infinite and NaN lengths are not.
        if (!std::isfinite(edges[j].length) || edges[j].length < 0.0) throw StreetError(StreetErrorCode::BadLength, j);
        if (edges[j].length > MAX_EDGE_METERS) throw StreetError(StreetErrorCode::EdgeTooLong, j, MAX_EDGE_METERS);
    }
}

// Links name edges by the caller's numbering, so this compares against the input edge count before
// any reordering. A stop error reports the stop, the other two report the position of the link.
void check_links(std::uint32_t stop_count, std::size_t edge_count, std::span<const StopLink> links) {
    for (std::uint32_t m = 0; m < links.size(); ++m) {
        const StopLink& link = links[m];
        if (link.edge >= edge_count) throw StreetError(StreetErrorCode::LinkEdgeOutOfRange, m, edge_count);
        if (link.stop.value() >= stop_count) throw StreetError(StreetErrorCode::StopOutOfRange, link.stop.value(), stop_count);
        // Both comparisons are false for NaN, so a NaN fraction is refused without a separate
        // test.
        const bool fraction_ok = link.fraction >= 0.0 && link.fraction <= 1.0;
        const bool connector_ok = std::isfinite(link.connector) && link.connector >= 0.0;
        if (!fraction_ok || !connector_ok) throw StreetError(StreetErrorCode::BadLinkPosition, m);
    }
}

// Every array has one value per caller edge, with directed values split into a forward and a
// reverse array. Class codes are not compared with their limits here; build_network does that on
// the assembled attributes through check_street_attributes.
void check_multimodal_shape(const MultimodalEdgeInput& m, std::size_t edge_count) {
    const auto sized = [&](const auto& values) { return values.size() == edge_count; };
    if (!sized(m.edge_highway) || !sized(m.edge_surface) || !sized(m.edge_smoothness) || !sized(m.edge_flags) ||
        !sized(m.access_forward) || !sized(m.access_reverse) || !sized(m.facility_forward) ||
        !sized(m.facility_reverse))
        throw StreetError(StreetErrorCode::AttributeShape);
    if (!m.car) return;
    const MultimodalCarInput& car = *m.car;
    if (!sized(car.speeds_forward) || !sized(car.speeds_reverse) || !sized(car.junctions_forward) ||
        !sized(car.junctions_reverse))
        throw StreetError(StreetErrorCode::AttributeShape);
    // Car values are checked here in full, because build_network does not run check_car_attributes
    // on the assembled result.
    const auto speed_ok = [](float s) { return std::isfinite(s) && s > 0.0f; };
    const auto junction_ok = [](std::uint8_t j) { return j <= MAX_JUNCTION_CODE; };
    if (!std::all_of(car.speeds_forward.begin(), car.speeds_forward.end(), speed_ok) ||
        !std::all_of(car.speeds_reverse.begin(), car.speeds_reverse.end(), speed_ok) ||
        !std::all_of(car.junctions_forward.begin(), car.junctions_forward.end(), junction_ok) ||
        !std::all_of(car.junctions_reverse.begin(), car.junctions_reverse.end(), junction_ok))
        throw StreetError(StreetErrorCode::AttributeShape);
}

// 12.3456789 degrees become 123456789 units. A longitude of 180 degrees becomes 1.8 billion, which
// still fits a signed 32-bit integer.
std::vector<std::int32_t> to_units(std::span<const double> degrees) {
    std::vector<std::int32_t> units(degrees.size());
    for (std::size_t k = 0; k < degrees.size(); ++k) units[k] = round_half_even_i32(degrees[k] * 1e7);
    return units;
}

index::GridBounds bounds_of(const Payload& p) {
    index::GridBounds bounds;
    // Without coordinates the minimum and maximum would point past the end, so the default bounds
    // are returned.
    if (p.longitudes.empty()) return bounds;
    bounds.min_longitude = *std::min_element(p.longitudes.begin(), p.longitudes.end());
    bounds.max_longitude = *std::max_element(p.longitudes.begin(), p.longitudes.end());
    bounds.min_latitude = *std::min_element(p.latitudes.begin(), p.latitudes.end());
    bounds.max_latitude = *std::max_element(p.latitudes.begin(), p.latitudes.end());
    return bounds;
}

// The defaulted comparison goes through the fields in the order they are declared. Moving a field
// therefore changes how edges are numbered, not just the layout.
struct SortKey {
    std::uint64_t hilbert;
    std::int32_t first_lon, first_lat, last_lon, last_lat;
    std::uint64_t length_bits;
    std::uint32_t from, to;

    friend auto operator<=>(const SortKey&, const SortKey&) = default;
};

// Keys are computed once per edge, since the sort compares each edge many times. The curve
// position comes from the first point of the edge alone; the last point only breaks ties.
std::vector<SortKey> sort_keys(const Payload& p) {
    const index::GridBounds bounds = bounds_of(p);
    std::vector<SortKey> keys(p.edges.size());
    for (std::size_t j = 0; j < p.edges.size(); ++j) {
        const std::uint32_t first = p.offsets[j];
        const std::uint32_t last = p.offsets[j + 1] - 1;
        // The length is compared by its bits, which gives a strong ordering on integers; for
        // positive doubles the bits sort the same way as the numbers.
        keys[j] = SortKey{bounds.key_of(p.longitudes[first], p.latitudes[first]),
                          p.longitudes[first],
                          p.latitudes[first],
                          p.longitudes[last],
                          p.latitudes[last],
                          std::bit_cast<std::uint64_t>(p.edges[j].length),
                          p.edges[j].from,
                          p.edges[j].to};
    }
    return keys;
}

// Lexicographic comparison of two ranges, a proper prefix first.
template <class Project>
std::strong_ordering compare_runs(std::uint32_t a0, std::uint32_t a1, std::uint32_t b0, std::uint32_t b1,
                                  Project&& project) {
    for (; a0 < a1 && b0 < b1; ++a0, ++b0) {
        if (const auto order = project(a0) <=> project(b0); order != 0) return order;
    }
    // At least one run is used up here, so this compares what is left. A run of two points that
    // begins a run of three leaves 0 against 1 and sorts first.
    return (a1 - a0) <=> (b1 - b0);
}

// Compares two edges by their caller ids, the shared attributes first and the car values only if
// all of those are equal.
std::strong_ordering compare_multimodal(const MultimodalEdgeInput& m, std::uint32_t a, std::uint32_t b) {
    const auto fields = [&](std::uint32_t j) {
        return std::tuple(m.edge_highway[j], m.edge_surface[j], m.edge_smoothness[j], m.edge_flags[j],
                          m.access_forward[j], m.access_reverse[j], m.facility_forward[j], m.facility_reverse[j]);
    };
    if (const auto order = fields(a) <=> fields(b); order != 0) return order;
    if (!m.car) return std::strong_ordering::equal;
    const MultimodalCarInput& c = *m.car;
    const auto car_fields = [&](std::uint32_t j) {
        // Speeds are compared as bits because the tuple would otherwise have only a partial
        // ordering, which does not convert to the strong ordering returned here.
        return std::tuple(std::bit_cast<std::uint32_t>(c.speeds_forward[j]),
                          std::bit_cast<std::uint32_t>(c.speeds_reverse[j]), c.junctions_forward[j],
                          c.junctions_reverse[j]);
    };
    return car_fields(a) <=> car_fields(b);
}

// Caller edge ids in graph order. Edges equal in every compared field keep
// their caller order, so the numbering never depends on the sort routine.
std::vector<std::uint32_t> edge_order(const Payload& p) {
    const std::vector<SortKey> keys = sort_keys(p);
    std::vector<std::uint32_t> order(p.edges.size());
    std::iota(order.begin(), order.end(), 0u);
    // Goes from the precomputed key to the full geometry, then attributes, then elevations, so the
    // longer comparisons run only for edges still tied. Changing the sequence changes the
    // resulting edge ids.
    const auto less = [&](std::uint32_t a, std::uint32_t b) {
        if (const auto o = keys[a] <=> keys[b]; o != 0) return o < 0;
        const auto point = [&](std::uint32_t k) { return std::pair(p.longitudes[k], p.latitudes[k]); };
        if (const auto o = compare_runs(p.offsets[a], p.offsets[a + 1], p.offsets[b], p.offsets[b + 1], point); o != 0)
            return o < 0;
        if (p.multimodal) {
            if (const auto o = compare_multimodal(*p.multimodal, a, b); o != 0) return o < 0;
        }
        if (p.elevations) {
            // Elevations may be NaN, and NaN compared as a float would break the consistent order
            // std::sort requires. Their bits always compare.
            const auto bits = [&](std::uint32_t k) { return std::bit_cast<std::uint32_t>((*p.elevations)[k]); };
            if (const auto o = compare_runs(p.offsets[a], p.offsets[a + 1], p.offsets[b], p.offsets[b + 1], bits);
                o != 0)
                return o < 0;
        }
        // std::sort is not stable, so the caller id has to settle the last ties explicitly.
        return a < b;
    };
    std::sort(order.begin(), order.end(), less);
    return order;
}

// New vertex ids: first appearance along the ordered edges (from before to),
// then untouched vertices in ascending caller id.
std::vector<std::uint32_t> vertex_numbering(const Payload& p, std::span<const std::uint32_t> order) {
    // With eight vertices and ordered edges (5, 2) and (2, 7), vertex 5 becomes 0, 2 becomes 1 and
    // 7 becomes 2. The untouched vertices 0, 1, 3, 4 and 6 then become 3 to 7.
    std::vector<std::uint32_t> new_id(p.vertex_count, UNNUMBERED);
    std::uint32_t next = 0;
    const auto number = [&](std::uint32_t v) {
        if (new_id[v] == UNNUMBERED) new_id[v] = next++;
    };
    for (const std::uint32_t j : order) {
        number(p.edges[j].from);
        number(p.edges[j].to);
    }
    // Visits every vertex, but the sentinel test leaves those already numbered unchanged.
    for (std::uint32_t v = 0; v < p.vertex_count; ++v) number(v);
    return new_id;
}

// The payload in graph order. Endpoints are interleaved, with edge e's start at 2e and its end at
// 2e + 1, and offsets hold one entry more than there are edges.
struct Renumbered {
    std::vector<std::uint32_t> endpoints;
    std::vector<double> lengths;
    std::vector<std::uint32_t> offsets;
    std::vector<std::int32_t> longitudes;
    std::vector<std::int32_t> latitudes;
    std::optional<std::vector<float>> elevations;
};

// The two mappings run in opposite directions: order turns a new edge id into the caller's, while
// new_vertex turns a caller's vertex id into the new one.
Renumbered copy_out(const Payload& p, std::span<const std::uint32_t> order, std::span<const std::uint32_t> new_vertex) {
    Renumbered r;
    r.endpoints.reserve(order.size() * 2);
    r.lengths.reserve(order.size());
    r.offsets.reserve(order.size() + 1);
    r.longitudes.reserve(p.longitudes.size());
    r.latitudes.reserve(p.latitudes.size());
    if (p.elevations) r.elevations.emplace().reserve(p.elevations->size());
    r.offsets.push_back(0);
    for (const std::uint32_t j : order) {
        r.endpoints.push_back(new_vertex[p.edges[j].from]);
        r.endpoints.push_back(new_vertex[p.edges[j].to]);
        r.lengths.push_back(p.edges[j].length);
        for (std::uint32_t k = p.offsets[j]; k < p.offsets[j + 1]; ++k) {
            r.longitudes.push_back(p.longitudes[k]);
            r.latitudes.push_back(p.latitudes[k]);
            // Elevations share the coordinate index, so they have to be copied in the same inner
            // loop to stay aligned with their points.
            if (p.elevations) r.elevations->push_back((*p.elevations)[k]);
        }
        // The cast loses nothing, since the total equals the caller's last offset, itself a 32-bit
        // value.
        r.offsets.push_back(static_cast<std::uint32_t>(r.longitudes.size()));
    }
    return r;
}

// Rows of slots, one row per vertex: those of v run from offsets[v] up to offsets[v + 1]. Each
// edge fills two slots, one at either end, and both name the same edge.
struct Adjacency {
    std::vector<std::uint32_t> offsets;
    std::vector<std::uint32_t> targets;
    std::vector<double> meters;
    std::vector<std::uint32_t> edges;
    // For each new edge, its forward and reverse slot.
    std::vector<std::uint32_t> forward_slot;
    // Kept only while building, so that per_slot can place directed values; the finished network
    // does not receive either slot table.
    std::vector<std::uint32_t> reverse_slot;
};

// A counting sort by vertex. Edges 0-1 and 1-2 on three vertices give degrees 1, 2, 1 and offsets
// 0, 1, 3, 4; edge 0 takes slots 0 and 1, edge 1 takes slots 2 and 3.
Adjacency build_adjacency(std::uint32_t vertex_count, std::span<const std::uint32_t> endpoints,
                          std::span<const double> lengths) {
    const std::size_t edge_count = lengths.size();
    Adjacency a;
    a.offsets.assign(std::size_t{vertex_count} + 1, 0);
    for (std::size_t e = 0; e < edge_count; ++e) {
        // Counts go one place to the right, so the running sum below turns them directly into row
        // starts with a leading zero.
        ++a.offsets[endpoints[2 * e] + 1];
        ++a.offsets[endpoints[2 * e + 1] + 1];
    }
    std::partial_sum(a.offsets.begin(), a.offsets.end(), a.offsets.begin());
    // A separate cursor per vertex marks its next free slot; advancing the offsets themselves
    // would destroy the row starts.
    std::vector<std::uint32_t> next(a.offsets.begin(), a.offsets.end() - 1);
    a.targets.resize(edge_count * 2);
    a.meters.resize(edge_count * 2);
    a.edges.resize(edge_count * 2);
    a.forward_slot.resize(edge_count);
    a.reverse_slot.resize(edge_count);
    // Going through the edges in ascending order keeps each row sorted by edge id.
    for (std::uint32_t e = 0; e < edge_count; ++e) {
        const std::uint32_t from = endpoints[2 * e];
        const std::uint32_t to = endpoints[2 * e + 1];
        const std::uint32_t forward = next[from]++;
        a.targets[forward] = to;
        a.meters[forward] = lengths[e];
        a.edges[forward] = e;
        a.forward_slot[e] = forward;
        // Read only after the forward slot was taken, so an edge from a vertex to itself gets two
        // different slots in the same row, forward first.
        const std::uint32_t reverse = next[to]++;
        a.targets[reverse] = from;
        a.meters[reverse] = lengths[e];
        a.edges[reverse] = e;
        a.reverse_slot[e] = reverse;
    }
    return a;
}

// Moves one value per edge from the caller's order into graph order.
template <class T>
std::vector<T> per_edge(const std::vector<T>& caller_values, std::span<const std::uint32_t> order) {
    std::vector<T> values(order.size());
    for (std::size_t e = 0; e < order.size(); ++e) values[e] = caller_values[order[e]];
    return values;
}

// Every slot is the forward or the reverse slot of exactly one edge, so the two writes per edge
// fill the whole array without overlap.
template <class T>
std::vector<T> per_slot(const Adjacency& a, std::span<const std::uint32_t> order, const std::vector<T>& forward,
                        const std::vector<T>& reverse) {
    std::vector<T> values(a.targets.size());
    for (std::size_t e = 0; e < order.size(); ++e) {
        values[a.forward_slot[e]] = forward[order[e]];
        values[a.reverse_slot[e]] = reverse[order[e]];
    }
    return values;
}

// Access and facility depend on the direction of travel and go to slots; the other four describe
// the edge as a whole and are stored once.
StreetAttributes assemble_attributes(const MultimodalEdgeInput& m, const Adjacency& a,
                                     std::span<const std::uint32_t> order) {
    StreetAttributes attributes;
    attributes.adj_access = per_slot(a, order, m.access_forward, m.access_reverse);
    attributes.adj_facility = per_slot(a, order, m.facility_forward, m.facility_reverse);
    attributes.edge_highway = per_edge(m.edge_highway, order);
    attributes.edge_surface = per_edge(m.edge_surface, order);
    attributes.edge_smoothness = per_edge(m.edge_smoothness, order);
    attributes.edge_flags = per_edge(m.edge_flags, order);
    return attributes;
}

CarAttributes assemble_car(const MultimodalCarInput& c, const Adjacency& a, std::span<const std::uint32_t> order) {
    return CarAttributes{per_slot(a, order, c.speeds_forward, c.speeds_reverse),
                         per_slot(a, order, c.junctions_forward, c.junctions_reverse)};
}

// Links keep their sequence and only their ids change. The fraction can be copied as it is,
// because reordering never swaps the two ends of an edge.
std::vector<StoredLink> store_links(std::span<const StopLink> links, std::span<const std::uint32_t> order,
                                    std::span<const std::uint32_t> endpoints) {
    std::vector<std::uint32_t> new_edge(order.size());
    // Inverts the permutation: an order of 2, 0, 1 means caller edge 2 is new edge 0, so new_edge
    // becomes 1, 2, 0.
    for (std::uint32_t e = 0; e < order.size(); ++e) new_edge[order[e]] = e;
    std::vector<StoredLink> stored;
    stored.reserve(links.size());
    for (const StopLink& link : links) {
        const std::uint32_t e = new_edge[link.edge];
        stored.push_back(StoredLink{link.stop, e, link.fraction, link.connector, endpoints[2 * std::size_t{e}],
                                    endpoints[2 * std::size_t{e} + 1]});
    }
    return stored;
}

}  // namespace

// The network object is put together only after every check and pass has finished, so an exception
// on the way leaves no half-built graph behind.
StreetNetwork StreetNetwork::build_network(std::uint32_t vertex_count, std::uint32_t stop_count,
                                           std::span<const EdgeInput> edges,
                                           std::span<const std::uint32_t> coordinate_offsets,
                                           std::span<const double> longitudes, std::span<const double> latitudes,
                                           std::vector<StopLink> stop_links,
                                           std::optional<MultimodalEdgeInput> multimodal,
                                           std::optional<std::vector<float>> elevations) {
    // A city's streets take seconds to build: the build stops between its
    // passes once this thread's stop flag is raised (the densification,
    // the longest, also within).
    check_geometry_shape(edges.size(), coordinate_offsets, longitudes, latitudes);
    // Only valid after the shape check above, since it indexes the offsets and both coordinate
    // arrays without testing their sizes.
    check_edges(vertex_count, edges, coordinate_offsets, longitudes, latitudes);
    check_links(stop_count, edges.size(), stop_links);
    if (elevations) check_elevations(*elevations, longitudes.size());
    if (multimodal) check_multimodal_shape(*multimodal, edges.size());
    stop_if_requested();

    // The pointers refer to the by-value parameters, so neither optional may be reset or moved
    // from while the payload is in use.
    const Payload payload{vertex_count,       edges,   coordinate_offsets, to_units(longitudes), to_units(latitudes),
                          multimodal ? &*multimodal : nullptr, elevations ? &*elevations : nullptr};
    stop_if_requested();
    const std::vector<std::uint32_t> order = edge_order(payload);
    stop_if_requested();
    const std::vector<std::uint32_t> new_vertex = vertex_numbering(payload, order);
    Renumbered r = copy_out(payload, order, new_vertex);
    // Needs the renumbered endpoints, and has to run before they are moved into the network below.
    std::vector<StoredLink> links = store_links(stop_links, order, r.endpoints);
    stop_if_requested();

    std::optional<std::span<const float>> elevation_view;
    if (r.elevations) elevation_view = std::span<const float>(*r.elevations);
    // Works on the reordered geometry. From here on its result replaces the offsets and
    // coordinates in r, whereas the lengths stay those the caller gave.
    geo::DensifiedGeometry geometry = geo::densify(r.offsets, r.longitudes, r.latitudes, elevation_view);
    stop_if_requested();
    Adjacency adjacency = build_adjacency(vertex_count, r.endpoints, r.lengths);
    // Built from the densified geometry, the same arrays the network stores, so index and
    // coordinates belong together.
    index::PackedIndex packed = index::build_index(geometry.coordinate_offsets, geometry.longitudes, geometry.latitudes);
    stop_if_requested();

    std::optional<StreetAttributes> attributes;
    std::optional<CarAttributes> car;
    if (multimodal) {
        attributes = assemble_attributes(*multimodal, adjacency, order);
        // Catches class codes beyond their limits, which the earlier shape check lets through.
        check_street_attributes(*attributes, static_cast<std::uint32_t>(edges.size()));
        // Car data can only arrive as part of the multimodal input, so a graph with car values
        // also has street attributes.
        if (multimodal->car) car = assemble_car(*multimodal->car, adjacency, order);
    }

    using A = NetworkAssembly;
    StreetNetwork network = A::empty();
    // The moves empty the working tables, so everything that reads the adjacency, such as the
    // attribute assembly above, has to come first.
    A::adjacency_offsets(network) = Column(std::move(adjacency.offsets));
    A::slot_targets(network) = Column(std::move(adjacency.targets));
    A::slot_meters(network) = Column(std::move(adjacency.meters));
    A::slot_edges(network) = Column(std::move(adjacency.edges));
    A::edge_endpoints(network) = Column(std::move(r.endpoints));
    A::edge_lengths(network) = Column(std::move(r.lengths));
    A::coordinate_offsets(network) = Column(std::move(geometry.coordinate_offsets));
    A::longitudes(network) = Column(std::move(geometry.longitudes));
    A::latitudes(network) = Column(std::move(geometry.latitudes));
    A::cumulative_meters(network) = Column(std::move(geometry.cumulative_meters));
    A::index_boxes(network) = Column(std::move(packed.boxes));
    A::index_payload(network) = Column(std::move(packed.payload));
    A::index_level_starts(network) = std::move(packed.level_starts);
    A::attributes(network) = std::move(attributes);
    A::car(network) = std::move(car);
    A::elevations(network) = std::move(geometry.elevations);
    A::set_links(network, std::move(links));
    return network;
}

// Requires the attributes that build_network treats as optional, and otherwise hands over to it.
StreetNetwork StreetNetwork::new_multimodal(std::uint32_t vertex_count, std::uint32_t stop_count,
                                            std::span<const EdgeInput> edges,
                                            std::span<const std::uint32_t> coordinate_offsets,
                                            std::span<const double> longitudes, std::span<const double> latitudes,
                                            std::vector<StopLink> stop_links, MultimodalEdgeInput multimodal,
                                            std::optional<std::vector<float>> elevations) {
    // Running these two checks first changes which error wins: input with both a short attribute
    // array and bad offsets reports the attribute shape here, while build_network alone would
    // report the offsets.
    check_multimodal_shape(multimodal, edges.size());
    if (elevations) check_elevations(*elevations, longitudes.size());
    return build_network(vertex_count, stop_count, edges, coordinate_offsets, longitudes, latitudes,
                         std::move(stop_links), std::move(multimodal), std::move(elevations));
}

}  // namespace tarnio::graph
