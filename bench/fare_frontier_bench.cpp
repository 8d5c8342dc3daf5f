// The fare frontier searches and the Pareto oracle on Porto Alegre, with
// RAPTOR's least-cost matrix and McRAPTOR's frontier matrix for scale.
//
//     tarnio_fare_frontier_bench [data folder] [origins] [oracle pairs]
//
// Porto Alegre, Monday 2019-05-13, departures from 13:00 over one hour
// (bench_networks.h: footpaths between stops at most 400 m apart, crow-fly
// trip distances, route-type factors), 7 transfers, journeys of at most
// 90 minutes. A synthetic rule table:
// two products (buses, rail), one pair fare bus -> rail, a one-hour
// allowance and a cap; a synthetic zone table: three latitude bands with
// single, two-band and all-band tickets valid for an hour. Four cutoffs.
//
// Everything runs on one thread, per seeded random origin to every stop:
// the rule frontier (exact and fast), the zone frontier's cutoff fold, the
// cheapest fold once per destination for a sample of destinations,
// RAPTOR's least-cost matrix with the fare objective and McRAPTOR's
// frontier matrix; then the oracle for seeded random pairs at 13:00.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "bench_networks.h"
#include "exhaustive/pareto_oracle.h"
#include "routers/fare_frontier/search.h"
#include "routers/mcraptor/products.h"
#include "routers/raptor/drivers.h"
#include "routers/zone_frontier/search.h"

namespace {

using namespace tarnio;
using Clock = std::chrono::steady_clock;
using bench::Network;

// Serves as the departure window, the transfer allowance, the tickets' validity and the unit of
// the query clock, so changing it shifts all of them.
constexpr std::uint32_t HOUR = 3600;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Keep these ascending: `back()` is used as the highest cutoff, and the first filled cell of a row
// is taken as the cheapest.
const std::vector<double> CUTOFFS{5.0, 8.0, 10.0, 15.0};
// Journeys of at most an hour and a half, as a fare table would ask.
constexpr std::uint32_t MAX_DURATION = 5400;

// Wall-clock milliseconds of `call` inside a one-slot arena, which keeps any TBB work it starts on
// a single thread. The arena is built before the clock starts.
template <class Call>
double one_thread_ms(Call&& call) {
    tbb::task_arena arena(1);
    const auto start = Clock::now();
    arena.execute(call);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A route number beyond the feed's routes counts as type 3, a bus. This is the same split as in
// the emission factors, so fares and emissions agree on what is rail.
bool is_rail(const Network& network, std::uint32_t route) {
    const std::int16_t type = route < network.feed.routes.size() ? network.feed.routes[route].route_type : 3;
    return type == 1 || type == 2;
}

fares::RuleFares rule_table(const Network& network) {
    const Timetable& tt = network.build.timetable;
    // The table is sized by the highest route number a pattern uses, plus one, not by the feed's
    // route list, because the timetable may hold numbers the feed lacks. A highest number of 41
    // gives 42 rows.
    std::uint32_t routes = 0;
    for (std::size_t p = 0; p < tt.pattern_count(); ++p)
        routes = std::max(routes, tt.route_of(PatternIdx(static_cast<std::uint32_t>(p))) + 1);
    fares::RuleFares::Fields f;
    for (std::uint32_t r = 0; r < routes; ++r) {
        const bool rail = is_rail(network, r);
        // Product 0 is the bus and product 1 is rail; the two-entry lists below follow this order.
        f.route_type.push_back(rail ? 1 : 0);
        f.route_fare.push_back(rail ? 3.3 : 4.8);
    }
    f.unlimited_transfers = {false, false};
    f.allow_same_route = {false, false};
    // A two by two table, row by first product and column by second. Entry 0 * 2 + 1 is bus to
    // rail: 6.5 in place of 4.8 + 3.3 = 8.1. NaN marks the pairs that have no fare of their own.
    f.pair_fare = {NaN, 6.5, NaN, NaN};
    f.max_discounted_transfers = 1;
    f.transfer_allowance = HOUR;
    f.fare_cap = 12.0;
    return fares::RuleFares(std::move(f));
}

// Cuts the stops into three bands of about equal stop count, not equal height. With nine distinct
// latitudes the bounds are the sorted entries 3 and 6, which puts three stops in each band. At
// least one stop needs a latitude, or there is no entry to read.
fares::ZoneFares zone_table(const Network& network) {
    std::vector<double> latitudes;
    for (const auto& stop : network.feed.stops)
        if (stop.stop_lat) latitudes.push_back(*stop.stop_lat);
    std::sort(latitudes.begin(), latitudes.end());
    const double low = latitudes[latitudes.size() / 3];
    const double high = latitudes[2 * latitudes.size() / 3];
    std::vector<std::uint32_t> stop_zone;
    for (std::uint32_t s = 0; s < network.build.timetable.stop_count(); ++s) {
        const auto& stop = network.feed.stops[s];
        // A stop exactly on a bound belongs to the band above it, and one without a latitude gets
        // no zone.
        stop_zone.push_back(!stop.stop_lat ? fares::NO_ZONE : *stop.stop_lat < low ? 0 : *stop.stop_lat < high ? 1 : 2);
    }
    const auto zones = [](std::initializer_list<std::uint32_t> list) {
        fares::ZoneSet set;
        for (const std::uint32_t z : list) set.insert(z);
        return set;
    };
    // Prices are 4.0 for one band, 6.0 for two neighbours and 8.0 for all three. Bands 0 and 2 do
    // not touch, so the only single ticket covering both is the 8.0 one.
    std::vector<fares::ZoneProduct> products = {
        {4.0, zones({0}), HOUR, fares::UNLIMITED_LEGS},    {4.0, zones({1}), HOUR, fares::UNLIMITED_LEGS},
        {4.0, zones({2}), HOUR, fares::UNLIMITED_LEGS},    {6.0, zones({0, 1}), HOUR, fares::UNLIMITED_LEGS},
        {6.0, zones({1, 2}), HOUR, fares::UNLIMITED_LEGS}, {8.0, zones({0, 1, 2}), HOUR, fares::UNLIMITED_LEGS},
    };
    return fares::ZoneFares(std::move(stop_zone), std::move(products));
}

// The origin is its own access stop with no walk. The request holds only the start of the window;
// its length goes to each search separately.
Request request_from(const Network& network, std::uint32_t origin) {
    Request request;
    request.access = {{StopIdx(origin), 0}};
    request.services_today = network.today;
    request.services_previous_day = network.previous;
    request.departure = network.departure;
    request.max_transfers = 7;
    return request;
}

// Milliseconds summed over all origins and divided only when printed. `warm` goes with
// `warm_calls` instead, and `cells` counts the exact search alone.
struct Figures {
    double exact = 0, fast = 0, zones = 0, warm = 0, least_cost = 0, mcraptor = 0;
    std::size_t warm_calls = 0, cells = 0;
};

void run_network(const Network& network, std::size_t origins, std::size_t pairs) {
    const Timetable& tt = network.build.timetable;
    // Declared outside the call that fills them so that the rows live as long as `distances`,
    // which is built from them.
    std::vector<std::vector<float>> distance_rows;
    const geometry::TripGeometry distances = bench::crow_fly_distances(network.feed, tt, distance_rows);
    const std::vector<double> factors = bench::route_type_factors(network.feed, tt);
    // Only McRAPTOR and the oracle read this prepared day; the other searches take the timetable,
    // with the service masks in the request.
    const auto day = tbtr::DayTimetable::for_date(tt, network.today, network.previous);
    const fares::RuleFares rules = rule_table(network);
    const fares::FareTables fare_tables(rules);
    const fares::ZoneFares zones = zone_table(network);
    const Transfers& footpaths = network.footpaths;
    const std::vector<std::uint32_t> served = bench::served_stops(tt);

    // The same set, every stop, in the three forms the searches accept.
    std::vector<StopWalk> every_stop;
    std::vector<StopIdx> targets;
    std::vector<std::uint32_t> all_stops;
    for (std::uint32_t s = 0; s < tt.stop_count(); ++s) {
        every_stop.push_back({StopIdx(s), 0});
        targets.emplace_back(s);
        all_stops.push_back(s);
    }
    const mcraptor::products::Destinations to{false, all_stops, {}, static_cast<std::uint32_t>(all_stops.size())};
    const costs::CostInputs inputs{distances, factors, nullptr, &fare_tables};

    // One generator feeds the origins, the sampling steps and the oracle pairs. The number of
    // sampling steps depends on which stops were reached, so a change in the zone results also
    // changes the later origins and pairs.
    std::mt19937_64 rng(20190513);
    Figures f;
    for (std::size_t o = 0; o < origins; ++o) {
        const Request request = request_from(network, served[rng() % served.size()]);
        const std::vector<Request> one{request};
        // The two queries differ only in the exact flag, so their time ratio shows what exactness
        // costs.
        for (const bool exact : {true, false}) {
            const fare_frontier::FareFrontierQuery query{MAX_DURATION, std::nullopt, tt, footpaths, rules, CUTOFFS,
                                                         exact};
            // Held outside the timed call, so the rows can be counted afterwards and freeing them
            // is not timed.
            fare_frontier::FrontierRows rows;
            const double ms = one_thread_ms([&] { rows = fare_frontier::frontier(query, request, every_stop, HOUR); });
            (exact ? f.exact : f.fast) += ms;

            if (exact)
                for (const auto& row : rows) f.cells += std::count_if(row.begin(), row.end(), [](const auto& c) { return c.has_value(); });
        }
        const zone_frontier::ZoneFrontierQuery zone_query{MAX_DURATION, std::nullopt, tt, footpaths, zones,
                                                          CUTOFFS.back(), true};
        fare_frontier::FrontierRows zone_rows;
        f.zones += one_thread_ms(
            [&] { zone_rows = zone_frontier::zone_frontier_cutoffs(zone_query, request, every_stop, HOUR, CUTOFFS); });
        // The refinement: one cheapest-fold call per destination, warm from
        // the cheapest cutoff cell; a sample of 20 reached destinations.
        std::size_t sampled = 0;
        // The step is random, from 1 to 50, and is taken after unreached stops too. It averages
        // 25.5, so when nearly all stops are reached, 20 samples cover roughly the first 510.
        for (std::uint32_t s = 0; s < tt.stop_count() && sampled < 20; s += 1 + static_cast<std::uint32_t>(rng() % 50)) {
            const auto cell = std::find_if(zone_rows[s].begin(), zone_rows[s].end(), [](const auto& c) { return c.has_value(); });
            if (cell == zone_rows[s].end()) continue;
            const std::vector<StopWalk> destination{{StopIdx(s), 0}};
            // The budget is the fare found, not the cutoff: if the first filled cell is the one
            // for 10.0 and its fare is 8.0, the call gets 8.0 with that cell's travel time as its
            // candidate.
            const std::vector<double> budget{(*cell)->fare};
            const std::vector<std::optional<std::uint32_t>> candidate{(*cell)->travel_time};
            f.warm += one_thread_ms([&] {
                zone_frontier::zone_frontier_warm(zone_query, request, destination, HOUR, budget, candidate);
            });
            ++sampled;
        }
        f.warm_calls += sampled;
        f.least_cost += one_thread_ms([&] {
            raptor::drivers::least_cost_matrix_with_progress(tt, footpaths, one, HOUR, targets, {}, inputs,
                                                             costs::Objective::Fare, nullptr);
        });
        f.mcraptor += one_thread_ms([&] {
            mcraptor::products::frontier_matrix_with_progress(*day, footpaths, distances, factors, 1.0, one, to, HOUR,
                                                              {}, nullptr);
        });
    }
    // At least 1, so that a run with no origins does not divide the per-origin figures by zero.
    const double n = static_cast<double>(std::max<std::size_t>(origins, 1));
    std::printf("%s, %zu origins to %u stops over one hour, one thread, ms per origin:\n", network.name.c_str(),
                origins, tt.stop_count());
    // Ratios use the plain totals, since the number of origins cancels out.
    std::printf("  rule frontier exact %9.1f   fast %9.1f (fast / exact %.2f)   cells filled per origin %.0f\n",
                f.exact / n, f.fast / n, f.fast / f.exact, static_cast<double>(f.cells) / n);
    std::printf("  zone frontier cutoffs %7.1f (zone / exact rule %.2f)\n", f.zones / n, f.zones / f.exact);
    std::printf("  zone frontier warm %10.2f ms per destination call (%zu calls)\n",
                f.warm_calls == 0 ? 0.0 : f.warm / static_cast<double>(f.warm_calls), f.warm_calls);
    std::printf("  RAPTOR least-cost (fare) %5.1f   exact rule / RAPTOR %.1f\n", f.least_cost / n,
                f.exact / f.least_cost);
    std::printf("  McRAPTOR frontier matrix %5.1f   McRAPTOR / RAPTOR %.1f\n", f.mcraptor / n, f.mcraptor / f.least_cost);

    double oracle_ms = 0;
    std::size_t points = 0;
    // Each pair is solved for the single departure at the start of the window, not for the whole
    // hour, so its time does not compare directly with the figures above. Both ends may be the
    // same stop.
    for (std::size_t p = 0; p < pairs; ++p) {
        const std::vector<StopWalk> from{{StopIdx(served[rng() % served.size()]), 0}};
        const std::vector<StopWalk> dest{{StopIdx(served[rng() % served.size()]), 0}};
        oracle_ms += one_thread_ms([&] {
            points += exhaustive::pareto_oracle(*day, footpaths, distances, factors, network.departure, from, dest, 7)
                          .size();
        });
    }
    std::printf("  Pareto oracle %10.1f ms per pair (%zu pairs, %.2f points per pair)\n",
                pairs == 0 ? 0.0 : oracle_ms / static_cast<double>(pairs), pairs,
                pairs == 0 ? 0.0 : static_cast<double>(points) / static_cast<double>(pairs));
}

// Text that is not a number reads as 0 origins or pairs. The data folder defaults to a path set at
// build time.
int run_benchmark(int argc, char** argv) {
    const std::string data = argc > 1 ? argv[1] : TARNIO_SHARED_DATA;
    const std::size_t origins = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 3;
    const std::size_t pairs = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 20;
    // Selecting "poa" leaves Canton Zug out, so the 8:00 clock is passed but has no effect.
    bench::for_each_selected_network(data, "poa", 13 * HOUR, 8 * HOUR,
                                     [&](const Network& network) { run_network(network, origins, pairs); });
    return 0;
}

}  // namespace

// An exception from loading or searching becomes a message and exit status 1. Missing feeds are
// only reported as skipped, and the status stays 0.
int main(int argc, char** argv) {
    try {
        return run_benchmark(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "fare frontier benchmark: %s\n", error.what());
        return 1;
    }
}
