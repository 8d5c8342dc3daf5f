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

struct OriginResult {
    std::vector<std::vector<Journey>> lists;  // per destination
    OriginProfile profile;
};

// What every origin of one call shares, read-only.
struct FrontierCall {
    const tbtr::DayTimetable& day;
    const Transfers& transfers;
    const geometry::TripGeometry& trip_geometry;
    std::span<const double> factors;
    double bucket;
    const Destinations& destinations;
    const DestinationSlots& slots;
    std::uint32_t slot_count;
    std::span<const EgressTriple> triples;  // built only with max_slower
    std::uint32_t window;
    std::optional<std::uint32_t> max_slower;

    const Timetable& timetable() const noexcept { return day.slots().timetable(); }
};

// Per departure and slot, the fastest arrival the bounds allow.
std::vector<std::vector<std::uint32_t>> fastest_slot_arrivals(const FrontierCall& call,
                                                              const std::vector<std::vector<std::uint32_t>>& bounds) {
    std::vector<std::vector<std::uint32_t>> fastest(bounds.size(),
                                                    std::vector<std::uint32_t>(call.slot_count, UNREACHED));
    for (std::size_t i = 0; i < bounds.size(); ++i)
        for (const EgressTriple& triple : call.triples)
            fastest[i][triple.slot] =
                std::min(fastest[i][triple.slot], saturating_sum(bounds[i][triple.stop], triple.seconds));
    return fastest;
}

// The latest of the slots' fastest arrivals that is reachable: one cutoff
// list serves every slot.
std::uint32_t latest_reachable(std::span<const std::uint32_t> fastest) {
    std::uint32_t latest = UNREACHED;
    for (const std::uint32_t arrival : fastest)
        if (arrival != UNREACHED) latest = latest == UNREACHED ? arrival : std::max(latest, arrival);
    return latest;
}

std::uint64_t nanoseconds_since(Clock::time_point start) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    return elapsed > 0 ? static_cast<std::uint64_t>(elapsed) : 0;
}

OriginResult frontier_origin(const FrontierCall& call, const Request& request, std::optional<search::Search>& worker) {
    const Clock::time_point start = Clock::now();
    const Timetable& timetable = call.timetable();
    const std::vector<std::uint32_t> departures =
        raptor::matrices::departure_candidates(timetable, request, call.window);
    std::vector<std::vector<std::uint32_t>> bounds;
    std::vector<std::vector<std::uint32_t>> fastest;
    if (call.max_slower) {
        bounds = mc_bounds::resolved_bounds(call.day, timetable, call.transfers, call.factors, request, departures);
        fastest = fastest_slot_arrivals(call, bounds);
    }

    search::Search& search = worker.emplace(search::Search::start(
        call.day, call.transfers, call.trip_geometry, call.factors, call.bucket, 0, {}, request.exclusions));
    search::FrontierTargets targets;
    targets.mode = call.destinations.egress_mode ? search::TargetMode::Egress : search::TargetMode::Stops;
    targets.slot_of_stop = call.slots.slot_of_stop;
    targets.egress_by_stop = call.destinations.egress_by_stop;
    targets.bags.resize(call.slot_count);
    std::vector<std::uint32_t> cutoffs;
    for (std::size_t i = 0; i < departures.size(); ++i) {
        if (call.max_slower) {
            fill_arrival_cutoffs(bounds[i], *call.max_slower, latest_reachable(fastest[i]), cutoffs);
            search.set_arrival_cutoffs(cutoffs);
        }
        search.pass(request, departures[i], nullptr, &targets);
    }

    std::vector<std::vector<Journey>> slot_lists(call.slot_count);
    std::vector<std::uint32_t> slot_fastest(departures.size());
    for (std::uint32_t j = 0; j < call.slot_count; ++j) {
        const std::span<const search::Arrived> entries = targets.bags[j].entries();
        if (!call.max_slower) {
            slot_lists[j] = sorted_journeys(search, entries);
            continue;
        }
        for (std::size_t i = 0; i < departures.size(); ++i) slot_fastest[i] = fastest[i][j];
        slot_lists[j] = sorted_journeys(search, within_max_slower(entries, departures, slot_fastest, *call.max_slower));
    }

    OriginResult result;
    if (call.destinations.egress_mode || call.slot_count == call.destinations.count) {
        result.lists = std::move(slot_lists);
    } else {
        result.lists.reserve(call.destinations.count);
        for (const std::uint32_t slot : call.slots.slot_of_destination) result.lists.push_back(slot_lists[slot]);
    }
    result.profile.wall_ns = nanoseconds_since(start);
    result.profile.stats = search.counters();
    for (const auto& list : result.lists) result.profile.journeys += list.size();
    return result;
}

}  // namespace

FrontierRows frontier_matrix_with_progress(const tbtr::DayTimetable& day, const Transfers& transfers,
                                           const geometry::TripGeometry& trip_geometry,
                                           std::span<const double> factors, double bucket,
                                           std::span<const Request> requests, const Destinations& destinations,
                                           std::uint32_t window, std::optional<std::uint32_t> max_slower,
                                           ProgressSink* progress) {
    require_bucket(bucket);
    const std::uint32_t stop_count = day.slots().timetable().stop_count();
    if (destinations.egress_mode)
        require(destinations.egress_by_stop.size() == stop_count, "the egress map must be per stop");
    else
        require(destinations.stops.size() == destinations.count, "stop mode takes one slot per destination stop");
    const DestinationSlots slots = number_slots(stop_count, destinations.stops);
    const std::uint32_t slot_count = destinations.egress_mode ? destinations.count : slots.slot_count;
    std::vector<EgressTriple> triples;
    if (max_slower) {
        if (destinations.egress_mode) {
            triples = frontier_egress_entries(destinations.egress_by_stop);
        } else {
            for (std::size_t k = 0; k < destinations.stops.size(); ++k)
                triples.push_back({destinations.stops[k], slots.slot_of_destination[k], 0});
        }
        for (const EgressTriple& triple : triples)
            require(triple.slot < slot_count, "an egress walk to a slot beyond the destinations");
    }
    const FrontierCall call{day,    transfers, trip_geometry, factors, bucket,    destinations,
                            slots,  slot_count, triples,      window,  max_slower};

    // A worker task holds the search of its current request; each request
    // starts its own, its bags and statistics fresh.
    std::vector<OriginResult> origins = drivers::mapped_rows(
        requests.size(), progress, [] { return std::optional<search::Search>(); },
        [&](std::optional<search::Search>& worker, std::size_t i) {
            return frontier_origin(call, requests[i], worker);
        });

    FrontierRows rows;
    rows.reserve(origins.size());
    std::vector<OriginProfile> profiles;
    profiles.reserve(origins.size());
    for (OriginResult& origin : origins) {
        rows.push_back(std::move(origin.lists));
        profiles.push_back(std::move(origin.profile));
    }
    report_frontier_matrix(profiles);
    return rows;
}

}  // namespace tarnio::mcraptor::products
