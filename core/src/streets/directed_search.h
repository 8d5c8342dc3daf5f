#pragma once
// Directed searches over a compiled street profile: each slot its own u32
// millisecond cost, FORBIDDEN_ARC where the profile may not go. A snapped
// point becomes the seeds of a search leaving it or the endpoints of a
// search reaching it; the searches are the shared Dijkstra template over the
// graph's forward or incoming arcs under the profile's millisecond metric,
// leaving their results in the thread's DirectedState.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "streets/compiled_profile.h"
#include "streets/directed_state.h"
#include "streets/street_network.h"

namespace tarnio::graph {

using directed::DirectedState;
using directed::Endpoint;
using directed::Endpoints;

// (forward slot, reverse slot) of an edge; a loop's are the first and the
// second slot of the edge in its vertex's row.
std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>> edge_slots(const StreetNetwork& network,
                                                                                 EdgeIdx edge);
// The first slot of `from`'s row leading to `to` over `edge`.
std::optional<std::uint32_t> slot_between(const StreetNetwork& network, VertexIdx from, VertexIdx to, EdgeIdx edge);

// Millis to cover a snap's connector at the profile's connector speed.
std::uint64_t connector_millis(const Snap& snap, const CompiledStreetProfile& profile) noexcept;

// The endpoints a search leaving the point starts from.
Endpoints directed_seeds(const StreetNetwork& network, const Snap& snap, const CompiledStreetProfile& profile);
// The endpoints a search reaching the point ends at.
Endpoints directed_egress(const StreetNetwork& network, const Snap& snap, const CompiledStreetProfile& profile);
// The trip along the edge both snaps lie on, when the profile permits it.
std::optional<std::uint64_t> same_edge_millis(const StreetNetwork& network, const Snap& origin,
                                              const Snap& destination, const CompiledStreetProfile& profile);

// Every vertex within `budget` millis of the seeds, forward or (over the
// incoming arcs) backward, with or without predecessors. The path variants
// keep the smaller (vertex, edge) predecessor on equal times, never over a
// zero-cost arc.
void directed_dijkstra(const StreetNetwork& network, const CompiledStreetProfile& profile,
                       std::span<const Endpoint> seeds, std::uint64_t budget, DirectedState& state);
void directed_dijkstra_reverse(const StreetNetwork& network, const CompiledStreetProfile& profile,
                               std::span<const Endpoint> seeds, std::uint64_t budget, DirectedState& state);
void directed_dijkstra_with_paths(const StreetNetwork& network, const CompiledStreetProfile& profile,
                                  std::span<const Endpoint> seeds, std::uint64_t budget, DirectedState& state);
void directed_dijkstra_reverse_with_paths(const StreetNetwork& network, const CompiledStreetProfile& profile,
                                          std::span<const Endpoint> seeds, std::uint64_t budget,
                                          DirectedState& state);

// Whether a finished search reached neither end of the edge: then a point
// on it is reached only along the edge itself, from a point on the same
// edge. The check reads two vertex times, where pricing the point's
// endpoints looks the edge's slots up in the adjacency; a row over many
// destinations passes most of them by with it.
bool edge_unreached(const StreetNetwork& network, EdgeIdx edge, const DirectedState& state);

// The least arrival at the destination within the budget after a forward
// search from the origin's seeds; the same-edge trip wins ties.
std::optional<std::uint64_t> arrival_millis(const StreetNetwork& network, const Snap& origin,
                                            const Snap& destination, const CompiledStreetProfile& profile,
                                            std::uint64_t budget, const DirectedState& state);
// The same, with the destination's egress endpoints computed beforehand
// (a matrix computes them once per destination, not once per cell).
std::optional<std::uint64_t> arrival_millis_at(const StreetNetwork& network, const Snap& origin,
                                               const Snap& destination, std::span<const Endpoint> egress,
                                               const CompiledStreetProfile& profile, std::uint64_t budget,
                                               const DirectedState& state);

// The least time from the origin to the destination within the budget after
// a reverse search from the destination's endpoints: the same-edge trip
// (which wins ties) or the first origin seed that gives it.
struct ReverseArrival {
    std::uint64_t millis = 0;
    std::optional<Endpoint> via;
};
std::optional<ReverseArrival> reverse_arrival_millis(const StreetNetwork& network, const Snap& origin,
                                                     const Snap& destination, const CompiledStreetProfile& profile,
                                                     std::uint64_t budget, const DirectedState& state);

// Snaps only onto edges the profile may use in at least one direction.
std::optional<Snap> snap_for_profile(const StreetNetwork& network, const CompiledStreetProfile& profile,
                                     double latitude, double longitude, double max_snap_distance);
// Snaps only onto edges with a slot whose access byte carries the mode bit;
// never on a graph without access bytes.
std::optional<Snap> snap_for_mode_bit(const StreetNetwork& network, std::uint8_t mode_bit, double latitude,
                                      double longitude, double max_snap_distance);

}  // namespace tarnio::graph
