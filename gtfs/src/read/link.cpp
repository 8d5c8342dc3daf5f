/*
 * Turns the separately read tables of one feed into records that refer to each other by position.
 * The rows are first taken out of their table results, then identifiers are indexed, which also
 * finds duplicates, and finally each stop time is resolved through those indexes and attached to
 * its trip. The helpers report failure by throwing LinkFailure, which link_feed turns back into a
 * returned error. The indexes hold views into the records, so the records must outlive the
 * lookups.
 */
#include "read/link.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

namespace tarnio::gtfs::read {
namespace {

// Thrown inside this file only, to leave the linking at its first failure.
struct LinkFailure {
    FeedReaderError error;
};

// Moves the rows or the error out of the table, so a table can be taken once. A result holding
// neither gives an empty list.
template <class Record>
std::vector<Record> take_rows(TableResult<Record>& table) {
    if (auto* error = std::get_if<FeedReaderError>(&table)) throw LinkFailure{std::move(*error)};
    if (auto* rows = std::get_if<std::vector<Record>>(&table)) return std::move(*rows);
    return {};
}

using IdIndex = std::unordered_map<std::string_view, std::uint32_t>;

// Indexes records by identifier; the views point into `records`, which must
// stay where it is while the index is used.
template <class Record, class Id>
IdIndex index_by_id(const std::vector<Record>& records, Id id, std::string_view file_name) {
    IdIndex index;
    index.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The id callable must return a reference into the record, as the auto& lambdas below do;
        // a returned copy would leave the stored view dangling.
        const std::string& key = id(records[i]);
        if (!index.emplace(key, static_cast<std::uint32_t>(i)).second)
            throw LinkFailure{FeedReaderError::duplicate_id(key, std::string(file_name))};
    }
    return index;
}

std::uint32_t resolve(const IdIndex& index, const std::string& id) {
    const auto found = index.find(id);
    if (found == index.end()) throw LinkFailure{FeedReaderError::unknown_id(id)};
    return found->second;
}

// Resolves everything before moving any trip, counting stop times per trip so each list is
// reserved once. For stop times of trips A, A, B at positions 0 and 1, trip_of is 0, 0, 1 and
// count is 2, 1.
std::vector<LinkedTrip> attach_stop_times(std::vector<RawTrip> trips, std::vector<RawStopTime> stop_times,
                                          const IdIndex& trip_index, const IdIndex& stop_index) {
    std::vector<std::uint32_t> trip_of(stop_times.size());
    std::vector<std::uint32_t> stop_of(stop_times.size());
    std::vector<std::uint32_t> count(trips.size(), 0);
    for (std::size_t i = 0; i < stop_times.size(); ++i) {
        // A trip's stop times usually stand together: reuse the last lookup.
        const bool same_trip = i != 0 && stop_times[i].trip_id == stop_times[i - 1].trip_id;
        trip_of[i] = same_trip ? trip_of[i - 1] : resolve(trip_index, stop_times[i].trip_id);
        stop_of[i] = resolve(stop_index, stop_times[i].stop_id);
        ++count[trip_of[i]];
    }
    std::vector<LinkedTrip> linked(trips.size());
    for (std::size_t t = 0; t < trips.size(); ++t) {
        linked[t].trip = std::move(trips[t]);
        linked[t].stop_times.reserve(count[t]);
    }
    for (std::size_t i = 0; i < stop_times.size(); ++i) {
        const RawStopTime& raw = stop_times[i];
        linked[trip_of[i]].stop_times.push_back(model::StopTime{stop_of[i], raw.arrival_time,
                                                               raw.departure_time, raw.stop_sequence,
                                                               raw.shape_dist_traveled});
    }
    // Stability keeps file order among equal values: sequences 5, 2, 5 become 2, then the first 5,
    // then the second.
    for (LinkedTrip& trip : linked)
        std::stable_sort(trip.stop_times.begin(), trip.stop_times.end(),
                         [](const model::StopTime& a, const model::StopTime& b) {
                             return a.stop_sequence < b.stop_sequence;
                         });
    return linked;
}

LinkedFeed link_or_throw(RawFeed raw) {
    LinkedFeed linked;
    // The order of these calls decides which error is reported when several tables failed.
    linked.agencies = take_rows(raw.agencies);
    linked.stops = take_rows(raw.stops);
    linked.routes = take_rows(raw.routes);
    std::vector<RawTrip> trips = take_rows(raw.trips);
    std::vector<RawStopTime> stop_times = take_rows(raw.stop_times);
    linked.calendars = take_rows(raw.calendars);
    linked.calendar_dates = take_rows(raw.calendar_dates);
    linked.feed_info = take_rows(raw.feed_info);

    const IdIndex stop_index = index_by_id(linked.stops, [](const Stop& s) -> auto& { return s.stop_id; }, "stops.txt");
    // The index is dropped at once; the call is made for its duplicate check.
    index_by_id(linked.routes, [](const Route& r) -> auto& { return r.route_id; }, "routes.txt");
    const IdIndex trip_index = index_by_id(trips, [](const RawTrip& t) -> auto& { return t.trip_id; }, "trips.txt");
    index_by_id(linked.calendars, [](const Calendar& c) -> auto& { return c.service_id; }, "calendar.txt");
    // The trip index points into `trips`, which attach_stop_times moves
    // from only after every stop time has been resolved.
    linked.trips = attach_stop_times(std::move(trips), std::move(stop_times), trip_index, stop_index);
    return linked;
}

}  // namespace

// Only LinkFailure becomes a returned error; other exceptions, such as a failed allocation, pass
// through to the caller.
std::variant<LinkedFeed, FeedReaderError> link_feed(RawFeed raw) {
    try {
        return link_or_throw(std::move(raw));
    } catch (LinkFailure& failure) {
        return std::move(failure.error);
    }
}

}  // namespace tarnio::gtfs::read
