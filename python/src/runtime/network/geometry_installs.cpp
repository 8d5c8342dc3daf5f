#include "runtime/network/geometry_installs.h"

#include <utility>

#include "geometry/leg_geometry.h"
#include "geometry/trip_geometry.h"
#include "runtime/options/options.h"

namespace tarnio::network {
namespace {

// A known row's distances as stored (single precision) with its tier.
struct ConvertedDistances {
    const std::vector<TripIdx>* trips = nullptr;
    std::vector<float> meters;
    geometry::DistanceProvenance provenance = geometry::DistanceProvenance::ShapeDist;
};

std::vector<ConvertedDistances> convert_known_rows(const TransportNetwork& network,
                                                   const std::vector<TripDistanceRow>& rows) {
    std::vector<ConvertedDistances> converted;
    converted.reserve(rows.size());
    for (const TripDistanceRow& row : rows) {
        const std::vector<TripIdx>* trips = network.trip_ids().find(row.trip_id);
        if (trips == nullptr) continue;
        std::vector<float> meters;
        meters.reserve(row.cumulative_meters.size());
        for (const double value : row.cumulative_meters) meters.push_back(geometry::metres_as_f32(value));
        converted.push_back({trips, std::move(meters), options::parse_provenance(row.provenance)});
    }
    return converted;
}

// The multicriteria sets priced ridden distances with the old table.
void drop_sets_built_on_trip_distances(TransportNetwork& network) {
    network.mcultra_transfers.reset();
    network.mcultra_window.reset();
    network.mcultra_factors.reset();
    network.mctbtr_transfers.reset();
}

}  // namespace

void install_trip_distances(TransportNetwork& network, const std::vector<TripDistanceRow>& rows) {
    const std::vector<ConvertedDistances> converted = convert_known_rows(network, rows);
    std::vector<geometry::TripDistances> entries;
    entries.reserve(converted.size());
    for (const ConvertedDistances& row : converted)
        for (const TripIdx trip : *row.trips) entries.push_back({trip, row.meters, row.provenance});
    geometry::TripGeometry table = geometry::TripGeometry::from_trips(network.timetable(), entries);
    network.geometry = std::move(table);
    drop_sets_built_on_trip_distances(network);
}

void install_leg_geometries(TransportNetwork& network, const std::vector<PolylineRow>& polylines,
                            const std::vector<TripPositionsRow>& rows) {
    std::vector<geometry::PolylineInput> lines;
    lines.reserve(polylines.size());
    for (const PolylineRow& polyline : polylines) lines.push_back({polyline.lons, polyline.lats, polyline.measures});
    std::vector<geometry::TripStopPositions> entries;
    entries.reserve(rows.size());
    for (const TripPositionsRow& row : rows) {
        const std::vector<TripIdx>* trips = network.trip_ids().find(row.trip_id);
        if (trips == nullptr) continue;
        for (const TripIdx trip : *trips) entries.push_back({trip, row.polyline, row.stop_positions});
    }
    geometry::LegGeometry geometry(network.timetable(), lines, entries);
    network.leg_geometry = std::move(geometry);
}

}  // namespace tarnio::network
