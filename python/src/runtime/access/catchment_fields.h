#pragma once
// Catchment fields: every street vertex around a point with the time to
// reach it (or to reach the point from it), walking and riding, from one
// multi-seed street search. The point and the stops the caller already
// timed are seeds of the same search. Interpreter-free.
#include <cstdint>
#include <span>
#include <vector>

#include "streets/compiled_profile.h"
#include "streets/street_network.h"

namespace tarnio::access {

// A stop reached `seconds` after the start (global stop index).
struct StopCost {
    std::uint32_t stop = 0;
    double seconds = 0.0;
};

// A stop from which a transit journey reaches the catchment's centre: it
// leaves `key` seconds before the deadline with `rides` rides and arrives
// `slack` seconds before the deadline.
struct StopSeed {
    std::uint32_t stop = 0;
    double key = 0.0;
    std::uint32_t rides = 0;
    double slack = 0.0;
};

// One entry per reached vertex with finite coordinates, as three columns
// that result arrays take over.
struct FieldColumns {
    std::vector<double> latitudes;
    std::vector<double> longitudes;
    std::vector<double> values;
};

// The forward walking field over the walking graph: seeded at the origin's
// snap (zero seconds) and at every stored walking link of each listed stop
// (its seconds), in first-reach order. A stop index beyond the graph's
// stops adds nothing.
FieldColumns walk_catchment(const graph::StreetNetwork& walking, graph::LatLon origin,
                            std::span<const StopCost> stop_costs, double speed, double cutoff_seconds,
                            double max_snap_distance);

// The arrive-by walking field: seeded at the destination's snap (zero key,
// rides and slack) and at every walking link of each listed stop; per
// vertex, in ascending vertex order, its winning label's own duration
// (seconds - slack, 0.0 when that is negative or not a number).
FieldColumns arrive_by_walk_catchment(const graph::StreetNetwork& walking, graph::LatLon origin,
                                      std::span<const StopSeed> stop_seeds, double speed, double cutoff_seconds,
                                      double max_snap_distance);

// The directed field over the multimodal graph under a compiled profile:
// seeded at the origin's profile-aware snap and at each listed stop's link
// for the profile's mode (`links`, one per stop of the network; every stop
// index must be below its size), in first-reach order.
FieldColumns directed_catchment(const graph::StreetNetwork& graph, const graph::CompiledStreetProfile& profile,
                                std::span<const std::optional<streets::Snap>> links, graph::LatLon origin,
                                std::span<const StopCost> stop_costs, double cutoff_seconds,
                                double max_snap_distance);

}  // namespace tarnio::access
