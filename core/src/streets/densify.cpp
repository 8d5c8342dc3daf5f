/*
 * Cuts the segments of street polylines into equal pieces and records, per vertex, the metres run
 * since the start of its edge. densify() walks the edges twice: once to add up the output size,
 * once to emit points through Emitter, which appends to the parallel output arrays. Both passes
 * take the piece count from pieces_of(), so the reserved size matches what is emitted. That count
 * rests on an upper bound of the length, while the recorded metres are measured afterwards between
 * the rounded output points.
 */
#include "streets/densify.h"

#include <cmath>

#include "streets/metric.h"
#include "support/cancellation.h"
#include "support/memory.h"
#include "support/rounding.h"
#include "support/saturate.h"

namespace tarnio::geo {
namespace {

// Edges densified between two looks at the stop flag.
constexpr std::size_t STOP_CHECK_EDGES = 4096;

// Stored coordinates are integers in steps of 1e-7 degree: 525200000 is 52.52.
double degrees(std::int32_t stored) { return stored / 1e7; }

// Upper bound of a segment's length in metres, for the piece count.
double length_bound(double lon_a, double lat_a, double lon_b, double lat_b) {
    // A degree of longitude is longest at the equator, so the end nearer to it gives the larger
    // scale. A segment from -1 to 1 degrees latitude is wider in between than at both ends, hence
    // the equator's value when the signs differ.
    double sx = nan_max(meters_per_degree_longitude(lat_a), meters_per_degree_longitude(lat_b));
    if ((lat_a <= 0.0) != (lat_b <= 0.0)) sx = nan_max(sx, EQUATOR_METERS_PER_DEGREE);
    const double sy = nan_max(meters_per_degree_latitude(lat_a), meters_per_degree_latitude(lat_b));
    const double dy = sy * std::fabs(lat_b - lat_a);
    const double dx = sx * std::fabs(wrap_longitude_difference(lon_b - lon_a));
    return std::sqrt(dy * dy + dx * dx);
}

// The number of equal pieces a segment is cut into.
std::uint64_t pieces_of(double lon_a, double lat_a, double lon_b, double lat_b) {
    const double bound = length_bound(lon_a, lat_a, lon_b, lat_b);
    // Rounding up keeps a piece within the limit: a bound of 2.5 limits gives 3 pieces. A
    // zero-length segment still counts as 1, which stands for its end vertex.
    return std::max<std::uint64_t>(1, saturating_u64(std::ceil(bound / DENSIFY_PIECE_METERS)));
}

// Metres between two stored points, measured at their mid-latitude.
double piece_meters(std::int32_t lon1, std::int32_t lat1, std::int32_t lon2, std::int32_t lat2) {
    const double phi1 = degrees(lat1);
    const double phi2 = degrees(lat2);
    const double mid = (phi1 + phi2) / 2.0;
    const double dy = (phi2 - phi1) * meters_per_degree_latitude(mid);
    const double dx = wrap_longitude_difference(degrees(lon2) - degrees(lon1)) * meters_per_degree_longitude(mid);
    return std::sqrt(dy * dy + dx * dx);
}

// Call start() once per edge before any next(), which measures from the last point pushed.
class Emitter {
public:
    explicit Emitter(DensifiedGeometry& out) : out_(out) {}

    void start(std::int32_t lon, std::int32_t lat, std::optional<float> elevation) {
        running_ = 0.0;
        push(lon, lat, elevation);
    }
    void next(std::int32_t lon, std::int32_t lat, std::optional<float> elevation) {
        // Must come before push(), while back() is still the previous point.
        running_ += piece_meters(out_.longitudes.back(), out_.latitudes.back(), lon, lat);
        push(lon, lat, elevation);
    }

private:
    void push(std::int32_t lon, std::int32_t lat, std::optional<float> elevation) {
        out_.longitudes.push_back(lon);
        out_.latitudes.push_back(lat);
        // The sum stays in double and is narrowed only on storing, so float rounding does not
        // build up along an edge.
        out_.cumulative_meters.push_back(static_cast<float>(running_));
        if (elevation) out_.elevations->push_back(*elevation);
    }
    DensifiedGeometry& out_;
    double running_ = 0.0;
};

}  // namespace

std::uint64_t segment_pieces(std::int32_t lon_a, std::int32_t lat_a, std::int32_t lon_b, std::int32_t lat_b) {
    return pieces_of(degrees(lon_a), degrees(lat_a), degrees(lon_b), degrees(lat_b));
}

std::uint64_t densified_edge_count(std::span<const std::int32_t> longitudes, std::span<const std::int32_t> latitudes) {
    // One for the first vertex, then each segment adds its inner points and its end: three
    // vertices with segments of 3 and 1 pieces give 1 + 3 + 1 = 5.
    std::uint64_t count = longitudes.empty() ? 0 : 1;
    for (std::size_t a = 0; a + 1 < longitudes.size(); ++a)
        count = saturating_add(count, segment_pieces(longitudes[a], latitudes[a], longitudes[a + 1], latitudes[a + 1]));
    return count;
}

DensifiedGeometry densify(std::span<const std::uint32_t> coordinate_offsets, std::span<const std::int32_t> longitudes,
                          std::span<const std::int32_t> latitudes, std::optional<std::span<const float>> elevations) {
    // Counted first, so that every output array is allocated once at its
    // final size.
    std::uint64_t count = 0;
    for (std::size_t edge = 0; edge + 1 < coordinate_offsets.size(); ++edge) {
        const std::uint32_t first = coordinate_offsets[edge];
        const std::uint32_t end = coordinate_offsets[edge + 1];
        count = saturating_add(count, densified_edge_count(longitudes.subspan(first, end - first),
                                                           latitudes.subspan(first, end - first)));
    }
    DensifiedGeometry out;
    // The optional must be engaged here, since push() dereferences it whenever the input has
    // elevations.
    if (elevations) out.elevations.emplace().reserve(count);
    out.coordinate_offsets.reserve(coordinate_offsets.size());
    out.longitudes.reserve(count);
    out.latitudes.reserve(count);
    out.cumulative_meters.reserve(count);
    out.coordinate_offsets.push_back(0);
    Emitter emit(out);
    auto elevation_at = [&](std::uint32_t k) -> std::optional<float> {
        if (!elevations) return std::nullopt;
        return (*elevations)[k];
    };
    for (std::size_t edge = 0; edge + 1 < coordinate_offsets.size(); ++edge) {
        if (edge % STOP_CHECK_EDGES == 0) stop_if_requested();
        const std::uint32_t first = coordinate_offsets[edge];
        const std::uint32_t end = coordinate_offsets[edge + 1];
        emit.start(longitudes[first], latitudes[first], elevation_at(first));
        for (std::uint32_t a = first; a + 1 < end; ++a) {
            const std::uint32_t b = a + 1;
            const double lon_a = degrees(longitudes[a]);
            const double lat_a = degrees(latitudes[a]);
            const double lon_b = degrees(longitudes[b]);
            const double lat_b = degrees(latitudes[b]);
            const std::uint64_t pieces = pieces_of(lon_a, lat_a, lon_b, lat_b);
            const bool crosses = crosses_antimeridian(lon_a, lon_b);
            const double dlon = short_way_difference(lon_a, lon_b);
            // Only inner points are interpolated: 4 pieces give r = 0.25, 0.5 and 0.75, and 1
            // piece gives none.
            for (std::uint64_t q = 1; q < pieces; ++q) {
                const double r = static_cast<double>(q) / static_cast<double>(pieces);
                double lon = lon_a + r * dlon;
                // Going the short way from 179.9 to -179.9, lon can run past 180 and has to be
                // brought back into range before it is stored.
                if (crosses) lon = normalize_longitude(lon);
                const double lat = lat_a + r * (lat_b - lat_a);
                std::optional<float> elevation;
                if (elevations) {
                    const double ea = (*elevations)[a];
                    const double eb = (*elevations)[b];
                    elevation = static_cast<float>(ea + r * (eb - ea));
                }
                emit.next(round_half_even_i32(lon * 1e7), round_half_even_i32(lat * 1e7), elevation);
            }
            // The original vertex is copied as stored, so input vertices survive exactly.
            emit.next(longitudes[b], latitudes[b], elevation_at(b));
        }
        // The end of this edge is also the start of the next; with the leading 0 there is one more
        // offset than edges.
        out.coordinate_offsets.push_back(static_cast<std::uint32_t>(out.longitudes.size()));
    }
    return out;
}

std::vector<std::pair<double, double>> dedup_consecutive(std::vector<std::pair<double, double>> points) {
    // In place: a point is kept unless it equals the last point kept.
    std::size_t kept = 0;
    for (const auto& point : points) {
        // Only neighbours are compared, so A, A, B, A becomes A, B, A. The write position never
        // passes the point being read, so no unread point is overwritten.
        if (kept == 0 || !(point.first == points[kept - 1].first && point.second == points[kept - 1].second))
            points[kept++] = point;
    }
    points.resize(kept);
    // A lone remaining point is doubled so that the line still has two ends; empty input stays
    // empty.
    if (kept == 1) points.push_back(points.front());
    return points;
}

}  // namespace tarnio::geo
