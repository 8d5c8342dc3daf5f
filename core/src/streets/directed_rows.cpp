// Rows, fields, reached vertices and the parallel matrix of the directed
// searches.
#include "streets/directed_rows.h"

#include <cmath>

#include "graph_search/dijkstra.h"
#include "streets/directed_units.h"
#include "streets/search_state.h"
#include "streets/street_arcs.h"
#include "support/parallel.h"

namespace tarnio::graph {
namespace {

using graph_search::saturating_add;

// Every vertex within the budget in the finished search, in touch order.
std::vector<ReachedVertex> settled_seconds(const DirectedState& state, std::uint64_t budget) {
    std::vector<ReachedVertex> rows;
    state.settled([&](std::uint32_t v, std::uint64_t millis) {
        // A touched vertex may carry a label past the budget, so the filter is repeated here. The
        // value keeps its fraction: 1500 millis becomes 1.5 seconds, unlike the whole-second rows
        // below.
        if (millis <= budget) rows.push_back(ReachedVertex{VertexIdx(v), static_cast<double>(millis) / 1000.0});
    });
    return rows;
}

// Passes an absent arrival through as absent, so an unreachable destination never turns into a
// number of seconds.
std::optional<std::uint32_t> seconds_of(std::optional<std::uint64_t> millis) {
    if (!millis) return std::nullopt;
    return streets::seconds_of_millis(*millis);
}

// Seconds to each destination after one search from the origin; with
// `egress`, each destination's endpoints as computed beforehand.
std::vector<std::optional<std::uint32_t>> times_to_snaps(const StreetNetwork& network, const Snap& origin,
                                                         std::span<const std::optional<Snap>> destinations,
                                                         const std::vector<Endpoints>* egress,
                                                         const CompiledStreetProfile& profile, double max_seconds) {
    // Starts with every cell empty, so an invalid budget, a missing snap or an unreached
    // destination each need no write, and the row's length matches the destinations in every case.
    std::vector<std::optional<std::uint32_t>> row(destinations.size());
    const auto budget = streets::budget_millis(max_seconds);
    if (!budget) return row;
    const Endpoints seeds = directed_seeds(network, origin, profile);
    // Held until the loop below ends, because each arrival reads the labels this search leaves in
    // the state.
    const auto state = directed::DIRECTED_STATE.borrow();
    directed_dijkstra(network, profile, seeds, *budget, *state);
    for (std::size_t i = 0; i < destinations.size(); ++i) {
        if (!destinations[i]) continue;
        const Snap& d = *destinations[i];
        // A destination on another edge can only be entered through one of that edge's ends, so
        // two unlabelled ends settle it without pricing. The origin's own edge is exempt, since a
        // ride along it needs no vertex.
        if (d.edge != origin.edge && edge_unreached(network, d.edge, *state)) continue;
        // The precomputed list is read by the same position as the destinations, so the two must
        // be parallel and priced under the same profile.
        const Endpoints endpoints = egress ? (*egress)[i] : directed_egress(network, d, profile);
        row[i] = seconds_of(arrival_millis_at(network, origin, d, endpoints, profile, *budget, *state));
    }
    return row;
}

}  // namespace

std::vector<std::optional<Snap>> snap_points(const StreetNetwork& network, std::span<const LatLon> points,
                                          const CompiledStreetProfile& profile, double max_snap_distance) {
    // Snapping needs no scratch memory, so the per-worker state is a dummy integer. The first
    // member of a point is its latitude and the second its longitude.
    return map_with_state(points.size(), [] { return 0; }, [&](int&, std::size_t i) {
        return snap_for_profile(network, profile, points[i].first, points[i].second, max_snap_distance);
    });
}

std::vector<std::uint32_t> unsnapped_positions(const std::vector<std::optional<Snap>>& snaps) {
    std::vector<std::uint32_t> indices;
    for (std::size_t i = 0; i < snaps.size(); ++i)
        if (!snaps[i]) indices.push_back(static_cast<std::uint32_t>(i));
    return indices;
}

std::vector<std::optional<std::uint32_t>> directed_times_to_snaps(const StreetNetwork& network, const Snap& origin,
                                                                  std::span<const std::optional<Snap>> destinations,
                                                                  const CompiledStreetProfile& profile,
                                                                  double max_seconds) {
    return times_to_snaps(network, origin, destinations, nullptr, profile, max_seconds);
}

std::vector<std::optional<std::uint32_t>> directed_times_from_snaps(const StreetNetwork& network,
                                                                    std::span<const std::optional<Snap>> origins,
                                                                    const Snap& destination,
                                                                    const CompiledStreetProfile& profile,
                                                                    double max_seconds) {
    std::vector<std::optional<std::uint32_t>> column(origins.size());
    const auto budget = streets::budget_millis(max_seconds);
    if (!budget) return column;
    // The roots carry the time from an end of the destination's edge to the destination itself.
    // Spreading from them over incoming arcs makes each vertex's label the time still needed to
    // arrive, so one search serves all origins.
    const Endpoints roots = directed_egress(network, destination, profile);
    const auto state = directed::DIRECTED_STATE.borrow();
    directed_dijkstra_reverse(network, profile, roots, *budget, *state);
    for (std::size_t i = 0; i < origins.size(); ++i) {
        if (!origins[i]) continue;
        if (origins[i]->edge != destination.edge && edge_unreached(network, origins[i]->edge, *state)) continue;
        const auto arrival = reverse_arrival_millis(network, *origins[i], destination, profile, *budget, *state);
        // Only the time is kept; the seed that won matters to callers that also need the route's
        // metres.
        if (arrival) column[i] = streets::seconds_of_millis(arrival->millis);
    }
    return column;
}

std::vector<ReachedVertex> directed_field(const StreetNetwork& network, std::span<const directed::FieldSeed> seeds,
                                          const CompiledStreetProfile& profile, double cutoff_seconds) {
    const auto budget = streets::budget_millis(cutoff_seconds);
    if (!budget) return {};
    const auto state = directed::DIRECTED_STATE.borrow();
    // The seed buffer belongs to the reusable state and may still hold an earlier caller's seeds.
    state->seeds.clear();
    for (const directed::FieldSeed& seed : seeds) {
        // A bad offset drops its own seed only; the other seeds still spread.
        if (!std::isfinite(seed.offset_seconds) || seed.offset_seconds < 0.0) continue;
        // Offsets round down to whole millis, so 2.0625 seconds becomes 2062.
        const std::uint64_t offset = saturating_u64(std::floor(seed.offset_seconds * 1000.0));
        // Search costs only add to the offset, so a seed that starts beyond the budget could not
        // label any vertex within it.
        if (offset > *budget) continue;
        for (Endpoint e : directed_seeds(network, seed.snap, profile)) {
            // The offset goes onto each endpoint's own cost, so seeds compete in one search and a
            // vertex keeps the least total. With an offset of 2000 and an endpoint cost of 300,
            // the search starts there at 2300.
            e.millis = saturating_add(e.millis, offset);
            state->seeds.push_back(e);
        }
    }
    if (state->seeds.empty()) return {};
    // The seeds passed here live inside the state being prepared for the search, so that
    // preparation must leave the seed buffer untouched.
    directed_dijkstra(network, profile, state->seeds, *budget, *state);
    return settled_seconds(*state, *budget);
}

std::vector<ReachedVertex> directed_reached_vertices(const StreetNetwork& network, const Snap& snap,
                                                     const CompiledStreetProfile& profile, double budget_seconds) {
    const auto budget = streets::budget_millis(budget_seconds);
    if (!budget) return {};
    const Endpoints seeds = directed_seeds(network, snap, profile);
    const auto state = directed::DIRECTED_STATE.borrow();
    directed_dijkstra(network, profile, seeds, *budget, *state);
    return settled_seconds(*state, *budget);
}

std::vector<ReachedVertex> directed_reached_vertices_meters(const StreetNetwork& network, const Snap& snap,
                                                            const CompiledStreetProfile& profile, double max_meters) {
    // Zero is a valid limit; a negative, infinite or NaN limit yields no vertices.
    if (!std::isfinite(max_meters) || max_meters < 0.0) return {};
    const auto [forward, reverse] = edge_slots(network, snap.edge);
    const auto permitted = [&](std::optional<std::uint32_t> slot) {
        return slot && profile.costs()[*slot] != FORBIDDEN_ARC;
    };
    // The seeds below start at the walk along the edge plus the distance to the snap. With length
    // 200, fraction 0.25 and distance 10, the from-end starts at 60 metres and the to-end at 160.
    const double length = network.edge_lengths()[snap.edge.index()];
    const auto state = streets::SEARCH_STATE.borrow();
    state->seeds.clear();
    // Leaving towards the from-end travels the reverse slot, so that slot must be permitted. A
    // snap exactly on the vertex travels none of the edge and is seeded regardless.
    if (permitted(reverse) || snap.fraction == 0.0)
        state->seeds.push_back(
            streets::Seed{network.edge_from(snap.edge).value(), length * snap.fraction + snap.distance});
    if (permitted(forward) || snap.fraction == 1.0)
        state->seeds.push_back(
            streets::Seed{network.edge_to(snap.edge).value(), length * (1.0 - snap.fraction) + snap.distance});
    // The profile's costs serve here only to rule out forbidden slots; the distance that
    // accumulates is the slots' metres.
    graph_search::bounded_search(forward_arcs(network),
                                 graph_search::PermittedMeterCosts(network.slot_meters(), profile.costs()),
                                 std::span<const streets::Seed>(state->seeds), *state, max_meters);
    std::vector<ReachedVertex> rows;
    // The distances are sums of doubles, so the tolerance keeps a vertex whose rounding error
    // lifts it just past the limit.
    const double bound = max_meters + graph_search::METER_TOLERANCE;
    for (const std::uint32_t v : state->touched)
        if (state->dist[v] <= bound) rows.push_back(ReachedVertex{VertexIdx(v), state->dist[v]});
    return rows;
}

directed::DirectedMatrix directed_matrix_with_progress(const StreetNetwork& network, std::span<const LatLon> origins,
                                                       std::span<const LatLon> destinations,
                                                       const CompiledStreetProfile& profile, double max_seconds,
                                                       double max_snap_distance, ProgressSink* progress) {
    const std::vector<std::optional<Snap>> destination_snaps =
        snap_points(network, destinations, profile, max_snap_distance);
    const std::vector<std::optional<Snap>> origin_snaps = snap_points(network, origins, profile, max_snap_distance);
    // Egress does not depend on the origin, so it is priced once per destination and shared by the
    // rows. An unsnapped destination keeps an empty entry, which holds the positions aligned.
    std::vector<Endpoints> egress(destinations.size());
    for (std::size_t j = 0; j < destinations.size(); ++j)
        if (destination_snaps[j]) egress[j] = directed_egress(network, *destination_snaps[j], profile);
    // Without this flag, an invalid budget would still produce zeros for equal coordinates in
    // otherwise empty rows.
    const bool valid = streets::budget_millis(max_seconds).has_value();
    directed::DirectedMatrix matrix;
    // Each task builds and returns its own row and only reads the shared snaps and egress. The
    // search state is borrowed inside the call, on the worker that uses it.
    matrix.rows = map_with_state(origins.size(), [] { return 0; }, [&](int&, std::size_t i) {
        std::vector<std::optional<std::uint32_t>> row(destinations.size());
        if (origin_snaps[i]) {
            row = times_to_snaps(network, *origin_snaps[i], destination_snaps, &egress, profile, max_seconds);
            for (std::size_t j = 0; valid && j < destinations.size(); ++j) {
                // Two equal points would otherwise cost both connectors, or stay empty when those
                // exceed the budget. The comparison is exact, and a destination that did not snap
                // remains empty.
                if (destination_snaps[j] && destinations[j].first == origins[i].first &&
                    destinations[j].second == origins[i].second)
                    row[j] = 0u;
            }
        }
        // Ticks for unsnapped origins too, so the count reaches the number of origins. The sink is
        // called from several workers and must allow that.
        if (progress) progress->tick();
        return row;
    });
    matrix.unsnapped_origins = unsnapped_positions(origin_snaps);
    matrix.unsnapped_destinations = unsnapped_positions(destination_snaps);
    return matrix;
}

}  // namespace tarnio::graph
