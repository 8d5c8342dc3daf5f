#pragma once
// A network whose stops sit on a straight street of ten 96 m edges along
// latitude -30 (vertex i at longitude -51 + 0.001 i), for tests of the
// street install and the door-to-door rows:
//   stop 0 at the middle of edge 0, linked there;
//   stop 1 at the middle of edge 2, linked there;
//   stop 2 without a coordinate;
//   stop 3 a degree south of every street (it never snaps);
//   stop 4 at the middle of edge 8, linked there;
//   stop 5 at stop 1's coordinate, linked like it.
#include <cmath>
#include <utility>
#include <vector>

#include "network_fixture.h"
#include "runtime/network/street_install.h"
#include "support/street_fixture.h"

namespace tarnio::network::testing {

inline gtfs::Stop placed_stop(std::string id, std::optional<std::pair<double, double>> at) {
    gtfs::Stop s = stop(0, std::move(id));
    if (at) {
        s.stop_lat = at->first;
        s.stop_lon = at->second;
    }
    return s;
}

inline TransportNetwork network_with_stops(const std::vector<std::optional<std::pair<double, double>>>& coordinates) {
    gtfs::Feed feed;
    feed.feed_count = 1;
    for (std::size_t i = 0; i < coordinates.size(); ++i)
        feed.stops.push_back(placed_stop("S" + std::to_string(i), coordinates[i]));
    feed.routes = {route(0, "R1")};
    feed.trips = {trip(0, "T1", 0, "WD", {0, 1})};
    feed.calendars = {weekdays(0, "WD")};
    return network_of(std::move(feed));
}

inline constexpr double STREET_LATITUDE = -30.0;
inline double street_longitude(double position) { return -51.0 + 0.001 * position; }

inline const test::StreetFixture& straight_street_arrays() {
    static const test::StreetFixture f = [] {
        test::StreetFixture street;
        for (int i = 0; i <= 10; ++i) street.add_vertex(STREET_LATITUDE, street_longitude(i));
        for (std::uint32_t i = 0; i < 10; ++i)
            street.add_straight(i, i + 1, test::approx_meters(street.positions[i], street.positions[i + 1]));
        return street;
    }();
    return f;
}

inline StreetPayload straight_street() {
    const test::StreetFixture& f = straight_street_arrays();
    return StreetPayload{f.vertex_count, f.edges, f.offsets, f.longitudes, f.latitudes};
}

inline TransportNetwork street_network_fixture() {
    const auto on_street = [](double position) {
        return std::optional<std::pair<double, double>>({STREET_LATITUDE, street_longitude(position)});
    };
    TransportNetwork net = network_with_stops(
        {on_street(0.5), on_street(2.5), std::nullopt, std::pair(-31.0, -51.0), on_street(8.5), on_street(2.5)});
    const std::vector<StopLinkRow> links{{"S0", 0, 0.5, 0.0}, {"S1", 2, 0.5, 0.0}, {"S4", 8, 0.5, 0.0},
                                         {"S5", 2, 0.5, 0.0}};
    install_street_network(net, straight_street(), links);
    return net;
}

}  // namespace tarnio::network::testing
