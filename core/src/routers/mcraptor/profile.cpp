// The Pareto journeys of one request over its departures.
#include <algorithm>

#include "routers/mc_bounds/resolved_bounds.h"
#include "routers/mcraptor/cap_entries.h"
#include "routers/mcraptor/product_steps.h"
#include "routers/mcraptor/products.h"
#include "routers/time_sums.h"
#include "support/errors.h"

namespace tarnio::mcraptor::products {

// Runs one search over all the departures, one pass each, and turns what gathers in its
// destination bag into sorted journeys. The bags and labels outlive a pass, and stop bags admit
// rides without being told the departure, so earlier passes can shut out journeys of later ones
// and the order of departures matters. With max_slower, bounds computed up front limit each pass
// and filter the result.
std::vector<Journey> profile(const tbtr::DayTimetable& day, const Transfers& transfers,
                             const geometry::TripGeometry& trip_geometry, std::span<const double> factors,
                             const Request& request, std::span<const std::uint32_t> departures,
                             const ProfileOptions& options) {
    require_bucket(options.bucket);
    require(!(options.max_slower && options.access_meter), "max_slower is unsupported beside a street policy");
    require(!(options.footpath_meter && !options.access_meter), "a merged transfer set rides only policy queries");
    const Timetable& timetable = day.slots().timetable();

    std::vector<std::vector<std::uint32_t>> bounds;
    std::vector<std::uint32_t> fastest;
    if (options.max_slower) {
        // The passes check egress stops too, but only after the bounds have been computed from
        // them.
        for (const StopWalk& egress : request.egress)
            require(egress.stop.value() < timetable.stop_count(), "egress stop outside the timetable");
        bounds = mc_bounds::resolved_bounds(day, timetable, transfers, factors, request, departures, options.slack);
        fastest = fastest_arrivals(bounds, request);
    }

    search::Search search = search::Search::start(day, transfers, trip_geometry, factors, options.bucket,
                                                  options.slack, options.route_slacks, request.exclusions);
    // The meter's walks then replace the request's own access and egress in every pass.
    if (options.access_meter) search.set_access_meter(*options.access_meter);
    if (options.footpath_meter) search.set_footpath_meter(*options.footpath_meter);

    std::vector<std::uint32_t> cutoffs;
    for (std::size_t i = 0; i < departures.size(); ++i) {
        if (options.max_slower) {
            // Bounds and fastest arrivals are indexed like departures. The cutoffs must be
            // replaced before each pass; an arrival equal to its stop's cutoff is kept, one second
            // later is dropped.
            fill_arrival_cutoffs(bounds[i], *options.max_slower, fastest[i], cutoffs);
            search.set_arrival_cutoffs(cutoffs);
        }
        search.pass(request, departures[i]);
    }

    std::vector<search::Arrived> entries(search.destination_bag().entries().begin(),
                                         search.destination_bag().entries().end());
    if (options.max_slower) entries = within_max_slower<search::Arrived>(entries, departures, fastest, *options.max_slower);
    // Capping follows the max_slower filter, so entries that are too slow take up no options.
    if (options.max_options && *options.max_options < entries.size())
        entries = cap_entries(entries, *options.max_options);
    // Entries refer to labels by index, so the search that holds them is passed along.
    std::vector<Journey> journeys = sorted_journeys(search, entries);
    search.counters().report("profile");
    return journeys;
}

}  // namespace tarnio::mcraptor::products
