#pragma once
// Small street graphs written by the tests: vertices at given coordinates,
// straight two-point edges between them whose length is the distance the
// graph itself measures, and random graphs for differential tests.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "streets/street_network.h"

namespace tarnio::test {

struct StreetFixture {
    std::uint32_t vertex_count = 0;
    std::uint32_t stop_count = 0;
    std::vector<graph::EdgeInput> edges;
    std::vector<std::uint32_t> offsets{0};
    std::vector<double> longitudes;
    std::vector<double> latitudes;
    std::vector<graph::StopLink> links;

    // Vertex positions (latitude, longitude), for straight edges.
    std::vector<std::pair<double, double>> positions;

    std::uint32_t add_vertex(double latitude, double longitude) {
        positions.emplace_back(latitude, longitude);
        return vertex_count++;
    }
    // A polyline edge with its own length.
    void add_edge(std::uint32_t from, std::uint32_t to, double length,
                  const std::vector<std::pair<double, double>>& lat_lon) {
        edges.push_back(graph::EdgeInput{from, to, length});
        for (const auto& [lat, lon] : lat_lon) {
            latitudes.push_back(lat);
            longitudes.push_back(lon);
        }
        offsets.push_back(static_cast<std::uint32_t>(longitudes.size()));
    }
    // A straight edge between two placed vertices, of the given length.
    void add_straight(std::uint32_t from, std::uint32_t to, double length) {
        add_edge(from, to, length, {positions[from], positions[to]});
    }
    void add_link(std::uint32_t stop, std::uint32_t edge, double fraction, double connector) {
        links.push_back(graph::StopLink{StopIdx(stop), edge, fraction, connector});
        if (stop + 1 > stop_count) stop_count = stop + 1;
    }
    graph::StreetNetwork build() const {
        return graph::StreetNetwork::build_network(vertex_count, stop_count, edges, offsets, longitudes, latitudes,
                                                   links);
    }
};

// Metres between two points by a flat approximation good enough for
// lengths of test edges (the graph stores the caller's lengths as given).
inline double approx_meters(std::pair<double, double> a, std::pair<double, double> b) {
    const double dy = (b.first - a.first) * 111000.0;
    const double dx = (b.second - a.second) * 111000.0 * std::cos(a.first * 3.141592653589793 / 180.0);
    return std::sqrt(dx * dx + dy * dy);
}

// A random connected-ish grid graph near (-30, -51) with jittered vertices,
// straight edges whose stored length is the approximate distance (times a
// random factor when asked), and random stop links.
inline StreetFixture random_street_graph(std::uint32_t seed, std::uint32_t side, std::uint32_t stops,
                                         std::uint32_t links_per_stop = 2) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-0.0003, 0.0003);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    StreetFixture f;
    for (std::uint32_t r = 0; r < side; ++r)
        for (std::uint32_t c = 0; c < side; ++c)
            f.add_vertex(-30.0 + r * 0.001 + jitter(rng), -51.0 + c * 0.001 + jitter(rng));
    const auto id = [&](std::uint32_t r, std::uint32_t c) { return r * side + c; };
    for (std::uint32_t r = 0; r < side; ++r) {
        for (std::uint32_t c = 0; c < side; ++c) {
            if (c + 1 < side && unit(rng) < 0.85)
                f.add_straight(id(r, c), id(r, c + 1), approx_meters(f.positions[id(r, c)], f.positions[id(r, c + 1)]));
            if (r + 1 < side && unit(rng) < 0.85)
                f.add_straight(id(r, c), id(r + 1, c), approx_meters(f.positions[id(r, c)], f.positions[id(r + 1, c)]));
        }
    }
    if (f.edges.empty()) f.add_straight(0, side > 1 ? 1 : 0, 50.0);
    std::uniform_int_distribution<std::uint32_t> edge_of(0, static_cast<std::uint32_t>(f.edges.size() - 1));
    for (std::uint32_t s = 0; s < stops; ++s) {
        for (std::uint32_t k = 0; k < links_per_stop; ++k) f.add_link(s, edge_of(rng), unit(rng), unit(rng) * 40.0);
    }
    f.stop_count = std::max(f.stop_count, stops);
    return f;
}

}  // namespace tarnio::test
