#pragma once
// The linked form of one feed: identifiers checked for uniqueness, each
// stop time resolved to its trip and its stop, a trip's stop times in
// stop_sequence order. Merging into the Feed starts from here.
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "model/feed.h"
#include "read/raw_feed.h"

namespace tarnio::gtfs::read {

struct LinkedTrip {
    RawTrip trip;
    // Ascending by stop_sequence; equal values keep their file order. Each
    // `stop` is an index into LinkedFeed::stops until merging turns it into
    // an index into the Feed's stops.
    std::vector<model::StopTime> stop_times;

    bool operator==(const LinkedTrip&) const = default;
};

// Records in file order; stop_id, route_id, trip_id and calendar
// service_id are unique. The `feed` fields are not set yet.
struct LinkedFeed {
    std::vector<Agency> agencies;
    std::vector<Stop> stops;
    std::vector<Route> routes;
    std::vector<LinkedTrip> trips;
    std::vector<Calendar> calendars;
    std::vector<CalendarDate> calendar_dates;
    std::vector<FeedInfo> feed_info;
};

// Links the routing tables and feed_info.txt of a raw feed (frequencies and
// the unused files are not looked at). Fails with the error of a table that
// still failed, in file order (agency, stops, routes, trips, stop_times,
// calendar, calendar_dates, feed_info), then with a repeated identifier,
// then with the first stop time whose trip_id or stop_id is unknown.
// The route of a trip is checked when merging.
std::variant<LinkedFeed, FeedReaderError> link_feed(RawFeed raw);

}  // namespace tarnio::gtfs::read
