/*
 * Small steps between the arrival bounds, the search and the finished journeys. The bounds give
 * the fastest arrival per departure and slot, and from these come the cutoffs that prune a pass
 * and the limits that filter its entries. The layout decides which slot answers which destination,
 * and it must be built with triples before slot arrivals can be derived from it. What survives is
 * assembled into journeys by the search that produced it and sorted.
 */
#include "routers/mcraptor/product_steps.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "routers/time_sums.h"
#include "support/errors.h"

namespace tarnio::mcraptor::products {

void require_bucket(double bucket) {
    // A NaN fails the first comparison and infinity the second, so both are rejected along with
    // zero and negatives.
    require(bucket > 0.0 && std::isfinite(bucket), "the emissions bucket must be positive");
}

std::size_t departure_position(std::span<const std::uint32_t> departures, std::uint32_t departure,
                               const char* missing) {
    // The greater-than order matches a list running from latest to earliest. In 300, 200, 100,
    // looking for 200 gives position 1; looking for 250 also stops at 200, and the equality test
    // then rejects it.
    const auto found = std::lower_bound(departures.begin(), departures.end(), departure, std::greater<>());
    require(found != departures.end() && *found == departure, missing);
    return static_cast<std::size_t>(found - departures.begin());
}

// With max_slower 300 and fastest 1500, a stop bound of 1000 gives max(1300, 1500) = 1500 and a
// bound of 1400 gives 1700. Taking the later value keeps stops on the way to the slowest slot from
// being cut before its fastest arrival.
void fill_arrival_cutoffs(std::span<const std::uint32_t> bounds, std::uint32_t max_slower, std::uint32_t fastest,
                          std::vector<std::uint32_t>& cutoffs) {
    // The caller's buffer is reused between departures; each element is overwritten, so no old
    // cutoff remains.
    cutoffs.resize(bounds.size());
    for (std::size_t s = 0; s < bounds.size(); ++s)
        cutoffs[s] = bounds[s] == UNREACHED ? UNREACHED : std::max(saturating_sum(bounds[s], max_slower), fastest);
}

std::vector<std::vector<std::uint32_t>> fastest_slot_arrivals(std::span<const EgressTriple> triples,
                                                              std::uint32_t slot_count,
                                                              const std::vector<std::vector<std::uint32_t>>& bounds) {
    // Slots without a triple keep UNREACHED, which also serves as the starting value for the
    // minimum.
    std::vector<std::vector<std::uint32_t>> fastest(bounds.size(), std::vector<std::uint32_t>(slot_count, UNREACHED));
    for (std::size_t i = 0; i < bounds.size(); ++i)
        for (const EgressTriple& triple : triples)
            fastest[i][triple.slot] =
                std::min(fastest[i][triple.slot], saturating_sum(bounds[i][triple.stop], triple.seconds));
    return fastest;
}

std::uint32_t latest_reachable(std::span<const std::uint32_t> fastest) {
    // UNREACHED stands for "none yet" and is skipped in the input, as it would otherwise win the
    // maximum. For 900, UNREACHED, 1200 the result is 1200.
    std::uint32_t latest = UNREACHED;
    for (const std::uint32_t arrival : fastest)
        if (arrival != UNREACHED) latest = latest == UNREACHED ? arrival : std::max(latest, arrival);
    return latest;
}

std::vector<std::uint32_t> fastest_arrivals(const std::vector<std::vector<std::uint32_t>>& bounds,
                                            const Request& request) {
    std::vector<std::uint32_t> fastest;
    fastest.reserve(bounds.size());
    for (const std::vector<std::uint32_t>& row : bounds) {
        std::uint32_t best = UNREACHED;
        // Tries each egress walk of the request, so the result holds one arrival per bounds row,
        // in the same order as the departures.
        for (const StopWalk& egress : request.egress)
            best = std::min(best, saturating_sum(row[egress.stop.index()], egress.seconds));
        fastest.push_back(best);
    }
    return fastest;
}

FrontierLayout frontier_layout(std::uint32_t stop_count, const Destinations& destinations, bool with_triples) {
    if (destinations.egress_mode)
        require(destinations.egress_by_stop.size() == stop_count, "the egress map must be per stop");
    else
        require(destinations.stops.size() == destinations.count, "stop mode takes one slot per destination stop");
    FrontierLayout layout;
    layout.slots = number_slots(stop_count, destinations.stops);
    // With egress each destination has its own slot, so the count is taken directly; in stop mode
    // repeated stops make it smaller than the destination count.
    layout.slot_count = destinations.egress_mode ? destinations.count : layout.slots.slot_count;
    if (!with_triples) return layout;
    if (destinations.egress_mode) {
        layout.triples = frontier_egress_entries(destinations.egress_by_stop);
    } else {
        // A destination stop is treated as an egress walk of 0 seconds, so both modes share the
        // same arrival computation. A repeated stop adds an identical triple, which leaves the
        // minimum unchanged.
        for (std::size_t k = 0; k < destinations.stops.size(); ++k)
            layout.triples.push_back({destinations.stops[k], layout.slots.slot_of_destination[k], 0});
    }
    // fastest_slot_arrivals indexes its rows by these slots without checking, so a slot equal to
    // slot_count or above has to be stopped here.
    for (const EgressTriple& triple : layout.triples)
        require(triple.slot < layout.slot_count, "an egress walk to a slot beyond the destinations");
    return layout;
}

std::uint32_t destination_slot(const Destinations& destinations, const FrontierLayout& layout, std::size_t k) {
    if (destinations.egress_mode) return static_cast<std::uint32_t>(k);
    return layout.slots.slot_of_destination[k];
}

CollectedFrontiers::CollectedFrontiers(std::size_t origins, std::uint32_t destinations)
    : rows_(origins, std::vector<std::vector<Journey>>(destinations)) {}

void CollectedFrontiers::cell(std::size_t origin, std::uint32_t destination, std::vector<Journey>& journeys) {
    // Takes the list's storage instead of copying it; the caller must not rely on its contents
    // afterwards.
    rows_[origin][destination] = std::move(journeys);
}

void sort_journeys(std::vector<Journey>& journeys) {
    // Emissions are not compared, so journeys equal in departure, arrival and rides keep the order
    // of their entries, and stability makes that order repeatable.
    std::stable_sort(journeys.begin(), journeys.end(), [](const Journey& a, const Journey& b) {
        if (a.departure != b.departure) return a.departure < b.departure;
        if (a.arrival != b.arrival) return a.arrival < b.arrival;
        return a.rides() < b.rides();
    });
}

std::vector<Journey> sorted_journeys(const search::Search& search, std::span<const search::Arrived> entries) {
    std::vector<Journey> journeys;
    journeys.reserve(entries.size());
    // Entries must come from this very search, with its labels still held, since assemble rebuilds
    // the journey from them.
    for (const search::Arrived& entry : entries) journeys.push_back(search.assemble(entry));
    sort_journeys(journeys);
    return journeys;
}

}  // namespace tarnio::mcraptor::products
