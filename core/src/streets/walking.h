#pragma once
// The walking products of a street graph, each one walking search read out:
// time fields from snapped starts, walks from one snap to many, the
// point-to-point walking matrix, the arrive-by field that keeps rides and
// slack beside the metres, and the walking route between two snaps.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "streets/street_network.h"

namespace tarnio::graph {

// A walking cell: (whole seconds, metres), or none.
using WalkCell = std::optional<std::pair<std::uint32_t, double>>;

struct FieldRow {
    VertexIdx vertex;
    double seconds = 0.0;
};

struct WalkFieldSeed {
    Snap snap;
    double start_seconds = 0.0;
};

struct ArriveBySeed {
    Snap snap;
    double key = 0.0;
    std::uint32_t rides = 0;
    double slack = 0.0;
};

struct ArriveByRow {
    VertexIdx vertex;
    double seconds = 0.0;
    std::uint32_t rides = 0;
    double slack = 0.0;
};

// A walked edge piece: the edge and the share of it walked, in [0, 1].
struct EdgePiece {
    EdgeIdx edge;
    double share = 0.0;
};

struct WalkRoute {
    std::vector<EdgePiece> pieces;
    std::vector<LonLat> points;
    double meters = 0.0;
};

// The vertices within `budget` seconds of the seeds at `speed` m/s, each
// with its seconds; a seed starts start_seconds late. None for an unusable
// speed or budget.
std::vector<FieldRow> walk_field(const StreetNetwork& network, std::span<const WalkFieldSeed> seeds, double speed,
                                 double budget);
// Per destination snap the walk from the origin snap within max_seconds.
std::vector<WalkCell> walk_to_snaps(const StreetNetwork& network, const Snap& origin,
                                    std::span<const std::optional<Snap>> destinations, double speed,
                                    double max_seconds);
// The walks from the coordinate `origin`, snapped at `origin_snap`, to the
// destinations (their coordinates and snaps, none where one did not snap):
// walk_to_snaps, and (0, 0) to a snapped destination at exactly the
// origin's coordinate.
std::vector<WalkCell> walks_from_point(const StreetNetwork& network, LatLon origin, const Snap& origin_snap,
                                       std::span<const LatLon> destinations,
                                       std::span<const std::optional<Snap>> destination_snaps, double speed,
                                       double max_seconds);
// The walking matrix between coordinates: per origin that snaps its
// walks_from_point, all none for one that does not.
std::vector<std::vector<WalkCell>> walk_matrix(const StreetNetwork& network, std::span<const LatLon> origins,
                                               std::span<const LatLon> destinations, double speed,
                                               double max_seconds, double max_snap);
// Per vertex the best (metres, fewer rides, more slack) label from the
// seeds within the cutoff, in vertex order.
std::vector<ArriveByRow> arrive_by_walk_field(const StreetNetwork& network, std::span<const ArriveBySeed> seeds,
                                              double speed, double cutoff);
// The walking route between two snaps: the network walk or the walk along
// a shared edge, whichever is shorter; none when neither exists.
std::optional<WalkRoute> walk_path_edges(const StreetNetwork& network, const Snap& origin, const Snap& destination,
                                         double origin_latitude, double origin_longitude,
                                         double destination_latitude, double destination_longitude);

}  // namespace tarnio::graph
