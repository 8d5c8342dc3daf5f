/*
 * Loads dumped arrays from a folder into plain vectors and hands them to the street network's
 * factory functions, so tests can run on a stored graph. The reader returns nothing when the
 * folder has no meta.txt, which lets a caller tell an absent payload from a loaded one. A loaded
 * payload can build the walking network, and also the multimodal one if its per-edge attributes
 * were found. Two further helpers serve the tests themselves, one turning folder names into test
 * names and one drawing repeatable query points from a built graph.
 */
#pragma once
// Reads a street payload that tests/support/dump_street_payloads.py wrote as
// flat little-endian files, and builds its street graph.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "streets/street_network.h"

namespace tarnio::test {

// The vectors are parallel arrays tied together by position: an edge's id is its index in edges,
// and links refer to edges by that index, so reordering one vector alone breaks the others.
struct StreetPayload {
    std::uint32_t vertex_count = 0;
    std::uint32_t stop_count = 0;
    std::vector<graph::EdgeInput> edges;
    // Cumulative point counts that cut the coordinate arrays into one polyline per edge; two edges
    // of two points each give 0, 2, 4.
    std::vector<std::uint32_t> coordinate_offsets;
    std::vector<double> longitudes;
    std::vector<double> latitudes;
    std::vector<graph::StopLink> links;
    // Per-edge attributes, when the payload was dumped with --multimodal.
    std::optional<graph::MultimodalEdgeInput> multimodal;

    // Ignores the multimodal attributes, so it works for either kind of payload.
    graph::StreetNetwork build() const {
        return graph::StreetNetwork::build_network(vertex_count, stop_count, edges, coordinate_offsets, longitudes,
                                                   latitudes, links);
    }
    // Requires multimodal to hold a value, because it is dereferenced unchecked.
    graph::StreetNetwork build_multimodal() const {
        return graph::StreetNetwork::new_multimodal(vertex_count, stop_count, edges, coordinate_offsets, longitudes,
                                                    latitudes, links, *multimodal);
    }
};

template <class T>
std::vector<T> read_flat(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // The element count comes from the file size, rounded down: 20 bytes read as doubles give 2
    // values. file_size throws when the file is missing, so a required array can't silently turn
    // up empty.
    std::vector<T> values(std::filesystem::file_size(file) / sizeof(T));
    // Bytes are copied without swapping, so the host must be little-endian too.
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * sizeof(T)));
    return values;
}

// The file's values, or `count` zeros when it was not written.
template <class T>
std::vector<T> read_flat_or(const std::filesystem::path& file, std::size_t count) {
    return std::filesystem::exists(file) ? read_flat<T>(file) : std::vector<T>(count, T{});
}

// The payload in folder (a walking payload, or the union payload in its
// multimodal/ subfolder), or none when it was not written.
inline std::optional<StreetPayload> read_street_payload(const std::filesystem::path& folder) {
    if (!std::filesystem::exists(folder / "meta.txt")) return std::nullopt;
    StreetPayload p;
    std::ifstream(folder / "meta.txt") >> p.vertex_count >> p.stop_count;
    const auto from = read_flat<std::uint32_t>(folder / "edge_from.u32");
    const auto to = read_flat<std::uint32_t>(folder / "edge_to.u32");
    const auto length = read_flat<double>(folder / "edge_length.f64");
    // The edge count is taken from edge_from.u32; the other two arrays must be at least as long.
    for (std::size_t e = 0; e < from.size(); ++e) p.edges.push_back(graph::EdgeInput{from[e], to[e], length[e]});
    p.coordinate_offsets = read_flat<std::uint32_t>(folder / "coordinate_offsets.u32");
    p.longitudes = read_flat<double>(folder / "longitudes.f64");
    p.latitudes = read_flat<double>(folder / "latitudes.f64");
    const auto stop = read_flat<std::uint32_t>(folder / "link_stop.u32");
    const auto edge = read_flat<std::uint32_t>(folder / "link_edge.u32");
    const auto fraction = read_flat<double>(folder / "link_fraction.f64");
    const auto connector = read_flat<double>(folder / "link_connector.f64");
    for (std::size_t i = 0; i < stop.size(); ++i)
        p.links.push_back(graph::StopLink{StopIdx(stop[i]), edge[i], fraction[i], connector[i]});
    // This one file decides whether the payload counts as multimodal. Once it exists, the access
    // and speed files are required as well, while those read with read_flat_or fall back to one
    // zero per edge.
    if (std::filesystem::exists(folder / "edge_highway.u8")) {
        graph::MultimodalEdgeInput m;
        const std::size_t e = p.edges.size();
        m.edge_highway = read_flat<std::uint8_t>(folder / "edge_highway.u8");
        m.access_forward = read_flat<std::uint8_t>(folder / "access_forward.u8");
        m.access_reverse = read_flat<std::uint8_t>(folder / "access_reverse.u8");
        m.edge_surface = read_flat_or<std::uint8_t>(folder / "edge_surface.u8", e);
        m.edge_smoothness = read_flat_or<std::uint8_t>(folder / "edge_smoothness.u8", e);
        m.edge_flags = read_flat_or<std::uint16_t>(folder / "edge_flags.u16", e);
        m.facility_forward = read_flat_or<std::uint8_t>(folder / "facility_forward.u8", e);
        m.facility_reverse = read_flat_or<std::uint8_t>(folder / "facility_reverse.u8", e);
        m.car = graph::MultimodalCarInput{read_flat<float>(folder / "speed_forward.f32"),
                                          read_flat<float>(folder / "speed_reverse.f32"),
                                          read_flat_or<std::uint8_t>(folder / "junction_forward.u8", e),
                                          read_flat_or<std::uint8_t>(folder / "junction_reverse.u8", e)};
        p.multimodal = std::move(m);
    }
    return p;
}

// Names the test of an extract's folder: "porto-alegre" -> "porto_alegre".
inline constexpr auto extract_test_name = [](const auto& info) {
    // GoogleTest accepts only letters, digits and underscores in parameterized test names, so
    // hyphens have to go.
    std::string name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
};

// Random points, uniform over the bounding box of a graph's coordinates.
inline std::vector<graph::LatLon> random_points_in(const graph::StreetNetwork& n, std::size_t count,
                                                   std::uint32_t seed) {
    // The results are iterators, dereferenced below, so the graph needs at least one coordinate.
    const auto [lon_lo, lon_hi] = std::minmax_element(n.longitudes().begin(), n.longitudes().end());
    const auto [lat_lo, lat_hi] = std::minmax_element(n.latitudes().begin(), n.latitudes().end());
    std::mt19937 rng(seed);
    // Stored coordinates are degrees scaled by 1e7: -300000000 becomes -30.0.
    std::uniform_real_distribution<double> lat(*lat_lo / 1e7, *lat_hi / 1e7);
    std::uniform_real_distribution<double> lon(*lon_lo / 1e7, *lon_hi / 1e7);
    std::vector<graph::LatLon> points(count);
    // Braces evaluate left to right, so latitude is always drawn first and a seed keeps giving the
    // same points.
    for (auto& point : points) point = {lat(rng), lon(rng)};
    return points;
}

}  // namespace tarnio::test
