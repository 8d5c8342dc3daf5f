#pragma once
// Edge geometry helpers: densification of long segments (every stored piece
// at most about 100 m, which keeps the index's leaf boxes small) and the
// removal of consecutive duplicate points from output polylines.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace tarnio::geo {

// Longest stored piece the densification aims for, published to Python.
inline constexpr double STREET_MAX_SEGMENT_METERS = 100.0;
// The piece length densification divides by, a little under the published
// maximum so that rounding never makes a piece longer.
inline constexpr double DENSIFY_PIECE_METERS = 99.95;

struct DensifiedGeometry {
    std::vector<std::uint32_t> coordinate_offsets;
    std::vector<std::int32_t> longitudes;
    std::vector<std::int32_t> latitudes;
    std::vector<float> cumulative_meters;
    std::optional<std::vector<float>> elevations;
};

// The number of pieces densify() cuts the segment between two stored points
// into (at least 1).
std::uint64_t segment_pieces(std::int32_t lon_a, std::int32_t lat_a, std::int32_t lon_b, std::int32_t lat_b);

// The number of coordinates densify() gives one edge with these stored
// coordinates, saturating instead of wrapping; nothing is allocated, so a
// caller can size a payload's geometry before building it.
std::uint64_t densified_edge_count(std::span<const std::int32_t> longitudes, std::span<const std::int32_t> latitudes);

// Splits every segment longer than DENSIFY_PIECE_METERS into equal pieces and
// computes the cumulative metres along each edge. A segment whose raw
// longitude difference exceeds 180 degrees is taken to cross the antimeridian:
// its inserted points follow the short way and are normalised into
// [-180, 180]. Throws Cancelled between edges once this thread's stop flag
// is raised (support/cancellation.h).
DensifiedGeometry densify(std::span<const std::uint32_t> coordinate_offsets, std::span<const std::int32_t> longitudes,
                          std::span<const std::int32_t> latitudes,
                          std::optional<std::span<const float>> elevations = std::nullopt);

// Drops each point equal to the last kept one in both coordinates (NaN
// differs from everything, -0 equals 0); a single remaining point is
// repeated so that the result is a line.
std::vector<std::pair<double, double>> dedup_consecutive(std::vector<std::pair<double, double>> points);

}  // namespace tarnio::geo
