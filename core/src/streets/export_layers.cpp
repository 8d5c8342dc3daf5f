// Per-edge and per-link rows behind the street and connector layers that
// the Python layer draws.
#include <cmath>

#include "streets/street_network.h"

namespace tarnio::graph {
namespace {

constexpr double DEGREES_PER_UNIT = 1e-7;
// Half and whole turns in stored units (1e-7 degree).
constexpr double HALF_TURN_UNITS = 1.8e9;
constexpr double TURN_UNITS = 3.6e9;

// (forward, reverse) access byte of every edge, in row order: the first slot
// of an edge met in its from-vertex's row is its forward slot.
std::vector<std::pair<std::uint8_t, std::uint8_t>> access_pairs(const StreetNetwork& n,
                                                                 const std::vector<std::uint8_t>& access) {
    // Both bytes start at zero, so an edge with no slot in one direction shows no access that way.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> pairs(n.edge_count());
    std::vector<bool> has_forward(n.edge_count(), false);
    const auto offsets = n.adjacency_offsets();
    for (std::uint32_t u = 0; u < n.vertex_count(); ++u) {
        for (std::uint32_t f = offsets[u]; f < offsets[u + 1]; ++f) {
            const std::uint32_t e = n.slot_edges()[f];
            // A loop has both its slots in one vertex's row, so the vertex test alone would
            // overwrite its forward byte; the flag sends the second slot to the reverse byte.
            if (u == n.edge_from(EdgeIdx(e)).value() && !has_forward[e]) {
                pairs[e].first = access[f];
                has_forward[e] = true;
            } else {
                pairs[e].second = access[f];
            }
        }
    }
    return pairs;
}

}  // namespace

std::vector<EdgeRow> StreetNetwork::edge_layer() const {
    std::vector<std::pair<std::uint8_t, std::uint8_t>> access;
    // Without attributes this stays empty, so the row loop indexes it only under the same test.
    if (attributes_) access = access_pairs(*this, attributes_->adj_access);
    std::vector<EdgeRow> rows(edge_count());
    for (std::uint32_t e = 0; e < edge_count(); ++e) {
        EdgeRow& row = rows[e];
        for (std::uint32_t k = coordinate_offsets()[e]; k < coordinate_offsets()[e + 1]; ++k) {
            row.longitudes.push_back(longitudes()[k] * DEGREES_PER_UNIT);
            row.latitudes.push_back(latitudes()[k] * DEGREES_PER_UNIT);
        }
        row.length = edge_lengths()[e];
        if (attributes_) {
            row.highway = attributes_->edge_highway[e];
            row.access = access[e];
        }
    }
    return rows;
}

std::vector<ConnectorRow> StreetNetwork::connector_layer() const {
    const auto cum = cumulative_meters();
    const auto lons = longitudes();
    const auto lats = latitudes();
    std::vector<ConnectorRow> rows;
    rows.reserve(stop_links_.links.size());
    for (const StoredLink& link : stop_links_.links) {
        const std::uint32_t k0 = coordinate_offsets()[link.edge];
        const std::uint32_t k1 = coordinate_offsets()[link.edge + 1];
        // The metre mark of the link on the cumulative scale. With marks 100, 140, 200 and
        // fraction 0.5, x is 150, h stops at the third coordinate and s is 10 / 60.
        const double x = (double{cum[k1 - 1]} - cum[k0]) * link.fraction + cum[k0];
        // Stops at the first coordinate at or past x, or at the edge's last, so h - 1 and h always
        // bound a segment of this edge; the edge needs two coordinates.
        std::uint32_t h = k0 + 1;
        while (h < k1 - 1 && !(cum[h] >= x)) ++h;
        const double span = double{cum[h]} - cum[h - 1];
        // Repeated coordinates give a zero span; s = 0 then avoids dividing by zero.
        const double s = span > 0.0 ? (x - cum[h - 1]) / span : 0.0;
        // Taken in double because the difference can exceed the 32-bit range. Across the
        // antimeridian the short way is chosen: 179.9 to -179.9 degrees gives -3.598e9 units,
        // corrected to 2e6, and s = 0.75 yields 180.05, folded to -179.95 below.
        double d = static_cast<double>(lons[h]) - static_cast<double>(lons[h - 1]);
        if (d > HALF_TURN_UNITS)
            d -= TURN_UNITS;
        else if (d < -HALF_TURN_UNITS)
            d += TURN_UNITS;
        double lon = (d * s + lons[h - 1]) * DEGREES_PER_UNIT;
        if (lon > 180.0)
            lon -= 360.0;
        else if (lon < -180.0)
            lon += 360.0;
        const double lat = DEGREES_PER_UNIT * (s * (static_cast<double>(lats[h]) - lats[h - 1]) + lats[h - 1]);
        rows.push_back(ConnectorRow{link.stop, link.connector, lon, lat});
    }
    return rows;
}

}  // namespace tarnio::graph
