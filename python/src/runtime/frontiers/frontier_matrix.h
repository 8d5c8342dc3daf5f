#pragma once
// The bodies of the multicriteria frontier matrices and tables, run without
// the interpreter lock: one window profile per origin on the process-wide
// pool (McTBTR or McRAPTOR), every destination answered from it. The
// caller's cancellation scope stops them between origins.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "geometry/trip_geometry.h"
#include "routers/mcraptor/products.h"
#include "routers/router/request.h"
#include "runtime/frontiers/frontier_columns.h"
#include "runtime/frontiers/frontier_table.h"
#include "runtime/network/router_gates.h"
#include "runtime/network/transport_network.h"
#include "runtime/time_matrices/request_basis.h"
#include "streets/street_network.h"
#include "streets/walking.h"
#include "transfers/transfers.h"

namespace tarnio::frontiers {

// What both bodies search with.
struct FrontierSearch {
    network::McRouter router = network::McRouter::Raptor;
    const Transfers* transfers = nullptr;
    const geometry::TripGeometry* geometry = nullptr;
    const std::vector<double>* factors = nullptr;
    std::string_view date;
    std::uint32_t window = 0;
    double bucket = 25.0;
    std::optional<std::uint32_t> max_slower;
};

using FrontierJourneys = mcraptor::products::FrontierRows;

// Per request (origin stop), per destination stop, its Pareto journeys over
// the window, sorted by departure, arrival and rides; progress is reported
// as "journey frontiers".
FrontierJourneys stop_frontier_journeys(const network::TransportNetwork& network, const FrontierSearch& search,
                                        std::span<const Request> requests, std::span<const StopIdx> destinations);

// The stop table's columns: each origin's journeys turned into rows as its
// search finishes (see frontier_table.h), so the call holds about the
// table's 33 bytes a row. A table on course past the memory it can take
// stops early with a MemoryError saying how much it was heading for.
FrontierColumns stop_frontier_table(const network::TransportNetwork& network, const FrontierSearch& search,
                                    std::span<const Request> requests, std::span<const StopIdx> destinations);

// The walking limits of a point call.
struct PointWalking {
    const graph::StreetNetwork* walking = nullptr;
    double speed = 0.0;  // metres per second
    double max_walking_time = 0.0;
    double max_snap_distance = 0.0;
};

struct PointFrontiers {
    FrontierJourneys journeys;                       // per origin, per destination
    std::vector<std::vector<graph::WalkCell>> walks;  // per origin, per destination
    std::vector<graph::LinkedStops> origin_links;
    std::vector<graph::LinkedStops> destination_links;
    std::vector<std::uint32_t> unsnapped_from;
    std::vector<std::uint32_t> unsnapped_to;
};

// Links both point lists once, runs one profile per origin seeded with its
// walks (an unsnapped origin searches nothing; the walks board at their
// stops but arrive nowhere: time_matrices::point_request), reaches the
// destinations through their walks, and computes the direct walks.
PointFrontiers point_frontier_rows(const network::TransportNetwork& network, const FrontierSearch& search,
                                   const PointWalking& walking, std::span<const graph::LatLon> origins,
                                   std::span<const graph::LatLon> destinations,
                                   const time_matrices::RequestBasis& basis, std::uint32_t departure);

// What the point results read besides the searches' output.
struct PointCells {
    const network::TransportNetwork& network;
    std::span<const graph::LatLon> origins;
    std::span<const graph::LatLon> destinations;
    std::uint32_t departure = 0;
    std::optional<std::uint32_t> max_slower;
    double max_snap_distance = 0.0;
};

// The plain snaps of both point lists: the walking alternative is listed
// only between two points on the streets.
struct PointSnaps {
    std::vector<std::optional<streets::Snap>> origins;
    std::vector<std::optional<streets::Snap>> destinations;
};
PointSnaps point_snaps(const graph::StreetNetwork& walking, const PointCells& cells);

// One point cell: the direct walk that competes (0 s between equal points),
// whether the walking alternative stays, and the transit journeys faster
// than the walk, in engine order.
struct PointCell {
    std::optional<std::pair<std::uint32_t, double>> walk;
    bool walk_listed = false;
    std::vector<const Journey*> transit;
};
PointCell point_cell(const PointCells& cells, const PointSnaps& snaps, std::span<const Journey> journeys,
                     const graph::WalkCell& walk, std::size_t origin, std::size_t destination);

// A point cell's table rows: the walking alternative when listed, then
// its transit journeys.
std::vector<FrontierRow> point_cell_rows(const PointCell& cell, std::uint32_t departure,
                                         const geometry::TripGeometry& geometry, std::span<const double> factors);

struct PointTable {
    FrontierColumns columns;
    std::vector<std::uint32_t> unsnapped_from;
    std::vector<std::uint32_t> unsnapped_to;
};

// The point table's rows, the origins searched a chunk at a time on the
// pool (the direct walks of one chunk held at a time) and their journeys
// turned into rows as each origin finishes, as for the stop table.
PointTable point_frontier_table(const network::TransportNetwork& network, const FrontierSearch& search,
                                const PointWalking& walking, const PointCells& cells,
                                const time_matrices::RequestBasis& basis);

}  // namespace tarnio::frontiers
