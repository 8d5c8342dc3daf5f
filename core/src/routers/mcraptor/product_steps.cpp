#include "routers/mcraptor/product_steps.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "routers/time_sums.h"
#include "support/errors.h"

namespace tarnio::mcraptor::products {

void require_bucket(double bucket) {
    require(bucket > 0.0 && std::isfinite(bucket), "the emissions bucket must be positive");
}

std::size_t departure_position(std::span<const std::uint32_t> departures, std::uint32_t departure,
                               const char* missing) {
    const auto found = std::lower_bound(departures.begin(), departures.end(), departure, std::greater<>());
    require(found != departures.end() && *found == departure, missing);
    return static_cast<std::size_t>(found - departures.begin());
}

void fill_arrival_cutoffs(std::span<const std::uint32_t> bounds, std::uint32_t max_slower, std::uint32_t fastest,
                          std::vector<std::uint32_t>& cutoffs) {
    cutoffs.resize(bounds.size());
    for (std::size_t s = 0; s < bounds.size(); ++s)
        cutoffs[s] = bounds[s] == UNREACHED ? UNREACHED : std::max(saturating_sum(bounds[s], max_slower), fastest);
}

std::vector<search::Arrived> within_max_slower(std::span<const search::Arrived> entries,
                                               std::span<const std::uint32_t> departures,
                                               std::span<const std::uint32_t> fastest, std::uint32_t max_slower) {
    std::vector<search::Arrived> kept;
    for (const search::Arrived& entry : entries) {
        const std::size_t i = departure_position(departures, entry.departure);
        if (saturating_sum(fastest[i], max_slower) >= entry.arrival) kept.push_back(entry);
    }
    return kept;
}

std::vector<std::uint32_t> fastest_arrivals(const std::vector<std::vector<std::uint32_t>>& bounds,
                                            const Request& request) {
    std::vector<std::uint32_t> fastest;
    fastest.reserve(bounds.size());
    for (const std::vector<std::uint32_t>& row : bounds) {
        std::uint32_t best = UNREACHED;
        for (const StopWalk& egress : request.egress)
            best = std::min(best, saturating_sum(row[egress.stop.index()], egress.seconds));
        fastest.push_back(best);
    }
    return fastest;
}

void sort_journeys(std::vector<Journey>& journeys) {
    std::stable_sort(journeys.begin(), journeys.end(), [](const Journey& a, const Journey& b) {
        if (a.departure != b.departure) return a.departure < b.departure;
        if (a.arrival != b.arrival) return a.arrival < b.arrival;
        return a.rides() < b.rides();
    });
}

std::vector<Journey> sorted_journeys(const search::Search& search, std::span<const search::Arrived> entries) {
    std::vector<Journey> journeys;
    journeys.reserve(entries.size());
    for (const search::Arrived& entry : entries) journeys.push_back(search.assemble(entry));
    sort_journeys(journeys);
    return journeys;
}

}  // namespace tarnio::mcraptor::products
