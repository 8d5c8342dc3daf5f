// The rule-fare frontier search: its departure grid and cell rules on hand
// fixtures, and the exact discipline against a brute-force enumeration of
// every journey priced with RuleFares::price, on a five-stop fixture and on
// seeded random networks with random rule tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "routers/fare_frontier/departures.h"
#include "routers/fare_frontier/search.h"
#include "support/fare_journeys.h"
#include "support/routing_kit.h"

namespace tarnio {

namespace {

using fare_frontier::FareFrontierQuery;
using fare_frontier::FrontierRow;
using fare_frontier::FrontierRows;
using routing_kit::clock;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint32_t NONE = fares::NO_FARE_TYPE;

std::vector<StopWalk> stops_at(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> pairs) {
    std::vector<StopWalk> out;
    for (const auto& [stop, seconds] : pairs) out.push_back({StopIdx(stop), seconds});
    return out;
}

// Every journey's outcome: (destination, travel time, fare, rides).
using Outcome = std::tuple<std::uint32_t, std::uint32_t, double, std::uint8_t>;

// The cells by definition: per destination and cutoff, the least (travel
// time, fare, rides) among the enumerated journeys whose fare is within
// the cutoff; and every outcome beside them.
template <class Price>
std::pair<FrontierRows, std::set<Outcome>> brute_force(const routing_kit::Network& network, const Request& request,
                                                       const std::vector<StopWalk>& destinations,
                                                       const std::vector<std::uint32_t>& departures,
                                                       std::optional<std::uint32_t> max_duration,
                                                       const std::vector<double>& cutoffs, Price price) {
    FrontierRows rows(destinations.size(), std::vector<std::optional<FrontierRow>>(cutoffs.size()));
    std::set<Outcome> outcomes;
    fare_journeys::enumerate(network, request, departures, max_duration, [&](const fare_journeys::Reached& r) {
        const std::optional<double> fare = price(r.legs);
        if (!fare) return;
        for (std::uint32_t d = 0; d < destinations.size(); ++d) {
            if (destinations[d].stop != r.stop) continue;
            const std::optional<std::uint32_t> at = arrival_sum(r.arrival, destinations[d].seconds);
            if (!at || *at - r.departure > max_duration.value_or(UNREACHED)) continue;
            const std::uint32_t travel = *at - r.departure;
            const auto rides = static_cast<std::uint8_t>(r.legs.size());
            outcomes.insert({d, travel, *fare, rides});
            for (std::size_t k = 0; k < cutoffs.size(); ++k) {
                if (!(*fare <= cutoffs[k] + 1e-9)) continue;
                std::optional<FrontierRow>& cell = rows[d][k];
                if (!cell || std::tie(travel, *fare, rides) < std::tie(cell->travel_time, cell->fare, cell->rides))
                    cell = FrontierRow{cutoffs[k], *fare, travel, rides};
            }
        }
    });
    return {rows, outcomes};
}

std::optional<double> rule_price(const fares::RuleFares& fares, const std::vector<fares::FareLeg>& legs) {
    const double price = fares.price(legs);
    if (std::isnan(price)) return std::nullopt;
    return price;
}

// A random rule table over `routes` routes: two or three products, now and
// then a route without one, pair fares that undercut or not, same-route
// and unlimited flags, a discount budget of 0 to 2 and sometimes a cap.
fares::RuleFares random_rules(std::uint32_t routes, std::mt19937_64& rng) {
    const std::uint32_t types = 2 + rng() % 2;
    fares::RuleFares::Fields f;
    const double base[] = {1.0, 2.0, 2.5, 3.0};
    for (std::uint32_t r = 0; r < routes; ++r) {
        f.route_type.push_back(rng() % 12 == 0 ? NONE : static_cast<std::uint32_t>(rng() % types));
        f.route_fare.push_back(base[rng() % 4]);
    }
    for (std::uint32_t t = 0; t < types; ++t) {
        f.unlimited_transfers.push_back(rng() % 4 == 0);
        f.allow_same_route.push_back(rng() % 2 == 0);
    }
    const double pairs[] = {NaN, 2.0, 3.0, 4.0, 6.0};
    for (std::uint32_t i = 0; i < types * types; ++i) f.pair_fare.push_back(pairs[rng() % 5]);
    f.max_discounted_transfers = static_cast<std::uint32_t>(rng() % 3);
    f.transfer_allowance = rng() % 2 == 0 ? 1800.0 : 3600.0;
    f.fare_cap = rng() % 3 == 0 ? 6.0 : NaN;
    return fares::RuleFares(std::move(f));
}

FrontierRows run(const routing_kit::Network& network, const fares::RuleFares& fares, const Request& request,
                 const std::vector<StopWalk>& destinations, std::uint32_t window, std::optional<std::uint32_t> step,
                 std::optional<std::uint32_t> max_duration, const std::vector<double>& cutoffs, bool exact,
                 bool bounded = true) {
    const FareFrontierQuery query{max_duration, step,  network.timetable, network.transfers,
                                  fares,        cutoffs, exact,             bounded};
    return fare_frontier::frontier(query, request, destinations, window);
}

TEST(FareFrontierGrid, StepsWindowsAndTheLastTime) {
    using fare_frontier::departure_grid;
    EXPECT_TRUE(departure_grid(100, 0, 10).empty());
    EXPECT_EQ(departure_grid(100, 30, 10), (std::vector<std::uint32_t>{120, 110, 100}));
    EXPECT_EQ(departure_grid(100, 31, 10), (std::vector<std::uint32_t>{130, 120, 110, 100}));
    EXPECT_EQ(departure_grid(100, 3, 0), (std::vector<std::uint32_t>{102, 101, 100}));
    EXPECT_EQ(departure_grid(4294967290u, 100, 3), (std::vector<std::uint32_t>{4294967293u, 4294967290u}));
    EXPECT_EQ(departure_grid(4294967294u, 4294967295u, 1), (std::vector<std::uint32_t>{4294967294u}));
    EXPECT_EQ(departure_grid(0, 4294967295u, 4294967295u), (std::vector<std::uint32_t>{0}));
}

// Five stops: line A 0 -> 1 -> 2 (product 0), line B 2 -> 3 (product 1),
// line C 0 -> 4 -> 3 (product 0, slow and dear), a footpath 1 -> 2 and
// an overnight line D 1 -> 3 of the previous day (product 1).
routing_kit::Network five_stops() {
    routing_kit::NetworkSpec net(5);
    const PatternIdx a = net.pattern({0, 1, 2}, 0);
    net.trip(a, std::vector<std::string>{"08:00", "08:10", "08:20"});
    net.trip(a, std::vector<std::string>{"08:20", "08:30", "08:40"});
    net.trip(a, std::vector<std::string>{"08:40", "08:50", "09:00"});
    const PatternIdx b = net.pattern({2, 3}, 1);
    net.trip(b, std::vector<std::string>{"08:25", "08:35"});
    net.trip(b, std::vector<std::string>{"08:45", "08:55"});
    net.trip(b, std::vector<std::string>{"09:05", "09:15"});
    const PatternIdx c = net.pattern({0, 4, 3}, 2);
    net.trip(c, std::vector<std::string>{"08:05", "08:40", "09:20"});
    const PatternIdx d = net.pattern({1, 3}, 3);
    net.trip(d, std::vector<std::string>{"32:20", "33:10"}, 1);
    net.footpath(1, 2, 300);
    return net.build(false);
}

fares::RuleFares five_stop_rules(std::uint32_t budget, double cap, bool same_route) {
    fares::RuleFares::Fields f;
    f.route_type = {0, 1, 0, 1};
    f.route_fare = {2.0, 2.0, 5.0, 1.5};
    f.unlimited_transfers = {false, false};
    f.allow_same_route = {same_route, true};
    f.pair_fare = {3.0, 3.0, 3.0, NaN};
    f.max_discounted_transfers = budget;
    f.transfer_allowance = 1800.0;
    f.fare_cap = cap;
    return fares::RuleFares(std::move(f));
}

void expect_exact_matches_brute_force(const routing_kit::Network& network, const fares::RuleFares& fares,
                                      const Request& request, const std::vector<StopWalk>& destinations,
                                      std::uint32_t window, std::optional<std::uint32_t> step,
                                      std::optional<std::uint32_t> max_duration, const std::vector<double>& cutoffs,
                                      const std::string& what, std::size_t* filled = nullptr) {
    const auto departures = fare_frontier::frontier_departures(network.timetable, request, window, step);
    const auto [expected, outcomes] = brute_force(network, request, destinations, departures, max_duration, cutoffs,
                                                  [&](const auto& legs) { return rule_price(fares, legs); });
    const FrontierRows exact = run(network, fares, request, destinations, window, step, max_duration, cutoffs, true);
    ASSERT_EQ(exact, expected) << what;
    const FrontierRows fast = run(network, fares, request, destinations, window, step, max_duration, cutoffs, false);
    for (std::size_t d = 0; d < fast.size(); ++d)
        for (std::size_t k = 0; k < cutoffs.size(); ++k) {
            const std::optional<FrontierRow>& cell = fast[d][k];
            if (!cell) continue;
            ASSERT_TRUE(outcomes.count({static_cast<std::uint32_t>(d), cell->travel_time, cell->fare, cell->rides}))
                << what << " fast cell " << d << "/" << k << " is no journey";
            ASSERT_TRUE(exact[d][k].has_value()) << what;
            ASSERT_LE(exact[d][k]->travel_time, cell->travel_time) << what;
            ASSERT_LE(cell->fare, cutoffs[k] + 1e-9) << what;
        }
    if (filled)
        for (const auto& row : exact)
            for (const auto& cell : row) *filled += cell.has_value();
}

TEST(FareFrontier, FiveStopFixtureMatchesTheBruteForce) {
    const routing_kit::Network network = five_stops();
    const std::vector<double> cutoffs{0.0, 2.0, 3.0, 3.5, 5.0, 7.0};
    const auto destinations = stops_at({{1, 0}, {2, 0}, {3, 0}, {3, 120}, {4, 60}, {0, 0}});
    for (const std::uint32_t budget : {0u, 1u, 2u})
        for (const double cap : {NaN, 4.0})
            for (const bool same_route : {false, true})
                for (const std::uint8_t transfers : {0, 1, 2, 255}) {
                    const fares::RuleFares fares = five_stop_rules(budget, cap, same_route);
                    Request request = routing_kit::RequestSpec().from(0).at("07:55").transfers(transfers).build();
                    request.services_previous_day = {false, true};
                    const std::string what = "budget " + std::to_string(budget) + " cap " + std::to_string(cap) +
                                             " same " + std::to_string(same_route) + " transfers " +
                                             std::to_string(transfers);
                    expect_exact_matches_brute_force(network, fares, request, destinations, 3600, std::nullopt, 7200,
                                                     cutoffs, what);
                    expect_exact_matches_brute_force(network, fares, request, destinations, 2400, 600, std::nullopt,
                                                     cutoffs, what + " grid");
                }
}

TEST(FareFrontier, RandomNetworksMatchTheBruteForce) {
    std::size_t filled = 0;
    for (std::uint64_t seed = 1; seed <= 400; ++seed) {
        std::mt19937_64 rng(seed * 7919);
        routing_kit::RandomCase c = fare_journeys::frontier_case(seed, rng);
        // The origin reaches every stop it can walk to, as a street origin
        // does: footpaths are walked only after rides, so a ride label that
        // an access label beats at its stop walks no further, and without
        // the walk in the access list the enumeration would find journeys
        // (ride back to an access stop, then walk) that no search keeps.
        c.request = fare_journeys::with_walk_seeds(c.request, c.network.transfers);
        const fares::RuleFares fares = random_rules(5, rng);
        std::vector<StopWalk> destinations;
        for (std::uint32_t s = 0; s < c.network.timetable.stop_count(); ++s)
            destinations.push_back({StopIdx(s), static_cast<std::uint32_t>(rng() % 3) * 60});
        const std::vector<double> cutoffs{0.0, 2.0, 3.0, 4.5, 6.0, 9.0};
        const std::optional<std::uint32_t> step =
            seed % 3 == 0 ? std::nullopt : std::optional<std::uint32_t>(600 + 300 * (seed % 2));
        expect_exact_matches_brute_force(c.network, fares, c.request, destinations, 3600, step, 5400, cutoffs,
                                         "seed " + std::to_string(seed), &filled);
        if (!c.network.transfers.transitive()) continue;
        // On a really transitive set the ride-bag discipline gives the
        // same times and fares (rides may differ on ties).
        routing_kit::Network flagged = c.network;
        flagged.transfers.set_transitive(false);
        for (const bool exact : {true, false}) {
            const FrontierRows a = run(c.network, fares, c.request, destinations, 3600, step, 5400, cutoffs, exact);
            const FrontierRows b = run(flagged, fares, c.request, destinations, 3600, step, 5400, cutoffs, exact);
            for (std::size_t d = 0; d < a.size(); ++d)
                for (std::size_t k = 0; k < cutoffs.size(); ++k) {
                    ASSERT_EQ(a[d][k].has_value(), b[d][k].has_value()) << "seed " << seed;
                    if (!a[d][k]) continue;
                    ASSERT_EQ(a[d][k]->travel_time, b[d][k]->travel_time) << "seed " << seed;
                    ASSERT_EQ(a[d][k]->fare, b[d][k]->fare) << "seed " << seed;
                }
        }
    }
    EXPECT_GT(filled, 3000u);

}

// Bounded against unbounded rows, byte for byte, over three cutoff sets,
// grid and candidate departures, with and without a longest trip; the
// filled cells counted.
void expect_bounds_drop_nothing(const routing_kit::RandomCase& c, const fares::RuleFares& fares,
                                const std::vector<StopWalk>& destinations, std::uint64_t seed, std::size_t& filled) {
    const std::vector<std::vector<double>> cutoff_sets{{0.0, 2.0, 3.0, 4.5, 6.0, 9.0}, {1.0, 2.5}, {12.0}};
    const std::vector<double>& cutoffs = cutoff_sets[seed % cutoff_sets.size()];
    const std::optional<std::uint32_t> step =
        seed % 4 == 0 ? std::nullopt : std::optional<std::uint32_t>(300 * (1 + seed % 3));
    const std::optional<std::uint32_t> longest =
        seed % 5 < 2 ? std::optional<std::uint32_t>(1800 + 900 * (seed % 4)) : std::nullopt;
    const FrontierRows bounded = run(c.network, fares, c.request, destinations, 3600, step, longest, cutoffs, true, true);
    const FrontierRows unbounded =
        run(c.network, fares, c.request, destinations, 3600, step, longest, cutoffs, true, false);
    ASSERT_EQ(bounded, unbounded) << "seed " << seed;
    for (const auto& row : bounded)
        filled += static_cast<std::size_t>(
            std::count_if(row.begin(), row.end(), [](const auto& cell) { return cell.has_value(); }));
}

// The exact discipline drops the labels its bounds show cannot improve a
// cell: the cells are the same, byte for byte, as a search that keeps
// them, on random networks and rule tables, with and without a longest
// trip, with cutoffs that leave cells empty, from origins that are
// themselves destinations, and late in the service day, when most trips
// have left and many destinations a footpath or a pattern leads to are
// reached by no journey of the window.
TEST(FareFrontier, BoundsDropNothingThatCounts) {
    std::size_t filled = 0;
    for (std::uint64_t seed = 1; seed <= 600; ++seed) {
        std::mt19937_64 rng(seed * 104729);
        routing_kit::RandomCase c = fare_journeys::frontier_case(seed, rng);
        if (seed % 3 == 0) c.request.max_transfers = static_cast<std::uint8_t>(3 + rng() % 5);
        if (seed % 7 == 3) c.request.departure = 23 * 3600 + static_cast<std::uint32_t>(rng() % 4) * 3600;
        const fares::RuleFares fares = random_rules(5, rng);
        std::vector<StopWalk> destinations;
        for (std::uint32_t s = 0; s < c.network.timetable.stop_count(); ++s)
            if (rng() % 3 != 0) destinations.push_back({StopIdx(s), static_cast<std::uint32_t>(rng() % 3) * 60});
        expect_bounds_drop_nothing(c, fares, destinations, seed, filled);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(filled, 3000u);
}

// A street origin's access list: a few stops at walks of up to ten
// minutes, and every stop one footpath further at the shortest such walk,
// each stop listed once, as linking a point gives them.
std::vector<StopWalk> street_access(const routing_kit::Network& network, std::mt19937_64& rng) {
    const std::uint32_t stops = network.timetable.stop_count();
    std::vector<std::uint32_t> seconds(stops, UNREACHED);
    std::vector<StopIdx> order;
    const auto reach = [&](StopIdx stop, std::uint32_t walk) {
        if (seconds[stop.index()] == UNREACHED) order.push_back(stop);
        seconds[stop.index()] = std::min(seconds[stop.index()], walk);
    };
    const std::uint32_t direct = 2 + static_cast<std::uint32_t>(rng() % 4);
    for (std::uint32_t k = 0; k < direct; ++k)
        reach(StopIdx(static_cast<std::uint32_t>(rng() % stops)), static_cast<std::uint32_t>(rng() % 11) * 60);
    for (const StopIdx stop : std::vector<StopIdx>(order))
        for (const Walk& walk : network.transfers.walks_from(stop)) reach(walk.target, seconds[stop.index()] + walk.seconds);
    std::vector<StopWalk> access;
    for (const StopIdx stop : order) access.push_back({stop, seconds[stop.index()]});
    return access;
}

TEST(FareFrontier, StreetOriginsMatchTheBruteForce) {
    // Many access stops at their own walks: every boarding at any of them
    // is a departure, and most passes reach stops the later ones reached.
    std::size_t filled = 0;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        std::mt19937_64 rng(seed * 104729);
        routing_kit::RandomCase c = fare_journeys::frontier_case(seed, rng);
        c.request.access = street_access(c.network, rng);
        const fares::RuleFares fares = random_rules(5, rng);
        std::vector<StopWalk> destinations;
        for (std::uint32_t s = 0; s < c.network.timetable.stop_count(); ++s)
            for (std::uint32_t pair = 0; pair < 1 + s % 2; ++pair)
                destinations.push_back({StopIdx(s), static_cast<std::uint32_t>(rng() % 4) * 60});
        const std::vector<double> cutoffs{0.0, 2.0, 3.0, 4.5, 6.0, 9.0};
        const std::optional<std::uint32_t> step = seed % 4 == 0 ? std::optional<std::uint32_t>(300) : std::nullopt;
        const std::optional<std::uint32_t> max_duration =
            seed % 3 == 0 ? std::optional<std::uint32_t>(2400) : std::optional<std::uint32_t>(5400);
        expect_exact_matches_brute_force(c.network, fares, c.request, destinations, 3600, step, max_duration, cutoffs,
                                         "seed " + std::to_string(seed), &filled);
    }
    EXPECT_GT(filled, 3000u);
}

TEST(FareFrontier, ManyDestinationsDropNothingThatCounts) {
    // Too many destinations to bound each: labels are dropped against the
    // slowest cell of each cutoff over all destinations instead.
    std::size_t filled = 0;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        std::mt19937_64 rng(seed * 15485863);
        routing_kit::RandomCase c = fare_journeys::frontier_case(seed, rng);
        if (seed % 3 == 0) c.request.max_transfers = static_cast<std::uint8_t>(3 + rng() % 5);
        if (seed % 2 == 0) c.request.access = street_access(c.network, rng);
        const fares::RuleFares fares = random_rules(5, rng);
        const std::uint32_t stops = c.network.timetable.stop_count();
        std::vector<StopWalk> destinations;
        while (destinations.size() <= 64)
            destinations.push_back({StopIdx(static_cast<std::uint32_t>(rng() % stops)),
                                    static_cast<std::uint32_t>(rng() % 6) * 60});
        expect_bounds_drop_nothing(c, fares, destinations, seed, filled);
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(filled, 3000u);
}

// Per destination and cutoff, the least (travel time, fare, rides) of the
// cells its pairs got, each pair searched as a destination of its own.
FrontierRows folded_by_owner(const FrontierRows& pair_rows, const std::vector<std::uint32_t>& owners,
                             std::size_t destinations, std::size_t cutoffs) {
    FrontierRows rows(destinations, std::vector<std::optional<FrontierRow>>(cutoffs));
    for (std::size_t p = 0; p < pair_rows.size(); ++p)
        for (std::size_t k = 0; k < pair_rows[p].size(); ++k) {
            const std::optional<FrontierRow>& cell = pair_rows[p][k];
            std::optional<FrontierRow>& best = rows[owners[p]][k];
            if (cell && (!best || std::tie(cell->travel_time, cell->fare, cell->rides) <
                                      std::tie(best->travel_time, best->fare, best->rides)))
                best = cell;
        }
    return rows;
}

// The cells with each destination's walk straight there (UNREACHED: none)
// joined as a ride-free journey at fare 0, as the point tables join it.
FrontierRows with_walks(FrontierRows rows, const std::vector<std::uint32_t>& walks, const std::vector<double>& cutoffs) {
    for (std::size_t d = 0; d < walks.size(); ++d) {
        if (walks[d] == UNREACHED) continue;
        for (std::size_t k = 0; k < cutoffs.size(); ++k) {
            std::optional<FrontierRow>& cell = rows[d][k];
            if (0.0 > cutoffs[k] + 1e-9) continue;
            if (!cell || std::make_tuple(walks[d], 0.0, 0) < std::make_tuple(cell->travel_time, cell->fare, int{cell->rides}))
                cell = FrontierRow{cutoffs[k], 0.0, walks[d], 0};
        }
    }
    return rows;
}

TEST(FareFrontier, DestinationsOfManyPairsGetTheBestOfTheirPairs) {
    // A destination reached from several stops, as a point is: its cells,
    // filled from all of its pairs and (exact) bounded per destination,
    // are the best of the cells each pair gets searched alone, unbounded.
    // Told the walks straight to the destinations, the bounded search
    // counts them among the cells to beat: once they are joined, the cells
    // are the same again.
    std::size_t filled = 0;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        std::mt19937_64 rng(seed * 7919);
        routing_kit::RandomCase c = fare_journeys::frontier_case(seed, rng);
        c.request.access = street_access(c.network, rng);
        const fares::RuleFares fares = random_rules(5, rng);
        const std::uint32_t stops = c.network.timetable.stop_count();
        const std::size_t destinations = 1 + rng() % 6;
        std::vector<StopWalk> pairs;
        std::vector<std::uint32_t> owners;
        for (std::size_t k = 0, count = rng() % (4 * destinations + 1); k < count; ++k) {
            pairs.push_back({StopIdx(static_cast<std::uint32_t>(rng() % stops)),
                             static_cast<std::uint32_t>(rng() % 11) * 60});
            owners.push_back(static_cast<std::uint32_t>(rng() % destinations));
        }
        const std::vector<std::vector<double>> cutoff_sets{{0.0, 2.0, 3.0, 4.5, 6.0, 9.0}, {1.0, 2.5}, {12.0}};
        const std::vector<double>& cutoffs = cutoff_sets[seed % cutoff_sets.size()];
        const std::optional<std::uint32_t> step = seed % 4 == 0 ? std::optional<std::uint32_t>(300) : std::nullopt;
        const std::optional<std::uint32_t> longest =
            seed % 5 < 2 ? std::optional<std::uint32_t>(1800 + 900 * (seed % 4)) : std::nullopt;
        std::vector<std::uint32_t> walks;
        if (seed % 3 != 0)
            for (std::size_t d = 0; d < destinations; ++d) {
                const std::uint64_t draw = rng() % 8;
                walks.push_back(draw == 0 ? UNREACHED : draw == 1 ? 0 : static_cast<std::uint32_t>(rng() % 40) * 60);
            }
        for (const bool exact : {true, false}) {
            FareFrontierQuery query{longest, step, c.network.timetable, c.network.transfers, fares, cutoffs, exact};
            query.pair_destinations = owners;
            query.destination_count = destinations;
            query.walk_seconds = walks;
            const FrontierRows grouped = fare_frontier::frontier(query, c.request, pairs, 3600);
            const FrontierRows alone = run(c.network, fares, c.request, pairs, 3600, step, longest, cutoffs, exact, false);
            ASSERT_EQ(with_walks(grouped, walks, cutoffs),
                      with_walks(folded_by_owner(alone, owners, destinations, cutoffs.size()), walks, cutoffs))
                << "seed " << seed << " exact " << exact;
            for (const auto& row : grouped)
                filled += static_cast<std::size_t>(
                    std::count_if(row.begin(), row.end(), [](const auto& cell) { return cell.has_value(); }));
        }
    }
    EXPECT_GT(filled, 1000u);
}

// One product at a flat 2.0, nothing discounted.
fares::RuleFares flat_rules(std::uint32_t routes, double fare = 2.0) {
    fares::RuleFares::Fields f;
    f.route_type.assign(routes, 0);
    f.route_fare.assign(routes, fare);
    f.unlimited_transfers = {false};
    f.allow_same_route = {true};
    f.pair_fare = {NaN};
    f.fare_cap = NaN;
    return fares::RuleFares(std::move(f));
}

TEST(FareFrontier, CutoffColumnsAndTheirTolerance) {
    routing_kit::NetworkSpec net(2);
    net.line({0, 1}, {"08:00", "08:10"});
    const routing_kit::Network network = net.build();
    const Request request = routing_kit::RequestSpec().from(0).at("08:00").build();
    const auto to_one = stops_at({{1, 0}});
    // No cutoffs: no columns at all.
    const FrontierRows none = run(network, flat_rules(1), request, to_one, 60, std::nullopt, std::nullopt, {}, true);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_TRUE(none[0].empty());
    // A fare 1e-9 above a cutoff still meets it; 3e-9 above does not.
    const double just_above = 2.0 + 1e-9;
    const FrontierRows within = run(network, flat_rules(1, just_above), request, to_one, 60, std::nullopt,
                                    std::nullopt, {1.0, 2.0}, true);
    EXPECT_EQ(within[0], (std::vector<std::optional<FrontierRow>>{std::nullopt, FrontierRow{2.0, just_above, 600, 1}}));
    const FrontierRows beyond = run(network, flat_rules(1, 2.0 + 3e-9), request, to_one, 60, std::nullopt,
                                    std::nullopt, {1.0, 2.0}, true);
    EXPECT_EQ(beyond[0], (std::vector<std::optional<FrontierRow>>{std::nullopt, std::nullopt}));
    // A window of 0 on a grid runs no pass at all.
    const FrontierRows idle = run(network, flat_rules(1), request, to_one, 0, 0, std::nullopt, {5.0}, true);
    EXPECT_EQ(idle[0], (std::vector<std::optional<FrontierRow>>{std::nullopt}));
}

TEST(FareFrontier, WalksOnlyAfterRides) {
    // Access at 0 with a footpath 0 -> 1 and a line 0 -> 2 with a footpath
    // 2 -> 3: the access stop is no footpath source, the ride's stop is.
    for (const bool transitive : {true, false}) {
        routing_kit::NetworkSpec net(4);
        net.line({0, 2}, {"08:00", "08:10"});
        net.footpath(0, 1, 60);
        net.footpath(2, 3, 60);
        const routing_kit::Network network = net.build(transitive);
        const Request request = routing_kit::RequestSpec().from(0).at("08:00").build();
        const FrontierRows rows = run(network, flat_rules(1), request, stops_at({{0, 0}, {1, 0}, {3, 0}}), 60,
                                      std::nullopt, std::nullopt, {5.0}, true);
        EXPECT_EQ(rows[0][0], (FrontierRow{5.0, 0.0, 0, 0}));
        EXPECT_EQ(rows[1][0], std::nullopt);
        EXPECT_EQ(rows[2][0], (FrontierRow{5.0, 2.0, 660, 1}));
    }
}

TEST(FareFrontier, RunsAtMost255Rounds) {
    // A chain of 257 stops, each hop its own line: stop n takes n rides.
    routing_kit::NetworkSpec net(257);
    for (std::uint32_t s = 0; s < 256; ++s)
        net.line({s, s + 1}, {std::to_string(8 + s / 60) + ":" + std::to_string(s % 60),
                              std::to_string(8 + (s + 1) / 60) + ":" + std::to_string((s + 1) % 60)});
    const routing_kit::Network network = net.build();
    const auto destinations = stops_at({{253, 0}, {254, 0}, {255, 0}, {256, 0}});
    struct Case {
        std::uint8_t max_transfers;
        std::vector<bool> reached;
    };
    for (const Case& c : {Case{252, {true, false, false, false}}, Case{253, {true, true, false, false}},
                          Case{254, {true, true, true, false}}, Case{255, {true, true, true, false}}}) {
        const Request request = routing_kit::RequestSpec().from(0).at("08:00").transfers(c.max_transfers).build();
        const FrontierRows rows =
            run(network, flat_rules(256, 0.0), request, destinations, 60, std::nullopt, std::nullopt, {1.0}, true);
        for (std::size_t d = 0; d < destinations.size(); ++d)
            EXPECT_EQ(rows[d][0].has_value(), c.reached[d]) << int{c.max_transfers} << " to " << d;
        EXPECT_EQ(rows[2][0].has_value() ? rows[2][0]->rides : 0, c.reached[2] ? 255 : 0);
    }
}

}  // namespace
}  // namespace tarnio
