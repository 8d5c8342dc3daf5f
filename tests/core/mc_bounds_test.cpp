// The per-departure arrival bounds of the multicriteria searches: the ride
// cap, trips without a factor, the order over departures, and RAPTOR on the
// same usable trips as the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "routers/mc_bounds/resolved_bounds.h"
#include "routers/mcraptor/search.h"
#include "routers/raptor/matrices.h"
#include "routers/raptor/search.h"
#include "routers/tbtr/day_timetable.h"
#include "support/errors.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using routing_kit::clock;
using routing_kit::NetworkSpec;
using routing_kit::RequestSpec;
using Rows = std::vector<std::vector<std::uint32_t>>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INFINITE = std::numeric_limits<double>::infinity();

Rows bounds_of(const routing_kit::Network& net, const std::vector<double>& factors, const Request& request,
               const std::vector<std::uint32_t>& departures) {
    const tbtr::DayTimetable day(net.timetable, request.services_today, request.services_previous_day);
    return mc_bounds::resolved_bounds(day, net.timetable, net.transfers, factors, request, departures);
}

// Stops 0 .. n - 1 joined by one single-stop-hop line each, a minute apart:
// stop k needs k rides.
routing_kit::Network ride_chain(std::uint32_t stop_count) {
    NetworkSpec spec(stop_count);
    for (std::uint32_t k = 0; k + 1 < stop_count; ++k) {
        const std::uint32_t at = clock("05:00") + 60 * k;
        spec.trip(spec.pattern({k, k + 1}), std::vector<StopTime>{{at, at}, {at + 30, at + 30}});
    }
    return spec.build();
}

TEST(McBounds, RidesAreCappedAtMaxTransfersPlusOneAndAt255) {
    struct Case {
        std::uint8_t max_transfers;
        std::uint32_t last_reached;  // stop; the next one stays unreached
    };
    const auto net = ride_chain(258);
    const std::vector<double> factors(net.timetable.trip_count(), 1.0);
    for (const Case c : {Case{0, 1}, Case{7, 8}, Case{253, 254}, Case{254, 255}, Case{255, 255}}) {
        const Request request = RequestSpec().from(0).at("04:00").transfers(c.max_transfers).build();
        const Rows rows = bounds_of(net, factors, request, {clock("04:00")});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][c.last_reached], clock("05:00") + 60 * (c.last_reached - 1) + 30) << int{c.max_transfers};
        EXPECT_EQ(rows[0][c.last_reached + 1], UNREACHED) << int{c.max_transfers};
    }
}

TEST(McBounds, EmptyDeparturesGiveNoRowsButTheTablesAreStillChecked) {
    const auto net = routing_kit::fixtures::line();
    const Request request = RequestSpec().from(0).at("08:00").build();
    EXPECT_TRUE(bounds_of(net, std::vector<double>(net.timetable.trip_count(), 1.0), request, {}).empty());
    EXPECT_THROW(bounds_of(net, std::vector<double>(net.timetable.trip_count() - 1, 1.0), request, {}),
                 InternalError);
    const Request outside = RequestSpec().from(9).at("08:00").build();
    EXPECT_THROW(bounds_of(net, std::vector<double>(net.timetable.trip_count(), 1.0), outside, {}), InternalError);
}

TEST(McBounds, TripsWithoutAFactorOrExcludedYieldToTheNextUsableSlot) {
    // Line 0 -> 1 -> 2 with trips at 08:00, 08:10, 08:20, 08:30 (10 minutes
    // a hop); the boarding stop is reached at 08:00.
    NetworkSpec spec(3);
    const PatternIdx line = spec.pattern({0, 1, 2});
    for (const char* at : {"08:00", "08:10", "08:20", "08:30"}) {
        const std::uint32_t t = clock(at);
        spec.trip(line, std::vector<StopTime>{{t, t}, {t + 600, t + 600}, {t + 1200, t + 1200}});
    }
    const auto net = spec.build();
    const auto arrival_at_2 = [&](std::vector<double> factors, std::vector<std::uint32_t> excluded_trips) {
        Exclusions exclusions;
        exclusions.trips.assign(net.timetable.trip_count(), false);
        for (const std::uint32_t source : excluded_trips) exclusions.trips[net.trip(source).index()] = true;
        std::vector<double> by_trip(net.timetable.trip_count());
        for (std::uint32_t source = 0; source < factors.size(); ++source)
            by_trip[net.trip(source).index()] = factors[source];
        const Request request =
            RequestSpec().from(0).at("08:00").excluding(std::move(exclusions)).build();
        return bounds_of(net, by_trip, request, {clock("08:00")})[0][2];
    };
    EXPECT_EQ(arrival_at_2({1, 1, 1, 1}, {}), clock("08:20"));
    EXPECT_EQ(arrival_at_2({NaN, 1, 1, 1}, {}), clock("08:30"));
    EXPECT_EQ(arrival_at_2({NaN, INFINITE, -INFINITE, 0}, {}), clock("08:50"));
    EXPECT_EQ(arrival_at_2({NaN, 1, 1, 1}, {1}), clock("08:40"));
    EXPECT_EQ(arrival_at_2({NaN, NaN, NaN, NaN}, {}), UNREACHED);
}

TEST(McBounds, ATwinLeavingAtTheSameSecondReplacesTheHeldTrip) {
    // Line 0 -> 1 -> 2 -> 3. Trip A leaves 0 at 08:00, 1 at 08:20 and
    // reaches 3 at 09:00; its twin B leaves 0 at 07:55 (missed from 08:00),
    // 1 at 08:20 too, and reaches 3 at 08:50. A rider on A who reaches 1
    // by a walk at 08:12 may board B there: the bound at 3 is 08:50. Only
    // taking a trip that leaves strictly earlier would keep A (09:00) and
    // bound a reachable arrival from above.
    NetworkSpec spec(4);
    const PatternIdx line = spec.pattern({0, 1, 2, 3});
    spec.trip(line, std::vector<std::string>{"08:00", "08:20", "08:40", "09:00"});
    spec.trip(line, std::vector<std::string>{"07:55", "08:20", "08:30", "08:50"});
    const auto net = spec.build();
    const std::vector<double> factors(net.timetable.trip_count(), 1.0);
    const Request request = RequestSpec().from(0).from(1, 720).at("08:00").build();
    EXPECT_EQ(bounds_of(net, factors, request, {clock("08:00")})[0][3], clock("08:50"));
}

TEST(McBounds, AnExcludedStopIsRiddenThroughButNeverReached) {
    // Line 0 -> 1 -> 2 -> 3 at 08:00, 08:10, 08:20, 08:30; footpath 1 -> 3.
    NetworkSpec spec(4);
    spec.line({0, 1, 2, 3}, {"08:00", "08:10", "08:20", "08:30"});
    spec.footpath(1, 3, 60);
    const auto net = spec.build(false);
    const std::vector<double> factors(net.timetable.trip_count(), 1.0);
    const Request through = RequestSpec().from(0).at("07:50").excluding(routing_kit::exclude_stops(4, {1})).build();
    const Rows rows = bounds_of(net, factors, through, {clock("07:50")});
    EXPECT_EQ(rows[0], (std::vector<std::uint32_t>{clock("07:50"), UNREACHED, clock("08:20"), clock("08:30")}));
    const Request from_excluded =
        RequestSpec().from(1).at("08:00").excluding(routing_kit::exclude_stops(4, {1})).build();
    const Rows none = bounds_of(net, factors, from_excluded, {clock("08:00")});
    EXPECT_EQ(none[0], std::vector<std::uint32_t>(4, UNREACHED));
}

// A ride that reaches a stop after an access walk or a footpath did may
// still walk on in the multicriteria search: its label survives with fewer
// grams (a negative factor) or, in relaxed bags, within the tolerance. Line
// A (source 0, factor 0) 0 -> 3 reaches 3 at 08:05; line B (source 1) 3 -> 1
// leaves at 08:10 and reaches 1 at 08:15; footpaths 3 -> 1 (60 s) and
// 1 -> 2 (120 s), not closed. Stop 1 is reached first by access or at 08:06
// by the footpath, and 2 only by walking from B, at 08:17.
TEST(McBounds, FootpathsLeaveFromRideArrivalsThatAnEarlierArrivalBeats) {
    struct Case {
        bool access_at_1;  // with no walk: 1 is reached at 08:00
        double factor_b;
        std::uint32_t tolerance;
    };
    NetworkSpec spec(4);
    spec.line({0, 3}, {"08:00", "08:05"});
    spec.line({3, 1}, {"08:10", "08:15"});
    spec.footpath(3, 1, 60);
    spec.footpath(1, 2, 120);
    const auto net = spec.build(false);
    std::vector<std::vector<float>> storage;
    const auto geometry = routing_kit::random_distances(net.timetable, 1, storage);
    for (const Case c : {Case{true, -5.0, 0}, Case{false, -5.0, 0}, Case{true, 10.0, 1200}}) {
        const std::string name = "access at 1: " + std::to_string(c.access_at_1) +
                                 ", factor " + std::to_string(c.factor_b) + ", tolerance " +
                                 std::to_string(c.tolerance);
        std::vector<double> factors(net.timetable.trip_count());
        factors[net.trip(0).index()] = 0.0;
        factors[net.trip(1).index()] = c.factor_b;
        RequestSpec request_spec;
        request_spec.from(0).at("08:00");
        if (c.access_at_1) request_spec.from(1);
        const Request request = request_spec.build();
        const auto day = routing_kit::day_timetable(net, request);
        const Rows rows = mc_bounds::resolved_bounds(*day, net.timetable, net.transfers, factors, request,
                                                     std::vector<std::uint32_t>{clock("08:00")}, c.tolerance);
        EXPECT_EQ(rows[0][2], clock("08:17")) << name;

        auto search = mcraptor::search::Search::start(*day, net.transfers, geometry, factors, 25.0, c.tolerance, {},
                                                      request.exclusions);
        search.pass(request, clock("08:00"));
        bool reached_2 = false;
        for (const auto& label : search.labels()) {
            EXPECT_GE(label.arrival, rows[0][label.stop]) << name << ", stop " << label.stop;
            reached_2 = reached_2 || label.stop == 2;
        }
        EXPECT_TRUE(reached_2) << name;
    }
}

// With footpaths closed under chaining, walks chained within a round add
// nothing, so each departure's row is the earliest arrival RAPTOR finds with
// as many rides over the same usable trips (the trips without a factor
// excluded) from that departure or a later one of the list. (RAPTOR's own
// rows may rise as the departure moves earlier: a ride that only ties with
// an access walk does not walk on.)
TEST(McBounds, RowsEqualRaptorOverTheUsableTripsAndNeverRiseOverDepartures) {
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        routing_kit::RandomOptions options;
        options.closed_footpaths = true;
        options.exclusions = seed % 3 == 0;
        options.sparse_calendar = seed % 4 == 1;
        options.max_transfers = static_cast<std::uint8_t>(seed % 5);
        auto c = routing_kit::random_case(seed, options);
        const Timetable& timetable = c.network.timetable;
        std::vector<double> factors(timetable.trip_count());
        for (std::size_t t = 0; t < factors.size(); ++t) factors[t] = (t * 7 + seed) % 5 == 0 ? NaN : double(t % 3);

        Exclusions usable = c.request.exclusions ? *c.request.exclusions : Exclusions{};
        usable.trips.resize(timetable.trip_count(), false);
        for (std::size_t t = 0; t < factors.size(); ++t)
            if (std::isnan(factors[t])) usable.trips[t] = true;
        Request raptor_request = c.request;
        raptor_request.exclusions = std::make_shared<const Exclusions>(usable);

        const std::vector<std::uint32_t> departures =
            raptor::matrices::departure_candidates(timetable, c.request, 3 * 3600);
        const Rows rows = bounds_of(c.network, factors, c.request, departures);
        ASSERT_EQ(rows.size(), departures.size()) << "seed " << seed;
        std::vector<std::uint32_t> earliest(timetable.stop_count(), UNREACHED);
        for (std::size_t i = 0; i < departures.size(); ++i) {
            raptor::search::Search raptor(timetable, c.network.transfers, raptor_request);
            raptor.run(departures[i]);
            const auto fresh = raptor.bests(raptor.rounds());
            for (std::uint32_t s = 0; s < timetable.stop_count(); ++s) earliest[s] = std::min(earliest[s], fresh[s]);
            ASSERT_EQ(rows[i], earliest) << "seed " << seed << " departure " << departures[i];
            if (i == 0) continue;
            for (std::uint32_t s = 0; s < timetable.stop_count(); ++s)
                ASSERT_LE(rows[i][s], rows[i - 1][s]) << "seed " << seed << " stop " << s;
        }
    }
}

// The bounds are lower bounds of the multicriteria search they prune: no
// label of a pass, ride or walk, reaches a stop before that departure's
// bound, whatever its grams, and in both bag modes.
TEST(McBounds, NoMultiCriteriaLabelOfADepartureBeatsItsBound) {
    std::size_t labels_checked = 0;
    for (std::uint64_t seed = 1; seed <= 120; ++seed) {
        routing_kit::RandomOptions options;
        options.exclusions = seed % 3 == 0;
        options.sparse_calendar = seed % 4 == 1;
        options.transitive = seed % 5 != 0;
        options.closed_footpaths = options.transitive;
        options.max_transfers = static_cast<std::uint8_t>(seed % 4);
        const auto c = routing_kit::random_case(seed, options);
        std::vector<std::vector<float>> storage;
        const auto geometry = routing_kit::random_distances(c.network.timetable, seed, storage);
        const auto factors = routing_kit::random_factors(c.network.timetable.trip_count(), seed);
        const auto day = routing_kit::day_timetable(c.network, c.request);
        const std::vector<std::uint32_t> departures =
            raptor::matrices::departure_candidates(c.network.timetable, c.request, 3600);
        const std::vector<std::uint32_t> relaxed_slacks(4, 0);
        for (const bool relaxed : {false, true}) {
            const Rows rows = mc_bounds::resolved_bounds(*day, c.network.timetable, c.network.transfers, factors,
                                                         c.request, departures, relaxed ? 120 : 0);
            const std::span<const std::uint32_t> slacks =
                relaxed ? std::span<const std::uint32_t>(relaxed_slacks) : std::span<const std::uint32_t>{};
            auto search = mcraptor::search::Search::start(*day, c.network.transfers, geometry, factors, 25.0,
                                                          relaxed ? 120 : 0, slacks, c.request.exclusions);
            std::size_t seen = 0;
            for (std::size_t i = 0; i < departures.size(); ++i) {
                search.pass(c.request, departures[i]);
                const auto labels = search.labels();
                for (; seen < labels.size(); ++seen) {
                    const auto& label = labels[seen];
                    ASSERT_EQ(label.departure, departures[i]) << "seed " << seed;
                    ASSERT_GE(label.arrival, rows[i][label.stop])
                        << "seed " << seed << " departure " << departures[i] << " stop " << label.stop;
                    ++labels_checked;
                }
            }
        }
    }
    EXPECT_GT(labels_checked, 5000u);
}

}  // namespace
}  // namespace tarnio
