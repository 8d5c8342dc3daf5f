/*
 * Builds the timetable in one pass over the feed's trips. Each trip's stop times are resolved,
 * blanks between timed stops are filled in, and the result goes to the TimetableBuilder under a
 * pattern and a service row. A Building carries the state the trips share: the calendar, the
 * builder, the patterns found so far and the lists of quarantined and interpolated trips. Trips
 * are added in ascending index order, which keeps both lists sorted, and finish comes last because
 * it moves that state out.
 */
#include "timetable/build_timetable.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <unordered_map>
#include <variant>

#include "support/errors.h"
#include "timetable/builder.h"

namespace tarnio::gtfs {
namespace {

// Trips of one route with one stop list share a builder pattern.
struct PatternKey {
    std::uint32_t route = 0;
    std::vector<StopIdx> stops;

    // Compares the route and then the stops in order, so two keys whose hashes collide still get
    // separate patterns.
    bool operator==(const PatternKey&) const = default;
};

// Each step multiplies before it mixes in the next stop, so the order of stops counts: A, B and B,
// A generally hash differently. Unsigned overflow simply wraps.
struct PatternKeyHash {
    std::size_t operator()(const PatternKey& key) const noexcept {
        std::size_t hash = std::hash<std::uint32_t>{}(key.route);
        for (const StopIdx stop : key.stops) hash = hash * 1099511628211ULL ^ std::hash<StopIdx>{}(stop);
        return hash;
    }
};

// A stop time with at least one of its times; the other copies it.
std::optional<StopTime> resolve(const model::StopTime& stop_time) {
    if (stop_time.arrival_time) {
        // With both times present they are kept as given, even if the departure is the earlier
        // one. With only an arrival of 100 the result is {100, 100}.
        return StopTime{*stop_time.arrival_time, stop_time.departure_time.value_or(*stop_time.arrival_time)};
    }
    if (stop_time.departure_time) return StopTime{*stop_time.departure_time, *stop_time.departure_time};
    return std::nullopt;
}

// Fills each run of blanks between two timed stop times evenly by stop count,
// from the earlier one's departure to the later one's arrival, rounded down.
// The first and last stop times must be timed.
std::vector<StopTime> interpolate(const std::vector<std::optional<StopTime>>& resolved) {
    // The list must not be empty, since back() is read below; add guarantees this by turning away
    // trips with fewer than two stop times.
    std::vector<StopTime> times(resolved.size());
    std::size_t anchor = 0;
    while (anchor + 1 < resolved.size()) {
        if (!resolved[anchor]) unreachable("anchors are timed");
        times[anchor] = *resolved[anchor];
        // The scan for the next timed entry has no bounds check; it ends because the last entry is
        // timed.
        std::size_t next = anchor + 1;
        while (!resolved[next]) ++next;
        const std::uint64_t departure = resolved[anchor]->departure;
        const std::uint64_t arrival = resolved[next]->arrival;
        // Times that run backwards give a gap of 0 instead of wrapping round as unsigned values.
        // The blanks then take the earlier departure, and the backward step stays in the result
        // for the builder to judge.
        const std::uint64_t gap = arrival >= departure ? arrival - departure : 0;
        const std::uint64_t steps = next - anchor;
        // Departure 100, arrival 110 and two blanks give steps = 3, so the blanks become 100 + 10
        // / 3 = 103 and 100 + 20 / 3 = 106. Neighbouring timed stops give steps = 1 and the loop
        // does not run.
        for (std::uint64_t k = 1; k < steps; ++k) {
            // At most departure + gap, which is the later arrival, so it fits.
            const auto time = static_cast<std::uint32_t>(departure + k * gap / steps);
            times[anchor + k] = StopTime{time, time};
        }
        anchor = next;
    }
    // The loop writes anchors and blanks but stops once the anchor is the last entry, which is
    // therefore copied here.
    times.back() = *resolved.back();
    return times;
}

class Building {
public:
    explicit Building(const Feed& feed)
        : feed_(feed), calendar_(ServiceCalendar::from_feed(feed)), builder_(checked_u32(feed.stops.size())) {
        std::size_t stop_times = 0;
        // Counts every trip, including those quarantined later, so the reservation is an upper
        // bound.
        for (const Trip& trip : feed.trips) stop_times += trip.stop_times.size();
        builder_.reserve(feed.trips.size(), stop_times);
    }

    void add(std::uint32_t trip_index) {
        const Trip& trip = feed_.trips[trip_index];
        // Has to come first: front() and back() below need a non-empty list.
        if (trip.stop_times.size() < 2) {
            quarantine(trip_index, Error::TooFewStopTimes{trip.trip_id.str(), trip.stop_times.size()});
            return;
        }
        std::vector<std::optional<StopTime>>& resolved = resolved_scratch_;
        resolved.clear();
        for (const model::StopTime& stop_time : trip.stop_times) resolved.push_back(resolve(stop_time));
        const bool complete = std::all_of(resolved.begin(), resolved.end(), [](const auto& t) { return t.has_value(); });
        // Interpolation needs a timed stop on both sides of a blank, so a blank first or last stop
        // time cannot be filled.
        if (!complete && (!resolved.front() || !resolved.back())) {
            quarantine(trip_index, Error::MissingStopTime{trip.trip_id.str()});
            return;
        }
        if (!complete) interpolated_.push_back(trip_index);
        std::vector<StopTime> times = interpolate(resolved);

        // The pattern is registered before the trip's times are checked, so a trip quarantined
        // below can leave behind a pattern it opened.
        const PatternIdx pattern = pattern_for(trip);
        const std::uint32_t service = service_row(trip);
        try {
            builder_.add_trip(pattern, times, trip_index, service);
        } catch (const TimetableError& error) {
            // Only non-increasing times are the trip's own problem; any other refusal ends the
            // whole build. After a quarantine the same builder goes on to the next trip.
            if (!std::holds_alternative<timetable_error::NonIncreasingStopTimes>(error.detail()))
                throw Error(Error::Timetable{error});
            quarantine(trip_index, Error::Timetable{error});
        }
    }

    TimetableBuild finish() && {
        return TimetableBuild{std::move(builder_).finish(), std::move(calendar_), std::move(quarantined_),
                              std::move(interpolated_)};
    }

private:
    static std::uint32_t checked_u32(std::size_t count) {
        require(count <= std::numeric_limits<std::uint32_t>::max(), "feed lists are indexed by u32");
        return static_cast<std::uint32_t>(count);
    }

    void quarantine(std::uint32_t trip_index, Error::Kind reason) {
        quarantined_.push_back(QuarantinedTrip{Error(std::move(reason)), trip_index});
    }

    PatternIdx pattern_for(const Trip& trip) {
        // Most trips share an existing pattern: look up with a reused key and
        // copy it only for a new pattern.
        PatternKey& key = key_scratch_;
        key.route = trip.route;
        // Clearing keeps the capacity, so later lookups seldom allocate.
        key.stops.clear();
        for (const model::StopTime& stop_time : trip.stop_times) key.stops.push_back(StopIdx(stop_time.stop));
        if (const auto found = patterns_.find(key); found != patterns_.end()) return found->second;
        try {
            const PatternIdx pattern = builder_.add_pattern(key.stops, key.route);
            // Stored only after the builder has accepted the pattern, so a refused one never
            // enters the map.
            patterns_.emplace(key, pattern);
            return pattern;
        } catch (const TimetableError& error) {
            // The trip that opens a pattern is the one to look at in the feed.
            if (const auto* too_long = std::get_if<timetable_error::PatternTooLong>(&error.detail())) {
                const timetable_error::PatternTooLong named{too_long->stops, trip.trip_id.str()};
                throw Error(Error::Timetable{TimetableError(named)});
            }
            throw Error(Error::Timetable{error});
        }
    }

    std::uint32_t service_row(const Trip& trip) const {
        // The lookup takes the feed along with the service id, because ids from different merged
        // feeds may coincide.
        const auto row = calendar_.index(trip.feed, trip.service_id.view());
        if (!row) unreachable("trip services are interned by ServiceCalendar::from_feed");
        return *row;
    }

    // Held by reference, so the feed must outlive this object.
    const Feed& feed_;
    ServiceCalendar calendar_;
    TimetableBuilder builder_;
    std::unordered_map<PatternKey, PatternIdx, PatternKeyHash> patterns_;
    std::vector<QuarantinedTrip> quarantined_;
    std::vector<std::uint32_t> interpolated_;
    std::vector<std::optional<StopTime>> resolved_scratch_;
    PatternKey key_scratch_;
};

}  // namespace

TimetableBuild build_timetable(const Feed& feed) {
    // Also keeps the loop below finite: with a larger count the 32-bit index would wrap to 0
    // before reaching the end.
    require(feed.trips.size() <= std::numeric_limits<std::uint32_t>::max(), "feed trips are indexed by u32");
    Building building(feed);
    for (std::uint32_t trip = 0; trip < feed.trips.size(); ++trip) building.add(trip);
    return std::move(building).finish();
}

}  // namespace tarnio::gtfs
