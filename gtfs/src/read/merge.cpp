#include "read/merge.h"

#include <algorithm>
#include <limits>
#include <map>
#include <numeric>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "errors/error.h"
#include "support/memory.h"

namespace tarnio::gtfs::read {
namespace {

constexpr std::uint64_t clock_end = std::numeric_limits<std::uint32_t>::max();

std::string clock_text(std::uint32_t seconds) {
    return fmt::format("{:02}:{:02}:{:02}", seconds / 3600, seconds % 3600 / 60, seconds % 60);
}

std::uint32_t list_index(std::size_t size) { return static_cast<std::uint32_t>(size); }

// Positions of `records` in ascending order of their identifier bytes.
template <class Record, class Id>
std::vector<std::uint32_t> order_by_id(const std::vector<Record>& records, Id id) {
    std::vector<std::uint32_t> order(records.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return id(records[a]) < id(records[b]); });
    return order;
}

// Per-call state: maps from this feed's identifiers to indices in the Feed.
struct Merge {
    Feed& feed;
    FeedIndex feed_index;
    const MergeLimits& limits;
    std::uint64_t budget_left;
    // Position in the linked feed's stops -> index in Feed::stops.
    std::vector<std::uint32_t> stop_index;
    std::unordered_map<std::string, std::uint32_t> route_index;
    // trip_id -> its frequencies.txt rows, in file order.
    std::map<std::string, std::vector<FrequencyRow>, std::less<>> frequencies;
};

void append_stops(Merge& merge, std::vector<Stop> stops) {
    const std::vector<std::uint32_t> order = order_by_id(stops, [](const Stop& s) -> auto& { return s.stop_id; });
    const std::size_t first = merge.feed.stops.size();
    merge.stop_index.assign(stops.size(), 0);
    std::unordered_map<std::string_view, std::uint32_t> by_id;
    by_id.reserve(stops.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        merge.stop_index[order[i]] = list_index(first + i);
        by_id.emplace(stops[order[i]].stop_id, merge.stop_index[order[i]]);
    }
    // Inheritance looks at the values as read, so neither the order of the
    // stops nor a parent that itself inherits changes the outcome.
    std::vector<std::optional<bool>> as_read(stops.size());
    for (std::size_t i = 0; i < stops.size(); ++i) as_read[i] = stops[order[i]].wheelchair_boarding;
    for (const std::uint32_t position : order) {
        Stop& stop = stops[position];
        stop.feed = merge.feed_index;
        if (!stop.wheelchair_boarding && stop.parent_station) {
            const auto parent = by_id.find(*stop.parent_station);
            if (parent != by_id.end()) stop.wheelchair_boarding = as_read[parent->second - first];
        }
    }
    merge.feed.stops.reserve(first + stops.size());
    for (const std::uint32_t position : order) merge.feed.stops.push_back(std::move(stops[position]));
}

void append_routes(Merge& merge, std::vector<Route> routes) {
    const std::vector<std::uint32_t> order =
        order_by_id(routes, [](const Route& r) -> auto& { return r.route_id; });
    merge.feed.routes.reserve(merge.feed.routes.size() + routes.size());
    for (const std::uint32_t position : order) {
        Route& route = routes[position];
        route.feed = merge.feed_index;
        merge.route_index.emplace(route.route_id, list_index(merge.feed.routes.size()));
        merge.feed.routes.push_back(std::move(route));
    }
}

Trip build_trip(const Merge& merge, LinkedTrip& linked, std::uint32_t route) {
    RawTrip& raw = linked.trip;
    Trip trip;
    trip.feed = merge.feed_index;
    trip.trip_id = SharedText(std::move(raw.trip_id));
    trip.route = route;
    trip.service_id = SharedText(std::move(raw.service_id));
    trip.direction_id = raw.direction_id;
    if (raw.shape_id) trip.shape_id = SharedText(std::move(*raw.shape_id));
    if (raw.trip_headsign) trip.trip_headsign = SharedText(std::move(*raw.trip_headsign));
    trip.bikes_allowed = raw.bikes_allowed;
    trip.wheelchair_accessible = raw.wheelchair_accessible;
    // Already in stop_sequence order; only the stop indices change.
    trip.stop_times = std::move(linked.stop_times);
    for (model::StopTime& st : trip.stop_times) st.stop = merge.stop_index[st.stop];
    return trip;
}

// The first stop's departure, else its arrival.
std::optional<std::uint32_t> first_time(const std::vector<model::StopTime>& stop_times) {
    if (stop_times.empty()) return std::nullopt;
    const model::StopTime& first = stop_times.front();
    return first.departure_time ? first.departure_time : first.arrival_time;
}

// A note (SkippedFrequency, FrequencyNote) about one template trip of the
// feed being merged.
template <class Note>
Note trip_note(const Merge& merge, const Trip& trip, std::string message) {
    return Note{trip.trip_id.str(), std::move(message), merge.feed_index};
}

void skip_row(Merge& merge, const Trip& trip, const FrequencyRow& row, std::string_view reason) {
    merge.feed.skipped_frequencies.push_back(
        trip_note<SkippedFrequency>(merge, trip, fmt::format("{}: {}", describe_window(row), reason)));
}

// Shifts the template's times by `delta`; nothing when a time would pass the
// clock. Sets `clamped` when a time had to be raised to 0.
std::optional<Trip> shifted_run(const Trip& templ, std::int64_t delta, bool& clamped) {
    Trip run = templ;
    const auto shift = [&](std::optional<std::uint32_t>& time) {
        if (!time) return true;
        const std::int64_t moved = static_cast<std::int64_t>(*time) + delta;
        if (moved > static_cast<std::int64_t>(clock_end)) return false;
        if (moved < 0) clamped = true;
        time = static_cast<std::uint32_t>(std::max<std::int64_t>(moved, 0));
        return true;
    };
    for (model::StopTime& st : run.stop_times)
        if (!shift(st.arrival_time) || !shift(st.departure_time)) return std::nullopt;
    return run;
}

// Appends the row's kept runs to `trips`, in k order.
RowRuns expand_row(std::vector<Trip>& trips, const Trip& templ, std::uint32_t template_time, const FrequencyRow& row,
                   std::uint64_t runs) {
    RowRuns outcome;
    for (std::uint64_t k = 0; k < runs; ++k) {
        const std::uint64_t offset = k * row.headway_secs;
        const std::uint64_t start = row.start_time + offset;
        if (offset > clock_end || start > clock_end) {
            ++outcome.dropped;
            continue;
        }
        bool clamped = false;
        auto run = shifted_run(templ, static_cast<std::int64_t>(start) - template_time, clamped);
        if (!run) {
            ++outcome.dropped;
            continue;
        }
        if (clamped) ++outcome.clamped;
        trips.push_back(std::move(*run));
        ++outcome.kept;
    }
    return outcome;
}

// Why a row gives no run at all before anything is expanded, if it does not.
std::optional<std::string_view> reason_to_skip(bool template_has_time, const FrequencyRow& row) {
    if (!template_has_time) return "the template's first stop has no time";
    if (row.headway_secs == 0) return "headway_secs is 0";
    if (row.end_time < row.start_time) return "end_time is not after start_time";
    return std::nullopt;
}

// Runs start at every headway before the end; a zero-length window has one.
std::uint64_t run_count(const FrequencyRow& row) {
    const std::uint64_t window = row.end_time - row.start_time;
    return window == 0 ? 1 : (window + row.headway_secs - 1) / row.headway_secs;
}

void note_partial_row(Merge& merge, const Trip& templ, const FrequencyRow& row, const RowRuns& outcome) {
    const std::string window_text = describe_window(row);
    if (outcome.clamped != 0)
        merge.feed.frequency_notes.push_back(trip_note<FrequencyNote>(
            merge, templ,
            fmt::format("{}: {} run(s) start at midnight; a first-stop arrival before 00:00:00 is kept at 00:00:00",
                        window_text, outcome.clamped)));
    if (outcome.dropped != 0)
        merge.feed.skipped_frequencies.push_back(trip_note<SkippedFrequency>(
            merge, templ,
            fmt::format("{}: {} run(s) dropped: a stop would fall outside the clock the timetable represents",
                        window_text, outcome.dropped)));
}

// Untimed runs first, then by first departure; stable among equals.
void sort_runs(std::vector<Trip>::iterator first, std::vector<Trip>::iterator last) {
    std::stable_sort(first, last, [](const Trip& a, const Trip& b) {
        const auto ta = first_time(a.stop_times);
        const auto tb = first_time(b.stop_times);
        if (!tb) return false;
        return !ta || *ta < *tb;
    });
}

// Fails the merge when the row's runs would pass the feed's stop-time
// budget, then when their memory would pass what the build has left.
void check_budgets(const Merge& merge, const Trip& templ, std::uint64_t runs) {
    const std::uint64_t stop_times = templ.stop_times.size();
    // runs * stop_times > budget left, without overflowing the product.
    if (stop_times != 0 && runs > merge.budget_left / stop_times)
        throw Error(Error::FrequencyExpansionTooLarge{templ.trip_id.str(), merge.limits.stop_time_budget});
    const BuildMemory* memory = merge.limits.build_memory;
    if (memory != nullptr && !memory->fits(saturating_mul(runs, trip_bytes(stop_times))))
        throw Error(Error::BuildTooLarge{std::string(merge.limits.path), memory->limit(), templ.trip_id.str()});
}

void charge_build_memory(const Merge& merge, std::uint64_t trips, std::uint64_t stop_times_each) {
    if (merge.limits.build_memory != nullptr)
        merge.limits.build_memory->charge(saturating_mul(trips, trip_bytes(stop_times_each)));
}

// Replaces the template by its runs, or leaves it out with a note.
void expand_frequencies(Merge& merge, const Trip& templ, const std::vector<FrequencyRow>& rows) {
    const std::optional<std::uint32_t> template_time = first_time(templ.stop_times);
    const std::uint64_t stop_times = templ.stop_times.size();
    // The runs go straight into the Feed, where the template would stand.
    std::vector<Trip>& trips = merge.feed.trips;
    const std::size_t first_run = trips.size();
    std::uint32_t zero_length_windows = 0;
    for (const FrequencyRow& row : rows) {
        if (const auto reason = reason_to_skip(template_time.has_value(), row)) {
            skip_row(merge, templ, row, *reason);
            continue;
        }
        const std::uint64_t count = run_count(row);
        check_budgets(merge, templ, count);
        const RowRuns outcome = expand_row(trips, templ, *template_time, row, count);
        if (outcome.kept == 0) {
            skip_row(merge, templ, row,
                     fmt::format("all {} run(s) would place a stop outside the clock the timetable represents",
                                 outcome.dropped));
            continue;
        }
        note_partial_row(merge, templ, row, outcome);
        merge.budget_left -= count * stop_times;
        charge_build_memory(merge, count, stop_times);
        if (row.end_time == row.start_time) ++zero_length_windows;
    }
    if (zero_length_windows != 0)
        merge.feed.zero_length_windows.push_back(
            ZeroLengthWindows{templ.trip_id.str(), zero_length_windows, merge.feed_index});
    if (trips.size() == first_run) {
        merge.feed.skipped_frequencies.push_back(trip_note<SkippedFrequency>(
            merge, templ, "omitted: none of its frequencies.txt rows could be expanded"));
        return;
    }
    sort_runs(trips.begin() + static_cast<std::ptrdiff_t>(first_run), trips.end());
}

// The trips this feed adds to the Feed, runs counted in place of their
// templates (rows skipped before expansion left out), when the budgets can
// hold all the runs; nothing otherwise, since the merge will then fail.
std::optional<std::uint64_t> trips_to_add(const Merge& merge, const std::vector<LinkedTrip>& trips) {
    std::uint64_t count = 0;
    std::uint64_t run_stop_times = 0;
    std::uint64_t run_bytes = 0;
    for (const LinkedTrip& trip : trips) {
        const std::uint64_t stop_times = trip.stop_times.size();
        const auto rows = merge.frequencies.find(std::string_view(trip.trip.trip_id));
        if (rows == merge.frequencies.end()) {
            count = saturating_add(count, 1);
            continue;
        }
        const bool has_time = first_time(trip.stop_times).has_value();
        for (const FrequencyRow& row : rows->second) {
            if (reason_to_skip(has_time, row)) continue;
            const std::uint64_t runs = run_count(row);
            count = saturating_add(count, runs);
            run_stop_times = saturating_add(run_stop_times, saturating_mul(runs, stop_times));
            run_bytes = saturating_add(run_bytes, saturating_mul(runs, trip_bytes(stop_times)));
        }
    }
    const BuildMemory* memory = merge.limits.build_memory;
    if (run_stop_times > merge.limits.stop_time_budget || (memory != nullptr && !memory->fits(run_bytes)))
        return std::nullopt;
    return count;
}

void append_trips(Merge& merge, std::vector<LinkedTrip> trips) {
    const std::vector<std::uint32_t> order =
        order_by_id(trips, [](const LinkedTrip& t) -> auto& { return t.trip.trip_id; });
    // Millions of runs would otherwise grow the list by doubling, holding
    // its old and new buffers at once.
    if (const auto count = trips_to_add(merge, trips)) merge.feed.trips.reserve(merge.feed.trips.size() + *count);
    for (const std::uint32_t position : order) {
        LinkedTrip& linked = trips[position];
        const auto route = merge.route_index.find(linked.trip.route_id);
        if (route == merge.route_index.end())
            throw Error(Error::UnknownRoute{linked.trip.trip_id, linked.trip.route_id});
        Trip trip = build_trip(merge, linked, route->second);
        const auto rows = merge.frequencies.find(trip.trip_id.view());
        if (rows == merge.frequencies.end()) {
            // Plain trips are already held as read: they are charged, not
            // checked, so the guard only ever refuses frequency runs.
            charge_build_memory(merge, 1, trip.stop_times.size());
            merge.feed.trips.push_back(std::move(trip));
            continue;
        }
        const std::vector<FrequencyRow> template_rows = std::move(rows->second);
        merge.frequencies.erase(rows);
        expand_frequencies(merge, trip, template_rows);
    }
}

// Rows whose trip_id names no trip, in trip_id order (the map's order).
void note_rows_without_trip(Merge& merge) {
    for (const auto& [trip_id, rows] : merge.frequencies)
        for (const FrequencyRow& row : rows)
            merge.feed.skipped_frequencies.push_back(SkippedFrequency{
                trip_id, fmt::format("{}: no such trip in trips.txt", describe_window(row)), merge.feed_index});
}

}  // namespace

BuildMemory BuildMemory::for_build() noexcept { return BuildMemory(memory_ceiling() / 4); }

std::string describe_window(const FrequencyRow& row) {
    return fmt::format("row {}\u2013{} every {} s", clock_text(row.start_time), clock_text(row.end_time),
                       row.headway_secs);
}

void append_gtfs(Feed& feed, FeedIndex feed_index, LinkedFeed linked, std::vector<FrequencyRow> frequencies,
                 const MergeLimits& limits) {
    Merge merge{feed, feed_index, limits, limits.stop_time_budget, {}, {}, {}};
    for (FrequencyRow& row : frequencies) merge.frequencies[row.trip_id].push_back(std::move(row));

    for (Agency& agency : linked.agencies) {
        agency.feed = feed_index;
        feed.agencies.push_back(std::move(agency));
    }
    append_stops(merge, std::move(linked.stops));
    append_routes(merge, std::move(linked.routes));
    append_trips(merge, std::move(linked.trips));
    note_rows_without_trip(merge);

    std::vector<Calendar>& calendars = linked.calendars;
    for (const std::uint32_t position :
         order_by_id(calendars, [](const Calendar& c) -> auto& { return c.service_id; })) {
        calendars[position].feed = feed_index;
        feed.calendars.push_back(std::move(calendars[position]));
    }
    // Stable: a service's exceptions keep their file order.
    std::vector<CalendarDate>& dates = linked.calendar_dates;
    for (const std::uint32_t position :
         order_by_id(dates, [](const CalendarDate& d) -> auto& { return d.service_id; })) {
        dates[position].feed = feed_index;
        feed.calendar_dates.push_back(std::move(dates[position]));
    }
    for (FeedInfo& info : linked.feed_info) {
        info.feed = feed_index;
        feed.feed_info.push_back(std::move(info));
    }
}

}  // namespace tarnio::gtfs::read
