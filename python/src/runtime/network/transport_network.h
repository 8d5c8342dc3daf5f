#pragma once
// The network value behind a Python TransportNetwork: the merged feed, the
// timetable built from it, everything installed on it, and the identifier
// indexes derived from the feed. Python-free, so the engine and its tests
// can use it directly; the binding adds the borrow flag.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "geometry/leg_geometry.h"
#include "geometry/trip_geometry.h"
#include "model/feed.h"
#include "mode_transfers/transfer_sets.h"
#include "routers/mctbtr/engine.h"
#include "routers/tbtr/cached_sets.h"
#include "routers/router/request.h"
#include "routers/tbtr/set.h"
#include "runtime/network/day_timetable_cache.h"
#include "runtime/network/multimodal_links.h"
#include "runtime/network/profile_cache.h"
#include "runtime/network/router_gates.h"
#include "runtime/points/final_egress_cache.h"
#include "runtime/points/points.h"
#include "streets/elevation_meta.h"
#include "streets/street_network.h"
#include "support/once_cell.h"
#include "timetable/build_timetable.h"
#include "timetable/ids.h"
#include "transfers/transfers.h"

namespace tarnio::network {

// The file a memory-mapped load maps. A file rewritten in place under the
// map would make the next read of the mapped bytes fault (SIGBUS) or see
// other bytes; check_unchanged() refuses that before anything is read.
class MappedFile {
public:
    virtual ~MappedFile() = default;
    // ValueError naming the path when the file is no longer the one mapped.
    virtual void check_unchanged() const = 0;
};

// The artifact file a network was loaded from.
struct ArtifactSource {
    std::string path;
    std::uint32_t network_checksum = 0;
    std::uint32_t streets_checksum = 0;
};

// What a plain GTFS stop_id names: one stop, or stops of several feeds.
struct StopLookup {
    bool ambiguous = false;
    std::uint32_t stop = 0;  // meaningful when not ambiguous
};

// Public trip id -> the timetable trips built from it, keys in the order of
// their first timetable trip (so listings are the same on every run).
class TripIndex {
public:
    void reserve(std::size_t count);
    void add(std::string key, TripIdx trip);

    const std::vector<std::string>& keys() const noexcept { return keys_; }
    const std::vector<TripIdx>& trips_of_key(std::size_t key) const { return trips_.at(key); }
    // The timetable trips of a public trip id, or nothing.
    const std::vector<TripIdx>* find(std::string_view key) const;

private:
    std::vector<std::string> keys_;
    std::vector<std::vector<TripIdx>> trips_;
    std::unordered_map<std::string, std::size_t> position_;
};

struct DerivedIndexes {
    std::unordered_map<std::string, StopLookup> stop_ids;
    std::unordered_map<std::string, std::uint32_t> qualified_stop_ids;
    TripIndex trip_ids;
};

DerivedIndexes derived_indexes(const gtfs::Feed& feed, const gtfs::TimetableBuild& build);

// A trip-based transfer set cached for one service date, keyed by the date
// text exactly as the caller gave it.
struct CachedTbtrSet {
    std::string date;
    tbtr::TransferSet set;
};

// Door-to-door access rows of origin stops.
using LocationAccess = streets::LocationAccess;

// Receives the build's warnings in order; may throw to stop the build (a
// Python warning filter set to "error").
using WarningSink = std::function<void(const std::string& message)>;

class TransportNetwork {
public:
    // Reads, repairs and merges the feeds, builds the timetable, reports the
    // ingest notes and derives the indexes, in three timed phases.
    static TransportNetwork from_gtfs(const std::vector<std::string>& paths, const WarningSink& warn);

    TransportNetwork(gtfs::Feed feed, gtfs::TimetableBuild build);

    const gtfs::Feed& feed() const noexcept { return feed_; }
    const gtfs::TimetableBuild& build() const noexcept { return build_; }
    const Timetable& timetable() const noexcept { return build_.timetable; }
    std::uint32_t stop_count() const noexcept { return build_.timetable.stop_count(); }

    // Stop identifiers: a plain stop_id, or "<feed_index>:<stop_id>" when
    // several feeds are merged. Throws KeyError for an unknown or ambiguous
    // identifier.
    StopIdx resolve_stop(std::string_view id) const;
    std::vector<StopIdx> resolve_stops(const std::vector<std::string>& ids) const;
    // (identifier, seconds) rows as (stop, seconds), in order, duplicates
    // kept; the first identifier that fails ends the list with its KeyError.
    std::vector<StopWalk> resolve_stop_rows(const std::vector<std::pair<std::string, std::uint32_t>>& rows) const;
    // The identifier results carry: qualified only with several feeds.
    std::string public_stop_id(StopIdx stop) const;
    // The same for a route, by its position in the feed's route list.
    std::string public_route_id(std::uint32_t route) const;
    std::string public_id(gtfs::FeedIndex feed, std::string_view id) const;
    const TripIndex& trip_ids() const noexcept { return indexes_.trip_ids; }
    // A stop's (latitude, longitude) when its feed record carries both.
    std::optional<graph::LatLon> stop_coordinate(StopIdx stop) const;
    // The walking street graph; ValueError when none is installed.
    const graph::StreetNetwork& installed_streets() const;

    // Door-to-door rows built from stop coordinates over the walking graph.
    // The walks run in parallel on the worker pool of the calling thread;
    // the rows come out in input order whatever the pool's width.
    LocationAccess matrix_location_access(const graph::StreetNetwork& walking, std::span<const StopIdx> origins,
                                          double speed, double cutoff, double snap_distance) const;
    // Per network stop the (destination position, seconds, metres) walks
    // from it to the destinations.
    std::vector<std::vector<points::PositionCell>> matrix_street_egress(const graph::StreetNetwork& walking,
                                                                        std::span<const StopIdx> destinations,
                                                                        double speed, double cutoff,
                                                                        double snap_distance) const;
    // Per origin position the (destination position, seconds, metres) walks.
    std::vector<std::vector<points::PositionCell>> matrix_direct_walks(const graph::StreetNetwork& walking,
                                                                       std::span<const StopIdx> origins,
                                                                       std::span<const StopIdx> destinations,
                                                                       double speed, double cutoff,
                                                                       double snap_distance) const;
    // Every stop's location on the installed walking graph, snapped within
    // `snap_distance` (positions are stop indices), for the direct walks
    // from a point to all of them; snapped once per street generation and
    // snap distance and kept beside the final egress tables.
    points::SharedStopLocations cached_stop_locations(double snap_distance) const;
    // Per stop the walks that end at its location; none for a stop without
    // a linked coordinate, whose own arrival then stands.
    points::FinalEgress final_egress(const graph::StreetNetwork& walking, double speed, double cutoff,
                                     double snap_distance) const;
    // The same table over the installed walking graph, linked once per
    // street generation, walking speed, cutoff and snap distance and shared
    // by every query that asks again (safe from concurrent queries).
    points::SharedFinalEgress cached_final_egress(double speed, double cutoff, double snap_distance) const;
    // Forgets the cached tables: for installers that change the walking
    // graph in place or anything a door-to-door query reads beside it.
    void clear_final_egress_cache() const noexcept { final_egress_cache_.clear(); }
    const points::FinalEgressCache& final_egress_cache() const noexcept { return final_egress_cache_; }
    // Replaces each arrival by the best walk to the stop's location from
    // the arrivals before the fold (one simultaneous step). The arrivals
    // are a door-to-door search's, by ride only (Request::access_arrives
    // unset). Without a ride the origin reaches a stop's location by the
    // direct walk alone: `direct` holds the walks from the origin's
    // location to stop locations (position: the stop), each arriving at
    // `departure` + its seconds, as the point matrices count it; a walk
    // to a stop and on from it is not a journey. A stop without a linked
    // location stands for itself: the search's access walk `walks` to it
    // arrives at `departure` + its seconds.
    static void fold_final_transfers(std::span<std::optional<std::uint32_t>> arrivals,
                                     const points::FinalEgress& egress, std::span<const StopWalk> walks,
                                     std::span<const points::PositionCell> direct, std::uint32_t departure);
    // The same fold with the stops split over the worker pool of the
    // calling thread, for a single query's arrivals; the same arrivals
    // whatever the pool's width.
    static void fold_final_transfers_on_pool(std::span<std::optional<std::uint32_t>> arrivals,
                                             const points::FinalEgress& egress, std::span<const StopWalk> walks,
                                             std::span<const points::PositionCell> direct,
                                             std::uint32_t departure);
    // The same fold over a flat row of arrivals (UNREACHED where none),
    // with `before` as the caller's reusable scratch.
    static void fold_final_transfers_in_row(std::span<std::uint32_t> row, std::vector<std::uint64_t>& before,
                                            const points::FinalEgress& egress, std::span<const StopWalk> walks,
                                            std::span<const points::PositionCell> direct,
                                            std::uint32_t departure);

    // Per point, in order, its links as (stop, walking seconds) seeds; an
    // empty list for a point that did not snap.
    static std::vector<std::vector<StopWalk>> point_seed_lists(std::span<const graph::LinkedStops> links);

    // One emission factor per timetable trip from (public trip id, factor)
    // rows, after a ValueError naming the first row (known trip or not)
    // whose factor is negative (-0.0 and NaN are not): NaN where no row
    // names the trip, a later row overwriting an
    // earlier one, rows of unknown trips ignored, factors copied unchanged
    // except that one whose grams could overflow on the trip's installed
    // distances (emissions::grams_can_overflow) is NaN, no factor.
    std::vector<double> per_trip_values(const std::vector<std::pair<std::string, double>>& rows) const;
    // The footpath set an emissions query relaxes: the McULTRA set when it
    // covers the whole day and was built with bit-identical factors, the
    // installed footpaths otherwise.
    const Transfers& emissions_transfers(const std::vector<double>& factors) const noexcept;

    // The engine of a multicriteria query. "raptor" -> McRAPTOR, "tbtr" ->
    // McTBTR (the callers refuse options it does not serve first); "auto"
    // -> McTBTR only when a McTBTR set is cached for the byte-identical
    // date text and bit-identical factors and `raptor_only` (options only
    // McRAPTOR serves) is clear. Other texts are refused.
    network::McRouter resolve_mc_router(std::string_view router, std::string_view date,
                                        const std::vector<double>& factors, bool raptor_only) const;
    // The McTBTR engine of one query: it borrows the cached set when that
    // set was computed for this date text and these factors (bit for bit),
    // and builds a set of its own otherwise, leaving the cache alone. The
    // engine refers to the timetable, `footpaths`, `geometry` and
    // `factors`, which must outlive it (and the network's shared borrow
    // with them).
    mctbtr::McTbtrEngine mctbtr_engine(const Transfers& footpaths, const geometry::TripGeometry& geometry,
                                       const std::vector<double>& factors, std::string_view date,
                                       const std::vector<bool>& services_today,
                                       const std::vector<bool>& services_previous_day) const;

    // The day timetable of the request's service masks over this network's
    // timetable, laid out once per pair of masks and shared by every single
    // query that asks again (safe from concurrent queries).
    SharedDayTimetable day_timetable(const std::vector<bool>& services_today,
                                     const std::vector<bool>& services_previous_day) const {
        return day_timetable_cache_.find_or_build(timetable(), services_today, services_previous_day);
    }
    SharedDayTimetable day_timetable(const Request& request) const {
        return day_timetable(request.services_today, request.services_previous_day);
    }
    const DayTimetableCache& day_timetable_cache() const noexcept { return day_timetable_cache_; }

    // The date text the cached TBTR set was computed for, if any.
    const std::string* cached_tbtr_date() const noexcept {
        return tbtr_time_transfers ? &tbtr_time_transfers->date : nullptr;
    }

    // The multimodal graph; ValueError when none is installed.
    const graph::StreetNetwork& installed_multimodal() const;
    // The mode's preset compiled for the multimodal graph, through the
    // profile cache. ValueError without a graph, for "car" (a street-only
    // mode), for an unknown name and for a preset that does not compile.
    SharedProfile multimodal_profile(std::string_view mode) const;
    // Any definition compiled for `graph` (the installed multimodal graph)
    // through the profile cache.
    SharedProfile compiled_multimodal(const graph::StreetNetwork& graph,
                                      graph::StreetProfileDefinition definition) const;
    // Every stop's mode links on `graph` (the installed multimodal graph),
    // computed by the first caller on its own thread; concurrent first
    // callers wait for it, and a computation that throws is retried later.
    const StopModeLinks& multimodal_stop_links(const graph::StreetNetwork& graph) const;
    // For each of `stops`, in order, its first multimodal link whose mode
    // bits include `mode_bit` (none for a stop without one), read from the
    // stop links of the installed multimodal graph, computed on first use.
    std::vector<std::optional<streets::Snap>> mode_link_targets(std::uint8_t mode_bit,
                                                                std::span<const StopIdx> stops) const;
    // Seconds from the coordinate to every stop (egress: from every stop to
    // the coordinate) under the mode, over the stops' links for that mode;
    // none when the coordinate does not snap for the mode. `around` runs the
    // search (the binding releases the interpreter lock there). A stop at
    // exactly the coordinate is 0 seconds under any valid budget.
    std::optional<StreetRow> try_street_row(std::string_view mode, bool egress, double latitude, double longitude,
                                            double max_seconds, const AroundSearch& around = {}) const;
    // The same with each cell's street metres and its metres with both
    // connectors; the seconds equal try_street_row's.
    std::optional<StreetMetersRow> try_street_meters_row(std::string_view mode, bool egress, double latitude,
                                                         double longitude, double max_seconds,
                                                         const AroundSearch& around = {}) const;

    // The footpaths a street policy relaxes after a vehicle ride: the
    // installed transfers without a transfer mode, else the merged set of
    // the mode-transfer set computed for exactly that (mode, budget).
    // ValueError when none is computed or it is bound to another one.
    const Transfers& policy_transfers(const std::optional<std::pair<std::string_view, double>>& transfer_mode) const;

    // Throws when the network still reads a mapped file that has changed
    // since it was mapped; one fstat when mapped, nothing otherwise.
    void check_mapped_file() const {
        if (const auto file = mapped_file.lock()) file->check_unchanged();
    }

    // Installed state.
    std::optional<ArtifactSource> source;
    // The map of a mapped load while a street graph still reads it.
    std::weak_ptr<const MappedFile> mapped_file;
    Transfers transfers;
    std::optional<Transfers> ultra_transfers;
    std::optional<Transfers> mcultra_transfers;
    std::optional<std::vector<double>> mcultra_factors;
    std::optional<CachedTbtrSet> tbtr_time_transfers;
    std::optional<tbtr::MctbtrTransfers> mctbtr_transfers;
    std::optional<geometry::TripGeometry> geometry;
    std::optional<geometry::LegGeometry> leg_geometry;
    // The walking street graph, with its optional extras and hierarchy.
    // Replace it through install_street_network, which raises
    // streets_generation: the cached final egress is keyed by it.
    std::optional<graph::StreetNetwork> streets;
    // The multimodal union graph.
    std::optional<graph::StreetNetwork> multimodal;
    // Provenance of the multimodal graph's sampled elevations.
    std::optional<streets::ElevationMeta> elevation;
    // The street modes the multimodal graph was built for.
    std::optional<std::vector<std::string>> multimodal_modes;
    // What queries derive from the multimodal graph, kept until the next
    // multimodal install replaces both: the compiled profiles, and the
    // stops' mode links.
    ProfileCache profile_cache;
    OnceCell<StopModeLinks> stop_links;
    std::optional<mode_transfers::ModeTransferSet> mode_transfers;
    std::optional<mode_transfers::CarriageTransferSet> carriage_transfers;
    std::uint64_t streets_bytes_read = 0;
    std::uint64_t streets_generation = 0;
    std::uint64_t transfers_generation = 0;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> ultra_window;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> mcultra_window;

private:
    gtfs::Feed feed_;
    gtfs::TimetableBuild build_;
    DerivedIndexes indexes_;
    points::FinalEgressCache final_egress_cache_;
    DayTimetableCache day_timetable_cache_;
};

}  // namespace tarnio::network
