#pragma once
// Small undirected walking graphs for street-search tests: the symmetric
// slot arrays of an edge list (each edge once in the slots of both
// endpoints, rows in ascending edge id, a loop's two slots in its own row),
// a seeded random generator with loops, parallel and zero-length edges, and
// a naive bounded Dijkstra to check the fast searches against.
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "streets/search_state.h"

namespace tarnio::walking_graphs {

struct Edge {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    double meters = 0.0;
};

struct Adjacency {
    std::uint32_t vertex_count = 0;
    std::vector<std::uint32_t> offsets{0};
    std::vector<std::uint32_t> targets;
    std::vector<double> meters;
};

inline Adjacency adjacency(std::uint32_t vertex_count, std::span<const Edge> edges) {
    Adjacency graph;
    graph.vertex_count = vertex_count;
    graph.offsets.assign(vertex_count + 1, 0);
    for (const Edge& e : edges) {
        ++graph.offsets[e.from + 1];
        ++graph.offsets[e.to + 1];
    }
    for (std::uint32_t v = 0; v < vertex_count; ++v) graph.offsets[v + 1] += graph.offsets[v];
    graph.targets.resize(graph.offsets.back());
    graph.meters.resize(graph.offsets.back());
    std::vector<std::uint32_t> next(graph.offsets.begin(), graph.offsets.end() - 1);
    for (const Edge& e : edges) {
        graph.targets[next[e.from]] = e.to;
        graph.meters[next[e.from]++] = e.meters;
        graph.targets[next[e.to]] = e.from;
        graph.meters[next[e.to]++] = e.meters;
    }
    return graph;
}

// Lengths are quarter metres when `dyadic` (sums are then exact, so fast
// and naive searches must agree bit for bit), arbitrary doubles otherwise.
struct RandomGraph {
    std::uint32_t vertex_count = 0;
    std::vector<Edge> edges;
};

inline RandomGraph random_graph(std::uint64_t seed, bool dyadic, std::uint32_t max_vertices = 60) {
    std::mt19937_64 rng(seed);
    const auto below = [&](std::uint64_t n) { return static_cast<std::uint32_t>(rng() % n); };
    const auto length = [&] {
        if (below(6) == 0) return below(2) == 0 ? 0.0 : -0.0;
        if (dyadic) return static_cast<double>(below(400)) / 4.0;
        return static_cast<double>(rng() >> 11) * 0x1.0p-53 * 100.0;
    };
    RandomGraph graph;
    graph.vertex_count = 1 + below(max_vertices);
    const std::uint32_t edge_count = below(3 * graph.vertex_count + 1);
    for (std::uint32_t i = 0; i < edge_count; ++i) {
        const std::uint32_t kind = below(10);
        if (kind == 0) {
            const std::uint32_t v = below(graph.vertex_count);
            graph.edges.push_back({v, v, length()});  // a loop
        } else if (kind == 1 && !graph.edges.empty()) {
            Edge copy = graph.edges[below(graph.edges.size())];
            copy.meters = length();  // a parallel edge
            graph.edges.push_back(copy);
        } else {
            graph.edges.push_back({below(graph.vertex_count), below(graph.vertex_count), length()});
        }
    }
    return graph;
}

inline constexpr double UNREACHED = std::numeric_limits<double>::infinity();

// Least metres from the seeds to every vertex, +infinity beyond limit + 1e-9.
inline std::vector<double> naive_bounded_dijkstra(const Adjacency& graph, std::span<const streets::Seed> seeds,
                                                  double limit) {
    const double bound = limit + 1e-9;
    std::vector<double> dist(graph.vertex_count, UNREACHED);
    std::vector<bool> done(graph.vertex_count, false);
    for (const auto& [v, m] : seeds)
        if (m <= bound && m < dist[v]) dist[v] = m;
    for (;;) {
        std::uint32_t best = graph.vertex_count;
        for (std::uint32_t v = 0; v < graph.vertex_count; ++v)
            if (!done[v] && dist[v] != UNREACHED && (best == graph.vertex_count || dist[v] < dist[best])) best = v;
        if (best == graph.vertex_count) return dist;
        done[best] = true;
        for (std::uint32_t slot = graph.offsets[best]; slot < graph.offsets[best + 1]; ++slot) {
            const double m = dist[best] + graph.meters[slot];
            const std::uint32_t t = graph.targets[slot];
            if (m <= bound && m < dist[t]) dist[t] = m;
        }
    }
}

}  // namespace tarnio::walking_graphs
