#pragma once
// Batch answers of directed searches under one compiled profile: seconds
// from one snap to many and from many to one, fields spread from many
// seeded points, the vertices reached within a time or metre budget, and
// the origins × destinations matrix computed in parallel.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "streets/directed_search.h"
#include "support/progress.h"

namespace tarnio::directed {

// A snapped point and the seconds at which the spread starts from it.
struct FieldSeed {
    streets::Snap snap;
    double offset_seconds = 0.0;
};

// A reached vertex with its seconds or metres.
struct ReachedVertex {
    VertexIdx vertex;
    double value = 0.0;

    friend bool operator==(const ReachedVertex&, const ReachedVertex&) = default;
};

struct DirectedMatrix {
    std::vector<std::vector<std::optional<std::uint32_t>>> rows;
    std::vector<std::uint32_t> unsnapped_origins;
    std::vector<std::uint32_t> unsnapped_destinations;
};

}  // namespace tarnio::directed

namespace tarnio::graph {

using directed::ReachedVertex;

// Whole seconds from the origin to each destination within max_seconds.
std::vector<std::optional<std::uint32_t>> directed_times_to_snaps(const StreetNetwork& network, const Snap& origin,
                                                                  std::span<const std::optional<Snap>> destinations,
                                                                  const CompiledStreetProfile& profile,
                                                                  double max_seconds);
// Whole seconds from each origin to the destination (one reverse search).
std::vector<std::optional<std::uint32_t>> directed_times_from_snaps(const StreetNetwork& network,
                                                                    std::span<const std::optional<Snap>> origins,
                                                                    const Snap& destination,
                                                                    const CompiledStreetProfile& profile,
                                                                    double max_seconds);
// The least seconds (offsets included) from the seeds to every vertex
// within the cutoff, in the order first reached.
std::vector<ReachedVertex> directed_field(const StreetNetwork& network, std::span<const directed::FieldSeed> seeds,
                                          const CompiledStreetProfile& profile, double cutoff_seconds);
// The vertices within budget_seconds of the snap, with their seconds.
std::vector<ReachedVertex> directed_reached_vertices(const StreetNetwork& network, const Snap& snap,
                                                     const CompiledStreetProfile& profile, double budget_seconds);
// The vertices within max_meters of the snap over the slots the profile
// permits, with their metres (a walking search over those slots).
std::vector<ReachedVertex> directed_reached_vertices_meters(const StreetNetwork& network, const Snap& snap,
                                                            const CompiledStreetProfile& profile, double max_meters);
// Every point snapped under the profile, in parallel, in point order.
std::vector<std::optional<Snap>> snap_points(const StreetNetwork& network, std::span<const LatLon> points,
                                             const CompiledStreetProfile& profile, double max_snap_distance);
// The ascending positions of the points that did not snap.
std::vector<std::uint32_t> unsnapped_positions(const std::vector<std::optional<Snap>>& snaps);

// Seconds between every origin and destination (latitude, longitude),
// snapped under the profile; 0 between equal snapped coordinates under a
// valid budget. progress, when given, ticks once per origin, from any worker.
directed::DirectedMatrix directed_matrix_with_progress(const StreetNetwork& network, std::span<const LatLon> origins,
                                                       std::span<const LatLon> destinations,
                                                       const CompiledStreetProfile& profile, double max_seconds,
                                                       double max_snap_distance, ProgressSink* progress);

}  // namespace tarnio::graph
