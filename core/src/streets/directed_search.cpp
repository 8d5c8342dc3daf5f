// Endpoints of snapped points under a profile, the four directed Dijkstra
// searches on the shared template, arrivals at destination points and
// profile- and mode-aware snapping.
#include "streets/directed_search.h"

#include <algorithm>
#include <cmath>

#include "graph_search/dijkstra.h"
#include "streets/street_arcs.h"
#include "support/saturate.h"

namespace tarnio::graph {
namespace {

using graph_search::saturating_add;

// The slot of a direction when the profile permits it.
std::optional<std::uint32_t> permitted(std::optional<std::uint32_t> slot, const CompiledStreetProfile& profile) {
    // Folds a missing slot and a forbidden one into the same empty result, so callers need a
    // single test before pricing.
    if (slot && profile.costs()[*slot] != FORBIDDEN_ARC) return slot;
    return std::nullopt;
}

directed::ProfileMillis metric_of(const CompiledStreetProfile& profile) noexcept {
    return directed::ProfileMillis(profile.costs());
}

// Shared by the forward and reverse searches, which differ only in the arcs passed in. Labels of
// an earlier search on the same state must be read before this call, since the state is prepared
// anew.
template <class Arcs>
void bounded_directed(const Arcs& arcs, const CompiledStreetProfile& profile, std::span<const Endpoint> seeds,
                      std::uint64_t budget, DirectedState& state) {
    state.prepare(arcs.vertex_count());
    graph_search::run_dijkstra(arcs, metric_of(profile), seeds, state, state.heap, budget);
}

template <class Arcs>
void directed_with_paths(const StreetNetwork& network, const Arcs& arcs, const CompiledStreetProfile& profile,
                         std::span<const Endpoint> seeds, std::uint64_t budget, DirectedState& state) {
    state.prepare_with_previous(arcs.vertex_count());
    // The same metric prices the search and the recorder, so ties between predecessors are judged
    // by the very costs that produced the labels.
    const directed::ProfileMillis metric = metric_of(profile);
    graph_search::run_dijkstra(
        arcs, metric, seeds, state, state.heap, budget,
        graph_search::TieBreakingPathRecorder<DirectedState, directed::ProfileMillis>(state, metric,
                                                                                     network.slot_edges()));
}

// The endpoints of a snap for leaving it (towards u over the reverse slot,
// towards w over the forward one, priced by the departing partial) or for
// reaching it (from u over the forward slot, from w over the reverse one,
// priced by the arriving partial). A snap exactly at a vertex has that
// vertex at the bare connector time, whatever the profile permits.
Endpoints endpoints_of(const StreetNetwork& network, const Snap& snap, const CompiledStreetProfile& profile,
                       bool leaving) {
    const std::uint64_t c = connector_millis(snap, profile);
    const auto [forward, reverse] = edge_slots(network, snap.edge);
    // The connector is added to each endpoint, whichever way the edge is travelled. The sum
    // saturates, so an enormous partial cannot wrap round into a small cost.
    const auto price = [&](std::uint32_t slot, double portion) {
        return saturating_add(c, leaving ? profile.departing_partial(slot, portion)
                                         : profile.arriving_partial(slot, portion));
    };
    // Holds at most one endpoint per end, u before w. It can be empty when the snap lies inside
    // the edge and neither direction is permitted, and a one-way edge may give just one.
    Endpoints endpoints;
    const std::uint32_t u = network.edge_from(snap.edge).value();
    const std::uint32_t w = network.edge_to(snap.edge).value();
    // For a fraction of 0.25 when leaving, u is priced over 0.25 of the reverse slot and w over
    // 0.75 of the forward one. At exactly 0.0, u costs the connector alone while w still needs the
    // whole forward slot.
    if (snap.fraction == 0.0) {
        endpoints.push_back({c, 0.0, u});
    } else if (const auto slot = permitted(leaving ? reverse : forward, profile)) {
        endpoints.push_back({price(*slot, snap.fraction), 0.0, u});
    }
    // Tested separately from the case above, because a snap on one vertex can still travel the
    // full edge to the other.
    if (snap.fraction == 1.0) {
        endpoints.push_back({c, 1.0, w});
    } else if (const auto slot = permitted(leaving ? forward : reverse, profile)) {
        endpoints.push_back({price(*slot, 1.0 - snap.fraction), 1.0, w});
    }
    return endpoints;
}

}  // namespace

namespace {

// The first slot of `vertex`'s row whose edge is `edge`, found by bisection:
// a built graph lists each row's slots in ascending edge id, so a vertex
// joined by many parallel edges costs a few probes, not a scan of them all.
// None when the bisection lands on another edge (a row restored out of
// order), for the caller to scan.
std::optional<std::uint32_t> bisected_slot(const StreetNetwork& network, std::uint32_t vertex, EdgeIdx edge) {
    const auto offsets = network.adjacency_offsets();
    const auto edges = network.slot_edges();
    const auto row_begin = edges.begin() + offsets[vertex];
    const auto found = std::lower_bound(row_begin, edges.begin() + offsets[vertex + 1], edge.value());
    // The end check must come first, as the bisection may return the row's end, which is not an
    // entry of this row.
    if (found == edges.begin() + offsets[vertex + 1] || *found != edge.value()) return std::nullopt;
    return static_cast<std::uint32_t>(found - edges.begin());
}

// Walks the whole row and compares both target and edge, so it does not depend on the row's order.
// For a loop it returns the first of the two slots.
std::optional<std::uint32_t> scanned_slot(const StreetNetwork& network, VertexIdx from, VertexIdx to, EdgeIdx edge) {
    const auto offsets = network.adjacency_offsets();
    const auto targets = network.slot_targets();
    const auto edges = network.slot_edges();
    for (std::uint32_t s = offsets[from.index()]; s < offsets[from.index() + 1]; ++s)
        if (targets[s] == to.value() && edges[s] == edge.value()) return s;
    return std::nullopt;
}

// A loop's two slots, both in its vertex's row, in row order.
std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>> loop_slots(const StreetNetwork& network,
                                                                                 std::uint32_t u, EdgeIdx edge) {
    const auto offsets = network.adjacency_offsets();
    const auto edges = network.slot_edges();
    // Bisection finds the first of the equal edge ids, so in a sorted row the twin sits directly
    // after it. The bound keeps that look inside u's row; without it the next vertex's first slot
    // could be read as the twin.
    if (const auto first = bisected_slot(network, u, edge);
        first && *first + 1 < offsets[u + 1] && edges[*first + 1] == edge.value())
        return {first, *first + 1};
    // Reached when the row is out of order or the twin was not adjacent. Either member stays empty
    // if the row holds fewer than two slots of this edge.
    std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>> slots;
    for (std::uint32_t s = offsets[u]; s < offsets[u + 1]; ++s) {
        if (edges[s] != edge.value()) continue;
        if (!slots.first) {
            slots.first = s;
        } else {
            slots.second = s;
            break;
        }
    }
    return slots;
}

}  // namespace

std::optional<std::uint32_t> slot_between(const StreetNetwork& network, VertexIdx from, VertexIdx to, EdgeIdx edge) {
    // An edge other than a loop has one slot in each of its end vertices'
    // rows, so the bisection's find is the slot whenever its target fits.
    if (const auto slot = bisected_slot(network, from.value(), edge);
        slot && from != to && network.slot_targets()[*slot] == to.value())
        return slot;
    // Also takes loops, and pairs of vertices the edge does not join, for which it returns none.
    return scanned_slot(network, from, to, edge);
}

std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>> edge_slots(const StreetNetwork& network,
                                                                                 EdgeIdx edge) {
    const VertexIdx from = network.edge_from(edge);
    const VertexIdx to = network.edge_to(edge);
    // The forward slot lies in the from-end's row and the reverse slot in the to-end's row. A loop
    // has both in one row with the same target, so only their order tells them apart: the first
    // counts as forward.
    if (from != to) return {slot_between(network, from, to, edge), slot_between(network, to, from, edge)};
    return loop_slots(network, from.value(), edge);
}

std::uint64_t connector_millis(const Snap& snap, const CompiledStreetProfile& profile) noexcept {
    // Rounds up, so a connector of any positive length costs at least one millisecond. A distance
    // of 10 at speed 1.4 takes 7142.86 millis and is counted as 7143.
    return saturating_u64(std::ceil(snap.distance / profile.definition().connector_speed * 1000.0));
}

// These costs run from the point to the ends of its edge. They start a forward search, and they
// are added to the labels of a reverse search to complete a trip.
Endpoints directed_seeds(const StreetNetwork& network, const Snap& snap, const CompiledStreetProfile& profile) {
    return endpoints_of(network, snap, profile, true);
}

// The mirror of the seeds: costs from the ends of the edge to the point. They are added to forward
// labels, or serve as the roots of a reverse search.
Endpoints directed_egress(const StreetNetwork& network, const Snap& snap, const CompiledStreetProfile& profile) {
    return endpoints_of(network, snap, profile, false);
}

std::optional<std::uint64_t> same_edge_millis(const StreetNetwork& network, const Snap& origin,
                                              const Snap& destination, const CompiledStreetProfile& profile) {
    // Covers only the direct ride between two points of one edge. A trip that leaves the edge and
    // comes back is found through the vertices by the arrival functions.
    if (origin.edge != destination.edge) return std::nullopt;
    const std::uint64_t conn = saturating_add(connector_millis(origin, profile), connector_millis(destination, profile));
    const double delta = destination.fraction - origin.fraction;
    // Both points snap to the same place, so no part of the edge is travelled and its permissions
    // do not matter.
    if (delta == 0.0) return conn;
    const auto [forward, reverse] = edge_slots(network, origin.edge);
    // The direction follows the fractions: from 0.75 to 0.25 rides the reverse slot. If that slot
    // is forbidden there is no direct ride, though a way round may still exist.
    const bool ahead = origin.fraction < destination.fraction;
    const std::optional<std::uint32_t> slot = permitted(ahead ? forward : reverse, profile);
    if (!slot) return std::nullopt;
    // Tail and head are meant in the direction of travel, so when riding in reverse the tail is at
    // fraction 1.0 and the head at 0.0.
    const bool from_tail = ahead ? origin.fraction == 0.0 : origin.fraction == 1.0;
    const bool to_head = ahead ? destination.fraction == 1.0 : destination.fraction == 0.0;
    const double share = std::fabs(delta);
    std::uint64_t ride = 0;
    if (const auto& partials = profile.car_partials()) {
        // Only the travel part scales with the share; a junction's cost is charged whole, and only
        // if the ride touches that end. From 0.0 to 0.5 with a travel part of 4001, the ride is
        // 2001 plus the start junction, without the end junction.
        ride = saturating_u64(std::ceil(share * partials->travel_part[*slot]));
        if (from_tail) ride = saturating_add(ride, partials->start_junction[*slot]);
        if (to_head) ride = saturating_add(ride, partials->end_junction[*slot]);
    } else {
        // Without separate partials the slot's whole cost scales with the share, so a cost of 1000
        // over a quarter of the edge gives 250.
        ride = saturating_u64(std::ceil(share * profile.costs()[*slot]));
    }
    return saturating_add(conn, ride);
}

void directed_dijkstra(const StreetNetwork& network, const CompiledStreetProfile& profile,
                       std::span<const Endpoint> seeds, std::uint64_t budget, DirectedState& state) {
    // Afterwards a label is the time from the seeds to that vertex.
    bounded_directed(forward_arcs(network), profile, seeds, budget, state);
}

void directed_dijkstra_reverse(const StreetNetwork& network, const CompiledStreetProfile& profile,
                               std::span<const Endpoint> seeds, std::uint64_t budget, DirectedState& state) {
    // Walks arcs against their direction, so a label is the time from that vertex to the roots.
    // The roots should therefore be egress endpoints, not departing seeds.
    bounded_directed(incoming_arcs(network), profile, seeds, budget, state);
}

void directed_dijkstra_with_paths(const StreetNetwork& network, const CompiledStreetProfile& profile,
                                  std::span<const Endpoint> seeds, std::uint64_t budget, DirectedState& state) {
    // Needed instead of the plain search when a route will be rebuilt, since only this variant
    // records predecessors.
    directed_with_paths(network, forward_arcs(network), profile, seeds, budget, state);
}

void directed_dijkstra_reverse_with_paths(const StreetNetwork& network, const CompiledStreetProfile& profile,
                                          std::span<const Endpoint> seeds, std::uint64_t budget,
                                          DirectedState& state) {
    directed_with_paths(network, incoming_arcs(network), profile, seeds, budget, state);
}

std::optional<std::uint64_t> arrival_millis(const StreetNetwork& network, const Snap& origin,
                                            const Snap& destination, const CompiledStreetProfile& profile,
                                            std::uint64_t budget, const DirectedState& state) {
    // Prices the egress anew on each call. For many origins against the same destination, compute
    // it once and call the function below.
    return arrival_millis_at(network, origin, destination, directed_egress(network, destination, profile), profile,
                             budget, state);
}

std::optional<std::uint64_t> arrival_millis_at(const StreetNetwork& network, const Snap& origin,
                                               const Snap& destination, std::span<const Endpoint> egress,
                                               const CompiledStreetProfile& profile, std::uint64_t budget,
                                               const DirectedState& state) {
    std::optional<std::uint64_t> candidate = same_edge_millis(network, origin, destination, profile);
    // An over-budget ride must be cleared here, or it would be returned when no vertex gives a
    // better arrival.
    if (candidate && *candidate > budget) candidate.reset();
    for (const Endpoint& e : egress) {
        const std::uint64_t at = state.best(e.vertex);
        // The unreached marker is not a time and must be skipped before the addition.
        if (at == directed::UNREACHED_MILLIS) continue;
        const std::uint64_t a = saturating_add(at, e.millis);
        // The strict comparison keeps the direct ride, or the earlier endpoint, on a tie. A label
        // of 4000 with an egress of 700 gives 4700, which replaces a direct ride of 5200 but not
        // one of 4700.
        if (a <= budget && (!candidate || a < *candidate)) candidate = a;
    }
    return candidate;
}

std::optional<ReverseArrival> reverse_arrival_millis(const StreetNetwork& network, const Snap& origin,
                                                     const Snap& destination, const CompiledStreetProfile& profile,
                                                     std::uint64_t budget, const DirectedState& state) {
    // The result names the seed by which the trip leaves the origin's edge, so a caller can follow
    // the search from that vertex. An empty seed means the direct ride won.
    std::optional<ReverseArrival> candidate;
    if (const auto same_edge = same_edge_millis(network, origin, destination, profile); same_edge && *same_edge <= budget)
        candidate = ReverseArrival{*same_edge, std::nullopt};
    // The seeds are priced under the profile given here, which must be the one the reverse search
    // ran with, or the two halves of the sum would not match.
    for (const Endpoint& seed : directed_seeds(network, origin, profile)) {
        const std::uint64_t at = state.best(seed.vertex);
        if (at == directed::UNREACHED_MILLIS) continue;
        const std::uint64_t t = saturating_add(at, seed.millis);
        if (t <= budget && (!candidate || t < candidate->millis)) candidate = ReverseArrival{t, seed};
    }
    return candidate;
}

std::optional<Snap> snap_for_profile(const StreetNetwork& network, const CompiledStreetProfile& profile,
                                     double latitude, double longitude, double max_snap_distance) {
    // One permitted direction is enough, so one-way edges can be snapped to. Such a snap may then
    // have a single endpoint, and arriving there can be possible where leaving is not.
    return network.snap_filtered(latitude, longitude, max_snap_distance, [&](EdgeIdx edge) {
        const auto [forward, reverse] = edge_slots(network, edge);
        return permitted(forward, profile).has_value() || permitted(reverse, profile).has_value();
    });
}

std::optional<Snap> snap_for_mode_bit(const StreetNetwork& network, std::uint8_t mode_bit, double latitude,
                                      double longitude, double max_snap_distance) {
    // Access bits are stored in the attributes, so a network without them gives no snap at all,
    // not an unfiltered one.
    if (!network.attributes()) return std::nullopt;
    const auto access = std::span<const std::uint8_t>(network.attributes()->adj_access);
    return network.snap_filtered(latitude, longitude, max_snap_distance, [&](EdgeIdx edge) {
        const auto [forward, reverse] = edge_slots(network, edge);
        // Access is looked up per slot, so each direction is tested by itself. If the mask holds
        // several bits, sharing one of them is enough.
        return (forward && (access[*forward] & mode_bit) != 0) || (reverse && (access[*reverse] & mode_bit) != 0);
    });
}

// Looks at labels only, ignoring the budget and the direct ride. It justifies skipping a point
// only when the other point of the trip lies on a different edge.
bool edge_unreached(const StreetNetwork& network, EdgeIdx edge, const DirectedState& state) {
    return state.best(network.edge_from(edge).value()) == directed::UNREACHED_MILLIS &&
           state.best(network.edge_to(edge).value()) == directed::UNREACHED_MILLIS;
}

}  // namespace tarnio::graph
