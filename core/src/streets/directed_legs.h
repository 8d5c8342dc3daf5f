#pragma once
// Trips between snapped points under a compiled profile: whole seconds, the
// routed leg with its geometry, edge pieces and metres, and seconds with
// metres from one origin to many destinations or from many origins to one.
// A route is rebuilt from the predecessors of the search that found it;
// with a second profile T of the same mode the route chosen under the
// search profile S is re-priced under T (S may be re-weighted, T true).
// Each operation holds the thread's DirectedState from its search until its
// last reconstruction.
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "streets/directed_search.h"

namespace tarnio::directed {

// The graph part of a best trip: vertices from the root on the origin's
// edge to the endpoint on the destination's edge, the edges between them,
// and where the chain leaves the origin edge and enters the destination's.
struct WinningRoute {
    std::vector<std::uint32_t> vertices;
    std::vector<std::uint32_t> edges;
    // The adjacency slot of each step, when already known (else empty).
    std::vector<std::uint32_t> slots;
    double entry_fraction = 0.0;
    double exit_fraction = 0.0;
};

// One edge travelled: the share of its length and the seconds spent on it
// under the reporting profile, connectors excluded.
struct TimedEdgePiece {
    EdgeIdx edge;
    double fraction = 0.0;
    double seconds = 0.0;

    friend bool operator==(const TimedEdgePiece&, const TimedEdgePiece&) = default;
};

struct StreetLeg {
    std::vector<graph::LonLat> geometry;
    std::vector<TimedEdgePiece> edges;
    double network_meters = 0.0;
    double connector_meters = 0.0;
    std::uint32_t seconds = 0;
};

// Whole seconds, network metres and (when asked for) the edge pieces.
struct MetersRow {
    std::uint32_t seconds = 0;
    double meters = 0.0;
    std::vector<TimedEdgePiece> pieces;
};

// Metres from the chain's root per vertex, for one search.
using ChainMemo = std::unordered_map<std::uint32_t, double>;
// (metres to the destination, exit fraction) per vertex, for one reverse search.
using SuffixMemo = std::unordered_map<std::uint32_t, std::pair<double, double>>;

// A destination point with its snap, when it snapped.
using SnappedPoint = std::pair<graph::LatLon, std::optional<streets::Snap>>;
using SecondsMeters = std::optional<std::pair<std::uint32_t, double>>;

// Positions into a list of destination snaps, grouped by the end vertices
// of their edges: a search reaches a destination only through an end of
// its edge or along the origin's own edge, so the destinations listed at
// the vertices it reached and at the origin edge's ends are all it can have
// reached. Built once for many searches over the same destinations.
class SnapsAtVertices {
public:
    SnapsAtVertices(const graph::StreetNetwork& network, std::span<const std::optional<streets::Snap>> snaps);
    // Ascending positions of the snaps on an edge with this end.
    std::span<const std::uint32_t> at(std::uint32_t vertex) const noexcept;

private:
    std::vector<std::uint32_t> offsets_;
    std::vector<std::uint32_t> positions_;
};

// A reached destination by its position, with whole seconds and network metres.
struct PositionMeters {
    std::uint32_t position = 0;
    std::uint32_t seconds = 0;
    double meters = 0.0;

    friend bool operator==(const PositionMeters&, const PositionMeters&) = default;
};

}  // namespace tarnio::directed

namespace tarnio::graph {

using directed::ChainMemo;
using directed::StreetLeg;
using directed::SuffixMemo;
using directed::TimedEdgePiece;
using directed::WinningRoute;

// The slot of a chain step; InternalError when the adjacency lacks it.
std::uint32_t arc_slot(const StreetNetwork& network, VertexIdx from, VertexIdx to, EdgeIdx edge);

// The route behind `arrival` after a forward path search from the origin's
// seeds; none when the trip is the ride along the shared edge.
std::optional<WinningRoute> winning_route(const StreetNetwork& network, const Snap& origin, const Snap& destination,
                                          const CompiledStreetProfile& s, std::uint64_t arrival,
                                          const DirectedState& state);
// The stored lengths of the chain's edges.
double chain_meters(const StreetNetwork& network, const WinningRoute& route, ChainMemo& memo);
// After a reverse path search from `roots`: metres from the vertex to the
// destination-side endpoint, and that endpoint's fraction.
std::pair<double, double> suffix_meters(const StreetNetwork& network, VertexIdx vertex,
                                        std::span<const Endpoint> roots, const DirectedState& state,
                                        SuffixMemo& memo);
// The route's millis under `profile` (the same-edge ride without a route).
std::uint64_t route_millis(const StreetNetwork& network, const Snap& origin, const Snap& destination,
                           const WinningRoute* route, const CompiledStreetProfile& profile);
// The route's edge pieces under `profile`.
std::vector<TimedEdgePiece> route_edges(const StreetNetwork& network, const Snap& origin, const Snap& destination,
                                        const WinningRoute* route, const CompiledStreetProfile& profile);
// The leg behind `arrival`, priced under t when given.
StreetLeg assemble_leg(const StreetNetwork& network, const Snap& origin, const Snap& destination,
                       const CompiledStreetProfile& s, const CompiledStreetProfile* t, LatLon origin_point,
                       LatLon destination_point, std::uint64_t arrival, const DirectedState& state, ChainMemo& memo);

// Whole seconds between two snaps within max_seconds (A*).
std::optional<std::uint32_t> directed_travel_time(const StreetNetwork& network, const Snap& origin,
                                                  const Snap& destination, const CompiledStreetProfile& s,
                                                  double max_seconds);
// The routed leg between two snaps within max_seconds (A*).
std::optional<StreetLeg> directed_leg(const StreetNetwork& network, const Snap& origin, const Snap& destination,
                                      const CompiledStreetProfile& s, LatLon origin_point, LatLon destination_point,
                                      double max_seconds);
// One search from the origin; a leg per destination.
std::vector<std::optional<StreetLeg>> legs_to_snaps_impl(const StreetNetwork& network, const Snap& origin,
                                                         std::span<const directed::SnappedPoint> destinations,
                                                         const CompiledStreetProfile& s, LatLon origin_point,
                                                         double max_seconds, const CompiledStreetProfile* t);
std::vector<std::optional<directed::MetersRow>> meters_to_snaps_impl(
    const StreetNetwork& network, const Snap& origin, std::span<const std::optional<Snap>> destinations,
    const CompiledStreetProfile& s, double max_seconds, const CompiledStreetProfile* t, bool with_edges);
std::vector<directed::SecondsMeters> directed_meters_to_snaps(const StreetNetwork& network, const Snap& origin,
                                                              std::span<const std::optional<Snap>> destinations,
                                                              const CompiledStreetProfile& s, double max_seconds,
                                                              const CompiledStreetProfile* t);
// directed_meters_to_snaps's reached cells, ascending by position, pricing
// only the destinations `index` (built over `destinations`) lists at the
// reached vertices and the origin edge's ends rather than every one.
std::vector<directed::PositionMeters> directed_meters_to_indexed_snaps(
    const StreetNetwork& network, const Snap& origin, std::span<const std::optional<Snap>> destinations,
    const directed::SnapsAtVertices& index, const CompiledStreetProfile& s, double max_seconds);
// One reverse search from the destination; seconds and metres per origin.
std::vector<directed::SecondsMeters> directed_meters_from_snaps(const StreetNetwork& network,
                                                                std::span<const std::optional<Snap>> origins,
                                                                const Snap& destination,
                                                                const CompiledStreetProfile& s, double max_seconds);

}  // namespace tarnio::graph
