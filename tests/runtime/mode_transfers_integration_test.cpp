// The rental and carriage sets over the union street graph of a real
// extract (the payloads tests/support/dump_street_payloads.py writes with
// --multimodal; skipped without them): random stops with crow-fly
// footpaths, 100 random origins against a brute-force composition of full
// street rows, and the same sets on 1 and 8 threads.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "runtime/network/footpaths.h"
#include "runtime/network/mode_transfer_installs.h"
#include "runtime/network/street_install.h"
#include "streets/directed_legs.h"
#include "support/street_payload_files.h"
#include "walking_network_fixture.h"

namespace tarnio::network {
namespace {

// With 1200 stops the footpath loop in SetUp tests 1,440,000 ordered pairs, and STOPS is also the
// stop count handed to Transfers::from_edges, so indices 0 to 1199 must match the network's stops.
constexpr std::uint32_t STOPS = 1200;
constexpr double FOOTPATH_METRES = 500.0;

// Haversine distance in metres between two points given as (latitude, longitude) in degrees. One
// degree along a meridian gives 6371008.8 * pi / 180, about 111195 m.
double crow_metres(graph::LatLon a, graph::LatLon b) {
    constexpr double R = 6371008.8;
    const double rad = M_PI / 180.0;
    const double h = std::pow(std::sin((b.first - a.first) * rad / 2), 2) +
                     std::cos(a.first * rad) * std::cos(b.first * rad) * std::pow(std::sin((b.second - a.second) * rad / 2), 2);
    return 2 * R * std::asin(std::sqrt(h));
}

class RentalExtract : public ::testing::TestWithParam<const char*> {
protected:
    // Without a payload GTEST_SKIP returns from here, net_ stays empty and the test body does not
    // run. The stop points are drawn while the graph is still held locally, because the install
    // below takes it by move.
    void SetUp() override {
        const auto payload =
            test::read_street_payload(std::filesystem::path(TARNIO_STREET_PAYLOADS) / GetParam() / "multimodal");
        if (!payload) GTEST_SKIP() << "no union street payload for " << GetParam();
        graph::StreetNetwork graph = payload->build_multimodal();
        const auto points = test::random_points_in(graph, STOPS, 17);
        std::vector<std::optional<std::pair<double, double>>> coordinates(points.begin(), points.end());
        net_.emplace(testing::network_with_stops(coordinates));
        install_multimodal_streets(*net_, std::move(graph), std::nullopt, {"bicycle", "e_scooter", "wheelchair"});
        // Crow-fly footpaths at 1.2 m/s within 500 m: not a closure.
        std::vector<TransferEdge> edges;
        for (std::uint32_t a = 0; a < STOPS; ++a)
            for (std::uint32_t b = 0; b < STOPS; ++b) {
                // Both directions of a pair are visited, so footpaths come out in pairs. Seconds
                // are rounded up: the longest, 500 m, takes 416.67 s and is stored as 417, just
                // inside the 420 s budget of the brute-force test.
                const double metres = crow_metres(points[a], points[b]);
                if (a != b && metres <= FOOTPATH_METRES)
                    edges.push_back({StopIdx(a), StopIdx(b), static_cast<std::uint32_t>(std::ceil(metres / 1.2)), metres});
            }
        install_footpaths(*net_, edges);
    }

    // Optional because the network can only be built once the payload has been read; the tests
    // dereference it without a check, relying on the skip in SetUp.
    std::optional<TransportNetwork> net_;
};

// The full street row of a stop's link: (seconds, network metres, total
// metres) per other linked stop.
using Ride = std::tuple<std::uint32_t, double, double>;
// The reference row for one stop, searched straight on the street graph. A stop without a link
// gives an empty row, and the stop itself is left out. Total metres add the link distance at both
// ends to the network metres.
std::map<std::uint32_t, Ride> full_ride_row(const RideInputs& in, std::uint32_t stop, double max_seconds) {
    std::map<std::uint32_t, Ride> row;
    if (!in.links[stop]) return row;
    const auto cells = graph::directed_meters_to_snaps(*in.graph, *in.links[stop], in.links, *in.profile, max_seconds,
                                                       nullptr);
    for (std::uint32_t j = 0; j < cells.size(); ++j)
        if (cells[j] && j != stop)
            row[j] = {cells[j]->first, cells[j]->second,
                      in.links[stop]->distance + cells[j]->second + in.links[j]->distance};
    return row;
}

TEST_P(RentalExtract, RandomOriginsAgainstBruteForce) {
    const TransportNetwork& net = *net_;
    const Transfers& walking = net.transfers;
    // Walking from a stop to itself costs 0, so the origin can serve as its own pickup; a pair
    // without a footpath gives no value.
    const auto walk_seconds = [&](std::uint32_t a, std::uint32_t b) -> std::optional<std::uint64_t> {
        if (a == b) return 0;
        const Transfer* t = walking.find(StopIdx(a), StopIdx(b));
        return t ? std::optional<std::uint64_t>(t->seconds) : std::nullopt;
    };
    // Totals are whole seconds, so a limit of 420.5 admits the same ones as the integer budget of
    // 420 used in the brute force.
    const double max_seconds = 420.5;
    const std::uint32_t budget = 420;
    const RideInputs in = ride_inputs(net, "bicycle");
    const auto merged = mode_transfer_edges(net, in, "bicycle", max_seconds);
    const Transfers rental = Transfers::from_edges(STOPS, merged.edges);
    const auto carriage = carriage_transfer_edges(net, in, max_seconds);
    const Transfers carried = Transfers::from_edges(STOPS, carriage.edges);
    // An equal count shows that no merged edge was lost on the way into the lookup which the
    // comparisons below read.
    ASSERT_EQ(rental.transfers().size(), merged.edges.size());

    // The fixed seed makes each run draw the same origins; a stop may be drawn more than once.
    std::mt19937 rng(3);
    std::size_t tokens_checked = 0;
    for (int k = 0; k < 100; ++k) {
        const std::uint32_t o = rng() % STOPS;
        // Pickups: the origin and the stops it walks to.
        std::map<std::uint32_t, std::map<std::uint32_t, Ride>> rows;
        rows[o] = full_ride_row(in, o, max_seconds);
        for (const Transfer& t : walking.edges_from(StopIdx(o))) rows[t.target.value()] = full_ride_row(in, t.target.value(), max_seconds);
        std::vector<std::optional<std::uint64_t>> best(STOPS);
        for (const auto& [pickup, row] : rows) {
            // Each pickup is the origin or the target of one of its footpaths, so this lookup has
            // a value.
            const std::uint64_t before = *walk_seconds(o, pickup);
            for (const auto& [drop, ride] : row) {
                // The budget covers walk, ride and walk together: 100 + 200 + 120 = 420 is kept,
                // 121 for the last leg is not. Trips back to the origin are ignored.
                const auto consider = [&](std::uint32_t d, std::uint64_t total) {
                    if (d != o && total <= budget && (!best[d] || total < *best[d])) best[d] = total;
                };
                consider(drop, before + std::get<0>(ride));
                // One footpath at most follows the ride. As the footpaths are not a closure,
                // walking on from its target would be a different trip.
                for (const Transfer& t : walking.edges_from(StopIdx(drop)))
                    consider(t.target.value(), before + std::get<0>(ride) + t.seconds);
            }
        }
        for (std::uint32_t d = 0; d < STOPS; ++d) {
            if (d == o) continue;
            std::optional<std::uint64_t> expected;
            const Transfer* walked = walking.find(StopIdx(o), StopIdx(d));
            if (walked) expected = walked->seconds;
            // The rental replaces the walk only when strictly faster, so walking 300 s against a
            // rental of 300 s stays a walk. A walk counts whatever its length, as the budget
            // applies to rentals alone.
            if (best[d] && (!expected || *best[d] < *expected)) expected = best[d];
            const Transfer* found = rental.find(StopIdx(o), StopIdx(d));
            // Comparing optionals also catches an edge that should not exist, not just a wrong
            // time.
            ASSERT_EQ(found ? std::optional<std::uint64_t>(found->seconds) : std::nullopt, expected) << o << "->" << d;
            const auto token = merged.tokens.find({StopIdx(o), StopIdx(d)});
            ASSERT_EQ(token != merged.tokens.end(), best[d] && (!walked || *best[d] < walked->seconds));
            if (token != merged.tokens.end()) {
                const mode_transfers::RentalToken& t = token->second;
                EXPECT_EQ(t.pre_walk_seconds + t.ride_seconds + t.post_walk_seconds, found->seconds);
                // at() throws, and so fails the test, if the token names a pickup the origin
                // cannot walk to or a drop outside that pickup's row.
                const Ride& ride = rows.at(t.pickup_stop).at(t.drop_stop);
                EXPECT_EQ(std::tuple(t.ride_seconds, t.ride_network_m, t.ride_total_m), ride);
                // The metres are compared exactly, so they are added in travel order; another
                // grouping of the doubles could differ in the last bit. A leg that starts and ends
                // at the same stop adds nothing.
                double metres = 0.0;
                if (t.pickup_stop != o) metres += walking.find(StopIdx(o), StopIdx(t.pickup_stop))->meters;
                metres += t.ride_total_m;
                if (t.drop_stop != d) metres += walking.find(StopIdx(t.drop_stop), StopIdx(d))->meters;
                EXPECT_EQ(found->meters, metres);
                ++tokens_checked;
            }
            // The carriage set: the walk against the direct ride.
            std::optional<std::uint32_t> carried_expected;
            if (walked) carried_expected = walked->seconds;
            const auto ride = rows[o].find(d);
            // A carriage edge has no walk before or after the ride, so only the origin's own row
            // counts, and again a tie goes to walking.
            const bool rides = ride != rows[o].end() && (!walked || std::get<0>(ride->second) < walked->seconds);
            if (rides) carried_expected = std::get<0>(ride->second);
            const Transfer* carried_edge = carried.find(StopIdx(o), StopIdx(d));
            ASSERT_EQ(carried_edge ? std::optional(carried_edge->seconds) : std::nullopt, carried_expected);
            ASSERT_EQ(carriage.rides.contains({StopIdx(o), StopIdx(d)}), rides);
        }
    }
    // Guards against a run that passes because hardly any pair was won by a rental.
    EXPECT_GT(tokens_checked, 500u);
}

TEST_P(RentalExtract, OneAndEightThreadsGiveTheSameSets) {
    const TransportNetwork& net = *net_;
    for (const char* mode : {"e_scooter", "wheelchair"}) {
        const RideInputs in = ride_inputs(net, mode);
        mode_transfers::MergedTransfers one;
        mode_transfers::MergedTransfers eight;
        // The arena size caps the threads the computation may use. The results are then compared
        // index by index, so the order of the edges must not depend on scheduling either.
        tbb::task_arena(1).execute([&] { one = mode_transfer_edges(net, in, mode, 300.0); });
        tbb::task_arena(8).execute([&] { eight = mode_transfer_edges(net, in, mode, 300.0); });
        ASSERT_EQ(one.edges.size(), eight.edges.size()) << mode;
        for (std::size_t i = 0; i < one.edges.size(); ++i) {
            const TransferEdge& a = one.edges[i];
            const TransferEdge& b = eight.edges[i];
            ASSERT_EQ(std::tuple(a.from, a.to, a.seconds, a.meters), std::tuple(b.from, b.to, b.seconds, b.meters));
        }
        EXPECT_EQ(one.tokens, eight.tokens) << mode;
        // Two empty token maps would also be equal, so each mode must yield at least one.
        EXPECT_GT(one.tokens.size(), 0u) << mode;
    }
}

// Both tests run once per extract; the value is the directory name SetUp looks for.
INSTANTIATE_TEST_SUITE_P(Extracts, RentalExtract, ::testing::Values("porto-alegre", "sao-paulo"),
                         test::extract_test_name);

}  // namespace
}  // namespace tarnio::network
