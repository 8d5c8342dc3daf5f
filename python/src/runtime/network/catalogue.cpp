/*
 * Derives plain summaries from a network's feed, timetable, calendar and installed geometry,
 * without changing the network. Per-route results are indexed like the feed's routes, so a route
 * without any pattern still has an entry, an empty one. Route lines come from one of two sources:
 * the installed leg geometry, where each distinct polyline of a route is reported once, or,
 * without it, the stop coordinates of each pattern. Trip counts come from the timetable's trips
 * and not from the feed's rows.
 */
#include "runtime/network/catalogue.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "model/dates.h"

namespace tarnio::network {

// An index past the feed's routes throws from `at`. The fallback looks only at agencies of the
// route's own feed, so in a network of two feeds with one agency each, every route still finds its
// own.
std::optional<std::string> route_agency(const TransportNetwork& network, std::size_t route) {
    const gtfs::Feed& feed = network.feed();
    const gtfs::Route& record = feed.routes.at(route);
    std::optional<std::string> agency = record.agency_id;
    if (!agency) {
        const gtfs::Agency* only = nullptr;
        std::size_t count = 0;
        for (const gtfs::Agency& candidate : feed.agencies) {
            if (candidate.feed != record.feed) continue;
            only = &candidate;
            ++count;
        }
        // `only` points at the last match, which is the sole one just when the count is 1; with
        // two or more, picking it would be arbitrary.
        if (count == 1) agency = only->agency_id;
    }
    if (!agency) return std::nullopt;
    return network.public_id(record.feed, *agency);
}

std::vector<std::pair<std::string, std::uint64_t>> distance_provenance_counts(const TransportNetwork& network) {
    std::vector<std::pair<std::string, std::uint64_t>> counts;
    if (!network.geometry) return counts;
    std::array<std::uint64_t, geometry::ALL_DISTANCE_PROVENANCES.size()> per_tier{};
    // The enumerator's value is the index into the counts, and the loop below reads the same index
    // in `ALL_DISTANCE_PROVENANCES`, so that array must list the tiers in enumerator order. A
    // value past its end throws from `at`.
    for (const geometry::DistanceProvenance provenance : network.geometry->provenance())
        ++per_tier.at(static_cast<std::size_t>(provenance));
    for (std::size_t tier = 0; tier < per_tier.size(); ++tier)
        if (per_tier[tier] != 0)
            counts.emplace_back(geometry::provenance_name(geometry::ALL_DISTANCE_PROVENANCES[tier]), per_tier[tier]);
    return counts;
}

namespace {

// Sums over service rows, so `trips_per_service` must be indexed like the calendar's services. The
// calendar is not asked about services without trips.
std::uint64_t trips_on(const gtfs::ServiceCalendar& calendar, const std::vector<std::uint64_t>& trips_per_service,
                       gtfs::Date day) {
    std::uint64_t total = 0;
    for (std::uint32_t row = 0; row < trips_per_service.size(); ++row)
        if (trips_per_service[row] != 0 && calendar.runs_on(row, day)) total += trips_per_service[row];
    return total;
}

}  // namespace

// Counts trips per service once and then asks the calendar day by day, so the cost grows with days
// times services rather than days times trips.
std::optional<ServiceCalendarSummary> service_calendar_summary(const TransportNetwork& network) {
    const gtfs::ServiceCalendar& calendar = network.build().calendar;
    const auto bounds = calendar.date_bounds();
    if (!bounds) return std::nullopt;
    std::vector<std::uint64_t> trips_per_service(calendar.service_count(), 0);
    for (const std::uint32_t service : network.timetable().trip_service()) ++trips_per_service.at(service);

    // Trips per day over the candidate bounds, then the days without trips
    // trimmed from both ends.
    using std::chrono::sys_days;
    const sys_days start{bounds->first};
    const sys_days end{bounds->second};
    std::vector<std::uint64_t> per_day;
    // Both bounds are included, so entry i of `per_day` is the day `start` + i; the dates below
    // are computed back from that.
    for (sys_days day = start; day <= end; day += std::chrono::days{1})
        per_day.push_back(trips_on(calendar, trips_per_service, gtfs::Date{day}));
    const auto busy = [](std::uint64_t trips) { return trips != 0; };
    const auto first = std::find_if(per_day.begin(), per_day.end(), busy);
    if (first == per_day.end()) return std::nullopt;
    // `base()` of the reverse hit is one past the last busy day. For daily counts 0, 0, 5, 0, 3, 0
    // `first` is at 2 and `last` at 5, so the summary runs from `start` + 2 to `start` + 4 with 5,
    // 0, 3: idle days inside the span stay. The search cannot fail, since a busy day was found
    // from the front.
    const auto last = std::find_if(per_day.rbegin(), per_day.rend(), busy).base();

    ServiceCalendarSummary summary{
        gtfs::format_record_date(gtfs::Date{start + std::chrono::days{first - per_day.begin()}}),
        gtfs::format_record_date(gtfs::Date{start + std::chrono::days{last - per_day.begin() - 1}}),
        std::vector<std::uint64_t>(first, last)};
    return summary;
}

namespace {

// True when the polyline's vertices are the pattern's stops, one for one,
// to within 1e-9 degrees.
bool is_stop_chain(const TransportNetwork& network, std::span<const StopIdx> stops, std::span<const double> lons,
                   std::span<const double> lats) {
    if (lons.size() != stops.size()) return false;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        const gtfs::Stop& stop = network.feed().stops.at(stops[i].index());
        if (!stop.stop_lat || !stop.stop_lon) return false;
        // Written as negated `<` so that a NaN coordinate, for which every comparison is false,
        // counts as a mismatch.
        if (!(std::abs(lons[i] - *stop.stop_lon) < 1e-9) || !(std::abs(lats[i] - *stop.stop_lat) < 1e-9))
            return false;
    }
    return true;
}

// Needs `leg_geometry` to be set, as it is dereferenced unchecked. Works in two passes: the first
// collects the polylines used by each route's trips with their masks, the second copies out the
// vertices of each once.
std::vector<std::vector<RouteGeometry>> leg_geometry_components(const TransportNetwork& network) {
    const Timetable& timetable = network.timetable();
    const geometry::LegGeometry& legs = *network.leg_geometry;
    const auto offsets = legs.polyline_offsets();
    // Per route: polyline index -> combined mask, in increasing index.
    std::vector<std::map<std::uint32_t, std::uint32_t>> masks(network.feed().routes.size());
    for (std::uint32_t p = 0; p < timetable.pattern_count(); ++p) {
        const PatternIdx pattern(p);
        const auto stops = timetable.stops_of(pattern);
        auto& route_masks = masks.at(timetable.route_of(pattern));
        const TripRange trips = timetable.trips_of(pattern);
        for (std::uint32_t k = 0; k < trips.size(); ++k) {
            const std::uint32_t polyline = legs.trip_polyline()[trips[k].index()];
            // Polyline i owns the vertices from `offsets[i]` up to but not including `offsets[i +
            // 1]`, in both coordinate arrays.
            const std::size_t begin = offsets[polyline], end = offsets[polyline + 1];
            const bool chain = is_stop_chain(network, stops, legs.lons().subspan(begin, end - begin),
                                             legs.lats().subspan(begin, end - begin));
            // The test depends on the pattern as well as the polyline, so trips can disagree. If
            // one pattern's stops match the vertices and another pattern of the route shares the
            // polyline but has other stops, the bits 2 and 1 combine to 3.
            route_masks[polyline] |= chain ? 2u : 1u;
        }
    }
    std::vector<std::vector<RouteGeometry>> routes(masks.size());
    for (std::size_t r = 0; r < masks.size(); ++r) {
        for (const auto& [polyline, mask] : masks[r]) {
            const std::size_t begin = offsets[polyline], end = offsets[polyline + 1];
            routes[r].push_back({mask, std::vector<double>(legs.lons().begin() + begin, legs.lons().begin() + end),
                                 std::vector<double>(legs.lats().begin() + begin, legs.lats().begin() + end)});
        }
    }
    return routes;
}

// Gives one component per usable pattern, without merging: two patterns of a route over the same
// coordinates yield two equal chains.
std::vector<std::vector<RouteGeometry>> stop_chain_components(const TransportNetwork& network) {
    const Timetable& timetable = network.timetable();
    std::vector<std::vector<RouteGeometry>> routes(network.feed().routes.size());
    for (std::uint32_t p = 0; p < timetable.pattern_count(); ++p) {
        const PatternIdx pattern(p);
        const auto stops = timetable.stops_of(pattern);
        // Fewer than two stops make no line.
        if (stops.size() < 2) continue;
        RouteGeometry chain{2, {}, {}};
        bool complete = true;
        for (const StopIdx stop : stops) {
            const gtfs::Stop& record = network.feed().stops.at(stop.index());
            // One stop without coordinates discards the whole pattern's chain; skipping just that
            // stop would draw a link between stops that are not neighbours.
            if (!record.stop_lat || !record.stop_lon) {
                complete = false;
                break;
            }
            chain.lons.push_back(*record.stop_lon);
            chain.lats.push_back(*record.stop_lat);
        }
        if (complete) routes.at(timetable.route_of(pattern)).push_back(std::move(chain));
    }
    return routes;
}

}  // namespace

std::vector<std::vector<RouteGeometry>> route_geometries(const TransportNetwork& network) {
    return network.leg_geometry ? leg_geometry_components(network) : stop_chain_components(network);
}

}  // namespace tarnio::network
