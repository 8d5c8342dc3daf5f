#pragma once
// Small networks built from hand-made feeds, for tests of the network value.
#include <string>
#include <utility>
#include <vector>

#include "model/dates.h"
#include "model/feed.h"
#include "runtime/network/transport_network.h"
#include "timetable/build_timetable.h"

namespace tarnio::network::testing {

inline gtfs::Stop stop(gtfs::FeedIndex feed, std::string id) {
    gtfs::Stop s;
    s.feed = feed;
    s.stop_id = std::move(id);
    return s;
}

inline gtfs::Route route(gtfs::FeedIndex feed, std::string id) {
    gtfs::Route r;
    r.feed = feed;
    r.route_id = std::move(id);
    r.route_type = 3;
    return r;
}

// A trip over the given feed stop indices, one stop every 5 minutes from 08:00.
inline gtfs::Trip trip(gtfs::FeedIndex feed, std::string id, std::uint32_t route_index, std::string service,
                       const std::vector<std::uint32_t>& stops) {
    gtfs::Trip t;
    t.feed = feed;
    t.trip_id = gtfs::SharedText(std::move(id));
    t.route = route_index;
    t.service_id = gtfs::SharedText(std::move(service));
    for (std::uint32_t k = 0; k < stops.size(); ++k) {
        const std::uint32_t clock = 8 * 3600 + k * 300;
        t.stop_times.push_back({stops[k], clock, clock, k + 1, std::nullopt});
    }
    return t;
}

inline gtfs::Calendar weekdays(gtfs::FeedIndex feed, std::string service) {
    gtfs::Calendar c;
    c.feed = feed;
    c.service_id = std::move(service);
    c.days = {true, true, true, true, true, false, false};
    c.start_date = gtfs::make_date(2024, 1, 1);
    c.end_date = gtfs::make_date(2024, 12, 31);
    return c;
}

inline TransportNetwork network_of(gtfs::Feed feed) {
    gtfs::TimetableBuild build = gtfs::build_timetable(feed);
    return TransportNetwork(std::move(feed), std::move(build));
}

// Two merged feeds: feed 0 has stops S1, S2 and route R1 (trip T1), feed 1
// has stops S1, S3 and route R1 (trip T1) plus route R2 (trip T2), all on
// weekdays of 2024.
inline TransportNetwork two_feed_network() {
    gtfs::Feed feed;
    feed.feed_count = 2;
    feed.stops = {stop(0, "S1"), stop(0, "S2"), stop(1, "S1"), stop(1, "S3")};
    feed.routes = {route(0, "R1"), route(1, "R1"), route(1, "R2")};
    feed.trips = {trip(0, "T1", 0, "WD", {0, 1}), trip(1, "T1", 1, "WD", {2, 3}), trip(1, "T2", 2, "WD", {3, 2})};
    feed.calendars = {weekdays(0, "WD"), weekdays(1, "WD")};
    return network_of(std::move(feed));
}

}  // namespace tarnio::network::testing
