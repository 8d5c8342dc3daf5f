#pragma once
// Seeded random street graphs with random compiled profiles for the
// directed-search tests: one-way, forbidden and zero-cost arcs, loop edges
// and parallel edges, optionally car partials, plus naive references.
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "graph_search/millis_costs.h"
#include "streets/compiled_profile.h"
#include "streets/street_network.h"
#include "support/street_fixture.h"

namespace tarnio::test {

struct DirectedCase {
    graph::StreetNetwork network;
    graph::CompiledStreetProfile profile;
};

// A random grid with a few loop and parallel edges.
inline StreetFixture random_fixture_with_loops(std::uint32_t seed, std::uint32_t side) {
    StreetFixture f = random_street_graph(seed, side, 0, 0);
    std::mt19937 rng(seed * 7919u + 1u);
    for (std::uint32_t k = 0; k < 3; ++k) {
        const std::uint32_t v = rng() % f.vertex_count;
        const auto [lat, lon] = f.positions[v];
        f.add_edge(v, v, 30.0 + rng() % 50, {{lat, lon}, {lat + 0.0001, lon}, {lat, lon + 0.0001}, {lat, lon}});
        const std::uint32_t w = rng() % f.vertex_count;
        if (w != v) f.add_straight(v, w, approx_meters(f.positions[v], f.positions[w]) * 1.3);
    }
    return f;
}

// Per slot a random cost: forbidden (about 15 %), free (free_share), otherwise
// about the slot's metres at 1-10 m/s; with `car`, random partials that add
// up to the cost.
inline graph::CompiledStreetProfile random_profile(const graph::StreetNetwork& network, std::uint32_t seed, bool car,
                                                   double free_share = 0.05, double max_speed = 12.0) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::uint32_t> costs(network.slot_count());
    graph::CarPartials partials{costs, costs, costs};
    for (std::uint32_t s = 0; s < network.slot_count(); ++s) {
        const double pick = unit(rng);
        if (pick < 0.15) {
            costs[s] = graph::FORBIDDEN_ARC;
        } else if (pick < 0.15 + free_share) {
            costs[s] = 0;
        } else {
            costs[s] = static_cast<std::uint32_t>(network.slot_meters()[s] / (1.0 + 9.0 * unit(rng)) * 1000.0) + 1;
        }
        if (costs[s] == graph::FORBIDDEN_ARC) {
            partials.travel_part[s] = partials.end_junction[s] = partials.start_junction[s] = 0;
        } else {
            partials.end_junction[s] = costs[s] / 4 * (rng() % 2);
            partials.start_junction[s] = costs[s] / 5 * (rng() % 2);
            partials.travel_part[s] = costs[s] - partials.end_junction[s] - partials.start_junction[s];
        }
    }
    auto definition = graph::StreetProfileDefinition::flat(car ? "car" : "walk", car ? 3 : 0, "test", 1.0);
    definition.connector_speed = 1.3;
    definition.max_speed = max_speed;
    std::optional<graph::CarPartials> kept;
    if (car) kept = std::move(partials);
    return graph::CompiledStreetProfile(std::move(definition), std::move(costs), std::move(kept));
}

// A snap on a random edge at a vertex (fraction 0 or 1) or inside it.
inline streets::Snap random_snap(std::mt19937& rng, const graph::StreetNetwork& n, std::uint32_t max_distance = 20) {
    const double fractions[] = {0.0, 1.0, 0.2, 0.5, 0.9};
    const double fraction = fractions[rng() % 5];
    const double distance = static_cast<double>(rng() % max_distance);
    return streets::Snap{fraction, distance, EdgeIdx(static_cast<std::uint32_t>(rng() % n.edge_count()))};
}

// Least millis from the seeds to every vertex (forward) or from every vertex
// to the seeds (backward), by relaxing arcs to a fixed point.
inline std::vector<std::uint64_t> naive_millis(const graph::StreetNetwork& n, std::span<const std::uint32_t> costs,
                                               const std::vector<std::pair<std::uint32_t, std::uint64_t>>& seeds,
                                               std::uint64_t budget, bool backward) {
    constexpr std::uint64_t UNREACHED = graph_search::UNREACHED_MILLIS;
    std::vector<std::uint64_t> best(n.vertex_count(), UNREACHED);
    for (const auto& [v, millis] : seeds)
        if (millis <= budget && millis < best[v]) best[v] = millis;
    const auto offsets = n.adjacency_offsets();
    for (bool changed = true; changed;) {
        changed = false;
        for (std::uint32_t u = 0; u < n.vertex_count(); ++u) {
            for (std::uint32_t s = offsets[u]; s < offsets[u + 1]; ++s) {
                if (costs[s] == graph::FORBIDDEN_ARC) continue;
                const std::uint32_t from = backward ? n.slot_targets()[s] : u;
                const std::uint32_t to = backward ? u : n.slot_targets()[s];
                if (best[from] == UNREACHED) continue;
                const std::uint64_t t = graph_search::saturating_add(best[from], costs[s]);
                if (t <= budget && t < best[to]) {
                    best[to] = t;
                    changed = true;
                }
            }
        }
    }
    return best;
}

}  // namespace tarnio::test
