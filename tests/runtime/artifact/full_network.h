/*
 * Starts from the shared street fixture and adds parts to it step by step, so that the tests can
 * save, load and damage one richly filled network. The multimodal graph is derived from the
 * walking graph's parts after its attributes are installed, and the trip geometries and cached
 * transfer sets are computed from the fixture's own timetable. One small footpath table serves for
 * each of the transfer sets. Negative zeros, unsorted token keys and array lengths tied to trips,
 * slots or edges give an inexact encoding something to get wrong.
 */
#pragma once
// A small network with every persisted field set: the street fixture's
// walking graph with attributes and a hierarchy, a multimodal graph with
// elevations, car columns and metadata, both geometries, shortcut sets and
// windows, cached TBTR and McTBTR sets, modes, and rental and carriage sets.
// Fields whose installers do not exist yet are filled synthetically.
#include <vector>

#include "ch/hierarchy.h"
#include "geometry/leg_geometry.h"
#include "geometry/trip_geometry.h"
#include "routers/tbtr/engine.h"
#include "runtime/network/services.h"
#include "runtime/network/street_install.h"
#include "../walking_network_fixture.h"

namespace tarnio::artifact::testing {

// The first two arrays hold two entries per edge, one for each direction, and the other four hold
// one per edge. Widening to size_t first keeps 2 * e from wrapping in 32 bits.
inline graph::StreetAttributes zero_attributes(std::uint32_t edges) {
    const std::size_t e = edges;
    return {std::vector<std::uint8_t>(2 * e, 1), std::vector<std::uint8_t>(2 * e, 0), std::vector<std::uint8_t>(e, 1),
            std::vector<std::uint8_t>(e, 0),     std::vector<std::uint8_t>(e, 0),     std::vector<std::uint16_t>(e, 3)};
}

inline Transfers footpaths(std::uint32_t stops) {
    // Needs at least two stops. The -0.0 compares equal to 0.0, so only a bitwise check, such as
    // comparing saved files, notices a lost sign.
    const std::vector<TransferEdge> edges{{StopIdx(0), StopIdx(1), 120, 100.5}, {StopIdx(1), StopIdx(0), 130, -0.0}};
    return Transfers::from_edges(stops, edges);
}

inline network::TransportNetwork full_network() {
    network::TransportNetwork net = network::testing::street_network_fixture();
    const std::uint32_t stops = net.stop_count();
    const std::size_t trips = net.timetable().trip_count();
    net.streets->install_street_attributes(zero_attributes(net.streets->edge_count()));
    network::install_walking_hierarchy(*net.streets);

    graph::StreetNetworkParts mm = net.streets->to_parts();
    // The load tests expect a multimodal block that carries a stop link to be rejected, so the
    // links copied from the walking graph must go.
    mm.links.clear();
    // There is one elevation per coordinate, and they need the metadata assigned to net.elevation
    // below: a saved graph with elevations but no metadata does not load.
    mm.elevations = std::vector<float>(mm.longitudes.size(), 12.5f);
    (*mm.elevations)[0] = -0.0f;
    mm.car = graph::CarAttributes{std::vector<float>(mm.slot_targets.size(), 30.0f),
                                  std::vector<std::uint8_t>(mm.slot_targets.size(), 0)};
    net.multimodal = graph::StreetNetwork::from_parts(std::move(mm));
    net.elevation = streets::ElevationMeta{"srtm", 30.0, "interpolate", 0.75, 2};
    net.multimodal_modes = std::vector<std::string>{"walk", "bicycle"};

    std::vector<std::vector<float>> distances;
    std::vector<geometry::TripDistances> rows;
    for (std::uint32_t t = 0; t < trips; ++t) {
        const std::size_t n = net.timetable().trip_stop_times(TripIdx(t)).size();
        distances.emplace_back();
        for (std::size_t k = 0; k < n; ++k) distances.back().push_back(static_cast<float>(k * 250));
    }
    // The rows are built in a second loop, once distances has stopped growing, so no element they
    // were made from is relocated afterwards.
    for (std::uint32_t t = 0; t < trips; ++t) rows.push_back({TripIdx(t), distances[t], geometry::DistanceProvenance::CrowFly});
    net.geometry = geometry::TripGeometry::from_trips(net.timetable(), rows);

    const std::vector<double> lons{-51.0, -50.99}, lats{-30.0, -30.0}, measures{0.0, 1000.0};
    const std::vector<geometry::PolylineInput> polylines{{lons, lats, measures}};
    std::vector<std::vector<double>> positions;
    std::vector<geometry::TripStopPositions> legs;
    for (std::uint32_t t = 0; t < trips; ++t) {
        const std::size_t n = net.timetable().trip_stop_times(TripIdx(t)).size();
        positions.emplace_back();
        // Spreads the stops evenly over the 1000 metres: three stops land at 0, 500 and 1000. A
        // trip needs at least two stop times, because n - 1 is the divisor.
        for (std::size_t k = 0; k < n; ++k) positions.back().push_back(static_cast<double>(k) * 1000.0 / static_cast<double>(n - 1));
    }
    for (std::uint32_t t = 0; t < trips; ++t) legs.push_back({TripIdx(t), 0, positions[t]});
    net.leg_geometry = geometry::LegGeometry(net.timetable(), polylines, legs);

    net.transfers = footpaths(stops);
    net.ultra_transfers = footpaths(stops);
    net.ultra_window = std::pair<std::uint32_t, std::uint32_t>(7 * 3600, 9 * 3600);
    net.mcultra_transfers = footpaths(stops);
    net.mcultra_window = std::pair<std::uint32_t, std::uint32_t>(0, 86400);
    net.mcultra_factors = std::vector<double>(trips, 1.5);
    // Reads the network as it stands at the call, with the services of the date and of the day
    // before.
    const auto set_for = [&](const std::string& date) {
        return tbtr::TbtrEngine::transfers_for_date(net.timetable(), network::active_services(net, date),
                                                    network::active_services_previous(net, date));
    };
    net.tbtr_time_transfers = network::CachedTbtrSet{"2024-03-04", set_for("2024-03-04")};
    net.mctbtr_transfers = tbtr::MctbtrTransfers{"2024-03-05", std::vector<double>(trips, 2.0), set_for("2024-03-05")};

    mode_transfers::ModeTransferSet rental;
    rental.mode = "e_scooter";
    rental.budget = 900.0;
    rental.transfers = footpaths(stops);
    // The keys are inserted in descending order, while the record test expects them back as (1,
    // 3), (1, 4), (5, 2).
    rental.tokens[{StopIdx(5), StopIdx(2)}] = {5, 2, 60, 300.0, 320.0, 10, 20};
    rental.tokens[{StopIdx(1), StopIdx(4)}] = {1, 4, 61, 301.0, 321.0, 11, 21};
    rental.tokens[{StopIdx(1), StopIdx(3)}] = {1, 3, 62, 302.0, 322.0, 12, 22};
    // Values and marks run parallel to the two footpath edges; a record with one mark too few is
    // rejected on load.
    rental.edge_values = {300.0, 0.0};
    rental.edge_marks = {true, false};
    net.mode_transfers = std::move(rental);
    net.carriage_transfers = mode_transfers::CarriageTransferSet{"bicycle", 1200.0, footpaths(stops), {0.0, 7.5},
                                                                 {false, true}};
    return net;
}

}  // namespace tarnio::artifact::testing
