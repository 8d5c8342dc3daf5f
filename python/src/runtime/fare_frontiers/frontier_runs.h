#pragma once
// The fare frontier tables' worker runs: per origin, the (time, fare)
// frontier to every destination under each fare cutoff, from the rule or
// the zone engine, with the walk straight to the destination joining the
// cells as the zero-fare candidate. Called without the interpreter lock;
// the origins run on the worker pool of the calling thread, rows in origin
// order whatever the pool's width, one progress tick per origin.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "routers/fare_frontier/search.h"
#include "routers/zone_frontier/search.h"
#include "runtime/network/transport_network.h"
#include "runtime/time_matrices/arrive_by_rows.h"
#include "runtime/time_matrices/request_basis.h"
#include "support/progress.h"

namespace tarnio::fare_frontiers {

using fare_frontier::FrontierRow;
using fare_frontier::FrontierRows;

// The engine a call runs and its query record.
using FrontierQuery = std::variant<fare_frontier::FareFrontierQuery, zone_frontier::ZoneFrontierQuery>;

// What every origin of a call shares.
struct FrontierCall {
    FrontierQuery query;
    std::span<const double> cutoffs;  // ascending, as checked
    time_matrices::RequestBasis basis;
    std::uint32_t departure = 0;
    std::uint32_t window = 0;
};

// The bytes the cells of `origins` origins take: per destination a list of
// one optional row per cutoff, filled or not. The runs below refuse a call
// whose cells cannot fit before anything is searched.
std::uint64_t frontier_cell_bytes(std::size_t origins, std::size_t destinations, std::size_t cutoffs);

// Per destination stop, its one (stop, 0 seconds) egress pair.
std::vector<std::vector<StopWalk>> stop_egress_lists(std::span<const StopIdx> destinations);

// Offers a walk of `seconds` at fare 0 without rides to one destination's
// cells: it fills an empty cell, replaces a slower one, and at equal time
// replaces a cell that paid a fare or rode; a cutoff below 0 is skipped.
void merge_zero_fare_walk(std::span<std::optional<FrontierRow>> cells, std::span<const double> cutoffs,
                          std::uint32_t seconds);

// Per origin stop, in order, its rows with the footpath from the origin (0
// seconds to itself) as each destination's walking candidate; progress as
// "fare frontiers", one tick per origin.
std::vector<FrontierRows> run_fare_frontiers(const network::TransportNetwork& network, const FrontierCall& call,
                                             std::span<const StopIdx> origins,
                                             std::span<const StopIdx> destinations);

// The point form: both point sets linked in one pass and the direct walks
// computed first, then per origin point its rows with the direct walk as
// each destination's walking candidate, the one cell without a ride: the
// access walks board at their stops but arrive nowhere
// (time_matrices::point_request). The progress clock starts after
// the linking and the walks, so it counts the searches alone.
struct PointFrontiers {
    std::vector<FrontierRows> rows;
    std::vector<std::uint32_t> unsnapped_from;
    std::vector<std::uint32_t> unsnapped_to;
};
PointFrontiers run_point_fare_frontiers(const graph::StreetNetwork& walking, const FrontierCall& call,
                                        std::span<const graph::LatLon> origins,
                                        std::span<const graph::LatLon> destinations,
                                        const time_matrices::WalkingLimits& limits);

}  // namespace tarnio::fare_frontiers
