/*
 * Turns a point and a list of already timed stops into the seeds of one street search, then
 * flattens the rows it returns into parallel latitude, longitude and value columns. The three
 * public functions share this path: seed the point at zero if it snaps, seed the street links of
 * the stops with their own times, run the field, copy it out in its order. They differ in the
 * search they run and in how a row becomes a value.
 */
#include "runtime/access/catchment_fields.h"

#include <cmath>
#include <optional>

#include "streets/directed_rows.h"
#include "streets/walking.h"

namespace tarnio::access {
namespace {

// Appends a vertex's entry unless its coordinates are not finite (a vertex
// no edge touches).
void append_vertex(FieldColumns& columns, const graph::StreetNetwork& graph, VertexIdx vertex, double value) {
    // The pair holds longitude first, the reverse of the latitude-first origin, hence the crossed
    // pushes below.
    const graph::LonLat& at = graph.vertex_coordinates()[vertex.index()];
    if (!std::isfinite(at.first) || !std::isfinite(at.second)) return;
    // The three pushes stay together after the check, so that index i names the same vertex in
    // every column.
    columns.latitudes.push_back(at.second);
    columns.longitudes.push_back(at.first);
    columns.values.push_back(value);
}

// The count is an upper bound: vertices skipped for their coordinates leave the columns shorter.
FieldColumns reserved_columns(std::size_t entries) {
    FieldColumns columns;
    columns.latitudes.reserve(entries);
    columns.longitudes.reserve(entries);
    columns.values.reserve(entries);
    return columns;
}

// The entries of a forward field (walking or directed), in its order.
template <class Entries, class ValueOf>
FieldColumns columns_of(const graph::StreetNetwork& graph, const Entries& entries, ValueOf value_of) {
    FieldColumns columns = reserved_columns(entries.size());
    for (const auto& entry : entries) append_vertex(columns, graph, entry.vertex, value_of(entry));
    return columns;
}

// A winning label's own duration: what its journey takes from leaving the
// vertex to the arrival its seed achieved.
double own_duration(const graph::ArriveByRow& row) {
    // Both terms count back from the deadline: leaving 960 s before it and arriving 120 s before
    // it makes a journey of 840 s.
    const double duration = row.seconds - row.slack;
    // Writing std::max(duration, 0.0) instead would let a NaN through.
    return duration >= 0.0 ? duration : 0.0;  // false for NaN as well
}

}  // namespace

FieldColumns walk_catchment(const graph::StreetNetwork& walking, graph::LatLon origin,
                            std::span<const StopCost> stop_costs, double speed, double cutoff_seconds,
                            double max_snap_distance) {
    std::vector<graph::WalkFieldSeed> seeds;
    // A point that does not snap adds no seed, and the field then grows from the stops alone.
    if (const auto snap = walking.snap(origin.first, origin.second, max_snap_distance)) seeds.push_back({*snap, 0.0});
    for (const StopCost& cost : stop_costs)
        for (const streets::Snap& link : walking.stop_snaps(StopIdx(cost.stop))) seeds.push_back({link, cost.seconds});
    const std::vector<graph::FieldRow> field = graph::walk_field(walking, seeds, speed, cutoff_seconds);
    return columns_of(walking, field, [](const graph::FieldRow& row) { return row.seconds; });
}

FieldColumns arrive_by_walk_catchment(const graph::StreetNetwork& walking, graph::LatLon origin,
                                      std::span<const StopSeed> stop_seeds, double speed, double cutoff_seconds,
                                      double max_snap_distance) {
    std::vector<graph::ArriveBySeed> seeds;
    // Walking straight to the destination arrives exactly at the deadline.
    if (const auto snap = walking.snap(origin.first, origin.second, max_snap_distance))
        seeds.push_back({*snap, 0.0, 0, 0.0});
    // Every link of a stop repeats its key, rides and slack; own_duration later subtracts the
    // slack of the winning row.
    for (const StopSeed& seed : stop_seeds)
        for (const streets::Snap& link : walking.stop_snaps(StopIdx(seed.stop)))
            seeds.push_back({link, seed.key, seed.rides, seed.slack});
    const std::vector<graph::ArriveByRow> field = graph::arrive_by_walk_field(walking, seeds, speed, cutoff_seconds);
    return columns_of(walking, field, own_duration);
}

FieldColumns directed_catchment(const graph::StreetNetwork& graph, const graph::CompiledStreetProfile& profile,
                                std::span<const std::optional<streets::Snap>> links, graph::LatLon origin,
                                std::span<const StopCost> stop_costs, double cutoff_seconds,
                                double max_snap_distance) {
    std::vector<directed::FieldSeed> seeds;
    if (const auto snap = graph::snap_for_profile(graph, profile, origin.first, origin.second, max_snap_distance))
        seeds.push_back({*snap, 0.0});
    for (const StopCost& cost : stop_costs) {
        // Must come before the lookup, as indexing a span past its end is undefined.
        if (cost.stop >= links.size()) continue;  // the caller refuses such an index
        // Here a stop has at most one link; an empty one adds no seed.
        if (const std::optional<streets::Snap>& link = links[cost.stop]) seeds.push_back({*link, cost.seconds});
    }
    const std::vector<directed::ReachedVertex> field = graph::directed_field(graph, seeds, profile, cutoff_seconds);
    return columns_of(graph, field, [](const directed::ReachedVertex& vertex) { return vertex.value; });
}

}  // namespace tarnio::access
