// Route reconstruction from directed path searches, re-pricing under a
// second profile, leg assembly, and the single-pair and one-to-many or
// many-to-one operations built on them.
#include "streets/directed_legs.h"

#include <algorithm>
#include <cmath>
#include <ranges>

#include "streets/astar_search.h"
#include "streets/directed_units.h"
#include "streets/route_geometry.h"
#include "streets/walked_tree.h"

namespace tarnio::graph {
namespace {

using graph_search::saturating_add;

// Being noreturn, it lets a function such as winning_exit end in a call to it without returning a
// value.
[[noreturn]] void broken(const char* invariant) { throw InternalError(invariant); }

// Shared by the two predecessor walks, winning_route and suffix_meters. A chain longer than the
// vertex count has to repeat a vertex, so the walk would otherwise never end.
constexpr const char* CHAIN_TOO_LONG = "predecessor chain exceeds the vertex count";

// Clamps at zero, so taking a 500 ms connector from a 300 ms time gives 0 instead of wrapping to a
// huge unsigned number.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) noexcept { return a > b ? a - b : 0; }

// Keeps the fraction of a second, so 1500 becomes 1.5. The edge pieces use it, while whole-trip
// times go through streets::seconds_of_millis.
double seconds_of(std::uint64_t millis) noexcept { return static_cast<double>(millis) / 1000.0; }

// LatLon holds the latitude first and LonLat the longitude first, hence the swap.
LonLat lon_lat(LatLon point) noexcept { return {point.second, point.first}; }

// The first endpoint at the vertex with the fraction, under the profile.
const Endpoint* endpoint_at(const Endpoints& endpoints, VertexIdx vertex, double fraction) noexcept {
    // The fractions are compared exactly, so a route must carry the fraction of its endpoint
    // unrounded. The fraction also separates endpoints that share a vertex.
    for (const Endpoint& e : endpoints)
        if (e.vertex == vertex.value() && e.fraction == fraction) return &e;
    return nullptr;
}

// The route's entry seed and exit endpoint under the profile.
std::pair<Endpoint, Endpoint> route_ends(const StreetNetwork& network, const Snap& origin, const Snap& destination,
                                         const WinningRoute& route, const CompiledStreetProfile& profile) {
    // The endpoints are computed afresh because their times depend on the profile, which may not
    // be the one the route was searched under. The route supplies only the vertex and fraction to
    // look for.
    const Endpoints seeds = directed_seeds(network, origin, profile);
    const Endpoint* entry = endpoint_at(seeds, VertexIdx(route.vertices.front()), route.entry_fraction);
    if (!entry) broken("the route's entry seed is permitted under the same mode");
    const Endpoints egress = directed_egress(network, destination, profile);
    const Endpoint* exit = endpoint_at(egress, VertexIdx(route.vertices.back()), route.exit_fraction);
    if (!exit) broken("the route's exit is permitted under the same mode");
    return {*entry, *exit};
}

// Unwraps the same-edge time for callers that already know the route is a same-edge ride, so an
// empty result counts as an internal fault and not as an unreachable destination.
std::uint64_t same_edge_or_fault(const StreetNetwork& network, const Snap& origin, const Snap& destination,
                                 const CompiledStreetProfile& profile) {
    const auto millis = same_edge_millis(network, origin, destination, profile);
    if (!millis) broken("the same-edge route is permitted under the same mode");
    return *millis;
}

// Network metres of the trip: the chain plus the partial origin and
// destination edges, or the stretch of the shared edge.
// `chain` is the stored length of the route's chain.
double trip_meters_along(const StreetNetwork& network, const Snap& origin, const Snap& destination,
                         const WinningRoute* route, double chain) {
    const auto lengths = network.edge_lengths();
    // On a shared 200 m edge, going from fraction 0.2 to 0.7 gives 100 m. The absolute value makes
    // the result independent of the direction of travel.
    if (!route) return lengths[origin.edge.index()] * std::fabs(destination.fraction - origin.fraction);
    // The part of the origin's edge between the snap and the end where the route enters the chain.
    // A snap at 0.25 that leaves by the end at 1.0 of a 200 m edge covers 150 m.
    const double origin_part = std::fabs(origin.fraction - route->entry_fraction) * lengths[origin.edge.index()];
    const double destination_part =
        std::fabs(destination.fraction - route->exit_fraction) * lengths[destination.edge.index()];
    // The two partial edges are added together before the chain. Floating-point sums depend on
    // grouping, so another order could change the last digits.
    return chain + (origin_part + destination_part);
}

// The memo is read and filled only when there is a chain; a same-edge ride passes 0.0, which
// trip_meters_along ignores. The memo must belong to the search that produced the route.
double trip_meters(const StreetNetwork& network, const Snap& origin, const Snap& destination,
                   const WinningRoute* route, ChainMemo& memo) {
    return trip_meters_along(network, origin, destination, route, route ? chain_meters(network, *route, memo) : 0.0);
}

// One A* between two snaps within max_seconds, the same-edge time as its
// first candidate; answer(arrival, state) reads the result while the state
// is still held. None for an invalid budget or no arrival.
template <bool WithPaths, class Answer>
auto single_pair(const StreetNetwork& network, const Snap& origin, const Snap& destination,
                 const CompiledStreetProfile& s, double max_seconds, Answer&& answer)
    -> std::optional<decltype(answer(std::uint64_t{}, std::declval<const DirectedState&>()))> {
    const auto budget = streets::budget_millis(max_seconds);
    if (!budget) return std::nullopt;
    const Endpoints seeds = directed_seeds(network, origin, s);
    const auto same_edge = same_edge_millis(network, origin, destination, s);
    const auto state = directed::DIRECTED_STATE.borrow();
    const auto search = WithPaths ? directed_astar_with_paths : directed_astar;
    const auto arrival = search(network, s, seeds, destination, same_edge, *budget, *state);
    if (!arrival) return std::nullopt;
    return answer(*arrival, *state);
}

}  // namespace

// The edge is part of the lookup because two vertices may be joined by several edges, each with
// its own slot. A missing slot is an internal fault, since callers pass arcs taken from a route.
std::uint32_t arc_slot(const StreetNetwork& network, VertexIdx from, VertexIdx to, EdgeIdx edge) {
    const auto slot = slot_between(network, from, to, edge);
    if (!slot) broken("the chain's arc exists in the adjacency");
    return *slot;
}

namespace {

// The slot of the route's i-th step.
std::uint32_t step_slot(const StreetNetwork& network, const WinningRoute& route, std::size_t i) {
    // Routes read from a WalkedTree already carry their slots, while those from winning_route
    // leave the list empty and need a lookup for each step. When filled, slots must run parallel
    // to edges.
    if (!route.slots.empty()) return route.slots[i];
    return arc_slot(network, VertexIdx(route.vertices[i]), VertexIdx(route.vertices[i + 1]), EdgeIdx(route.edges[i]));
}

}  // namespace

namespace {

// The destination endpoint a chain's arrival came through.
Endpoint winning_exit(const StreetNetwork& network, const Snap& destination, const CompiledStreetProfile& s,
                      std::uint64_t arrival, const DirectedState& state) {
    // Finds the exit by repeating the sum behind the arrival: a vertex reached at 40000 ms with an
    // exit cost of 2500 ms matches an arrival of 42500. If several endpoints match, the first one
    // in egress order wins.
    for (const Endpoint& e : directed_egress(network, destination, s)) {
        const std::uint64_t at = state.best(e.vertex);
        // The unreached marker is ruled out before the addition, so it can't take part in a sum.
        // The addition has to saturate as the other time sums do, or the equality could miss.
        if (at != directed::UNREACHED_MILLIS && saturating_add(at, e.millis) == arrival) return e;
    }
    broken("the winning arrival is one of the destination's endpoints");
}

// The fraction of the origin's seed a chain roots at.
double entry_fraction(const StreetNetwork& network, const Snap& origin, const CompiledStreetProfile& s,
                      std::uint32_t root, const DirectedState& state) {
    // The root has no predecessor, so its best time is the time of the seed that started it.
    // Matching the time as well as the vertex picks the right seed when two of them share a
    // vertex.
    const Endpoints seeds = directed_seeds(network, origin, s);
    const auto seed = std::find_if(seeds.begin(), seeds.end(),
                                   [&](const Endpoint& e) { return e.vertex == root && e.millis == state.best(root); });
    if (seed == seeds.end()) broken("the winning path roots at one of the origin's seeds");
    return seed->fraction;
}

}  // namespace

// Returns none when the trip stays on the shared edge. The state must still hold the path search
// that gave `arrival`, with the same origin and profile, because both ends are recovered by
// matching times against it.
std::optional<WinningRoute> winning_route(const StreetNetwork& network, const Snap& origin, const Snap& destination,
                                          const CompiledStreetProfile& s, std::uint64_t arrival,
                                          const DirectedState& state) {
    // A tie between the same-edge ride and a path through the network goes to the same-edge ride.
    // An empty same-edge time never equals an arrival, so the walk below then goes ahead.
    if (same_edge_millis(network, origin, destination, s) == arrival) return std::nullopt;
    const Endpoint winner = winning_exit(network, destination, s, arrival, state);
    WinningRoute route;
    std::uint32_t v = winner.vertex;
    route.vertices.push_back(v);
    // Walks from the exit vertex back to the root. Each step adds one edge and one vertex, so
    // vertices stays one longer than edges, and a root that is also the exit leaves edges empty.
    while (state.previous[v].vertex != graph_search::NO_VERTEX) {
        route.edges.push_back(state.previous[v].edge);
        v = state.previous[v].vertex;
        route.vertices.push_back(v);
        if (route.vertices.size() > std::size_t{network.vertex_count()} + 1) broken(CHAIN_TOO_LONG);
    }
    // Both lists were gathered from destination to origin. They must be turned before the entry
    // lookup below, which expects the root at the front.
    std::reverse(route.vertices.begin(), route.vertices.end());
    std::reverse(route.edges.begin(), route.edges.end());
    route.entry_fraction = entry_fraction(network, origin, s, route.vertices.front(), state);
    route.exit_fraction = winner.fraction;
    return route;
}

// Sums the edge lengths from the root and remembers the sum at each vertex passed. This is sound
// only within one search's state, where a vertex has a single chain back to its root, so the memo
// must not outlive that search.
double chain_meters(const StreetNetwork& network, const WinningRoute& route, ChainMemo& memo) {
    const auto lengths = network.edge_lengths();
    double sum = 0.0;
    for (std::size_t i = 0; i < route.edges.size(); ++i) {
        // A known vertex replaces the running sum instead of adding to it. With 300 m stored for
        // one vertex and a next edge of 100 m, the following vertex is stored as 400 m.
        if (const auto known = memo.find(route.vertices[i + 1]); known != memo.end()) {
            sum = known->second;
        } else {
            sum += lengths[route.edges[i]];
            memo.emplace(route.vertices[i + 1], sum);
        }
    }
    return sum;
}

// Returns the metres from the vertex to the root of its chain in a reverse search, together with
// that root's fraction on the destination's edge. Here predecessors lead towards the destination,
// so the walk runs in the direction of travel.
std::pair<double, double> suffix_meters(const StreetNetwork& network, VertexIdx vertex,
                                        std::span<const Endpoint> roots, const DirectedState& state,
                                        SuffixMemo& memo) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pending;
    std::pair<double, double> at;
    std::uint32_t x = vertex.value();
    while (true) {
        // A remembered vertex ends the walk early, and its pair already includes the root's
        // fraction. Later origins that join a known chain therefore pay only for their new
        // vertices.
        if (const auto known = memo.find(x); known != memo.end()) {
            at = known->second;
            break;
        }
        const graph_search::Predecessor next = state.previous[x];
        if (next.vertex == graph_search::NO_VERTEX) {
            // As in entry_fraction, the time is compared as well as the vertex, because several
            // arrival offsets may share a vertex and only the one that set its best time is the
            // root.
            const auto root = std::find_if(roots.begin(), roots.end(), [&](const Endpoint& r) {
                return r.vertex == x && r.millis == state.best(x);
            });
            if (root == roots.end()) broken("the chain roots at one of the destination's arrival offsets");
            // The root itself is not put in the memo, so a later chain that ends there repeats
            // this lookup.
            at = {0.0, root->fraction};
            break;
        }
        pending.emplace_back(x, next.edge);
        if (pending.size() > std::size_t{network.vertex_count()} + 1) broken(CHAIN_TOO_LONG);
        x = next.vertex;
    }
    const auto lengths = network.edge_lengths();
    // Unwinds from the vertex nearest the root outwards, so each stored sum builds on the previous
    // one. With 100 m pending for the first vertex and 50 m for the second, the second is stored
    // as 50 and the first as 150; the fraction is passed along unchanged.
    for (auto it = pending.rbegin(); it != pending.rend(); ++it) {
        at.first += lengths[it->second];
        memo.emplace(it->first, at);
    }
    return at;
}

// Prices a fixed route under `profile` without searching again. A null route means the same-edge
// ride. The profile must permit the route's ends, or the endpoint lookup throws.
std::uint64_t route_millis(const StreetNetwork& network, const Snap& origin, const Snap& destination,
                           const WinningRoute* route, const CompiledStreetProfile& profile) {
    if (!route) return same_edge_or_fault(network, origin, destination, profile);
    const auto [entry, exit] = route_ends(network, origin, destination, *route, profile);
    std::uint64_t millis = entry.millis;
    // Costs are indexed by adjacency slot and not by edge, so the two directions of an edge can
    // have different costs. Vertex i is reached by step i - 1.
    for (std::size_t i = 1; i < route->vertices.size(); ++i)
        millis = saturating_add(millis, profile.costs()[step_slot(network, *route, i - 1)]);
    return saturating_add(millis, exit.millis);
}

// Lists the trip's pieces in travel order with the share of each edge covered and its seconds. The
// time of the connectors between the points and the network is left out, so the pieces add up to
// less than the trip when connectors take time.
std::vector<TimedEdgePiece> route_edges(const StreetNetwork& network, const Snap& origin, const Snap& destination,
                                        const WinningRoute* route, const CompiledStreetProfile& profile) {
    const std::uint64_t c_o = connector_millis(origin, profile);
    const std::uint64_t c_d = connector_millis(destination, profile);
    if (!route) {
        // The same-edge time includes both connectors. A total of 10000 ms with connectors of 1500
        // and 2500 ms leaves 6000 ms, or 6.0 seconds, on the edge.
        const std::uint64_t ride = saturating_sub(same_edge_or_fault(network, origin, destination, profile),
                                                  saturating_add(c_o, c_d));
        return {TimedEdgePiece{origin.edge, std::fabs(destination.fraction - origin.fraction), seconds_of(ride)}};
    }
    const auto [entry, exit] = route_ends(network, origin, destination, *route, profile);
    std::vector<TimedEdgePiece> pieces;
    // The chain's edges plus the partial edges at both ends. The end pieces are added even when
    // they cover no length, so the first and last entries of a chained route are the origin's and
    // the destination's edges.
    pieces.reserve(route->edges.size() + 2);
    // The entry time contains the origin's connector, which is taken off so that the piece holds
    // only the time spent on the edge. The last piece does the same with the exit time.
    pieces.push_back({origin.edge, std::fabs(origin.fraction - route->entry_fraction),
                      seconds_of(saturating_sub(entry.millis, c_o))});
    for (std::size_t i = 0; i < route->edges.size(); ++i)
        pieces.push_back({EdgeIdx(route->edges[i]), 1.0, seconds_of(profile.costs()[step_slot(network, *route, i)])});
    pieces.push_back({destination.edge, std::fabs(destination.fraction - route->exit_fraction),
                      seconds_of(saturating_sub(exit.millis, c_d))});
    return pieces;
}

namespace {

// The leg of a route (none for the same-edge ride) with its chain's stored
// length and, when not empty, its chain's edges already drawn.
StreetLeg leg_of_route(const StreetNetwork& network, const Snap& origin, const Snap& destination,
                       const CompiledStreetProfile& s, const CompiledStreetProfile* t, LatLon origin_point,
                       LatLon destination_point, std::uint64_t arrival, const WinningRoute* route, double chain,
                       std::span<const std::span<const LonLat>> drawn) {
    StreetLeg leg;
    // The chain length is handed in because the two callers get it differently, one from a memo
    // and one from the walked tree.
    leg.network_meters = trip_meters_along(network, origin, destination, route, chain);
    // Declared out here so that the chain stays alive while route_geometry uses the pointer to it.
    // A same-edge ride leaves it empty and passes null.
    std::optional<RouteChain> geometry_chain;
    if (route)
        geometry_chain =
            RouteChain{route->vertices, route->edges, route->entry_fraction, route->exit_fraction, drawn};
    leg.geometry = route_geometry(network, origin, destination, lon_lat(origin_point), lon_lat(destination_point),
                                  geometry_chain ? &*geometry_chain : nullptr);
    // The route was chosen under `s`. With a second profile the same route is priced again under
    // `t`, without looking for a faster one; otherwise the arrival of the search is already the
    // time.
    const std::uint64_t millis = t ? route_millis(network, origin, destination, route, *t) : arrival;
    leg.edges = route_edges(network, origin, destination, route, t ? *t : s);
    leg.seconds = streets::seconds_of_millis(millis);
    // The distances from the points to the network are reported apart from network_meters, which
    // covers edges only.
    leg.connector_meters = origin.distance + destination.distance;
    return leg;
}

// assemble_leg's leg, its chain read from the tree the search's earlier
// legs have walked.
StreetLeg leg_from_tree(const StreetNetwork& network, const Snap& origin, const Snap& destination,
                        const CompiledStreetProfile& s, const CompiledStreetProfile* t, LatLon origin_point,
                        LatLon destination_point, std::uint64_t arrival, const DirectedState& state,
                        WalkedTree& tree) {
    // The same test winning_route makes, so both ways of building a leg settle a tie in favour of
    // the same-edge ride. It comes first so that the tree isn't walked for nothing.
    if (same_edge_millis(network, origin, destination, s) == arrival)
        return leg_of_route(network, origin, destination, s, t, origin_point, destination_point, arrival, nullptr,
                            0.0, {});
    const Endpoint winner = winning_exit(network, destination, s, arrival, state);
    WinningRoute route;
    std::vector<std::span<const LonLat>> drawn;
    // The tree takes the place of the predecessor walk in winning_route: each entry already has
    // its slot, drawn points and metres, so legs that share a stretch reuse them.
    const std::uint32_t leaf = tree.entry_of(winner.vertex);
    for (std::uint32_t at = leaf; at != WalkedTree::NO_ENTRY;) {
        const WalkedTree::Entry& entry = tree.entry(at);
        route.vertices.push_back(entry.vertex);
        // The root entry has no parent and so no edge leading to it. Skipping it keeps edges,
        // slots and drawn at the same length, one less than vertices.
        if (entry.parent != WalkedTree::NO_ENTRY) {
            route.edges.push_back(entry.edge);
            route.slots.push_back(entry.slot);
            drawn.push_back(tree.points(entry));
        }
        at = entry.parent;
    }
    // All four lists are turned together, so that index i means the same step in edges, slots and
    // drawn.
    std::reverse(route.vertices.begin(), route.vertices.end());
    std::reverse(route.edges.begin(), route.edges.end());
    std::reverse(route.slots.begin(), route.slots.end());
    std::reverse(drawn.begin(), drawn.end());
    route.entry_fraction = entry_fraction(network, origin, s, route.vertices.front(), state);
    route.exit_fraction = winner.fraction;
    // The leaf's metres cover the chain from the root to the exit vertex. A route that enters and
    // exits at the same vertex has no chain edges and counts 0.
    const double chain = route.edges.empty() ? 0.0 : tree.entry(leaf).meters;
    return leg_of_route(network, origin, destination, s, t, origin_point, destination_point, arrival, &route, chain,
                        drawn);
}

}  // namespace

// Builds a leg by walking the predecessors directly, so slots are looked up when pricing and no
// edges come ready drawn. `t` may be null, and the memo may be shared between legs of the same
// search only.
StreetLeg assemble_leg(const StreetNetwork& network, const Snap& origin, const Snap& destination,
                       const CompiledStreetProfile& s, const CompiledStreetProfile* t, LatLon origin_point,
                       LatLon destination_point, std::uint64_t arrival, const DirectedState& state, ChainMemo& memo) {
    const std::optional<WinningRoute> route = winning_route(network, origin, destination, s, arrival, state);
    const WinningRoute* chain = route ? &*route : nullptr;
    return leg_of_route(network, origin, destination, s, t, origin_point, destination_point, arrival, chain,
                        chain ? chain_meters(network, *chain, memo) : 0.0, {});
}

// Uses the search without paths, since only the arrival is read. None means an invalid budget or
// no arrival within it.
std::optional<std::uint32_t> directed_travel_time(const StreetNetwork& network, const Snap& origin,
                                                  const Snap& destination, const CompiledStreetProfile& s,
                                                  double max_seconds) {
    return single_pair<false>(network, origin, destination, s, max_seconds,
                              [](std::uint64_t arrival, const DirectedState&) {
                                  return streets::seconds_of_millis(arrival);
                              });
}

// Needs the search with paths, because the leg is rebuilt from predecessors while the state is
// still borrowed. The memo is local, as there is only one leg to measure.
std::optional<StreetLeg> directed_leg(const StreetNetwork& network, const Snap& origin, const Snap& destination,
                                      const CompiledStreetProfile& s, LatLon origin_point, LatLon destination_point,
                                      double max_seconds) {
    return single_pair<true>(network, origin, destination, s, max_seconds,
                             [&](std::uint64_t arrival, const DirectedState& state) {
                                 ChainMemo memo;
                                 return assemble_leg(network, origin, destination, s, nullptr, origin_point,
                                                     destination_point, arrival, state, memo);
                             });
}

namespace {

// One search with paths from `origin` under `s` within `max_seconds`, then
// visit(i, snap, arrival, state, memo) for every destination i among
// positions(state) (ascending) that snapped and is reached; nothing is
// visited when the budget is not a valid number.
template <class Positions, class SnapOf, class Visit>
void for_each_reached_among(const StreetNetwork& network, const Snap& origin, Positions&& positions,
                            SnapOf&& snap_of, const CompiledStreetProfile& s, double max_seconds, Visit&& visit) {
    // The budget is checked before a state is borrowed, so an invalid one ends the call without a
    // search.
    const auto budget = streets::budget_millis(max_seconds);
    if (!budget) return;
    const Endpoints seeds = directed_seeds(network, origin, s);
    // The borrowed state is held until the last visit returns, because visitors read times and
    // predecessors from it. They must not keep references to it afterwards.
    const auto state = directed::DIRECTED_STATE.borrow();
    directed_dijkstra_with_paths(network, s, seeds, *budget, *state);
    // All visits share one memo, which is valid because they read the same finished search.
    ChainMemo memo;
    // Positions are asked for only after the search, so that a caller can choose them from the
    // vertices that were reached.
    for (const auto position : positions(*state)) {
        const auto i = static_cast<std::size_t>(position);
        const std::optional<Snap>& snap = snap_of(i);
        // A quick rejection before the arrival is computed. Destinations on the origin's edge are
        // exempt, because a ride along that edge can reach them even if neither of its ends was
        // reached.
        if (!snap || (snap->edge != origin.edge && edge_unreached(network, snap->edge, *state))) continue;
        // Passing the quick test doesn't prove that the destination is within the budget, so the
        // arrival can still be empty.
        const auto arrival = arrival_millis(network, origin, *snap, s, *budget, *state);
        if (arrival) visit(i, *snap, *arrival, *state, memo);
    }
}

// The same over every destination 0..count.
template <class SnapOf, class Visit>
void for_each_reached(const StreetNetwork& network, const Snap& origin, std::size_t count, SnapOf&& snap_of,
                      const CompiledStreetProfile& s, double max_seconds, Visit&& visit) {
    for_each_reached_among(
        network, origin, [count](const DirectedState&) { return std::views::iota(std::size_t{0}, count); }, snap_of,
        s, max_seconds, visit);
}

}  // namespace

// One search serves all destinations. The result has one entry per destination in input order, and
// those that didn't snap or weren't reached stay empty.
std::vector<std::optional<StreetLeg>> legs_to_snaps_impl(const StreetNetwork& network, const Snap& origin,
                                                         std::span<const directed::SnappedPoint> destinations,
                                                         const CompiledStreetProfile& s, LatLon origin_point,
                                                         double max_seconds, const CompiledStreetProfile* t) {
    std::vector<std::optional<StreetLeg>> legs(destinations.size());
    std::optional<WalkedTree> tree;
    for_each_reached(
        network, origin, destinations.size(), [&](std::size_t i) -> const auto& { return destinations[i].second; },
        s, max_seconds,
        [&](std::size_t i, const Snap& snap, std::uint64_t arrival, const DirectedState& state, ChainMemo&) {
            // The tree needs the state of the finished search, which exists only inside the visit,
            // so it is built at the first reached destination and shared by the rest.
            if (!tree) tree.emplace(network, state);
            legs[i] = leg_from_tree(network, origin, snap, s, t, origin_point, destinations[i].first, arrival, state,
                                    *tree);
        });
    return legs;
}

namespace {

// The seconds and network metres of the trip behind `arrival`.
directed::MetersRow meters_row(const StreetNetwork& network, const Snap& origin, const Snap& destination,
                               const CompiledStreetProfile& s, const CompiledStreetProfile* t, bool with_edges,
                               std::uint64_t arrival, const DirectedState& state, ChainMemo& memo) {
    // Does the work of assemble_leg without geometry, for callers that need only time and
    // distance.
    const std::optional<WinningRoute> route = winning_route(network, origin, destination, s, arrival, state);
    const WinningRoute* chain = route ? &*route : nullptr;
    directed::MetersRow row;
    row.meters = trip_meters(network, origin, destination, chain, memo);
    const std::uint64_t millis = t ? route_millis(network, origin, destination, chain, *t) : arrival;
    // Pieces are built only on request and under the same profile as the seconds, so the two
    // describe the same pricing.
    if (with_edges) row.pieces = route_edges(network, origin, destination, chain, t ? *t : s);
    row.seconds = streets::seconds_of_millis(millis);
    return row;
}

// Positions of the destinations the finished search may have reached: those
// at its reached vertices and those on the origin's edge, ascending.
std::vector<std::uint32_t> reachable_positions(const StreetNetwork& network, const Snap& origin,
                                               const directed::SnapsAtVertices& index, const DirectedState& state) {
    std::vector<std::uint32_t> positions;
    const auto add = [&](std::uint32_t vertex) {
        const auto at = index.at(vertex);
        positions.insert(positions.end(), at.begin(), at.end());
    };
    // The ends of the origin's edge are added whether or not the search settled them, because a
    // destination on that edge can be reached without passing either end.
    add(network.edge_from(origin.edge).value());
    add(network.edge_to(origin.edge).value());
    state.settled([&](std::uint32_t vertex, std::uint64_t) { add(vertex); });
    // A destination is indexed at both ends of its edge and may be gathered twice. Sorting puts
    // equal positions side by side for unique, turning 4, 1, 4 into 1, 4, and gives the ascending
    // order the visits promise.
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    return positions;
}

}  // namespace

// Each row is written at its destination's own index, so the result lines up with the input and
// unreached destinations stay empty.
std::vector<std::optional<directed::MetersRow>> meters_to_snaps_impl(
    const StreetNetwork& network, const Snap& origin, std::span<const std::optional<Snap>> destinations,
    const CompiledStreetProfile& s, double max_seconds, const CompiledStreetProfile* t, bool with_edges) {
    std::vector<std::optional<directed::MetersRow>> rows(destinations.size());
    for_each_reached(
        network, origin, destinations.size(), [&](std::size_t i) -> const auto& { return destinations[i]; }, s,
        max_seconds,
        [&](std::size_t i, const Snap& d, std::uint64_t arrival, const DirectedState& state, ChainMemo& memo) {
            rows[i] = meters_row(network, origin, d, s, t, with_edges, arrival, state, memo);
        });
    return rows;
}

// Returns only the reached destinations, each with its position, in ascending order. The index
// must have been built from the same `destinations` and network, because its positions are used
// directly as indices into that span.
std::vector<directed::PositionMeters> directed_meters_to_indexed_snaps(
    const StreetNetwork& network, const Snap& origin, std::span<const std::optional<Snap>> destinations,
    const directed::SnapsAtVertices& index, const CompiledStreetProfile& s, double max_seconds) {
    std::vector<directed::PositionMeters> cells;
    for_each_reached_among(
        network, origin,
        [&](const DirectedState& state) { return reachable_positions(network, origin, index, state); },
        [&](std::size_t i) -> const auto& { return destinations[i]; }, s, max_seconds,
        [&](std::size_t i, const Snap& d, std::uint64_t arrival, const DirectedState& state, ChainMemo& memo) {
            const directed::MetersRow row = meters_row(network, origin, d, s, nullptr, false, arrival, state, memo);
            cells.push_back({static_cast<std::uint32_t>(i), row.seconds, row.meters});
        });
    return cells;
}

// Reduces the full rows to pairs of seconds and metres, asking for no edge pieces. Empty rows stay
// empty cells at the same index.
std::vector<directed::SecondsMeters> directed_meters_to_snaps(const StreetNetwork& network, const Snap& origin,
                                                              std::span<const std::optional<Snap>> destinations,
                                                              const CompiledStreetProfile& s, double max_seconds,
                                                              const CompiledStreetProfile* t) {
    const auto rows = meters_to_snaps_impl(network, origin, destinations, s, max_seconds, t, false);
    std::vector<directed::SecondsMeters> cells(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i]) cells[i] = std::pair(rows[i]->seconds, rows[i]->meters);
    return cells;
}

// Answers many origins with one reverse search from the destination. An invalid budget returns a
// full-length list of empty cells, so the result can still be matched to the origins by index.
std::vector<directed::SecondsMeters> directed_meters_from_snaps(const StreetNetwork& network,
                                                                std::span<const std::optional<Snap>> origins,
                                                                const Snap& destination,
                                                                const CompiledStreetProfile& s, double max_seconds) {
    std::vector<directed::SecondsMeters> cells(origins.size());
    const auto budget = streets::budget_millis(max_seconds);
    if (!budget) return cells;
    // The roots are kept after the search because suffix_meters matches chains against them to
    // learn which end of the destination's edge was used.
    const Endpoints roots = directed_egress(network, destination, s);
    const auto state = directed::DIRECTED_STATE.borrow();
    directed_dijkstra_reverse_with_paths(network, s, roots, *budget, *state);
    SuffixMemo memo;
    const auto lengths = network.edge_lengths();
    for (std::size_t i = 0; i < origins.size(); ++i) {
        if (!origins[i]) continue;
        const Snap& o = *origins[i];
        const auto arrival = reverse_arrival_millis(network, o, destination, s, *budget, *state);
        if (!arrival) continue;
        double meters = 0.0;
        // No via endpoint means that the trip stays on the shared edge, so only the stretch
        // between the two fractions counts.
        if (!arrival->via) {
            meters = lengths[o.edge.index()] * std::fabs(destination.fraction - o.fraction);
        } else {
            const Endpoint& via = *arrival->via;
            // The via endpoint is where the origin leaves its own edge. From there the memo
            // supplies the rest of the chain and the fraction at which the destination's edge is
            // entered.
            const auto [suffix, exit] = suffix_meters(network, VertexIdx(via.vertex), roots, *state, memo);
            // With 50 m on the origin's edge, a suffix of 300 m and half of a 100 m destination
            // edge, the total is 400 m.
            meters = (suffix + std::fabs(o.fraction - via.fraction) * lengths[o.edge.index()]) +
                     std::fabs(destination.fraction - exit) * lengths[destination.edge.index()];
        }
        cells[i] = std::pair(streets::seconds_of_millis(arrival->millis), meters);
    }
    return cells;
}

}  // namespace tarnio::graph

namespace tarnio::directed {

// Lists, for each vertex, the positions of the snaps whose edge touches it, using a counting sort
// in two passes. The offsets start with one spare place so that the second pass can use them as
// write cursors without a separate array.
SnapsAtVertices::SnapsAtVertices(const graph::StreetNetwork& network, std::span<const std::optional<streets::Snap>> snaps)
    : offsets_(std::size_t{network.vertex_count()} + 2, 0) {
    const auto for_each_end = [&](auto&& visit) {
        for (std::uint32_t i = 0; i < snaps.size(); ++i) {
            // Empty snaps are left out, but the others keep their original positions, so the index
            // refers to the caller's full list.
            if (!snaps[i]) continue;
            const std::uint32_t u = network.edge_from(snaps[i]->edge).value();
            const std::uint32_t w = network.edge_to(snaps[i]->edge).value();
            visit(u, i);
            // An edge that starts and ends at the same vertex is visited once, so the snap isn't
            // listed twice there.
            if (w != u) visit(w, i);
        }
    };
    // Counts go two places ahead, so after the sum the place at vertex + 1 holds the start of that
    // vertex. Counts of 2 and 1 give 0, 0, 2, 3.
    for_each_end([&](std::uint32_t vertex, std::uint32_t) { ++offsets_[vertex + 2]; });
    for (std::size_t v = 2; v < offsets_.size(); ++v) offsets_[v] += offsets_[v - 1];
    positions_.resize(offsets_.back());
    // Each write moves the cursor on, and it finishes at the start of the next vertex: 0, 0, 2, 3
    // becomes 0, 2, 3, 3. Dropping the spare last place leaves ordinary offsets 0, 2, 3. Positions
    // are visited in ascending order and stay so within each vertex.
    for_each_end([&](std::uint32_t vertex, std::uint32_t i) { positions_[offsets_[vertex + 1]++] = i; });
    offsets_.pop_back();
}

std::span<const std::uint32_t> SnapsAtVertices::at(std::uint32_t vertex) const noexcept {
    // A vertex beyond the network gives an empty list. Adding one in std::size_t keeps the largest
    // 32-bit vertex from wrapping to zero and passing the test.
    if (std::size_t{vertex} + 1 >= offsets_.size()) return {};
    // The span points into this index's own storage, so it is valid only as long as the index is.
    return std::span(positions_).subspan(offsets_[vertex], offsets_[vertex + 1] - offsets_[vertex]);
}

}  // namespace tarnio::directed
