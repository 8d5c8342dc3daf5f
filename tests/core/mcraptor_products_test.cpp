// The multicriteria products: trimming destination sets, profiles against
// the brute-force front, the max_slower filter, the frontier and
// least-emissions matrices (slots, windows, workers, progress) and their
// internal checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <variant>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "routers/mc_bounds/resolved_bounds.h"
#include "routers/mcraptor/cap_entries.h"
#include "routers/mcraptor/product_steps.h"
#include "routers/mcraptor/products.h"
#include "routers/mcraptor/slots.h"
#include "routers/raptor/matrices.h"
#include "support/errors.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using mcraptor::products::cap_entries;
using mcraptor::search::Arrived;
using routing_kit::FrontJourney;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INFINITE = std::numeric_limits<double>::infinity();

Arrived entry(std::uint32_t departure, std::uint32_t arrival, std::int64_t key, double grams = 0.0,
              std::uint32_t slack = 0, std::uint32_t label = 0) {
    Arrived a;
    a.departure = departure;
    a.arrival = arrival;
    a.key = key;
    a.grams = grams;
    a.slack = slack;
    a.label = label;
    return a;
}

std::vector<std::uint32_t> labels_of(const std::vector<Arrived>& entries) {
    std::vector<std::uint32_t> labels;
    for (const Arrived& a : entries) labels.push_back(a.label);
    return labels;
}

TEST(McRaptorCapEntries, StrictEntriesAlwaysStayThenTheSmallestGapsKeyAndGrams) {
    // Three strict entries (a later departure, an earlier arrival, a lower
    // key) survive a limit of 1, ordered by key (their gaps are all 0).
    const std::vector<Arrived> strict{entry(600, 1000, 5, 5, 0, 0), entry(500, 900, 5, 5, 0, 1),
                                      entry(500, 1000, 3, 3, 0, 2)};
    EXPECT_EQ(labels_of(cap_entries(strict, 1)), (std::vector<std::uint32_t>{2, 0, 1}));
    EXPECT_EQ(labels_of(cap_entries(strict, 0)), (std::vector<std::uint32_t>{2, 0, 1}));

    // Entries dominated by label 0 (arrival 1000) by 30 and by 5 seconds of
    // effective arrival (slack counts); the smaller gap comes first.
    const std::vector<Arrived> gaps{entry(600, 1030, 5, 5, 0, 10), entry(600, 1000, 5, 5, 0, 0),
                                    entry(600, 1000, 5, 5, 5, 11)};
    EXPECT_EQ(labels_of(cap_entries(gaps, 1)), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(labels_of(cap_entries(gaps, 2)), (std::vector<std::uint32_t>{0, 11}));
    EXPECT_EQ(labels_of(cap_entries(gaps, 3)), (std::vector<std::uint32_t>{0, 11, 10}));

    // Equal gaps: the smaller key first, then grams in the total order
    // (negative zero before positive zero, NaN last), then entry order.
    const std::vector<Arrived> ties{entry(600, 1000, 1, 1, 0, 0),   entry(600, 1010, 4, 4.5, 0, 20),
                                    entry(600, 1010, 2, NaN, 0, 21), entry(600, 1010, 2, 0.0, 0, 22),
                                    entry(600, 1010, 2, -0.0, 0, 23), entry(600, 1010, 2, 0.0, 0, 24)};
    EXPECT_EQ(labels_of(cap_entries(ties, 6)), (std::vector<std::uint32_t>{0, 23, 22, 24, 21, 20}));
    // A full tie is no strict domination: both stay strict.
    const std::vector<Arrived> twins{entry(600, 1000, 1, 1, 0, 0), entry(600, 1000, 1, 2, 0, 1)};
    EXPECT_EQ(labels_of(cap_entries(twins, 1)), (std::vector<std::uint32_t>{0, 1}));
}

TEST(McRaptorProductSteps, InternalChecksStopWithTheirMessages) {
    const auto message = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const InternalError& e) {
            return e.what();
        }
        return "";
    };
    for (const double bucket : {0.0, -0.0, -1.0, INFINITE, -INFINITE, NaN})
        EXPECT_EQ(message([&] { mcraptor::products::require_bucket(bucket); }), "the emissions bucket must be positive")
            << bucket;
    EXPECT_EQ(message([] { mcraptor::products::require_bucket(5e-324); }), "");
    const std::vector<std::uint32_t> departures{900, 600, 300};
    EXPECT_EQ(mcraptor::products::departure_position(departures, 600), 1u);
    EXPECT_EQ(mcraptor::products::departure_position(departures, 300), 2u);
    EXPECT_EQ(message([&] { mcraptor::products::departure_position(departures, 500); }),
              "every entry comes from a pass departure");
    EXPECT_EQ(message([&] { mcraptor::products::departure_position(departures, 901); }),
              "every entry comes from a pass departure");
}

TEST(McRaptorSlots, RepeatedStopsShareTheirFirstSeenSlot) {
    const std::vector<std::uint32_t> destinations{5, 7, 5, 0};
    const auto slots = mcraptor::products::number_slots(8, destinations);
    EXPECT_EQ(slots.slot_count, 3u);
    EXPECT_EQ(slots.slot_of_destination, (std::vector<std::uint32_t>{0, 1, 0, 2}));
    EXPECT_EQ(slots.slot_of_stop, (std::vector<std::uint32_t>{3, 0, 0, 0, 0, 1, 0, 2}));
    EXPECT_THROW(mcraptor::products::number_slots(8, std::vector<std::uint32_t>{8}), InternalError);

    std::vector<std::vector<mcraptor::search::SlotEgress>> egress(4);
    egress[3] = {{1, 60, 70.0}, {0, 30, 35.0}};
    egress[1] = {{2, 0, 0.0}};
    EXPECT_EQ(mcraptor::products::frontier_egress_entries(egress),
              (std::vector<mcraptor::products::EgressTriple>{{1, 2, 0}, {3, 1, 60}, {3, 0, 30}}));
}

// A random network with whole-kilometre distances and whole-number
// factors, so that every gram is exact and a bucket of 1 compares grams,
// and requests from stops without footpaths (the brute-force front never
// walks right after the access) to a few stops elsewhere. Stays where it is
// built: the day timetable points into the network.
struct ProductCase {
    routing_kit::RandomCase c;
    std::vector<std::vector<float>> storage;
    geometry::TripGeometry geometry;
    std::vector<double> factors;
    std::shared_ptr<const tbtr::DayTimetable> day;
    std::vector<Request> requests;  // one per origin without footpaths, egress to `destinations`
    std::vector<std::uint32_t> destinations;

    explicit ProductCase(std::uint64_t seed)
        : c(random_case(seed)),
          geometry(routing_kit::random_distances(c.network.timetable, seed, storage, routing_kit::Figures::Whole)),
          factors(routing_kit::random_factors(c.network.timetable.trip_count(), seed, routing_kit::Figures::Whole)),
          day(routing_kit::day_timetable(c.network, c.request)) {
        std::mt19937_64 rng(seed * 17 + 3);
        const std::uint32_t stop_count = c.network.timetable.stop_count();
        std::vector<std::uint32_t> origins;
        for (std::uint32_t s = 0; s < stop_count && origins.size() < 3; ++s)
            if (c.network.transfers.edges_from(StopIdx(s)).empty() && rng() % 2 == 0) origins.push_back(s);
        for (std::uint32_t k = 0; k < 3; ++k) {
            const auto stop = static_cast<std::uint32_t>(rng() % stop_count);
            if (std::find(origins.begin(), origins.end(), stop) == origins.end()) destinations.push_back(stop);
        }
        if (!destinations.empty()) destinations.push_back(destinations.front());  // a repeated destination
        for (const std::uint32_t origin : origins) {
            Request request = c.request;
            request.access = {{StopIdx(origin), static_cast<std::uint32_t>(rng() % 3) * 60}};
            request.egress.clear();
            for (const std::uint32_t stop : destinations) request.egress.push_back({StopIdx(stop), 0});
            if (seed % 2 == 0) request.departure = 6 * 3600 + static_cast<std::uint32_t>(rng() % 24) * 600;
            requests.push_back(std::move(request));
        }
    }
    ProductCase(const ProductCase&) = delete;
    ProductCase& operator=(const ProductCase&) = delete;

    static routing_kit::RandomCase random_case(std::uint64_t seed) {
        routing_kit::RandomOptions options;
        options.closed_footpaths = true;
        options.exclusions = seed % 3 == 0;
        options.sparse_calendar = seed % 4 == 1;
        options.max_transfers = static_cast<std::uint8_t>(seed % 4);
        return routing_kit::random_case(seed, options);
    }

    std::vector<std::uint32_t> departures(const Request& request, std::uint32_t window) const {
        return raptor::matrices::departure_candidates(c.network.timetable, request, window);
    }
    std::vector<Journey> profile(const Request& request, const std::vector<std::uint32_t>& departures,
                                 mcraptor::products::ProfileOptions options = {}) const {
        return mcraptor::products::profile(*day, c.network.transfers, geometry, factors, request, departures, options);
    }
    mcraptor::products::FrontierRows frontier(const mcraptor::products::Destinations& to, std::uint32_t window,
                                              std::optional<std::uint32_t> max_slower = {},
                                              ProgressSink* progress = nullptr) const {
        return mcraptor::products::frontier_matrix_with_progress(*day, c.network.transfers, geometry, factors, 1.0,
                                                                 requests, to, window, max_slower, progress);
    }
    mcraptor::products::Destinations stop_destinations() const {
        return {false, destinations, {}, static_cast<std::uint32_t>(destinations.size())};
    }
};

// Grams of a journey's rides, by the ride rule, in journey order.
double ride_grams(const ProductCase& p, const Journey& journey) {
    double grams = 0.0;
    for (const Leg& leg : journey.legs)
        if (const auto* ride = std::get_if<leg::Ride>(&leg)) {
            const float metres = p.geometry.leg_distance(ride->trip, ride->board_position, ride->alight_position);
            grams = std::round((static_cast<double>(metres) / 1000.0 * p.factors[ride->trip.index()] + grams) * 1e6) / 1e6;
        }
    return grams;
}

std::vector<FrontJourney> front_of(const ProductCase& p, const std::vector<Journey>& journeys) {
    std::vector<FrontJourney> front;
    for (const Journey& j : journeys) front.push_back({j.departure, j.arrival, ride_grams(p, j)});
    std::sort(front.begin(), front.end());
    return front;
}

bool in_journey_order(const std::vector<Journey>& journeys) {
    return std::is_sorted(journeys.begin(), journeys.end(), [](const Journey& a, const Journey& b) {
        return std::make_tuple(a.departure, a.arrival, a.rides()) < std::make_tuple(b.departure, b.arrival, b.rides());
    });
}

TEST(McRaptorProfile, JourneysAreTheBruteForceFrontInJourneyOrder) {
    std::size_t journeys = 0;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        const ProductCase p(seed);
        for (const Request& request : p.requests) {
            for (const std::uint32_t window : {0u, 3600u}) {
                const auto departures = window == 0 ? std::vector<std::uint32_t>{request.departure} : p.departures(request, window);
                const std::vector<Journey> got = p.profile(request, departures);
                ASSERT_TRUE(in_journey_order(got)) << "seed " << seed;
                ASSERT_EQ(front_of(p, got), routing_kit::reference_front(p.c.network, request, departures, p.geometry,
                                                                         p.factors, 1.0))
                    << "seed " << seed;
                journeys += got.size();
            }
        }
    }
    EXPECT_GT(journeys, 300u);
}

// With max_slower the bounds cut labels and the result keeps the journeys
// within max_slower of the fastest arrival of their departure: with 0 only
// journeys that arrive at that bound remain, and with a bound far beyond
// every arrival nothing changes.
TEST(McRaptorProfile, MaxSlowerKeepsJourneysNearTheFastestOfTheirDeparture) {
    std::size_t at_bound = 0;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        const ProductCase p(seed);
        for (const Request& request : p.requests) {
            const auto departures = p.departures(request, 3600);
            const std::vector<Journey> all = p.profile(request, departures);
            mcraptor::products::ProfileOptions far;
            far.max_slower = 3 * 86400;
            ASSERT_EQ(p.profile(request, departures, far), all) << "seed " << seed;

            mcraptor::products::ProfileOptions none_slower;
            none_slower.max_slower = 0;
            const auto bounds = mc_bounds::resolved_bounds(*p.day, p.c.network.timetable, p.c.network.transfers,
                                                           p.factors, request, departures);
            for (const Journey& j : p.profile(request, departures, none_slower)) {
                const std::size_t i = mcraptor::products::departure_position(departures, j.departure);
                std::uint32_t fastest = UNREACHED;
                for (const StopWalk& egress : request.egress)
                    fastest = std::min(fastest, bounds[i][egress.stop.index()] + egress.seconds);
                ASSERT_EQ(j.arrival, fastest) << "seed " << seed;
                ++at_bound;
            }
        }
    }
    EXPECT_GT(at_bound, 50u);
}

TEST(McRaptorProfile, OptionsAreCappedWithoutDroppingJourneysNothingBeats) {
    std::size_t capped = 0;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        const ProductCase p(seed);
        for (const Request& request : p.requests) {
            // A tolerance keeps journeys that another beats by less than it:
            // exactly the ones a cap may drop.
            const auto departures = p.departures(request, 3600);
            mcraptor::products::ProfileOptions tolerant;
            tolerant.slack = 900;
            const std::vector<Journey> all = p.profile(request, departures, tolerant);
            mcraptor::products::ProfileOptions enough = tolerant;
            enough.max_options = all.size();
            ASSERT_EQ(p.profile(request, departures, enough), all);
            mcraptor::products::ProfileOptions one = tolerant;
            one.max_options = 1;
            const std::vector<Journey> few = p.profile(request, departures, one);
            ASSERT_LE(few.size(), all.size());
            ASSERT_TRUE(in_journey_order(few));
            // What is kept is a subset, and every journey nothing else
            // strictly beats is kept (the grams here are whole: key = grams).
            for (const Journey& j : few) ASSERT_NE(std::find(all.begin(), all.end(), j), all.end());
            const auto beats = [&](const Journey& y, const Journey& x) {
                const double gy = ride_grams(p, y), gx = ride_grams(p, x);
                return y.departure >= x.departure && y.arrival <= x.arrival && gy <= gx &&
                       (y.departure > x.departure || y.arrival < x.arrival || gy < gx);
            };
            for (const Journey& x : all)
                if (std::none_of(all.begin(), all.end(), [&](const Journey& y) { return beats(y, x); }))
                    ASSERT_NE(std::find(few.begin(), few.end(), x), few.end()) << "seed " << seed;
            capped += all.size() - few.size();
        }
    }
    EXPECT_GT(capped, 0u);
}

TEST(McRaptorProfile, PolicyCombinationsAreRefused) {
    const ProductCase p(4);
    ASSERT_FALSE(p.requests.empty());
    const Request& request = p.requests.front();
    const std::vector<std::uint32_t> departures{request.departure};
    const auto refused = [&](mcraptor::products::ProfileOptions options) -> std::string {
        try {
            p.profile(request, departures, options);
        } catch (const InternalError& e) {
            return e.what();
        }
        return "";
    };
    mcraptor::products::ProfileOptions zero_bucket;
    zero_bucket.bucket = 0.0;
    EXPECT_EQ(refused(zero_bucket), "the emissions bucket must be positive");
    mcraptor::products::ProfileOptions slower_with_policy;
    slower_with_policy.max_slower = 60;
    slower_with_policy.access_meter = mcraptor::search::AccessMeter{};
    EXPECT_EQ(refused(slower_with_policy), "max_slower is unsupported beside a street policy");
    const std::vector<double> values(p.c.network.transfers.transfers().size(), 1.0);
    const std::vector<std::uint8_t> marks(values.size(), 1);
    mcraptor::products::ProfileOptions meter_alone;
    meter_alone.footpath_meter = mcraptor::search::FootpathMeter{values, marks, 2.0};
    EXPECT_EQ(refused(meter_alone), "a merged transfer set rides only policy queries");
}

}  // namespace
}  // namespace tarnio
