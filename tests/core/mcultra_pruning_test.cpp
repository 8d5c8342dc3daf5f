// The emissions-aware shortcut search skips work in its final walks: labels
// that can beat no candidate still open (too many grams, or too late to walk
// to the stop of any open candidate with at least their grams in time) are
// not walked on, candidates pushed out of their bag, or beaten over one
// footpath by a queued label, count as decided, and a stop's last rejecting
// label is tried before its bag. Each must leave the list exactly as the literal
// search gives it, so this checks them on networks built for exact ties: a
// minute grid of departures and hops, walks of whole minutes chained
// through many stops, whole kilometres and whole factors, so that walked
// labels often tie candidates in arrival, grams or both (every third
// network has all factors 0, so that every journey ties in grams).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "mcultra/search.h"
#include "routers/tbtr/view.h"
#include "support/routing_kit.h"
#include "support/shortcut_kit.h"

namespace tarnio {
namespace {

constexpr std::uint32_t WHOLE_DAY = 4294967294u;

// How big and how walkable a tied network is.
struct Shape {
    std::uint32_t fewest_stops, most_stops;
    std::uint32_t fewest_patterns, most_patterns;
    std::uint32_t footpaths_per_stop;  // at most, in draws
    std::uint32_t zero_walk_odds;      // one walk in this many takes 0 s
};

// The first networks' shape: small, sparse walks.
constexpr Shape SMALL{8, 22, 4, 14, 3, 13};

routing_kit::Network tied_minute_network(std::uint64_t seed, const Shape& shape = SMALL) {
    std::mt19937_64 rng(seed);
    const auto pick = [&rng](std::uint32_t low, std::uint32_t high) {
        return static_cast<std::uint32_t>(low + rng() % (std::uint64_t{high} - low + 1));
    };
    const std::uint32_t stop_count = pick(shape.fewest_stops, shape.most_stops);
    routing_kit::NetworkSpec net(stop_count);
    const std::uint32_t pattern_count = pick(shape.fewest_patterns, shape.most_patterns);
    for (std::uint32_t p = 0; p < pattern_count; ++p) {
        const std::uint32_t length = pick(2, std::min<std::uint32_t>(7, stop_count));
        std::vector<std::uint32_t> stops;
        while (stops.size() < length) {
            const std::uint32_t s = pick(0, stop_count - 1);
            if (std::find(stops.begin(), stops.end(), s) == stops.end()) stops.push_back(s);
        }
        std::vector<std::uint32_t> hops;  // one running profile per pattern
        for (std::uint32_t j = 1; j < length; ++j) hops.push_back(60 * pick(1, 6));
        const PatternIdx pattern = net.pattern(stops);
        std::uint32_t start = 8 * 3600 + 120 * pick(0, 10);
        const std::uint32_t trips = pick(1, 5);
        for (std::uint32_t t = 0; t < trips; ++t) {
            std::vector<StopTime> row;
            std::uint32_t time = start;
            for (std::uint32_t j = 0; j < length; ++j) {
                if (j > 0) time += hops[j - 1];
                row.push_back({time, time});
            }
            net.trip(pattern, row);
            start += 120 * pick(1, 8);
        }
    }
    const std::uint32_t footpaths = pick(stop_count, shape.footpaths_per_stop * stop_count);
    for (std::uint32_t f = 0; f < footpaths; ++f) {
        const std::uint32_t a = pick(0, stop_count - 1);
        const std::uint32_t b = pick(0, stop_count - 1);
        if (a == b) continue;
        const std::uint32_t seconds = pick(1, shape.zero_walk_odds) == 1 ? 0 : 60 * pick(1, 10);
        net.footpath(a, b, seconds, pick(0, 3) != 0 ? routing_kit::TwoWay : routing_kit::OneWay);
    }
    return net.build();
}

// How a tied network's footpaths are laid.
enum class Walks {
    Drawn,  // random pairs, as tied_minute_network draws them
    Grid,   // every pair within a radius on a small grid (grid_walks)
};

// Replaces the footpaths by walks between every pair of stops within a
// radius on a small grid, at Manhattan distance in whole minutes: a walk
// through a neighbour seldom beats the direct one, so a label's parent has
// already offered most of its walks, and many walked labels tie. Some
// pairs lose one direction or are a second or 45 s slower, so that runs of
// such walks end inside a stop's list; metres have fractions, so that a
// walk's metres summed in another order differ in the last bits. Every
// fifth network has a walk too slow for 16-bit seconds.
void lay_grid_walks(routing_kit::Network& net, std::uint64_t seed) {
    const std::uint32_t n = net.timetable.stop_count();
    std::mt19937_64 rng(seed * 7919);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> at;
    for (std::uint32_t s = 0; s < n; ++s) at.emplace_back(rng() % 5, rng() % 5);
    const std::uint32_t unit = 60 * (1 + static_cast<std::uint32_t>(rng() % 3));
    const std::uint32_t radius = 1 + static_cast<std::uint32_t>(rng() % 3);
    const auto apart = [](std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; };
    net.edges.clear();
    for (std::uint32_t a = 0; a < n; ++a)
        for (std::uint32_t b = 0; b < n; ++b) {
            const std::uint32_t steps = apart(at[a].first, at[b].first) + apart(at[a].second, at[b].second);
            if (a == b || steps > radius || rng() % 10 == 0) continue;
            const std::uint64_t slower = rng() % 8;
            const std::uint32_t seconds = steps * unit + (slower == 0 ? 45 : slower == 1 ? 1 : 0);
            net.edges.push_back({StopIdx(a), StopIdx(b), seconds, seconds * 1.1 + 0.37 * ((a * 7 + b) % 5)});
        }
    if (seed % 5 == 0) net.edges.push_back({StopIdx(0), StopIdx(n - 1), 70000, 1.0});
    net.transfers = Transfers::from_edges(n, net.edges);
}

// Fast against literal on `networks` tied networks of a shape; returns the
// shortcuts found.
std::size_t check_tied_networks(const Shape& shape, std::uint64_t networks, Walks walks = Walks::Drawn) {
    std::size_t total = 0;
    for (std::uint64_t seed = 1; seed <= networks && !::testing::Test::HasFailure(); ++seed) {
        auto net = tied_minute_network(seed, shape);
        if (walks == Walks::Grid) lay_grid_walks(net, seed);
        std::vector<std::vector<float>> storage;
        // Whole kilometres per pattern or per hop between two stops, whole
        // factors per trip drawn from few values.
        const auto distances = seed % 2 == 0
                                   ? routing_kit::random_distances(net.timetable, seed, storage,
                                                                   routing_kit::Figures::Whole)
                                   : routing_kit::hop_distances(net.timetable, seed, storage);
        auto factors = routing_kit::random_factors(net.timetable.trip_count(), seed, routing_kit::Figures::Whole);
        if (seed % 3 == 0) std::fill(factors.begin(), factors.end(), 0.0);  // every journey ties in grams
        const auto view = tbtr::DayView::universal(net.timetable);
        const std::uint32_t n = net.timetable.stop_count();
        const shortcut_kit::LiteralMcUltra literal(view, net.timetable, net.transfers, distances, factors);
        mcultra::Search search(view, net.timetable, net.transfers, distances, factors, literal.stations, n);
        for (std::uint32_t s = 0; s < n; ++s) {
            const auto found = search.run(StopIdx(s), 0, WHOLE_DAY);
            total += found.size();
            EXPECT_EQ(found, literal.run(StopIdx(s), 0, WHOLE_DAY)) << "seed " << seed << " source " << s;
            if (::testing::Test::HasFailure()) return total;
        }
    }
    return total;
}

TEST(McUltraPruning, FastSearchEqualsTheLiteralOneOnTiedMinuteNetworks) {
    EXPECT_GT(check_tied_networks(SMALL, 1000), 5000u);
}

// Many candidates per departure, spread over many grams, and dense walks
// with frequent zero-second footpaths: the candidates split into several
// grams levels of deadlines, and many are beaten over one footpath by a
// queued label, at full ties too.
TEST(McUltraPruning, FastSearchEqualsTheLiteralOneWhereManyCandidatesWait) {
    const Shape shapes[] = {
        {20, 40, 20, 40, 6, 4},  // crowded, dense walks
        {12, 24, 16, 30, 8, 2},  // every other walk free of seconds
        {30, 50, 30, 60, 2, 13},  // crowded, sparse walks: candidates beaten over chains of walks
    };
    for (const Shape& shape : shapes) EXPECT_GT(check_tied_networks(shape, 150), 1000u);
}

// The walks between the rides skip the steps a label's parent has already
// offered no slower; over grid walks most steps are such, ties abound, and
// the metres of the candidates' walks must come out bit for bit.
TEST(McUltraPruning, FastSearchEqualsTheLiteralOneOverGridWalks) {
    const Shape shapes[] = {
        {8, 22, 4, 14, 1, 13},    // small (the drawn walks are replaced)
        {20, 25, 20, 40, 1, 13},  // crowded, many stops on each grid point
    };
    for (const Shape& shape : shapes) EXPECT_GT(check_tied_networks(shape, 200, Walks::Grid), 500u);
}

}  // namespace
}  // namespace tarnio
