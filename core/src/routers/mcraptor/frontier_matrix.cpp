// Per origin request and destination, the Pareto journeys over a departure
// window: one search per origin, its arrivals collected per destination
// slot.
#include <algorithm>
#include <chrono>

#include "routers/drivers/batch.h"
#include "routers/mc_bounds/resolved_bounds.h"
#include "routers/mcraptor/matrix_profiling.h"
#include "routers/mcraptor/product_steps.h"
#include "routers/mcraptor/products.h"
#include "routers/mcraptor/slots.h"
#include "routers/raptor/matrices.h"
#include "routers/time_sums.h"
#include "support/errors.h"

namespace tarnio::mcraptor::products {

namespace {

using Clock = std::chrono::steady_clock;

// What every origin of one call shares, read-only.
struct FrontierCall {
    const tbtr::DayTimetable& day;
    const Transfers& transfers;
    const geometry::TripGeometry& trip_geometry;
    std::span<const double> factors;
    double bucket;
    const Destinations& destinations;
    const FrontierLayout& layout;  // its triples built only with max_slower
    std::uint32_t window;
    std::optional<std::uint32_t> max_slower;

    const Timetable& timetable() const noexcept { return day.slots().timetable(); }
};

// A non-positive difference becomes 0, so the cast to an unsigned count cannot wrap to a huge
// time.
std::uint64_t nanoseconds_since(Clock::time_point start) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    return elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
}

// What a finished origin's search holds: the labels its journeys are
// assembled from and the entries of its destinations' bags.
std::uint64_t held_search_bytes(const search::Search& search, const search::FrontierTargets& targets) {
    // Counts stored elements, not reserved capacity, so the result is a lower estimate of the
    // memory really taken.
    std::uint64_t entries = 0;
    for (const search::DestinationBag& bag : targets.bags) entries += bag.size();
    return search.labels().size() * sizeof(bag::Label) + entries * sizeof(search::Arrived);
}

// Searches one origin and hands its journeys to the sink destination by
// destination, each list built from its slot's entries as it is handed
// over, so that no more than one list is held at a time.
OriginProfile frontier_origin(const FrontierCall& call, const Request& request, std::size_t origin,
                              FrontierSink& sink, std::optional<search::Search>& worker) {
    const Clock::time_point start = Clock::now();
    const Timetable& timetable = call.timetable();
    // Positions in this list tie everything below together: bounds[i], fastest[i] and
    // slot_fastest[i] all belong to departures[i]. The later filter finds an entry's position by a
    // binary search that needs the list in descending order.
    const std::vector<std::uint32_t> departures =
        raptor::matrices::departure_candidates(timetable, request, call.window);
    std::vector<std::vector<std::uint32_t>> bounds;
    std::vector<std::vector<std::uint32_t>> fastest;
    // Both tables stay empty without max_slower and must not be indexed then. The layout's triples
    // are built under the same condition, so fastest_slot_arrivals finds them filled here.
    if (call.max_slower) {
        bounds = mc_bounds::resolved_bounds(call.day, timetable, call.transfers, call.factors, request, departures);
        fastest = fastest_slot_arrivals(call.layout.triples, call.layout.slot_count, bounds);
    }

    // Emplacing destroys the search this worker held for its previous request. The new one must
    // stay in place until the last destination is handed over, because journeys are assembled from
    // its labels.
    search::Search& search = worker.emplace(search::Search::start(
        call.day, call.transfers, call.trip_geometry, call.factors, call.bucket, 0, {}, request.exclusions));
    search::FrontierTargets targets;
    targets.mode = call.destinations.egress_mode ? search::TargetMode::Egress : search::TargetMode::Stops;
    targets.slot_of_stop = call.layout.slots.slot_of_stop;
    targets.egress_by_stop = call.destinations.egress_by_stop;
    // One bag per slot, not per destination: a stop listed twice gets one bag that is read twice
    // below.
    targets.bags.resize(call.layout.slot_count);
    std::vector<std::uint32_t> cutoffs;
    for (std::size_t i = 0; i < departures.size(); ++i) {
        if (call.max_slower) {
            // One cutoff per stop has to serve every slot, so it is widened to the latest
            // reachable slot's fastest arrival. That is loose for slots reached earlier, and the
            // per-slot filter after the passes applies the exact limit.
            fill_arrival_cutoffs(bounds[i], *call.max_slower, latest_reachable(fastest[i]), cutoffs);
            // Bounds differ by departure, so the cutoffs are replaced before each pass; a pass run
            // with another departure's cutoffs would prune against the wrong limits.
            search.set_arrival_cutoffs(cutoffs);
        }
        // The same targets go into every pass, so a slot's bag gathers entries over the whole
        // window. The fold argument is null because this product keeps whole frontiers, not a
        // single best per slot.
        search.pass(request, departures[i], nullptr, &targets);
    }

    OriginProfile profile;
    // Holds one slot's column of `fastest`, which is stored departure first, while the filter
    // wants a slot's values by departure. It is refilled for each destination.
    std::vector<std::uint32_t> slot_fastest(departures.size());
    for (std::uint32_t k = 0; k < call.destinations.count; ++k) {
        const std::uint32_t j = destination_slot(call.destinations, call.layout, k);
        // Entries are only viewed, never moved out, since a later destination may share this slot
        // and needs them again.
        const std::span<const search::Arrived> entries = targets.bags[j].entries();
        std::vector<Journey> journeys;
        if (!call.max_slower) {
            journeys = sorted_journeys(search, entries);
        } else {
            for (std::size_t i = 0; i < departures.size(); ++i) slot_fastest[i] = fastest[i][j];
            // The filtered vector is a temporary that lives until the end of this statement, long
            // enough for sorted_journeys to read it through its span. Filtering before assembly
            // also spares building journeys that would be dropped.
            journeys = sorted_journeys(
                search, within_max_slower<search::Arrived>(entries, departures, slot_fastest, *call.max_slower));
        }
        // Counted before the sink is called, because the sink may move the list away and leave it
        // empty.
        profile.journeys += journeys.size();
        sink.cell(origin, k, journeys);
    }
    // Comes after the last cell and while the search and its bags still exist, so the reported
    // size covers what this worker held during the hand-over.
    sink.origin_done(origin, held_search_bytes(search, targets));
    // The time includes assembling the journeys and whatever the sink did with them, not the
    // search passes alone.
    profile.wall_ns = nanoseconds_since(start);
    profile.stats = search.counters();
    return profile;
}

}  // namespace

void frontier_matrix_into(const tbtr::DayTimetable& day, const Transfers& transfers,
                          const geometry::TripGeometry& trip_geometry, std::span<const double> factors, double bucket,
                          std::span<const Request> requests, const Destinations& destinations, std::uint32_t window,
                          std::optional<std::uint32_t> max_slower, FrontierSink& sink, ProgressSink* progress) {
    require_bucket(bucket);
    // The layout and the call record are locals that the workers use by reference, so both must
    // outlive mapped_rows. Shape errors in the destinations surface here, before a search starts.
    const FrontierLayout layout =
        frontier_layout(day.slots().timetable().stop_count(), destinations, max_slower.has_value());
    const FrontierCall call{day, transfers, trip_geometry, factors, bucket, destinations, layout, window, max_slower};

    // A worker task holds the search of its current request; each request
    // starts its own, its bags and statistics fresh.
    const std::vector<OriginProfile> profiles = drivers::mapped_rows(
        requests.size(), progress, [] { return std::optional<search::Search>(); },
        [&](std::optional<search::Search>& worker, std::size_t i) {
            // The index serves both as the request's position and as the origin number the sink
            // sees.
            return frontier_origin(call, requests[i], i, sink, worker);
        });
    report_frontier_matrix(profiles);
}

FrontierRows frontier_matrix_with_progress(const tbtr::DayTimetable& day, const Transfers& transfers,
                                           const geometry::TripGeometry& trip_geometry,
                                           std::span<const double> factors, double bucket,
                                           std::span<const Request> requests, const Destinations& destinations,
                                           std::uint32_t window, std::optional<std::uint32_t> max_slower,
                                           ProgressSink* progress) {
    // The full grid of empty lists exists before the workers start, so each origin writes only
    // into its own row and no container grows during the run.
    CollectedFrontiers collected(requests.size(), destinations.count);
    frontier_matrix_into(day, transfers, trip_geometry, factors, bucket, requests, destinations, window, max_slower,
                         collected, progress);
    return std::move(collected).take();
}

}  // namespace tarnio::mcraptor::products
