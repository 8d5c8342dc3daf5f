// McRAPTOR against the brute-force multicriteria front on seeded random
// networks (overnight runs, footpaths, exclusions), with whole-kilometre
// distances and whole-number factors so that every gram is an exact
// integer and a bucket of 1 compares grams exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "emissions/grams.h"
#include "routers/mcraptor/search.h"
#include "routers/raptor/matrices.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using mcraptor::search::Arrived;
using mcraptor::search::Search;
using routing_kit::FrontJourney;

// A random case with egress stops, closed footpaths (a search that never
// chains footpaths finds every journey only when walks obey the triangle
// inequality), an access list closed under them and whole-number figures.
routing_kit::RandomCase case_with_egress(std::uint64_t seed) {
    routing_kit::RandomOptions options;
    options.closed_footpaths = true;
    options.exclusions = seed % 3 == 0;
    options.sparse_calendar = seed % 4 == 1;
    options.max_transfers = static_cast<std::uint8_t>(seed % 4);
    routing_kit::RandomCase c = routing_kit::random_case(seed, options);
    // An origin reaches every stop it can walk to: the access list is
    // closed under the footpaths, as a street origin's is. (A search that
    // walks only after rides would otherwise miss a ride's walk onward from
    // a stop the origin reaches on foot earlier.)
    const std::vector<StopWalk> direct = c.request.access;
    for (const StopWalk& access : direct)
        for (const Transfer& edge : c.network.transfers.edges_from(access.stop))
            c.request.access.push_back({edge.target, access.seconds + edge.seconds});
    // Destinations away from the origin: journeys without a ride are not
    // collected, yet the origin's own arrival at a stop bars later rides
    // from it.
    std::mt19937_64 rng(seed * 31 + 7);
    const std::uint32_t stop_count = c.network.timetable.stop_count();
    const std::uint32_t egress_count = 1 + rng() % 3;
    for (std::uint32_t e = 0; e < egress_count; ++e) {
        const StopIdx stop(static_cast<std::uint32_t>(rng() % stop_count));
        const auto seconds = static_cast<std::uint32_t>(rng() % 4) * 60;
        const auto at_origin = [&](const StopWalk& access) { return access.stop == stop; };
        if (std::none_of(c.request.access.begin(), c.request.access.end(), at_origin))
            c.request.egress.push_back({stop, seconds});
    }
    // Random requests often start after most trips: start in the morning
    // half the time.
    if (seed % 2 == 0) c.request.departure = 6 * 3600 + static_cast<std::uint32_t>(rng() % 24) * 600;
    return c;
}

// The case's request and its network with whole-number figures.
struct Figured {
    Request request;
    routing_kit::FiguredNetwork net;

    explicit Figured(std::uint64_t seed) : Figured(case_with_egress(seed), seed) {}

private:
    Figured(routing_kit::RandomCase c, std::uint64_t seed)
        : request(c.request),
          net(std::move(c.network),
              [seed](const Timetable& tt, std::vector<std::vector<float>>& storage) {
                  return routing_kit::random_distances(tt, seed, storage, routing_kit::Figures::Whole);
              },
              routing_kit::random_factors(c.network.timetable.trip_count(), seed, routing_kit::Figures::Whole),
              c.request.services_today, c.request.services_previous_day) {}
};

// Grams of a journey's rides, summed in journey order by the search's rule.
double ride_grams(const Figured& f, const Journey& journey) {
    double grams = 0.0;
    for (const Leg& leg : journey.legs)
        if (const auto* ride = std::get_if<leg::Ride>(&leg)) {
            const float metres = f.net.geometry.leg_distance(ride->trip, ride->board_position, ride->alight_position);
            grams = emissions::round6(static_cast<double>(metres) / 1000.0 * f.net.factors[ride->trip.index()] +
                                             grams);
        }
    return grams;
}

// A destination entry without its arena index, which differs between
// searches that keep different (equally good) labels.
using EntryValue = std::tuple<std::uint32_t, std::uint32_t, std::int64_t, double, std::uint32_t>;

struct Run {
    std::vector<FrontJourney> front;
    std::vector<EntryValue> entries;
};

// Runs the departures latest first on one search and reads the destination
// set back as journeys, checking each against the network.
Run run_search(const Figured& f, const std::vector<std::uint32_t>& departures,
               std::span<const std::uint32_t> route_slacks) {
    Search search = Search::start(*f.net.day, f.net.network.transfers, f.net.geometry, f.net.factors, 1.0, 0,
                                  route_slacks, f.request.exclusions);
    EXPECT_EQ(search.plain(), route_slacks.empty());
    for (const std::uint32_t departure : departures) search.pass(f.request, departure);
    Run run;
    for (const Arrived& arrived : search.destination_bag().entries()) {
        const Journey journey = search.assemble(arrived);
        EXPECT_EQ(routing_kit::journey_problem(f.net.network, journey), "");
        const double grams = ride_grams(f, journey);
        EXPECT_EQ(grams, arrived.grams);
        EXPECT_EQ(std::floor(grams), grams);
        run.front.push_back({journey.departure, journey.arrival, grams});
        run.entries.emplace_back(arrived.departure, arrived.arrival, arrived.key, arrived.grams, arrived.slack);
    }
    std::sort(run.front.begin(), run.front.end());
    std::sort(run.entries.begin(), run.entries.end());
    return run;
}

void check_against_reference(bool window) {
    std::size_t journeys = 0;
    std::size_t multi_departure = 0;
    for (std::uint64_t seed = 1; seed <= 600; ++seed) {
        const Figured f(seed);
        const std::vector<std::uint32_t> departures =
            window ? raptor::matrices::departure_candidates(f.net.network.timetable, f.request, 3600)
                   : std::vector<std::uint32_t>{f.request.departure};
        const Run exact = run_search(f, departures, {});
        const std::vector<FrontJourney> expected = routing_kit::reference_front(
            f.net.network, f.request, departures, f.net.geometry, f.net.factors, 1.0);
        ASSERT_EQ(exact.front, expected) << "seed " << seed;
        journeys += expected.size();
        multi_departure += expected.size() > 1 && expected.front().departure != expected.back().departure;

        // The relaxed bags with a tolerance of 0 and every route slack 0 keep
        // the same destination set.
        const std::vector<std::uint32_t> zero_slacks(8, 0);
        const Run relaxed = run_search(f, departures, zero_slacks);
        ASSERT_EQ(relaxed.entries, exact.entries) << "seed " << seed;
    }
    EXPECT_GT(journeys, 400u);
    if (window) EXPECT_GT(multi_departure, 20u);
}

TEST(McRaptorDifferential, SingleDeparturesMatchTheBruteForceFront) { check_against_reference(false); }

TEST(McRaptorDifferential, OneHourWindowsMatchTheBruteForceFront) { check_against_reference(true); }

}  // namespace
}  // namespace tarnio
