// Putting points onto the graph (the expanding-box nearest-edge snap and the
// foot of a point on a segment) and reading positions back off it.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "streets/metric.h"
#include "streets/street_network.h"
#include "support/saturate.h"

namespace tarnio::graph {
namespace {

using geo::meters_per_degree_latitude;
using geo::meters_per_degree_longitude;
using geo::wrap_longitude_difference;

// Metres per degree of latitude that the snap box divides by: just below the
// metric's smallest value, so the box never comes out too small.
constexpr double SNAP_METERS_PER_DEGREE_LATITUDE = 110574.0;
constexpr double SNAP_BOX_MARGIN = 1.000001;
constexpr double FIRST_SNAP_RADIUS = 32.0;
constexpr double SNAP_RADIUS_GROWTH = 4.0;

constexpr ThreadScratch<index::QueryScratch> SNAP_SCRATCH{};

double degrees(std::int32_t stored) { return stored / 1e7; }

std::int32_t box_value(double degrees_times_1e7) { return saturating_cast<std::int32_t>(degrees_times_1e7); }

// The query boxes for a radius: the box about the point and, where it
// reaches past +-180 degrees, the same box a turn of the globe away, where
// the streets beyond the antimeridian are stored. One to three boxes.
struct QueryBoxes {
    std::array<index::Box, 3> boxes{};
    std::size_t count = 0;
    std::span<const index::Box> span() const { return std::span(boxes).first(count); }
};

QueryBoxes query_boxes(double latitude, double longitude, double radius) {
    const double h = radius / SNAP_METERS_PER_DEGREE_LATITUDE * SNAP_BOX_MARGIN;
    const double m = std::min(meters_per_degree_longitude(std::clamp(latitude - h, -90.0, 90.0)),
                              meters_per_degree_longitude(std::clamp(latitude + h, -90.0, 90.0)));
    const double w = m > 1e-9 ? std::min(radius / m * SNAP_BOX_MARGIN, 180.0) : 180.0;
    const auto box_at = [&](double lon) {
        return index::Box{box_value(std::floor((lon - w) * 1e7)), box_value(std::floor((latitude - h) * 1e7)),
                          box_value(std::ceil((lon + w) * 1e7)), box_value(std::ceil((latitude + h) * 1e7))};
    };
    QueryBoxes out;
    out.boxes[out.count++] = box_at(longitude);
    if (longitude + w > 180.0) out.boxes[out.count++] = box_at(longitude - 360.0);
    if (longitude - w < -180.0) out.boxes[out.count++] = box_at(longitude + 360.0);
    return out;
}

struct Best {
    bool found = false;
    double distance = 0.0;
    double fraction = 0.0;
    std::uint32_t edge = 0;

    // Whether a candidate would replace the best: nearer, then on the
    // lower edge, then at the smaller fraction along the same edge.
    bool improved_by(double d, double f, std::uint32_t edge_id) const {
        return !found || d < distance || (d == distance && (edge_id == edge ? f < fraction : edge_id < edge));
    }

    void take(double d, double f, std::uint32_t edge_id) {
        found = true;
        distance = d;
        fraction = f;
        edge = edge_id;
    }
};

// Metres per degree at the point's own latitude: the local plane in which
// the foot of the point on a segment is found. Computed once per snap.
struct LocalScale {
    double x = 0.0;
    double y = 0.0;
    static LocalScale at(double latitude) {
        return LocalScale{meters_per_degree_longitude(latitude), meters_per_degree_latitude(latitude)};
    }
};

Foot foot_at(const StreetNetwork& network, EdgeIdx edge, std::uint32_t segment, double latitude,
             double longitude, const LocalScale& scale) {
    const auto lons = network.longitudes();
    const auto lats = network.latitudes();
    const auto cum = network.cumulative_meters();
    const double east_a = wrap_longitude_difference(degrees(lons[segment]) - longitude);
    double east_b = wrap_longitude_difference(degrees(lons[segment + 1]) - longitude);
    // Ends that lie more than half the globe apart, each seen the short way
    // from the point, belong to a segment across the antimeridian (or the
    // point's opposite meridian): it runs from its start the short way, as
    // densification measured it, not round the globe past the point.
    if (std::fabs(east_b - east_a) > 180.0)
        east_b = east_a + wrap_longitude_difference(degrees(lons[segment + 1]) - degrees(lons[segment]));
    const double dx = east_a * scale.x;
    const double dy = (degrees(lats[segment]) - latitude) * scale.y;
    const double bx = east_b * scale.x;
    const double by = (degrees(lats[segment + 1]) - latitude) * scale.y;
    const double sxv = bx - dx;
    const double syv = by - dy;
    const double squared = sxv * sxv + syv * syv;
    double t = 0.0;
    if (squared > 0.0) t = std::clamp(-(dx * sxv + dy * syv) / squared, 0.0, 1.0);
    const double fx = dx + t * sxv;
    const double fy = dy + t * syv;
    const double meters = std::sqrt(fx * fx + fy * fy);
    const double total = cum[network.coordinate_offsets()[edge.index() + 1] - 1];
    const double start = cum[segment];
    const double fraction = total > 0.0 ? ((double{cum[segment + 1]} - start) * t + start) / total : 0.0;
    return Foot{meters, fraction};
}

}  // namespace

Foot StreetNetwork::foot_on_segment(EdgeIdx edge, std::uint32_t segment, double latitude,
                                    double longitude) const {
    return foot_at(*this, edge, segment, latitude, longitude, LocalScale::at(latitude));
}

std::optional<Snap> StreetNetwork::snap(double latitude, double longitude, double max_distance) const {
    return snap_filtered(latitude, longitude, max_distance, nullptr);
}

std::optional<Snap> StreetNetwork::snap_filtered(double latitude, double longitude, double max_distance,
                                                 const EdgeFilter& accepts) const {
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || !std::isfinite(max_distance) || max_distance < 0.0)
        return std::nullopt;
    const double max = max_distance + 0.0;
    const auto scratch = SNAP_SCRATCH.borrow();
    const LocalScale scale = LocalScale::at(latitude);
    double radius = std::min(max, FIRST_SNAP_RADIUS);
    while (true) {
        const QueryBoxes boxes = query_boxes(latitude, longitude, radius);
        if (boxes.count == 1)
            index::query_packed_index(index_boxes(), index_payload(), index_level_starts(), boxes.boxes[0], *scratch);
        else
            index::query_packed_index(index_boxes(), index_payload(), index_level_starts(), boxes.span(), *scratch);
        Best best;
        // The filter runs only for a candidate that would win: many
        // coincident copies of one edge then cost one filter call, not one
        // each.
        for (const index::IndexHit& hit : scratch->hits) {
            const Foot foot = foot_at(*this, EdgeIdx(hit.edge), hit.segment, latitude, longitude, scale);
            if (!(foot.meters <= max) || !best.improved_by(foot.meters, foot.fraction, hit.edge)) continue;
            if (accepts && !accepts(EdgeIdx(hit.edge))) continue;
            best.take(foot.meters, foot.fraction, hit.edge);
        }
        if (best.found && (radius >= max || best.distance <= radius))
            return Snap{best.fraction, best.distance, EdgeIdx(best.edge)};
        if (!best.found && radius >= max) return std::nullopt;
        radius = std::min(radius * SNAP_RADIUS_GROWTH, max);
    }
}

LonLat StreetNetwork::interpolate(std::uint32_t first, std::uint32_t end, double meters) const {
    const auto cum = cumulative_meters();
    const auto lons = longitudes();
    const auto lats = latitudes();
    const double x = std::clamp(meters, 0.0, double{cum[end - 1]});
    // Largest k in [first, end - 2] with cum[k] <= x.
    std::uint32_t lo = first;
    std::uint32_t hi = end - 2;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo + 1) / 2;
        if (cum[mid] <= x)
            lo = mid;
        else
            hi = mid - 1;
    }
    const std::uint32_t k = lo;
    const double span = double{cum[k + 1]} - cum[k];
    const double t = span > 0.0 ? (x - cum[k]) / span : 0.0;
    const double lon_a = degrees(lons[k]);
    const double lon_b = degrees(lons[k + 1]);
    const bool crosses = geo::crosses_antimeridian(lon_a, lon_b);
    double lon = lon_a + t * geo::short_way_difference(lon_a, lon_b);
    if (crosses) lon = geo::normalize_longitude(lon);
    const double lat_a = degrees(lats[k]);
    return LonLat{lon, lat_a + t * (degrees(lats[k + 1]) - lat_a)};
}

LonLat StreetNetwork::point_at(EdgeIdx edge, double fraction) const {
    const std::uint32_t first = coordinate_offsets()[edge.index()];
    const std::uint32_t end = coordinate_offsets()[edge.index() + 1];
    const double length = cumulative_meters()[end - 1];
    return interpolate(first, end, std::clamp(fraction, 0.0, 1.0) * length);
}

std::vector<LonLat> StreetNetwork::edge_slice(EdgeIdx edge, double from_fraction, double to_fraction) const {
    const std::uint32_t first = coordinate_offsets()[edge.index()];
    const std::uint32_t end = coordinate_offsets()[edge.index() + 1];
    const auto cum = cumulative_meters();
    const double length = cum[end - 1];
    const double lo = std::clamp(std::min(from_fraction, to_fraction), 0.0, 1.0) * length;
    const double hi = std::clamp(std::max(from_fraction, to_fraction), 0.0, 1.0) * length;
    std::vector<LonLat> points;
    points.push_back(interpolate(first, end, lo));
    for (std::uint32_t j = first; j < end; ++j) {
        if (lo < cum[j] && cum[j] < hi) points.emplace_back(degrees(longitudes()[j]), degrees(latitudes()[j]));
    }
    if (lo < hi) points.push_back(interpolate(first, end, hi));
    if (from_fraction > to_fraction) std::reverse(points.begin(), points.end());
    return points;
}

}  // namespace tarnio::graph
