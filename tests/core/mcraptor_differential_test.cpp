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
#include "support/mc_cases.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using mcraptor::search::Arrived;
using mcraptor::search::Search;
using routing_kit::FrontJourney;
using mc_cases::Figured;
using mc_cases::ride_grams;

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
    if (window) {
        EXPECT_GT(multi_departure, 20u);
    }
}

TEST(McRaptorDifferential, SingleDeparturesMatchTheBruteForceFront) { check_against_reference(false); }

TEST(McRaptorDifferential, OneHourWindowsMatchTheBruteForceFront) { check_against_reference(true); }

}  // namespace
}  // namespace tarnio
