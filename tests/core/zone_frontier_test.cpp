// The zone-fare frontier search: the cutoff fold against a brute-force
// enumeration priced with ZoneFares::price, the cheapest fold and its
// rebuilt journeys, and the ticket rules on hand fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "routers/fare_frontier/departures.h"
#include "routers/zone_frontier/grouped_steps.h"
#include "routers/zone_frontier/search.h"
#include "support/errors.h"
#include "support/fare_journeys.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace zone_frontier {
void PrintTo(const ZoneRow& row, std::ostream* out) {
    *out << "(fare " << row.fare << ", " << row.travel_time << " s, node " << row.node << ", egress " << row.egress
         << ", " << int{row.rides} << " rides)";
}
}  // namespace zone_frontier

namespace {

using zone_frontier::FrontierRow;
using zone_frontier::FrontierRows;
using zone_frontier::ZoneFrontierQuery;
using zone_frontier::ZoneRow;
using routing_kit::clock;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr std::uint32_t UNLIMITED = fares::UNLIMITED_LEGS;
constexpr std::uint32_t NO_ZONE = fares::NO_ZONE;

fares::ZoneSet zones(std::initializer_list<std::uint32_t> list) {
    fares::ZoneSet set;
    for (const std::uint32_t z : list) set.insert(z);
    return set;
}

std::vector<StopWalk> every_stop(const routing_kit::Network& network, std::uint32_t egress = 0) {
    std::vector<StopWalk> out;
    for (std::uint32_t s = 0; s < network.timetable.stop_count(); ++s) out.push_back({StopIdx(s), egress});
    return out;
}

struct Best {
    double fare;
    std::uint32_t travel_time;
    std::uint8_t rides;
};

// Per destination, every journey's (fare, travel time, rides) by brute force.
std::vector<std::vector<Best>> journeys(const routing_kit::Network& network, const fares::ZoneFares& fares,
                                        const Request& request, const std::vector<StopWalk>& destinations,
                                        const std::vector<std::uint32_t>& departures,
                                        std::optional<std::uint32_t> max_duration, bool seed_walks) {
    const Request widened = seed_walks ? fare_journeys::with_walk_seeds(request, network.transfers) : request;
    std::vector<std::vector<Best>> found(destinations.size());
    fare_journeys::enumerate(network, widened, departures, max_duration, [&](const fare_journeys::Reached& r) {
        if (r.legs.empty() && !seed_walks) return;
        const double fare = fares.price(r.legs);
        if (std::isnan(fare)) return;
        for (std::uint32_t d = 0; d < destinations.size(); ++d) {
            if (destinations[d].stop != r.stop) continue;
            const std::optional<std::uint32_t> at = arrival_sum(r.arrival, destinations[d].seconds);
            if (!at || *at - r.departure > max_duration.value_or(UNREACHED)) continue;
            found[d].push_back({fare, *at - r.departure, static_cast<std::uint8_t>(r.legs.size())});
        }
    });
    return found;
}

FrontierRows expected_cutoffs(const std::vector<std::vector<Best>>& found, const std::vector<double>& cutoffs) {
    FrontierRows rows(found.size(), std::vector<std::optional<FrontierRow>>(cutoffs.size()));
    for (std::size_t d = 0; d < found.size(); ++d)
        for (const Best& j : found[d])
            for (std::size_t k = 0; k < cutoffs.size(); ++k) {
                if (!(j.fare <= cutoffs[k] + 1e-9)) continue;
                std::optional<FrontierRow>& cell = rows[d][k];
                if (!cell || std::tie(j.travel_time, j.fare, j.rides) <
                                 std::tie(cell->travel_time, cell->fare, cell->rides))
                    cell = FrontierRow{cutoffs[k], j.fare, j.travel_time, j.rides};
            }
    return rows;
}

// A random zone table: stops in zones 0 to 2 (now and then none), three or
// four products over random zone sets with validities and leg limits.
fares::ZoneFares random_zones(std::uint32_t stop_count, std::mt19937_64& rng) {
    std::vector<std::uint32_t> stop_zone;
    for (std::uint32_t s = 0; s < stop_count; ++s)
        stop_zone.push_back(rng() % 10 == 0 ? NO_ZONE : static_cast<std::uint32_t>(rng() % 3));
    const double prices[] = {1.0, 1.5, 2.0, 3.0, NaN};
    const double validities[] = {1800.0, 3600.0, INF, -1.0, 600.5, 0.0};
    const std::uint32_t legs[] = {0, 1, 2, UNLIMITED};
    std::vector<fares::ZoneProduct> products;
    const std::uint32_t count = 3 + rng() % 2;
    for (std::uint32_t p = 0; p < count; ++p) {
        const std::uint64_t bits = 1 + rng() % 7;
        products.push_back({prices[rng() % (p == 0 ? 4 : 5)], fares::ZoneSet::from_bits(bits, 0),
                            validities[rng() % 6], legs[rng() % 4]});
    }
    return fares::ZoneFares(std::move(stop_zone), std::move(products));
}

ZoneFrontierQuery query_for(const routing_kit::Network& network, const fares::ZoneFares& fares,
                            std::optional<std::uint32_t> max_duration, std::optional<std::uint32_t> step,
                            double ceiling, bool seed_walks) {
    return ZoneFrontierQuery{max_duration, step, network.timetable, network.transfers, fares, ceiling, seed_walks};
}

// A random case's cutoff fold over an hour of departures (journeys of 5400
// s at most), with the brute force's journeys to check it against.
struct CutoffRun {
    Request widened;  // the request with its walk seeds when seeded
    std::vector<std::vector<Best>> found;
    FrontierRows rows;
};

CutoffRun run_cutoffs(const routing_kit::RandomCase& c, const fares::ZoneFares& fares,
                      const std::vector<StopWalk>& destinations, const std::vector<double>& cutoffs,
                      std::optional<std::uint32_t> step, bool seed_walks) {
    CutoffRun run{seed_walks ? fare_journeys::with_walk_seeds(c.request, c.network.transfers) : c.request, {}, {}};
    const auto departures = fare_frontier::frontier_departures(c.network.timetable, run.widened, 3600, step);
    run.found = journeys(c.network, fares, c.request, destinations, departures, 5400, seed_walks);
    run.rows = zone_frontier::zone_frontier_cutoffs(query_for(c.network, fares, 5400, step, cutoffs.back(), seed_walks),
                                                    c.request, destinations, 3600, cutoffs);
    return run;
}

std::size_t filled_cells(const FrontierRows& rows) {
    std::size_t filled = 0;
    for (const auto& row : rows)
        for (const auto& cell : row) filled += cell.has_value();
    return filled;
}

// A ride's fare leg and the arrival at its alighting stop.
struct RiddenLeg {
    fares::FareLeg leg;
    std::uint32_t arrival;
};
RiddenLeg ridden(const Timetable& tt, const zone_frontier::RideStep& ride) {
    const PatternIdx pattern = tt.pattern_of(ride.trip);
    const auto stops = tt.stops_of(pattern);
    const auto times = tt.trip_stop_times(ride.trip);
    return {{tt.route_of(pattern), stops[ride.board_pos], stops[ride.alight_pos],
             times[ride.board_pos].departure - ride.day_offset},
            times[ride.alight_pos].arrival - ride.day_offset};
}

// Rebuilds a cheapest-fold row's journey and checks that it costs the
// row's fare and takes its travel time.
void expect_chain_matches(const routing_kit::Network& network, const fares::ZoneFares& fares,
                          const std::vector<zone_frontier::Node>& nodes, const ZoneRow& row, StopIdx destination,
                          std::uint32_t access_seconds, const std::string& what) {
    const zone_frontier::Chain chain = zone_frontier::chain(nodes, row.node);
    std::vector<fares::FareLeg> legs;
    std::uint32_t stop = chain.stop;
    std::uint32_t time = chain.departure + access_seconds;
    for (const zone_frontier::ChainStep& step : chain.steps) {
        if (const auto* ride = std::get_if<zone_frontier::RideStep>(&step)) {
            const RiddenLeg r = ridden(network.timetable, *ride);
            ASSERT_EQ(r.leg.board_stop.value(), stop) << what;
            ASSERT_GE(r.leg.boarding_time, time) << what;
            legs.push_back(r.leg);
            stop = r.leg.alight_stop.value();
            time = r.arrival;
        } else {
            const auto& walk = std::get<zone_frontier::WalkStep>(step);
            ASSERT_EQ(walk.from, stop) << what;
            const Transfer* edge = network.transfers.find(StopIdx(walk.from), StopIdx(walk.to));
            ASSERT_NE(edge, nullptr) << what;
            stop = walk.to;
            time += edge->seconds;
        }
    }
    ASSERT_EQ(stop, destination.value()) << what;
    ASSERT_EQ(fares.price(legs), row.fare) << what;
    ASSERT_EQ(time + row.egress - chain.departure, row.travel_time) << what;
    ASSERT_EQ(legs.size(), row.rides) << what;
}

TEST(ZoneFrontier, RandomNetworksMatchTheBruteForce) {
    std::size_t filled = 0;
    std::size_t chained = 0;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        std::mt19937_64 rng(seed * 104729);
        const routing_kit::RandomCase c = fare_journeys::frontier_case(seed, rng);
        const fares::ZoneFares fares = random_zones(c.network.timetable.stop_count(), rng);
        const std::vector<StopWalk> destinations = every_stop(c.network, static_cast<std::uint32_t>(rng() % 3) * 60);
        const std::vector<double> cutoffs{1.0, 2.0, 3.0, 4.5, 7.0};
        const std::optional<std::uint32_t> step =
            seed % 3 == 0 ? std::nullopt : std::optional<std::uint32_t>(600 + 300 * (seed % 2));
        const bool seed_walks = seed % 4 < 2;
        const std::string what = "seed " + std::to_string(seed);

        const CutoffRun run = run_cutoffs(c, fares, destinations, cutoffs, step, seed_walks);
        const auto& found = run.found;
        const ZoneFrontierQuery query = query_for(c.network, fares, 5400, step, cutoffs.back(), seed_walks);
        ASSERT_EQ(run.rows, expected_cutoffs(found, cutoffs)) << what;
        filled += filled_cells(run.rows);

        // The cheapest fold: the cheapest journey, then the fastest, then
        // the fewest rides, and a chain that rebuilds it.
        const std::vector<double> budgets(destinations.size(), cutoffs.back());
        const std::vector<std::optional<std::uint32_t>> none(destinations.size());
        const auto [cheapest, nodes] =
            zone_frontier::zone_frontier_warm(query, c.request, destinations, 3600, budgets, none);
        for (std::size_t d = 0; d < destinations.size(); ++d) {
            std::optional<Best> best;
            for (const Best& j : found[d])
                if (j.fare <= cutoffs.back() + 1e-9 &&
                    (!best || std::tie(j.fare, j.travel_time, j.rides) < std::tie(best->fare, best->travel_time, best->rides)))
                    best = j;
            ASSERT_EQ(cheapest[d].has_value(), best.has_value()) << what << " destination " << d;
            if (!best) continue;
            ASSERT_EQ(cheapest[d]->fare, best->fare) << what << " destination " << d;
            ASSERT_EQ(cheapest[d]->travel_time, best->travel_time) << what << " destination " << d;
            ASSERT_EQ(cheapest[d]->rides, best->rides) << what << " destination " << d;
            if (cheapest[d]->rides == 0) continue;
            // Rides start from an access stop with its own walk: find it.
            const zone_frontier::Chain chain = zone_frontier::chain(nodes, cheapest[d]->node);
            std::optional<std::uint32_t> access_seconds;
            for (const StopWalk& access : run.widened.access)
                if (access.stop.value() == chain.stop && (!access_seconds || access.seconds < *access_seconds))
                    access_seconds = access.seconds;
            ASSERT_TRUE(access_seconds.has_value()) << what;
            expect_chain_matches(c.network, fares, nodes, *cheapest[d], destinations[d].stop, *access_seconds, what);
            ++chained;
        }
    }
    EXPECT_GT(filled, 1000u);
    EXPECT_GT(chained, 300u);
}

TEST(ZoneFrontier, OfferedProductsLeaveOutThoseAnotherServesAsWell) {
    struct Case {
        const char* name;
        std::vector<fares::ZoneProduct> products;
        std::vector<std::uint32_t> offered;
    };
    const fares::ZoneSet z0 = zones({0});
    const fares::ZoneSet z01 = zones({0, 1});
    const std::vector<Case> cases = {
        {"cheaper, same otherwise", {{3.0, z0, 600.0, 1}, {2.0, z0, 600.0, 1}}, {1}},
        {"identical: the first", {{2.0, z0, 600.0, 1}, {2.0, z0, 600.0, 1}}, {0}},
        {"more zones for the same price", {{2.0, z0, 600.0, 1}, {2.0, z01, 600.0, 1}}, {1}},
        {"more zones cost more", {{2.0, z0, 600.0, 1}, {2.5, z01, 600.0, 1}}, {0, 1}},
        {"longer for more", {{2.0, z0, 600.0, 1}, {2.5, z0, 1200.0, 1}}, {0, 1}},
        {"longer and cheaper", {{2.5, z0, 600.0, 1}, {2.0, z0, 1200.0, 1}}, {1}},
        {"more rides for more", {{2.0, z0, 600.0, 1}, {2.5, z0, 600.0, UNLIMITED}}, {0, 1}},
        {"the same whole seconds", {{2.0, z0, 600.9, 1}, {2.0, z0, 600.0, 1}}, {0}},
        {"not finite validity never expires", {{2.0, z0, 1e9, 1}, {2.0, z0, NaN, 1}, {2.0, z0, INF, 1}}, {1}},
        {"negative validity is none", {{2.0, z0, -5.0, 1}, {2.0, z0, 0.0, 1}}, {0}},
        {"no price is no offer", {{NaN, z01, INF, UNLIMITED}, {INF, z01, INF, UNLIMITED}, {5.0, z0, 60.0, 0}}, {2}},
        {"a cheap fixed ticket shuts out nothing better",
         {{1.0, z0, 600.0, 0}, {1.5, z0, 600.0, 2}, {1.2, z01, 300.0, 0}, {2.0, z01, 300.0, 0}},
         {0, 1, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(zone_frontier::offered_products(fares::ZoneFares({0, 1}, c.products)), c.offered) << c.name;
}

// A zone table of many products over few kinds of ticket: the prices vary,
// the zones, validities and ride allowances come from short lists, so most
// products are another's equal or worse.
fares::ZoneFares crowded_zones(std::uint32_t stop_count, std::mt19937_64& rng) {
    std::vector<std::uint32_t> stop_zone;
    for (std::uint32_t s = 0; s < stop_count; ++s) stop_zone.push_back(static_cast<std::uint32_t>(rng() % 3));
    const double validities[] = {900.0, 1800.0, INF};
    const std::uint32_t legs[] = {0, 1, UNLIMITED};
    std::vector<fares::ZoneProduct> products;
    const std::uint32_t count = 6 + rng() % 20;
    for (std::uint32_t p = 0; p < count; ++p)
        products.push_back({1.0 + 0.5 * static_cast<double>(rng() % 6), fares::ZoneSet::from_bits(1 + rng() % 7, 0),
                            validities[rng() % 3], legs[rng() % 3]});
    return fares::ZoneFares(std::move(stop_zone), std::move(products));
}

TEST(ZoneFrontier, ManyProductsMatchTheBruteForceAndTheOfferedOnes) {
    std::size_t filled = 0;
    std::size_t left_out = 0;
    for (std::uint64_t seed = 1; seed <= 120; ++seed) {
        std::mt19937_64 rng(seed * 7919);
        const routing_kit::RandomCase c = fare_journeys::frontier_case(seed, rng);
        const fares::ZoneFares fares = crowded_zones(c.network.timetable.stop_count(), rng);
        const std::vector<std::uint32_t> offered = zone_frontier::offered_products(fares);
        left_out += fares.products().size() - offered.size();
        std::vector<fares::ZoneProduct> kept;
        for (const std::uint32_t p : offered) kept.push_back(fares.products()[p]);
        const std::vector<std::uint32_t> stop_zone(fares.stop_zone().begin(), fares.stop_zone().end());
        const fares::ZoneFares only_offered(stop_zone, kept);
        const std::vector<StopWalk> destinations = every_stop(c.network);
        const std::vector<double> cutoffs{1.5, 3.0, 4.5, 6.0};
        const bool seed_walks = seed % 3 == 0;
        const std::string what = "seed " + std::to_string(seed);

        const CutoffRun run = run_cutoffs(c, fares, destinations, cutoffs, 600, seed_walks);
        ASSERT_EQ(run.rows, expected_cutoffs(run.found, cutoffs)) << what;
        filled += filled_cells(run.rows);

        // The products left out change nothing, not even which journey the
        // cheapest fold rebuilds.
        const std::vector<double> budgets(destinations.size(), cutoffs.back());
        const std::vector<std::optional<std::uint32_t>> none(destinations.size());
        const auto cheapest = [&](const fares::ZoneFares& structure) {
            const ZoneFrontierQuery query = query_for(c.network, structure, 5400, 600, cutoffs.back(), seed_walks);
            return zone_frontier::zone_frontier_warm(query, c.request, destinations, 3600, budgets, none);
        };
        const auto all = cheapest(fares);
        const auto fewer = cheapest(only_offered);
        ASSERT_EQ(all.first, fewer.first) << what;
        for (const auto& row : all.first) {
            if (!row || row->node == zone_frontier::NO_NODE) continue;
            ASSERT_EQ(zone_frontier::chain(all.second, row->node).steps,
                      zone_frontier::chain(fewer.second, row->node).steps)
                << what;
        }
    }
    EXPECT_GT(filled, 1000u);
    EXPECT_GT(left_out, 600u);
}

// Line A 0 -> 1 -> 2 (stop 1 has no zone), B 2 -> 3, C 3 -> 4; stops 0 and
// 2 in zone 0, 3 and 4 in zone 1.
routing_kit::Network three_lines() {
    routing_kit::NetworkSpec net(5);
    net.line({0, 1, 2}, {"08:00", "08:10", "08:20"});
    net.line({2, 3}, {"08:25", "08:35"});
    net.line({3, 4}, {"08:40", "08:50"});
    return net.build();
}

const std::vector<std::uint32_t> THREE_LINE_ZONES{0, NO_ZONE, 0, 1, 1};

// The cheapest fold from stop 0 at 08:00 to every stop, one departure.
std::vector<std::optional<ZoneRow>> cheapest_rows(const routing_kit::Network& network, const fares::ZoneFares& fares,
                                                  std::vector<double> budgets, bool seed_walks = false,
                                                  std::vector<std::optional<std::uint32_t>> candidates = {}) {
    const Request request = routing_kit::RequestSpec().from(0).at("08:00").build();
    const ZoneFrontierQuery query = query_for(network, fares, std::nullopt, 60, 100.0, seed_walks);
    const auto destinations = every_stop(network);
    candidates.resize(destinations.size());
    return zone_frontier::zone_frontier_warm(query, request, destinations, 1, budgets, candidates).first;
}

TEST(ZoneFrontier, TicketRules) {
    const routing_kit::Network network = three_lines();
    struct Case {
        const char* name;
        double validity;
        std::uint32_t max_legs;
        std::optional<double> to_four;  // the cheapest fare to stop 4
    };
    const std::vector<Case> cases = {
        {"one ride per ticket", INF, 0, 6.0},
        {"one further ride", INF, 1, 4.0},
        {"unlimited rides", INF, UNLIMITED, 2.0},
        {"never expires", INF, 2, 2.0},
        {"expires at its own boarding", -5.0, UNLIMITED, 6.0},
        {"half an hour", 1800.0, UNLIMITED, 4.0},
        {"NaN validity never expires either", NaN, UNLIMITED, 2.0},
    };
    for (const Case& c : cases) {
        const fares::ZoneFares fares(THREE_LINE_ZONES, {{2.0, zones({0, 1}), c.validity, c.max_legs}});
        const auto rows = cheapest_rows(network, fares, std::vector<double>(5, 100.0));
        // The stop without a zone is passed through, never alighted at.
        EXPECT_EQ(rows[1], std::nullopt) << c.name;
        ASSERT_TRUE(rows[2].has_value()) << c.name;
        EXPECT_EQ(rows[2]->fare, 2.0) << c.name;
        ASSERT_TRUE(rows[4].has_value()) << c.name;
        EXPECT_EQ(rows[4]->fare, *c.to_four) << c.name;
        EXPECT_EQ(rows[4]->travel_time, 3000u) << c.name;
        EXPECT_EQ(rows[4]->rides, 3) << c.name;
    }
    // Nobody boards at a stop without a zone.
    const fares::ZoneFares fares(THREE_LINE_ZONES, {{2.0, zones({0, 1}), INF, UNLIMITED}});
    const Request from_one = routing_kit::RequestSpec().from(1).at("08:00").build();
    const auto rows = zone_frontier::zone_frontier_cutoffs(query_for(network, fares, std::nullopt, 60, 10.0, true),
                                                           from_one, every_stop(network), 1, std::vector<double>{10.0});
    for (std::uint32_t s : {0u, 2u, 3u, 4u}) EXPECT_EQ(rows[s][0], std::nullopt) << s;
    EXPECT_EQ(rows[1][0], (FrontierRow{10.0, 0.0, 0, 0}));
}

TEST(ZoneFrontier, AnEarlierDearerBoarderStillBuys) {
    // At stop 1: one ride for 1.0 arriving 08:15, or two rides for 2.0
    // arriving 08:10, in time for the 08:12 to stop 3. Every ride needs a
    // ticket of its own.
    routing_kit::NetworkSpec net(4);
    net.line({0, 2}, {"08:00", "08:05"});
    net.line({2, 1}, {"08:06", "08:10"});
    net.line({0, 1}, {"08:00", "08:15"});
    net.line({1, 3}, {"08:12", "08:20"});
    net.line({1, 3}, {"08:30", "08:40"});
    const routing_kit::Network network = net.build();
    const fares::ZoneFares fares({0, 0, 0, 0}, {{1.0, zones({0}), INF, 0}});
    const Request request = routing_kit::RequestSpec().from(0).at("08:00").build();
    const auto rows = zone_frontier::zone_frontier_cutoffs(query_for(network, fares, std::nullopt, 60, 3.0, false),
                                                           request, every_stop(network), 1,
                                                           std::vector<double>{2.0, 3.0});
    EXPECT_EQ(rows[3][0], (FrontierRow{2.0, 2.0, 2400, 2}));
    EXPECT_EQ(rows[3][1], (FrontierRow{3.0, 3.0, 1200, 3}));
}

// The bag tests groups of labels kept beside them; it must admit and keep
// exactly what a plain bag that tests every label with dominates() does,
// in insertion order: random labels with and without tickets, of clustered
// arrivals, validities and fares (some within 1e-9 of each other, some
// NaN), over products with nested zones.
TEST(ZoneFrontier, BagKeepsWhatAPlainBagKeeps) {
    const fares::ZoneFares fares({0, 1}, {{1.0, zones({0}), 600.0, 1},
                                          {1.5, zones({0, 1}), 1800.0, UNLIMITED},
                                          {2.0, zones({1}), INF, 2}});
    std::size_t dropped = 0;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        std::mt19937_64 rng(seed * 7368787);
        // Two bags taking turns lend one removal list, as a search's do.
        zone_frontier::Bag bags[2];
        std::vector<std::uint64_t> removed;
        std::vector<zone_frontier::Entry> plains[2];
        const std::string what = "seed " + std::to_string(seed);
        for (int step = 0; step < 800; ++step) {
            const std::size_t which = rng() % 2;
            zone_frontier::Bag& bag = bags[which];
            std::vector<zone_frontier::Entry>& plain = plains[which];
            zone_frontier::Entry label;
            label.arrival = 3600 + static_cast<std::uint32_t>(rng() % 40) * 60;
            label.rides = static_cast<std::uint8_t>(rng() % 4);
            if (rng() % 6 != 0) {
                const std::uint32_t bought = label.arrival - static_cast<std::uint32_t>(rng() % 50) * 60;
                const std::uint32_t product = static_cast<std::uint32_t>(rng() % 3);
                const std::uint32_t lasts[] = {600, 1800, UNREACHED - bought};
                // Rides left fill their word's every bit, the unlimited too.
                const std::uint32_t legs_left[] = {0, 1, 2, 0x10000, UNLIMITED};
                label.ticket = zone_frontier::Ticket{product, bought + lasts[product], legs_left[rng() % 5]};
                const double fares_paid[] = {1.0, 1.5, 2.0, 2.5, 2.5 + 5e-10, 3.0, std::nan("")};
                label.fare = fares_paid[rng() % 7];
            } else {
                const double unticketed_fares[] = {0.0, 0.0, -0.0, std::nan("")};
                label.fare = unticketed_fares[rng() % 4];
            }
            const bool admitted = std::none_of(plain.begin(), plain.end(), [&](const zone_frontier::Entry& held) {
                return zone_frontier::dominates(held, label, fares);
            });
            ASSERT_EQ(bag.admits(label, fares), admitted) << what << " step " << step;
            if (!admitted) continue;
            dropped += std::erase_if(
                plain, [&](const zone_frontier::Entry& held) { return zone_frontier::dominates(label, held, fares); });
            plain.push_back(label);
            bag.insert_admitted(label, fares, removed);
            const auto kept = bag.entries();
            ASSERT_EQ(kept.size(), plain.size()) << what << " step " << step;
            for (std::size_t i = 0; i < plain.size(); ++i) {
                ASSERT_EQ(kept[i].arrival, plain[i].arrival) << what << " step " << step;
                ASSERT_EQ(kept[i].rides, plain[i].rides) << what << " step " << step;
                ASSERT_EQ(std::bit_cast<std::uint64_t>(kept[i].fare), std::bit_cast<std::uint64_t>(plain[i].fare))
                    << what << " step " << step;
                ASSERT_EQ(kept[i].ticket.has_value(), plain[i].ticket.has_value()) << what << " step " << step;
                if (kept[i].ticket) {
                    ASSERT_EQ(kept[i].ticket->product, plain[i].ticket->product) << what << " step " << step;
                    ASSERT_EQ(kept[i].ticket->valid_until, plain[i].ticket->valid_until) << what << " step " << step;
                    ASSERT_EQ(kept[i].ticket->legs_left, plain[i].ticket->legs_left) << what << " step " << step;
                }
            }
        }
    }
    EXPECT_GT(dropped, 10000u);
}

// The bag's groups and steps share one block that regrows as either array
// fills: random edits of it against two plain arrays, cleared now and then.
TEST(ZoneFrontier, GroupedStepsMatchTwoPlainArrays) {
    struct Group {
        double weight;
        std::uint32_t id;
    };
    for (std::uint64_t seed = 1; seed <= 50; ++seed) {
        std::mt19937_64 rng(seed * 104729);
        zone_frontier::GroupedSteps<Group, std::uint32_t> block;
        std::vector<Group> groups;
        std::vector<std::uint32_t> steps;
        if (seed % 2 == 0) block.reserve(static_cast<std::uint32_t>(rng() % 3), static_cast<std::uint32_t>(rng() % 5));
        for (std::uint32_t edit = 0; edit < 600; ++edit) {
            const auto choice = rng() % 100;
            if (choice < 20) {
                const Group group{static_cast<double>(edit) / 3.0, edit};
                block.push_group(group);
                groups.push_back(group);
            } else if (choice < 30 && !groups.empty()) {
                const std::size_t g = rng() % groups.size();
                block.erase_group(g);
                groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(g));
            } else if (choice < 75) {
                const std::size_t place = rng() % (steps.size() + 1);
                block.insert_step(place, edit);
                steps.insert(steps.begin() + static_cast<std::ptrdiff_t>(place), edit);
            } else if (choice < 98 && !steps.empty()) {
                const std::size_t first = rng() % steps.size();
                const std::size_t last = first + 1 + rng() % std::min<std::size_t>(3, steps.size() - first);
                block.erase_steps(first, last);
                steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(first),
                            steps.begin() + static_cast<std::ptrdiff_t>(last));
            } else if (choice == 98) {
                // Moved away and back: the moved-from block is empty and
                // takes records again before it is assigned over.
                zone_frontier::GroupedSteps<Group, std::uint32_t> moved(std::move(block));
                ASSERT_TRUE(block.groups().empty() && block.steps().empty());
                block.push_group(Group{0.5, edit});
                block.insert_step(0, edit);
                block = std::move(moved);
            } else if (choice == 99) {
                block.clear();
                groups.clear();
                steps.clear();
            }
            const std::string what = "seed " + std::to_string(seed) + " edit " + std::to_string(edit);
            ASSERT_EQ(block.groups().size(), groups.size()) << what;
            for (std::size_t g = 0; g < groups.size(); ++g) {
                ASSERT_EQ(block.groups()[g].id, groups[g].id) << what;
                ASSERT_EQ(block.groups()[g].weight, groups[g].weight) << what;
            }
            ASSERT_TRUE(std::equal(block.steps().begin(), block.steps().end(), steps.begin(), steps.end())) << what;
        }
    }
}

// A buyer with fewer rides is not stopped by a cover of one with more:
// over two departures (07:10 first, then 07:00), a ride reaches S (stop 1)
// at 07:15 in the first pass and buys on S's only trip to D (stop 2) at
// 07:30; in the second pass a walk reaches S at 07:25 without a ride, so
// its riding to D leaves it a ride for D's line to E (stop 3), the one
// journey to E within two rides. Every ride costs nothing.
TEST(ZoneFrontier, ABuyerWithFewerRidesStillBuysWhereOneWithMoreBought) {
    routing_kit::NetworkSpec net(4);
    net.line({0, 1}, {"07:00", "07:05"});
    net.line({0, 1}, {"07:10", "07:15"});
    net.line({1, 2}, {"07:30", "07:40"});
    net.line({2, 3}, {"07:50", "08:00"});
    net.footpath(0, 1, 1500);
    const routing_kit::Network network = net.build(/*transitive=*/false);
    const fares::ZoneFares fares({0, 0, 0, 0}, {{0.0, zones({0}), INF, 0}});
    const Request request = routing_kit::RequestSpec().from(0).at("07:00").transfers(1).build();
    for (const bool skip : {true, false}) {
        ZoneFrontierQuery query = query_for(network, fares, std::nullopt, 600, 1.0, true);
        query.skip_bought_trips = skip;
        const FrontierRows rows =
            zone_frontier::zone_frontier_cutoffs(query, request, every_stop(network), 1200, std::vector<double>{1.0});
        ASSERT_TRUE(rows[3][0].has_value()) << skip;
        EXPECT_EQ(*rows[3][0], (FrontierRow{1.0, 0.0, 3600, 2})) << skip;
    }
}

TEST(ZoneFrontier, FaresWithinOneNanoCountAsEqual) {
    // A zone-0 ticket at 2.0 and a zone-0-and-1 ticket a hair dearer: within
    // 1e-9 the wider one beats the cheaper on the same trip.
    const routing_kit::Network network = three_lines();
    for (const auto& [extra, expected] : {std::pair{5e-10, 2.0 + 5e-10}, std::pair{3e-9, 2.0}}) {
        const fares::ZoneFares fares(THREE_LINE_ZONES, {{2.0, zones({0}), INF, UNLIMITED},
                                                        {2.0 + extra, zones({0, 1}), INF, UNLIMITED}});
        const auto rows = cheapest_rows(network, fares, std::vector<double>(5, 100.0));
        ASSERT_TRUE(rows[2].has_value());
        EXPECT_EQ(rows[2]->fare, expected) << extra;
        EXPECT_EQ(rows[4]->fare, 2.0 + extra) << extra;
    }
}

TEST(ZoneFrontier, ZeroRideCellsOnlyWithSeedWalks) {
    const routing_kit::Network network = three_lines();
    const fares::ZoneFares fares(THREE_LINE_ZONES, {{2.0, zones({0, 1}), INF, UNLIMITED}});
    EXPECT_EQ(cheapest_rows(network, fares, std::vector<double>(5, 100.0), false)[0], std::nullopt);
    const auto walked = cheapest_rows(network, fares, std::vector<double>(5, 100.0), true)[0];
    ASSERT_TRUE(walked.has_value());
    EXPECT_EQ(walked->fare, 0.0);
    EXPECT_EQ(walked->travel_time, 0u);
    EXPECT_EQ(walked->rides, 0);
}

TEST(ZoneFrontier, BudgetsShapeTheStaircase) {
    const routing_kit::Network network = three_lines();
    const fares::ZoneFares fares(THREE_LINE_ZONES, {{2.0, zones({0, 1}), INF, UNLIMITED}});
    struct Case {
        const char* name;
        std::vector<double> budgets;
        std::vector<bool> found;
    };
    const std::vector<Case> cases = {
        // No budget of 0 or more: nothing at or above the prune bound boards.
        {"all negative or NaN", {-1.0, NaN, -0.5, NaN, -3.0}, {false, false, false, false, false}},
        {"zero budgets", {0.0, 0.0, 0.0, 0.0, 0.0}, {false, false, false, false, false}},
        // One destination with room: everything on the way is found too.
        {"one budget", {NaN, NaN, NaN, NaN, 2.0}, {false, false, true, true, true}},
        {"beyond the list: the ceiling", {}, {false, false, true, true, true}},
    };
    for (const Case& c : cases) {
        const auto rows = cheapest_rows(network, fares, c.budgets);
        for (std::size_t d = 0; d < rows.size(); ++d) EXPECT_EQ(rows[d].has_value(), c.found[d]) << c.name << " " << d;
    }
}

TEST(ZoneFrontier, WarmStartYieldsOnlyToBetterJourneys) {
    // The journey to stop 4 costs 2.0 and takes 3000 s in 3 rides.
    const routing_kit::Network network = three_lines();
    const fares::ZoneFares fares(THREE_LINE_ZONES, {{2.0, zones({0, 1}), INF, UNLIMITED}});
    struct Case {
        const char* name;
        double budget;
        std::uint32_t candidate;
        bool replaced;
    };
    const std::vector<Case> cases = {
        {"cheaper", 3.0, 4000, true},         {"as cheap, faster", 2.0, 4000, true},
        {"as cheap, as fast", 2.0, 3000, true}, {"incumbent faster", 2.0, 2000, false},
        {"incumbent cheaper", 1.5, 9000, false},
    };
    for (const Case& c : cases) {
        std::vector<std::optional<std::uint32_t>> candidates(5);
        candidates[4] = c.candidate;
        const auto rows = cheapest_rows(network, fares, std::vector<double>(5, c.budget), false, candidates);
        ASSERT_TRUE(rows[4].has_value()) << c.name;
        if (c.replaced) {
            EXPECT_EQ(*rows[4], (ZoneRow{2.0, 3000, rows[4]->node, 0, 3})) << c.name;
            EXPECT_NE(rows[4]->node, zone_frontier::NO_NODE) << c.name;
        } else {
            EXPECT_EQ(*rows[4], (ZoneRow{c.budget, c.candidate, zone_frontier::NO_NODE, 0, 255})) << c.name;
        }
    }
}

TEST(ZoneFrontier, ChainRebuildsTheJourneyAndRefusesForeignNodes) {
    routing_kit::NetworkSpec net(5);
    net.line({0, 1, 2}, {"08:00", "08:10", "08:20"});
    net.line({3, 4}, {"08:30", "08:40"});
    net.footpath(2, 3, 120);
    const routing_kit::Network network = net.build();
    const fares::ZoneFares fares({0, 0, 0, 1, 1}, {{2.0, zones({0, 1}), INF, UNLIMITED}});
    const Request request = routing_kit::RequestSpec().from(0).at("08:00").build();
    const ZoneFrontierQuery query = query_for(network, fares, std::nullopt, 60, 10.0, false);
    const auto destinations = every_stop(network);
    const auto [rows, nodes] = zone_frontier::zone_frontier_warm(query, request, destinations, 1,
                                                                 std::vector<double>(5, 10.0),
                                                                 std::vector<std::optional<std::uint32_t>>(5));
    ASSERT_TRUE(rows[4].has_value());
    const zone_frontier::Chain chain = zone_frontier::chain(nodes, rows[4]->node);
    EXPECT_EQ(chain.departure, clock("08:00"));
    EXPECT_EQ(chain.stop, 0u);
    const std::vector<zone_frontier::ChainStep> expected{
        zone_frontier::RideStep{0, 2, network.trip(0), 0}, zone_frontier::WalkStep{2, 3},
        zone_frontier::RideStep{0, 1, network.trip(1), 0}};
    EXPECT_EQ(chain.steps, expected);
    EXPECT_THROW(zone_frontier::chain(nodes, static_cast<std::uint32_t>(nodes.size())), InternalError);
    EXPECT_THROW(zone_frontier::chain(nodes, zone_frontier::NO_NODE), InternalError);
}

}  // namespace
}  // namespace tarnio

namespace tarnio {
namespace {

// Per destination, a list of exits: its own stop first, now and then one
// or two other stops, each with an egress walk.
std::vector<std::vector<StopWalk>> exit_lists(const routing_kit::Network& network, std::mt19937_64& rng) {
    const std::uint32_t stops = network.timetable.stop_count();
    std::vector<std::vector<StopWalk>> lists;
    for (std::uint32_t s = 0; s < stops; ++s) {
        std::vector<StopWalk> exits{{StopIdx(s), static_cast<std::uint32_t>(rng() % 3) * 60}};
        for (std::uint64_t extra = rng() % 4; extra > 1; --extra)
            exits.push_back({StopIdx(static_cast<std::uint32_t>(rng() % stops)), static_cast<std::uint32_t>(rng() % 4) * 60});
        lists.push_back(std::move(exits));
    }
    return lists;
}

// The same zone table with prices whose sums are not exact in binary
// (0.1 + 0.2 is not 0.3), so that fares within 1e-9 of each other abound.
fares::ZoneFares with_inexact_prices(const fares::ZoneFares& fares, std::mt19937_64& rng) {
    const double prices[] = {0.1, 0.2, 0.3, 0.7, 1.1};
    std::vector<fares::ZoneProduct> products(fares.products().begin(), fares.products().end());
    for (fares::ZoneProduct& product : products)
        if (!std::isnan(product.price)) product.price = prices[rng() % 5];
    return fares::ZoneFares(std::vector<std::uint32_t>(fares.stop_zone().begin(), fares.stop_zone().end()),
                            std::move(products));
}

struct FirstExitAnswer {
    std::optional<ZoneRow> row;
    std::optional<zone_frontier::Chain> chain;
};

// The answer of each list's first exit when every list is searched at
// once with the fare ceiling as every exit's budget and a warm bound on
// each list's first exit, and the size of the search's node arena.
std::pair<std::vector<FirstExitAnswer>, std::size_t> first_exit_run(
    const ZoneFrontierQuery& query, const Request& request, const std::vector<std::vector<StopWalk>>& lists,
    const std::vector<std::optional<std::uint32_t>>& warm) {
    std::vector<StopWalk> exits;
    std::vector<std::optional<std::uint32_t>> candidates;
    std::vector<std::size_t> first;
    for (std::size_t d = 0; d < lists.size(); ++d) {
        first.push_back(exits.size());
        for (std::size_t e = 0; e < lists[d].size(); ++e) {
            exits.push_back(lists[d][e]);
            candidates.push_back(e == 0 ? warm[d] : std::nullopt);
        }
    }
    const std::vector<double> budgets(exits.size(), query.fare_ceiling);
    const auto [rows, nodes] = zone_frontier::zone_frontier_warm(query, request, exits, 3600, budgets, candidates);
    std::vector<FirstExitAnswer> answers;
    for (const std::size_t f : first) {
        FirstExitAnswer answer{rows[f], std::nullopt};
        if (answer.row && answer.row->node != zone_frontier::NO_NODE)
            answer.chain = zone_frontier::chain(nodes, answer.row->node);
        answers.push_back(std::move(answer));
    }
    return {std::move(answers), nodes.size()};
}

std::vector<FirstExitAnswer> first_exit_answers(const ZoneFrontierQuery& query, const Request& request,
                                                const std::vector<std::vector<StopWalk>>& lists,
                                                const std::vector<std::optional<std::uint32_t>>& warm) {
    return first_exit_run(query, request, lists, warm).first;
}

void expect_same_answer(const FirstExitAnswer& alone, const FirstExitAnswer& shared, const std::string& what) {
    ASSERT_EQ(alone.row.has_value(), shared.row.has_value()) << what;
    if (!alone.row) return;
    ASSERT_EQ(alone.row->fare, shared.row->fare) << what;
    ASSERT_EQ(alone.row->travel_time, shared.row->travel_time) << what;
    ASSERT_EQ(alone.row->egress, shared.row->egress) << what;
    ASSERT_EQ(alone.row->rides, shared.row->rides) << what;
    ASSERT_EQ(alone.chain.has_value(), shared.chain.has_value()) << what;
    if (!alone.chain) return;
    ASSERT_EQ(alone.chain->departure, shared.chain->departure) << what;
    ASSERT_EQ(alone.chain->stop, shared.chain->stop) << what;
    ASSERT_EQ(alone.chain->steps, shared.chain->steps) << what;
}

// Destinations that share a fare budget may share one cheapest-fold
// search: each gets the very journey (not only the fare, time and rides)
// that a search of its own finds, warm start and exits beyond its first
// included. Warm bounds are drawn at, just above and just below the
// cheapest journey's time, where ties decide; half the tables have prices
// whose sums only match within the search's tolerance.
TEST(ZoneFrontier, SharedCheapestSearchesAnswerEachDestinationAsItsOwn) {
    std::size_t journeys = 0;
    std::size_t kept_warm = 0;
    for (std::uint64_t seed = 1; seed <= 800; ++seed) {
        std::mt19937_64 rng(seed * 15485863);
        const routing_kit::RandomCase c = fare_journeys::frontier_case(seed, rng);
        const fares::ZoneFares drawn = random_zones(c.network.timetable.stop_count(), rng);
        const fares::ZoneFares fares = seed % 2 == 0 ? drawn : with_inexact_prices(drawn, rng);
        const std::vector<std::vector<StopWalk>> lists = exit_lists(c.network, rng);
        const std::size_t count = lists.size();
        const bool seed_walks = seed % 4 == 0;
        const std::optional<std::uint32_t> max_duration =
            seed % 3 == 0 ? std::nullopt : std::optional<std::uint32_t>(2400 + 600 * (seed % 4));
        const std::string what = "seed " + std::to_string(seed);

        // The budget: a fare some destination's cheapest journey costs.
        const ZoneFrontierQuery open = query_for(c.network, fares, max_duration, std::nullopt, 7.0, seed_walks);
        const std::vector<FirstExitAnswer> cheapest =
            first_exit_answers(open, c.request, lists, std::vector<std::optional<std::uint32_t>>(count));
        std::vector<const ZoneRow*> found;
        for (const FirstExitAnswer& answer : cheapest)
            if (answer.row) found.push_back(&*answer.row);
        const double budget = found.empty() ? 3.0 : found[rng() % found.size()]->fare;

        std::vector<std::optional<std::uint32_t>> warm(count);
        for (std::size_t d = 0; d < count; ++d) {
            if (!cheapest[d].row || rng() % 4 == 0) continue;
            const std::uint32_t time = cheapest[d].row->travel_time;
            const std::uint32_t shifts[] = {time, time + 60, time > 60 ? time - 60 : 0};
            warm[d] = shifts[rng() % 3];
        }
        const ZoneFrontierQuery query = query_for(c.network, fares, max_duration, std::nullopt, budget, seed_walks);
        const std::vector<FirstExitAnswer> shared = first_exit_answers(query, c.request, lists, warm);
        for (std::size_t d = 0; d < count; ++d) {
            const std::vector<FirstExitAnswer> alone = first_exit_answers(query, c.request, {lists[d]}, {warm[d]});
            expect_same_answer(alone.front(), shared[d], what + " destination " + std::to_string(d));
            journeys += shared[d].chain.has_value();
            kept_warm += shared[d].row && !shared[d].chain;
        }
    }
    EXPECT_GT(journeys, 1500u);
    EXPECT_GT(kept_warm, 500u);
}

}  // namespace
}  // namespace tarnio

namespace tarnio {
namespace {

using zone_frontier::HopelessOffers;

// Four zones with a ticket for each at 1.0, one for each half at 1.5 and
// one for all at 3.0, of random validities and ride allowances: tickets
// that cover only part of the network, as most real zone tables have.
fares::ZoneFares banded_zones(std::uint32_t stop_count, std::mt19937_64& rng) {
    std::vector<std::uint32_t> stop_zone;
    for (std::uint32_t s = 0; s < stop_count; ++s)
        stop_zone.push_back(rng() % 12 == 0 ? NO_ZONE : static_cast<std::uint32_t>(rng() % 4));
    const double validities[] = {1800.0, 3600.0, INF, 600.0};
    const std::uint32_t legs[] = {0, 1, UNLIMITED};
    std::vector<fares::ZoneProduct> products;
    const auto add = [&](double price, fares::ZoneSet covered) {
        products.push_back({price, covered, validities[rng() % 4], legs[rng() % 3]});
    };
    for (std::uint32_t z = 0; z < 4; ++z) add(1.0, zones({z}));
    add(1.5, zones({0, 1}));
    add(1.5, zones({2, 3}));
    add(3.0, zones({0, 1, 2, 3}));
    return fares::ZoneFares(std::move(stop_zone), std::move(products));
}

// A random frontier case and a zone table drawn for it: banded or random
// zones, the prices made inexact when asked.
std::pair<routing_kit::RandomCase, fares::ZoneFares> zone_case(std::uint64_t seed, std::mt19937_64& rng, bool banded,
                                                               bool inexact) {
    routing_kit::RandomCase c = fare_journeys::frontier_case(seed, rng);
    const std::uint32_t stops = c.network.timetable.stop_count();
    fares::ZoneFares drawn = banded ? banded_zones(stops, rng) : random_zones(stops, rng);
    if (inexact) drawn = with_inexact_prices(drawn, rng);
    return {std::move(c), std::move(drawn)};
}

// Skipping the ridings that can improve no row changes no row and no
// journey: random networks (footpaths closed or not, leg limits, seed
// walks, max durations), a few destinations with one to three exits,
// warm bounds at, just above and just below the cheapest journey's time,
// the budget a fare some destination's cheapest journey costs. A third of
// the tables have prices whose sums only match within 1e-9 (the skip
// stays off there); the others must show the skip at work.
TEST(ZoneFrontier, SkippingHopelessRidingsChangesNoRowNorJourney) {
    std::size_t journeys = 0;
    std::size_t skipped_some = 0;
    for (std::uint64_t seed = 1; seed <= 2400; ++seed) {
        std::mt19937_64 rng(seed * 32452843);
        const auto [c, fares] = zone_case(seed, rng, seed % 2 == 0, seed % 3 == 0);
        std::vector<std::vector<StopWalk>> lists = exit_lists(c.network, rng);
        std::shuffle(lists.begin(), lists.end(), rng);
        lists.resize(std::min<std::size_t>(lists.size(), 1 + rng() % 4));
        const std::size_t count = lists.size();
        const bool seed_walks = seed % 4 == 0;
        const std::optional<std::uint32_t> max_duration =
            seed % 5 == 0 ? std::nullopt : std::optional<std::uint32_t>(2400 + 600 * (seed % 4));
        const std::string what = "seed " + std::to_string(seed);

        const ZoneFrontierQuery open = query_for(c.network, fares, max_duration, std::nullopt, 7.0, seed_walks);
        const std::vector<FirstExitAnswer> cheapest =
            first_exit_answers(open, c.request, lists, std::vector<std::optional<std::uint32_t>>(count));
        std::vector<double> found;
        for (const FirstExitAnswer& answer : cheapest)
            if (answer.row) found.push_back(answer.row->fare);
        const double budget = found.empty() || rng() % 4 == 0 ? 7.0 : found[rng() % found.size()];
        std::vector<std::optional<std::uint32_t>> warm(count);
        for (std::size_t d = 0; d < count; ++d) {
            if (!cheapest[d].row || rng() % 3 == 0) continue;
            const std::uint32_t time = cheapest[d].row->travel_time;
            const std::uint32_t shifts[] = {time, time + 60, time > 60 ? time - 60 : 0};
            warm[d] = shifts[rng() % 3];
        }
        ZoneFrontierQuery query = query_for(c.network, fares, max_duration, std::nullopt, budget, seed_walks);
        const auto [skipping, skipping_nodes] = first_exit_run(query, c.request, lists, warm);
        query.skip_hopeless = false;
        const auto [literal, literal_nodes] = first_exit_run(query, c.request, lists, warm);
        ASSERT_LE(skipping_nodes, literal_nodes) << what;
        skipped_some += skipping_nodes < literal_nodes;
        for (std::size_t d = 0; d < count; ++d) {
            expect_same_answer(literal[d], skipping[d], what + " destination " + std::to_string(d));
            journeys += skipping[d].chain.has_value();
        }
    }
    EXPECT_GT(journeys, 800u);
    EXPECT_GT(skipped_some, 40u);
}

// A buyer does not buy on trips that a buyer who had paid no more on no
// more rides bought on at the same boarding: the run ledger would refuse
// those ridings, or the fare bounds prune them. The skip changes no cell
// of the cutoff fold, nor a row, node or journey of the cheapest fold:
// random networks (footpaths closed or not) over every departure candidate
// and over steps, seed walks, inexact prices, with and without a longest
// duration.
TEST(ZoneFrontier, SkippingRefusedWorkChangesNoRowNorJourney) {
    std::size_t filled = 0;
    std::size_t chained = 0;
    for (std::uint64_t seed = 1; seed <= 600; ++seed) {
        std::mt19937_64 rng(seed * 49979687);
        const auto [c, fares] = zone_case(seed, rng, seed % 4 == 1, seed % 3 == 0);
        const std::vector<StopWalk> destinations = every_stop(c.network, static_cast<std::uint32_t>(rng() % 3) * 60);
        const std::vector<double> cutoffs{1.0, 2.0, 3.0, 4.5, 7.0};
        const std::optional<std::uint32_t> step =
            seed % 3 == 1 ? std::optional<std::uint32_t>(300) : std::nullopt;
        const std::optional<std::uint32_t> max_duration =
            seed % 5 < 2 ? std::nullopt : std::optional<std::uint32_t>(5400);
        const std::string what = "seed " + std::to_string(seed);

        ZoneFrontierQuery skipping = query_for(c.network, fares, max_duration, step, cutoffs.back(), seed % 7 < 3);
        ZoneFrontierQuery literal = skipping;
        literal.skip_bought_trips = false;
        const FrontierRows rows = zone_frontier::zone_frontier_cutoffs(skipping, c.request, destinations, 3600, cutoffs);
        ASSERT_EQ(rows, zone_frontier::zone_frontier_cutoffs(literal, c.request, destinations, 3600, cutoffs)) << what;
        filled += filled_cells(rows);

        const std::vector<double> budgets(destinations.size(), cutoffs.back());
        const std::vector<std::optional<std::uint32_t>> none(destinations.size());
        const auto [cheapest, nodes] =
            zone_frontier::zone_frontier_warm(skipping, c.request, destinations, 3600, budgets, none);
        const auto [expected, expected_nodes] =
            zone_frontier::zone_frontier_warm(literal, c.request, destinations, 3600, budgets, none);
        ASSERT_EQ(cheapest, expected) << what;
        ASSERT_EQ(nodes.size(), expected_nodes.size()) << what;
        for (const std::optional<ZoneRow>& row : cheapest) {
            if (!row || row->node == zone_frontier::NO_NODE) continue;
            const zone_frontier::Chain chain = zone_frontier::chain(nodes, row->node);
            const zone_frontier::Chain literal_chain = zone_frontier::chain(expected_nodes, row->node);
            ASSERT_EQ(chain.departure, literal_chain.departure) << what;
            ASSERT_EQ(chain.stop, literal_chain.stop) << what;
            ASSERT_EQ(chain.steps, literal_chain.steps) << what;
            chained += !chain.steps.empty();
        }
    }
    EXPECT_GT(filled, 2000u);
    EXPECT_GT(chained, 600u);
}

// An access list like a point's: two to eight stops at walks of zero to
// ten minutes, now and then one stop twice (no seed rests then).
std::vector<StopWalk> point_access(const routing_kit::Network& network, std::mt19937_64& rng) {
    const auto stops = static_cast<std::uint32_t>(network.timetable.stop_count());
    std::vector<StopWalk> access;
    const std::size_t count = 2 + rng() % 7;
    for (std::size_t a = 0; a < count; ++a) {
        const bool again = !access.empty() && rng() % 10 == 0;
        const StopIdx stop = again ? access[rng() % access.size()].stop : StopIdx(static_cast<std::uint32_t>(rng() % stops));
        if (!again && std::any_of(access.begin(), access.end(), [&](const StopWalk& w) { return w.stop == stop; }))
            continue;
        access.push_back({stop, static_cast<std::uint32_t>(rng() % 11) * 60});
    }
    return access;
}

// Seeds that would board nothing new are left out of their passes: the
// cutoff fold keeps every cell of the search that seeds every access stop
// in every pass. Random networks (footpaths closed or not), point-like
// access lists, every departure candidate and steps, inexact prices, with
// and without a longest duration, one to five rides.
TEST(ZoneFrontier, RestingSeedsChangeNoCell) {
    std::size_t filled = 0;
    for (std::uint64_t seed = 1; seed <= 800; ++seed) {
        std::mt19937_64 rng(seed * 86028121);
        auto [c, fares] = zone_case(seed, rng, seed % 4 == 1, seed % 3 == 0);
        c.request.access = point_access(c.network, rng);
        const std::vector<StopWalk> destinations = every_stop(c.network, static_cast<std::uint32_t>(rng() % 3) * 60);
        const std::vector<double> cutoffs{1.0, 2.0, 3.0, 4.5, 7.0};
        const std::optional<std::uint32_t> step =
            seed % 5 == 1 ? std::optional<std::uint32_t>(120) : std::nullopt;
        const std::optional<std::uint32_t> max_duration =
            seed % 3 == 0 ? std::nullopt : std::optional<std::uint32_t>(1800 + 1200 * (seed % 4));
        const std::string what = "seed " + std::to_string(seed);

        ZoneFrontierQuery resting = query_for(c.network, fares, max_duration, step, cutoffs.back(), false);
        ZoneFrontierQuery literal = resting;
        literal.rest_seeds = false;
        const FrontierRows rows = zone_frontier::zone_frontier_cutoffs(resting, c.request, destinations, 3600, cutoffs);
        ASSERT_EQ(rows, zone_frontier::zone_frontier_cutoffs(literal, c.request, destinations, 3600, cutoffs)) << what;
        filled += filled_cells(rows);
    }
    EXPECT_GT(filled, 5000u);
}

// A zero-fare walk of `seconds` joining one destination's cells, as the
// point tables do after the search: it fills an empty cell, replaces a
// slower one, and one as fast that paid or rode; not below a cutoff of 0.
void join_walk(std::vector<std::optional<FrontierRow>>& cells, const std::vector<double>& cutoffs,
               std::uint32_t seconds) {
    for (std::size_t k = 0; k < cutoffs.size(); ++k) {
        if (cutoffs[k] < -1e-9) continue;
        std::optional<FrontierRow>& cell = cells[k];
        if (!cell || cell->travel_time > seconds ||
            (cell->travel_time == seconds && (cell->fare > 0.0 || cell->rides > 0)))
            cell = FrontierRow{cutoffs[k], 0.0, seconds, 0};
    }
}

// Destinations reached from several stops each, their cells filled from
// all of their pairs at once and labels dropped by those cells and by the
// walks that join them afterwards (by the time so far alone, or with each
// destination's bound on the seconds still needed), against every pair searched as a
// destination of its own without dropping anything, the best of its
// pairs' cells taken per destination and cutoff in the test, then the
// same walks joined. Random networks (footpaths closed or not), point-like
// access, one to six destinations of zero to four pairs, walks absent,
// of 0 s or of a few minutes, a cutoff below 0 now and then, inexact
// prices, with and without a longest duration, departure steps.
TEST(ZoneFrontier, DestinationsDroppingByTheirCellsGetTheBestOfTheirPairs) {
    std::size_t filled = 0;
    std::size_t searched_better = 0;
    for (std::uint64_t seed = 1; seed <= 800; ++seed) {
        std::mt19937_64 rng(seed * 15485863);
        auto [c, fares] = zone_case(seed, rng, seed % 4 == 1, seed % 3 == 0);
        if (seed % 2 == 0) c.request.access = point_access(c.network, rng);
        std::vector<std::vector<StopWalk>> lists = exit_lists(c.network, rng);
        std::shuffle(lists.begin(), lists.end(), rng);
        lists.resize(std::min<std::size_t>(lists.size(), 1 + rng() % 6));
        std::vector<StopWalk> pairs;
        std::vector<std::uint32_t> owners;
        std::vector<std::uint32_t> walks;
        for (std::uint32_t d = 0; d < lists.size(); ++d) {
            lists[d].resize(rng() % 5 == 0 ? 0 : std::min<std::size_t>(lists[d].size(), 1 + rng() % 4));
            for (const StopWalk& pair : lists[d]) {
                pairs.push_back(pair);
                owners.push_back(d);
            }
            const std::uint32_t drawn[] = {UNREACHED, 0, 60 * static_cast<std::uint32_t>(1 + rng() % 40)};
            walks.push_back(drawn[rng() % 3]);
        }
        const std::vector<double> cutoffs =
            seed % 5 == 0 ? std::vector<double>{-0.5, 1.0, 2.0, 4.5} : std::vector<double>{1.0, 2.0, 3.0, 4.5, 7.0};
        const std::optional<std::uint32_t> step = seed % 7 == 1 ? std::optional<std::uint32_t>(180) : std::nullopt;
        const std::optional<std::uint32_t> max_duration =
            seed % 3 == 1 ? std::nullopt : std::optional<std::uint32_t>(1800 + 1200 * (seed % 4));
        const std::string what = "seed " + std::to_string(seed);

        ZoneFrontierQuery literal = query_for(c.network, fares, max_duration, step, cutoffs.back(), seed % 8 == 3);
        literal.drop_by_cells = false;
        const FrontierRows per_pair = zone_frontier::zone_frontier_cutoffs(literal, c.request, pairs, 3600, cutoffs);
        FrontierRows expected(lists.size(), std::vector<std::optional<FrontierRow>>(cutoffs.size()));
        for (std::size_t p = 0; p < pairs.size(); ++p)
            for (std::size_t k = 0; k < cutoffs.size(); ++k) {
                const std::optional<FrontierRow>& cell = per_pair[p][k];
                std::optional<FrontierRow>& best = expected[owners[p]][k];
                if (cell && (!best || std::tuple(cell->travel_time, cell->fare, cell->rides) <
                                          std::tuple(best->travel_time, best->fare, best->rides)))
                    best = cell;
            }

        ZoneFrontierQuery grouped = literal;
        grouped.drop_by_cells = true;
        grouped.destination_count = lists.size();
        grouped.pair_destinations = owners;
        grouped.walk_seconds = walks;
        const zone_frontier::DestinationSeconds seconds(c.network.timetable, c.network.transfers, pairs, owners,
                                                        lists.size());
        if (seed % 3 != 2) grouped.destination_seconds = &seconds;
        FrontierRows rows = zone_frontier::zone_frontier_cutoffs(grouped, c.request, pairs, 3600, cutoffs);
        ASSERT_EQ(rows.size(), lists.size()) << what;
        for (std::size_t d = 0; d < lists.size(); ++d) {
            if (walks[d] == UNREACHED) continue;
            for (std::size_t k = 0; k < cutoffs.size(); ++k)
                searched_better += expected[d][k] && expected[d][k]->travel_time < walks[d];
            join_walk(expected[d], cutoffs, walks[d]);
            join_walk(rows[d], cutoffs, walks[d]);
        }
        ASSERT_EQ(rows, expected) << what;
        filled += filled_cells(rows);
    }
    EXPECT_GT(filled, 4000u);
    EXPECT_GT(searched_better, 200u);
}

// The bounds read a footpath set over fewer stops than the timetable as
// no walks beyond it, and leave out walks from stops beyond the timetable.
TEST(ZoneFrontier, DestinationSecondsReadFootpathSetsOfAnotherSize) {
    routing_kit::NetworkSpec net(4);
    net.line({0, 1, 2}, {"08:00", "08:05", "08:10"});
    const routing_kit::Network network = net.build();
    const std::vector<StopWalk> pairs{{StopIdx(2), 0}};
    const std::uint32_t unreachable = zone_frontier::DestinationSeconds::UNREACHABLE;
    const auto seconds_from = [&](const Transfers& transfers) {
        const zone_frontier::DestinationSeconds seconds(network.timetable, transfers, pairs, {}, 1);
        std::vector<std::uint32_t> from;
        for (std::uint32_t stop = 0; stop < 4; ++stop) from.push_back(seconds.from(StopIdx(stop))[0]);
        return from;
    };
    EXPECT_EQ(seconds_from(Transfers::empty(2)), (std::vector<std::uint32_t>{600, 300, 0, unreachable}));
    const std::vector<TransferEdge> edges{{StopIdx(3), StopIdx(2), 120, 150.0}, {StopIdx(5), StopIdx(2), 60, 75.0}};
    EXPECT_EQ(seconds_from(Transfers::from_edges(6, edges)), (std::vector<std::uint32_t>{600, 300, 0, 120}));
}

// Stops 0-1 in zone 0, 2-3 in zone 1, stop 4 in none but a footpath from
// stop 3; a ticket for each zone at 1.0 and one for both at 2.5.
struct HopelessFixture {
    fares::ZoneFares fares{{0, 0, 1, 1, NO_ZONE},
                           {{1.0, zones({0}), 3600.0, UNLIMITED},
                            {1.0, zones({1}), 3600.0, UNLIMITED},
                            {2.5, zones({0, 1}), 3600.0, UNLIMITED}}};
    Transfers transfers = Transfers::from_edges(5, std::vector<TransferEdge>{{StopIdx(3), StopIdx(4), 120, 150.0}});
    std::vector<std::uint32_t> offered{0, 1, 2};
};

TEST(ZoneFrontier, HopelessRidingsCannotBeatAnyRow) {
    const HopelessFixture f;
    // One exit at stop 4 (reached from zone 1 only) whose row is 2.0 in
    // 600 s, one at stop 1 without a row; a ceiling of 3.0.
    const std::vector<StopWalk> exits{{StopIdx(4), 0}, {StopIdx(1), 0}};
    using Row = std::optional<std::pair<double, std::uint32_t>>;
    const std::vector<Row> rows{std::pair(2.0, 600u), std::nullopt};
    HopelessOffers only_first(f.fares, f.transfers, std::span(exits).first(1), f.offered, 3.0 + 1e-9, 1e-9,
                              std::span(rows).first(1));
    ASSERT_TRUE(only_first.on());
    const std::uint32_t departure = 36000;
    struct Case {
        const char* name;
        double fare;
        std::uint32_t product;
        std::uint32_t boarding;
        bool hopeless;
    };
    const Case cases[] = {
        {"zone 0 ticket: one more ticket makes the row's fare, in time", 1.0, 0, departure + 600, false},
        {"zone 0 ticket: one more ticket makes the row's fare, too late", 1.0, 0, departure + 601, true},
        {"zone 1 ticket: cheaper than the row at any time", 1.0, 1, departure + 5000, false},
        {"zone 0 ticket dearer: one more ticket beats no row", 1.5, 0, departure, true},
        {"both zones at 2.5: dearer than the row", 2.5, 2, departure, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(only_first.hopeless(c.fare, c.product, c.boarding, departure), c.hopeless) << c.name;

    // A cheaper, slower row: the zone 1 ticket at 1.0 now only ties it.
    only_first.update(0, 1.0, 900);
    EXPECT_FALSE(only_first.hopeless(1.0, 1, departure + 900, departure));
    EXPECT_TRUE(only_first.hopeless(1.0, 1, departure + 901, departure));
    EXPECT_TRUE(only_first.hopeless(1.0, 0, departure, departure));

    // An exit without a row takes any fare within the ceiling: a zone 1
    // ticket at 2.0 needs one more (3.0) to reach stop 1, at any time.
    HopelessOffers both(f.fares, f.transfers, exits, f.offered, 3.0 + 1e-9, 1e-9, rows);
    EXPECT_FALSE(both.hopeless(2.0, 1, departure + 86400, departure));
    EXPECT_TRUE(both.hopeless(2.5, 1, departure, departure));
}

TEST(ZoneFrontier, HopelessTestStaysOffWhereFaresMatchWithinTheTolerance) {
    const HopelessFixture f;
    const std::vector<StopWalk> exits{{StopIdx(4), 0}};
    const std::vector<std::optional<std::pair<double, std::uint32_t>>> rows{std::pair(2.0, 600u)};
    const auto with_prices = [&](std::vector<double> prices) {
        std::vector<fares::ZoneProduct> products(f.fares.products().begin(), f.fares.products().end());
        for (std::size_t p = 0; p < products.size(); ++p) products[p].price = prices[p];
        return fares::ZoneFares({0, 0, 1, 1, NO_ZONE}, std::move(products));
    };
    struct Case {
        const char* name;
        std::vector<double> prices;
        double most;
        bool on;
    };
    const Case cases[] = {
        {"whole prices", {1.0, 1.0, 2.5}, 3.0 + 1e-9, true},
        {"0.1 + 0.2 is not 0.3", {0.1, 0.2, 0.3}, 3.0 + 1e-9, false},
        {"prices a nano apart", {1.0, 1.0 + 5e-10, 2.5}, 3.0 + 1e-9, false},
        {"a negative price", {1.0, -1.0, 2.5}, 3.0 + 1e-9, false},
        {"no ceiling", {1.0, 1.0, 2.5}, INF, false},
        {"more sums than worth listing", {1.0, 1.0 + 1.0 / 1024, 1.0 + 1.0 / 4096}, 60.0, false},
    };
    for (const Case& c : cases) {
        const fares::ZoneFares fares = with_prices(c.prices);
        const HopelessOffers test(fares, f.transfers, exits, f.offered, c.most, 1e-9, rows);
        EXPECT_EQ(test.on(), c.on) << c.name;
        if (!c.on) {
            EXPECT_FALSE(test.hopeless(2.5, 2, 0, 0)) << c.name;
        }
    }
}

}  // namespace
}  // namespace tarnio
