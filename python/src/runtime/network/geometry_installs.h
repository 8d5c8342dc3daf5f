#pragma once
// Installing per-trip travel distances and leg geometries derived by the
// package's Python layer. Rows name trips by public trip id; each install
// validates the whole payload against the timetable and replaces the
// installed table in one step, or leaves it as it was.
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/network/transport_network.h"

namespace tarnio::network {

// One trip's cumulative metres, one per stop, and the name of their tier.
struct TripDistanceRow {
    std::string trip_id;
    std::vector<double> cumulative_meters;
    std::string provenance;
};

// One polyline: longitudes, latitudes and a non-decreasing measure per vertex.
struct PolylineRow {
    std::vector<double> lons;
    std::vector<double> lats;
    std::vector<double> measures;
};

// The polyline a trip runs along and each of its stops' measure on it.
struct TripPositionsRow {
    std::string trip_id;
    std::uint32_t polyline = 0;
    std::vector<double> stop_positions;
};

// Installs the distances of every timetable trip and drops the sets
// computed from the old ones. Rows whose trip id is unknown are ignored
// unexamined; a known row applies to every timetable trip of its id.
// Throws ValueError for an unknown provenance name (rows in order) and then
// for the first fault of the table.
void install_trip_distances(TransportNetwork& network, const std::vector<TripDistanceRow>& rows);

// Installs the leg geometry. Rows whose trip id is unknown are ignored;
// every polyline is checked, used or not.
// Throws ValueError for the first fault.
void install_leg_geometries(TransportNetwork& network, const std::vector<PolylineRow>& polylines,
                            const std::vector<TripPositionsRow>& rows);

}  // namespace tarnio::network
