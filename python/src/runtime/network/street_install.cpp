#include "runtime/network/street_install.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "streets/array_kinds.h"
#include "streets/densify.h"
#include "support/cancellation.h"
#include "support/rounding.h"
#include "support/errors.h"
#include "support/memory.h"
#include "support/text.h"

namespace tarnio::network {

std::vector<graph::StopLink> resolve_stop_links(const TransportNetwork& net, std::span<const StopLinkRow> rows) {
    std::vector<graph::StopLink> links;
    links.reserve(rows.size());
    for (const StopLinkRow& row : rows) {
        const StopIdx stop = net.resolve_stop(row.stop);
        if (!net.stop_coordinate(stop))
            throw ValueError("stop link for " + debug_quote(row.stop) + ": the stop carries no coordinate");
        links.push_back(graph::StopLink{stop, row.edge, row.fraction, row.connector});
    }
    return links;
}

namespace {

// The vertex-indexed arrays the build holds at once (the new numbering, the
// adjacency offsets and their fill positions, the stored offsets), so that a
// vertex count the machine cannot hold is a MemoryError before any of them.
constexpr std::uint64_t BUILD_BYTES_PER_VERTEX = 16;

// The graph stores coordinates as 32-bit integers of 1e-7 degree: a
// latitude outside [-90, 90] or a longitude those integers cannot hold
// would be stored as another place (or densified into millions of points),
// so both are refused as given. Non-finite values are the build's to report.
void check_coordinates(std::span<const double> values, std::string_view name, double lowest, double highest) {
    for (std::size_t k = 0; k < values.size(); ++k) {
        const double v = values[k];
        if (std::isfinite(v) && (v < lowest || v > highest)) {
            throw ValueError(fmt::format("{}[{}] is '{}', outside the street coordinate range [{}, {}] degrees", name,
                                         k, v, lowest, highest));
        }
    }
}

constexpr double LARGEST_STORED_DEGREES = std::numeric_limits<std::int32_t>::max() / 1e7;
constexpr double SMALLEST_STORED_DEGREES = std::numeric_limits<std::int32_t>::min() / 1e7;

// What the build holds per densified coordinate: the stored longitude,
// latitude, cumulative metres and elevation, and the spatial index's
// sorted segment item, leaf box and payload pair.
constexpr std::uint64_t BUILD_BYTES_PER_COORDINATE = 80;

// The coordinates the build's densification will make: the payload's edges
// cut into pieces of at most 100 m, counted on the stored 1e-7-degree
// values without building anything. Offsets the build will refuse are
// skipped here and reported by the build.
struct DensifiedSize {
    std::uint64_t coordinates = 0;
    std::uint64_t largest_edge = 0;  // coordinates of the edge that makes the most
    std::size_t largest_edge_index = 0;
};

// Edges counted between two looks at the stop flag: the count takes as long
// as a pass of the build, which stops between them once the flag is raised.
constexpr std::size_t STOP_CHECK_EDGES = 4096;

DensifiedSize densified_size(const StreetPayload& payload) {
    DensifiedSize size;
    const std::span<const std::uint32_t> offsets = payload.coordinate_offsets;
    const std::size_t coordinates = std::min(payload.longitudes.size(), payload.latitudes.size());
    std::vector<std::int32_t> longitudes;
    std::vector<std::int32_t> latitudes;
    for (std::size_t edge = 0; edge + 1 < offsets.size(); ++edge) {
        if (edge % STOP_CHECK_EDGES == 0) stop_if_requested();
        const std::uint32_t start = offsets[edge];
        const std::uint32_t end = offsets[edge + 1];
        if (end < start || end > coordinates) continue;
        longitudes.clear();
        latitudes.clear();
        for (std::uint32_t k = start; k < end; ++k) {
            longitudes.push_back(round_half_even_i32(payload.longitudes[k] * 1e7));
            latitudes.push_back(round_half_even_i32(payload.latitudes[k] * 1e7));
        }
        const std::uint64_t count = geo::densified_edge_count(longitudes, latitudes);
        size.coordinates = saturating_add(size.coordinates, count);
        if (count > size.largest_edge) size = DensifiedSize{size.coordinates, count, edge};
    }
    return size;
}

// A geometry whose densified coordinates the machine cannot hold, or more
// than the graph's 32-bit coordinate offsets can number, is refused as
// input before any of it is built.
void check_densified_size(const StreetPayload& payload) {
    const DensifiedSize size = densified_size(payload);
    const std::uint64_t bytes = saturating_mul(size.coordinates, BUILD_BYTES_PER_COORDINATE);
    const bool storable = size.coordinates <= std::numeric_limits<std::uint32_t>::max();
    if (storable && bytes <= memory_ceiling()) return;
    const std::string limit = storable ? fmt::format("{}, more than the {} this process can hold",
                                                     byte_size_text(bytes), byte_size_text(memory_ceiling()))
                                       : fmt::format("more than the {} a street graph can number",
                                                     std::numeric_limits<std::uint32_t>::max());
    throw ValueError(fmt::format(
        "longitudes and latitudes densify into {} street coordinates at most {} m apart (edge {} alone into {}): {}",
        size.coordinates, geo::STREET_MAX_SEGMENT_METERS, size.largest_edge_index, size.largest_edge, limit));
}

}  // namespace

void check_street_payload(const StreetPayload& payload) {
    require_memory(saturating_mul(payload.vertex_count, BUILD_BYTES_PER_VERTEX),
                   fmt::format("vertex_count={}", payload.vertex_count));
    check_coordinates(payload.longitudes, "longitudes", SMALLEST_STORED_DEGREES, LARGEST_STORED_DEGREES);
    check_coordinates(payload.latitudes, "latitudes", -90.0, 90.0);
    check_densified_size(payload);
}

graph::StreetNetwork built_street_network(const TransportNetwork& net, const StreetPayload& payload,
                                          std::span<const StopLinkRow> rows) {
    std::vector<graph::StopLink> links = resolve_stop_links(net, rows);
    check_street_payload(payload);
    return graph::StreetNetwork::build_network(payload.vertex_count, net.stop_count(), payload.edges,
                                               payload.coordinate_offsets, payload.longitudes, payload.latitudes,
                                               std::move(links));
}

void install_street_network(TransportNetwork& net, const StreetPayload& payload, std::span<const StopLinkRow> rows) {
    install_built_streets(net, built_street_network(net, payload, rows));
}

void install_built_streets(TransportNetwork& net, graph::StreetNetwork graph) {
    net.streets.emplace(std::move(graph));
    ++net.streets_generation;
    net.ultra_transfers.reset();
    net.ultra_window.reset();
    net.mcultra_transfers.reset();
    net.mcultra_window.reset();
    net.mcultra_factors.reset();
}

void install_multimodal_streets(TransportNetwork& net, graph::StreetNetwork graph,
                                std::optional<streets::ElevationMeta> elevation, std::vector<std::string> modes) {
    net.multimodal.emplace(std::move(graph));
    ++net.streets_generation;
    net.elevation = std::move(elevation);
    net.multimodal_modes = std::move(modes);
    net.stop_links = OnceCell<StopModeLinks>();
    net.mode_transfers.reset();
    net.carriage_transfers.reset();
    net.profile_cache = ProfileCache();
}

graph::StreetNetwork& modifiable_streets(TransportNetwork& net) {
    if (!net.streets) throw ValueError("no street network is installed");
    return *net.streets;
}

void install_elevations(TransportNetwork& net, std::vector<float> elevations) {
    modifiable_streets(net).install_elevations(std::move(elevations));
}

void install_street_attributes(TransportNetwork& net, graph::StreetAttributes attributes) {
    modifiable_streets(net).install_street_attributes(std::move(attributes));
}

ch::ContractionHierarchy walking_hierarchy(const graph::StreetNetwork& walking) {
    return ch::ContractionHierarchy::build(walking.vertex_count(), walking.adjacency_offsets(),
                                           walking.slot_targets(), walking.slot_meters());
}

void install_walking_hierarchy(graph::StreetNetwork& walking) {
    walking.install_hierarchy_from(walking_hierarchy(walking));
}

bool has_walking_hierarchy(const TransportNetwork& net) {
    return net.streets.has_value() && net.streets->hierarchy().has_value();
}

const graph::StreetNetwork& street_surface(const TransportNetwork& net) {
    if (net.multimodal) return *net.multimodal;
    return net.installed_streets();
}

std::optional<std::size_t> street_descriptor_count(const TransportNetwork& net) {
    if (!net.streets) return std::nullopt;
    return graph::street_arrays_of(*net.streets).size();
}

std::optional<AttributeShape> street_attribute_shape(const TransportNetwork& net) {
    if (!net.streets) return std::nullopt;
    const graph::StreetNetwork& g = *net.streets;
    return AttributeShape{std::uint64_t{g.edge_count()} * 2, g.edge_count(), g.coordinate_count()};
}

std::optional<Bounds> street_coordinate_bounds(const TransportNetwork& net) {
    if (!net.streets || net.streets->coordinate_count() == 0) return std::nullopt;
    const auto lons = net.streets->longitudes();
    const auto lats = net.streets->latitudes();
    const auto [west, east] = std::minmax_element(lons.begin(), lons.end());
    const auto [south, north] = std::minmax_element(lats.begin(), lats.end());
    constexpr double UNITS_PER_DEGREE = 1e7;
    return Bounds{*west / UNITS_PER_DEGREE, *south / UNITS_PER_DEGREE, *east / UNITS_PER_DEGREE,
                  *north / UNITS_PER_DEGREE};
}

}  // namespace tarnio::network
