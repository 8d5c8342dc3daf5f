/*
 * Turns GTFS paths into a network and translates between the identifiers callers use and the
 * indices the timetable and feed use. The build runs in one direction: the feed is read, the
 * timetable is built from it, both are moved into the network, and the lookup tables are derived
 * last. Those tables hold positions in the feed's stop list and in the timetable's trips, so they
 * are valid only for the feed and timetable they were derived from. A stop lookup throws KeyError
 * when it cannot name one stop, while a trip lookup answers null.
 */
#include "runtime/network/transport_network.h"

#include <fmt/format.h>

#include "read/read_feed.h"
#include "runtime/log.h"
#include "runtime/network/ingest_reports.h"
#include "runtime/phase_timer.h"
#include "support/errors.h"

namespace tarnio::network {

void TripIndex::reserve(std::size_t count) {
    keys_.reserve(count);
    trips_.reserve(count);
    position_.reserve(count);
}

// `keys_` and `trips_` are parallel, and `position_` maps a key to its slot in both. Adding A with
// trip 0, B with 1 and A with 2 leaves keys [A, B] and trips [[0, 2], [1]].
void TripIndex::add(std::string key, TripIdx trip) {
    // The map takes a copy of the key, so the original can still be moved into `keys_` below.
    const auto [it, inserted] = position_.try_emplace(key, keys_.size());
    if (inserted) {
        keys_.push_back(std::move(key));
        trips_.emplace_back();
    }
    trips_[it->second].push_back(trip);
}

// The result points into `trips_`, so a later add() may invalidate it.
const std::vector<TripIdx>* TripIndex::find(std::string_view key) const {
    const auto it = position_.find(std::string(key));
    return it == position_.end() ? nullptr : &trips_[it->second];
}

DerivedIndexes derived_indexes(const gtfs::Feed& feed, const gtfs::TimetableBuild& build) {
    DerivedIndexes indexes;
    indexes.stop_ids.reserve(feed.stops.size());
    indexes.qualified_stop_ids.reserve(feed.stops.size());
    for (std::uint32_t i = 0; i < feed.stops.size(); ++i) {
        const gtfs::Stop& stop = feed.stops[i];
        // A repeated qualified id keeps the last stop, whereas the plain index below keeps the
        // first and marks it ambiguous. Stop A in feeds 0 and 1 gives "0:A" and "1:A", plus an
        // ambiguous "A".
        indexes.qualified_stop_ids.insert_or_assign(fmt::format("{}:{}", stop.feed, stop.stop_id), i);
        const auto [it, inserted] = indexes.stop_ids.try_emplace(stop.stop_id, StopLookup{false, i});
        if (!inserted) it->second.ambiguous = true;
    }
    const Timetable& timetable = build.timetable;
    const auto sources = timetable.trip_source();
    indexes.trip_ids.reserve(timetable.trip_count());
    for (std::uint32_t t = 0; t < sources.size(); ++t) {
        // `sources` gives the feed trip behind each timetable trip. Timetable trips that share a
        // source get the same key and are grouped under it.
        const gtfs::Trip& trip = feed.trips.at(sources[t]);
        // This must follow the same rule as public_id(), or trip ids written in that form could
        // not be found again.
        std::string key = feed.feed_count < 2 ? std::string(trip.trip_id.view())
                                              : fmt::format("{}:{}", trip.feed, trip.trip_id.view());
        indexes.trip_ids.add(std::move(key), TripIdx(t));
    }
    return indexes;
}

// Members are initialised in declaration order, and `transfers` is declared before `build_`. The
// stop count is therefore read from `build` before it is moved from; declaring `transfers` after
// `build_` would break that.
TransportNetwork::TransportNetwork(gtfs::Feed feed, gtfs::TimetableBuild build)
    : transfers(Transfers::empty(build.timetable.stop_count())),
      feed_(std::move(feed)),
      build_(std::move(build)) {
    // Reads the members, since both parameters have been moved from by now.
    indexes_ = derived_indexes(feed_, build_);
}

// A record with only one of the two values counts as having no coordinate.
std::optional<graph::LatLon> TransportNetwork::stop_coordinate(StopIdx stop) const {
    const gtfs::Stop& record = feed_.stops.at(stop.index());
    if (!record.stop_lat || !record.stop_lon) return std::nullopt;
    return graph::LatLon(*record.stop_lat, *record.stop_lon);
}

const graph::StreetNetwork& TransportNetwork::installed_streets() const {
    if (!streets) throw ValueError("no street network installed; build the network with an OSM extract");
    return *streets;
}

namespace {

void report_ingest(const gtfs::Feed& feed, const std::vector<std::string>& paths, const WarningSink& warn) {
    for (const IngestReport& report : ingest_reports(feed, paths)) {
        if (report.warning) {
            warn(report.message());
        } else {
            log::emit_full(log::BUILD, log::INFO, report.message);
        }
    }
}

void report_repairs(const gtfs::TimetableBuild& build, const WarningSink& warn) {
    if (!build.quarantined.empty())
        warn(fmt::format("quarantined {} trip(s) with data-quality problems; routing excludes them",
                         build.quarantined.size()));
    if (!build.interpolated.empty())
        warn(fmt::format("interpolated blank stop times on {} trip(s)", build.interpolated.size()));
}

}  // namespace

TransportNetwork TransportNetwork::from_gtfs(const std::vector<std::string>& paths, const WarningSink& warn) {
    const auto reading =
        log::PhaseTimer::start(log::BUILD, "build.gtfs.read", "reading the GTFS feed", "read the GTFS feed");
    gtfs::Feed feed = gtfs::feed_from_paths(paths);
    reading.finish();
    // Reported before the timetable is built, so a sink that throws stops the build ahead of that
    // work.
    report_ingest(feed, paths, warn);

    const auto building = log::PhaseTimer::start(log::BUILD, "build.gtfs.timetable", "building the timetable",
                                                 "built the timetable");
    gtfs::TimetableBuild build = gtfs::build_timetable(feed);
    building.finish();
    report_repairs(build, warn);

    const auto indexing = log::PhaseTimer::start(log::BUILD, "build.gtfs.indexes", "deriving the routing indexes",
                                                 "derived the routing indexes");
    // `feed` and `build` are given up here, so anything that reads them has to come earlier.
    TransportNetwork network(std::move(feed), std::move(build));
    indexing.finish();
    return network;
}

StopIdx TransportNetwork::resolve_stop(std::string_view id) const {
    const std::string key(id);
    // With several feeds the qualified reading wins: "1:A" means stop A of feed 1 even if another
    // feed has a stop whose plain id is "1:A". A miss falls through to the plain index, as plain
    // ids may contain a colon themselves.
    if (feed_.feed_count >= 2 && !indexes_.qualified_stop_ids.empty()) {
        const auto qualified = indexes_.qualified_stop_ids.find(key);
        if (qualified != indexes_.qualified_stop_ids.end()) return StopIdx(qualified->second);
    }
    const auto plain = indexes_.stop_ids.find(key);
    if (plain == indexes_.stop_ids.end()) throw KeyError(fmt::format("unknown stop_id '{}'", id));
    // The stored index is just the first stop seen under this id, so it is not used as an answer.
    if (plain->second.ambiguous)
        throw KeyError(
            fmt::format("stop_id '{}' occurs in several feeds; qualify it as '<feed_index>:{}'", id, id));
    return StopIdx(plain->second.stop);
}

std::vector<StopIdx> TransportNetwork::resolve_stops(const std::vector<std::string>& ids) const {
    std::vector<StopIdx> stops;
    stops.reserve(ids.size());
    // Result i belongs to ids[i], duplicates included; the first failing id throws and no partial
    // list is returned.
    for (const std::string& id : ids) stops.push_back(resolve_stop(id));
    return stops;
}

std::vector<StopWalk> TransportNetwork::resolve_stop_rows(
    const std::vector<std::pair<std::string, std::uint32_t>>& rows) const {
    std::vector<StopWalk> resolved;
    resolved.reserve(rows.size());
    for (const auto& [id, seconds] : rows) resolved.push_back({resolve_stop(id), seconds});
    return resolved;
}

// The format has to match the keys made in derived_indexes(), so that resolve_stop() accepts what
// results carry. Stop A of feed 1 is "1:A" among several feeds and "A" in a single one.
std::string TransportNetwork::public_id(gtfs::FeedIndex feed, std::string_view id) const {
    if (feed_.feed_count >= 2) return fmt::format("{}:{}", feed, id);
    return std::string(id);
}

std::string TransportNetwork::public_stop_id(StopIdx stop) const {
    const gtfs::Stop& record = feed_.stops.at(stop.index());
    return public_id(record.feed, record.stop_id);
}

std::string TransportNetwork::public_route_id(std::uint32_t route) const {
    // An index outside the route list throws std::out_of_range.
    const gtfs::Route& record = feed_.routes.at(route);
    return public_id(record.feed, record.route_id);
}

}  // namespace tarnio::network
