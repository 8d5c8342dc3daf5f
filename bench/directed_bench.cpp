// Directed searches under compiled street profiles on the Porto Alegre and
// São Paulo street graphs, each against its walking counterpart in the same
// run: profile compilation; one-to-all directed Dijkstra at 1,800 s against
// the walking search from the same seeds; A* against a full directed
// Dijkstra plus the arrival for random pairs (time and settled vertices);
// the directed matrix against the walking matrix on the same points, on one
// and on all threads. The car profile needs payloads dumped with
// --multimodal.
//
//     python tests/support/dump_street_payloads.py build/street_payloads --multimodal
//     tarnio_directed_bench [payload folder]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <tbb/info.h>
#include <tbb/task_arena.h>

#include "streets/astar_search.h"
#include "streets/directed_rows.h"
#include "streets/walking.h"
#include "streets/walking_search.h"
#include "payload_bench.h"

namespace {

using namespace tarnio;
using graph::CompiledStreetProfile;
using graph::LatLon;
using graph::Snap;
using graph::StreetNetwork;
using graph::StreetProfileDefinition;
using bench::Clock;
using bench::seconds_since;
using bench::timed_on;


// Seconds per compilation, over several.
double compile_seconds(const StreetNetwork& n, const StreetProfileDefinition& d) {
    // The mean over five compilations steadies a short measurement; each compiled profile is
    // thrown away, so callers compile once more for the one they use.
    constexpr int ROUNDS = 5;
    const auto start = Clock::now();
    for (int k = 0; k < ROUNDS; ++k) (void)graph::compile_profile(n, d);
    return seconds_since(start) / ROUNDS;
}

// A point with nothing to snap to within 1,600 m under this profile is dropped. The result can
// therefore be shorter than `points`, and its indices do not match theirs.
std::vector<Snap> snapped(const StreetNetwork& n, const CompiledStreetProfile& p, const std::vector<LatLon>& points) {
    std::vector<Snap> snaps;
    for (const LatLon& point : points)
        if (auto s = graph::snap_for_profile(n, p, point.first, point.second, 1600.0)) snaps.push_back(*s);
    return snaps;
}

// One-to-all at 1,800 s at 1 m/s: the directed search under the flat walk
// profile against the walking search in metres from the same seeds.
void one_to_all(const StreetNetwork& n, const CompiledStreetProfile& walk, const std::vector<Snap>& snaps) {
    const std::size_t searches = std::min<std::size_t>(snaps.size(), 1000);
    double walking = 0.0, directed = 0.0;
    std::size_t walked = 0, settled = 0;
    // Both search states live across all searches and rounds, so the memory they grow in round 0
    // is there for the two timed rounds.
    graph::SearchState state;
    const auto borrowed = directed::DIRECTED_STATE.borrow();
    for (int round = 0; round < 3; ++round) {  // round 0 grows the states
        // The counts restart each round while the times add up over rounds 1 and 2. After the loop
        // the counts hold one round's vertices and the times two rounds' seconds, hence the factor
        // 2.0 in the report.
        walked = settled = 0;
        auto start = Clock::now();
        for (std::size_t i = 0; i < searches; ++i) {
            state.seeds.clear();
            graph::seeds_of(n, snaps[i], 0.0, state.seeds);
            // The bound here is in metres and the directed one below in milliseconds. At 1 m/s,
            // 1,800 m and 1,800,000 ms are the same reach, which keeps the two searches
            // comparable.
            graph::bounded_dijkstra(n, state.seeds, state, 1800.0);
            walked += state.touched.size();
        }
        const double w = seconds_since(start);
        start = Clock::now();
        for (std::size_t i = 0; i < searches; ++i) {
            // Seeding is inside the clock on both sides, so neither search gets it for free.
            const graph::Endpoints seeds = graph::directed_seeds(n, snaps[i], walk);
            graph::directed_dijkstra(n, walk, seeds, 1800000, *borrowed);
            settled += borrowed->touched.size();
        }
        const double d = seconds_since(start);
        if (round > 0) {
            walking += w;
            directed += d;
        }
    }
    // Times are divided by vertices because the two searches may settle different numbers of them.
    // For example, 0.2 s over two rounds of 1,000,000 vertices each is 100 ns per vertex.
    std::printf("one-to-all 1,800 s (%zu searches x2): walking %.1f ns/vertex (%.0f vertices), directed %.1f ns/vertex "
                "(%.0f vertices): directed/walking x%.2f\n",
                searches, walking / (2.0 * walked) * 1e9, static_cast<double>(walked) / searches,
                directed / (2.0 * settled) * 1e9, static_cast<double>(settled) / searches,
                (directed / settled) / (walking / walked));
}

// A* against a full directed Dijkstra plus the arrival, for random pairs.
void astar_pairs(const StreetNetwork& n, const CompiledStreetProfile& p, const std::vector<Snap>& snaps,
                 const char* label, std::uint64_t budget) {
    // The fixed seed repeats the draw from run to run. `snaps` must not be empty, since the draw
    // takes a remainder by its size; a pair may join a snap to itself.
    std::mt19937 rng(7);
    std::vector<std::pair<Snap, Snap>> pairs;
    for (int k = 0; k < 1000; ++k) pairs.emplace_back(snaps[rng() % snaps.size()], snaps[rng() % snaps.size()]);
    const auto state = directed::DIRECTED_STATE.borrow();
    double full = 0.0, astar = 0.0, full_found = 0.0, astar_found = 0.0;
    std::size_t full_settled = 0, astar_settled = 0, found = 0, mismatches = 0;
    std::size_t full_found_settled = 0, astar_found_settled = 0;
    for (const auto& [o, d] : pairs) {
        // Seeds and the same-edge time are worked out before either clock starts, so they count
        // against neither search.
        const graph::Endpoints seeds = graph::directed_seeds(n, o, p);
        const auto initial = graph::same_edge_millis(n, o, d, p);
        auto start = Clock::now();
        graph::directed_dijkstra(n, p, seeds, budget, *state);
        // Reading the arrival belongs to the Dijkstra time, because A* returns its arrival as part
        // of the search.
        const auto expected = graph::arrival_millis(n, o, d, p, budget, *state);
        const double dijkstra_time = seconds_since(start);
        // Must be read before A* runs: both searches share one state, and afterwards `touched`
        // describes the A* search.
        const std::size_t dijkstra_settled = state->touched.size();
        start = Clock::now();
        const auto arrival = graph::directed_astar(n, p, seeds, d, initial, budget, *state);
        const double astar_time = seconds_since(start);
        full += dijkstra_time;
        full_settled += dijkstra_settled;
        astar += astar_time;
        astar_settled += state->touched.size();
        // Reached pairs are summed a second time on their own, so that the second report line
        // shows the gain without the searches that found no arrival.
        if (arrival) {
            ++found;
            full_found += dijkstra_time;
            full_found_settled += dijkstra_settled;
            astar_found += astar_time;
            astar_found_settled += state->touched.size();
        }
        // Dijkstra serves as the check on A*: a pair whose two results differ is counted and
        // printed, and the run goes on.
        mismatches += arrival != expected;
    }
    // With exactly 1,000 pairs, the summed seconds read directly as milliseconds per pair: 2.5 s
    // in total is 2.5 ms each. Changing the number of pairs breaks this, as well as the divisions
    // by 1000.0 for vertices.
    std::printf("%s pairs (1,000, budget %.0f s, %zu mismatches): all pairs: Dijkstra %.3f ms / %.0f vertices, "
                "A* %.3f ms / %.0f vertices: A*/Dijkstra time x%.2f, vertices x%.2f\n",
                label, budget / 1000.0, mismatches, full, full_settled / 1000.0, astar, astar_settled / 1000.0,
                astar / full, static_cast<double>(astar_settled) / full_settled);
    std::printf("%s pairs, the %zu reached: A*/Dijkstra time x%.2f, vertices x%.2f\n", label, found,
                astar_found / full_found, static_cast<double>(astar_found_settled) / full_found_settled);
}

// Needs at least 2,000 points: the first 1,000 are origins and the next 1,000 destinations. Raw
// points are passed rather than snaps, so both matrix calls take the 1,600 m snapping limit
// themselves.
void matrices(const StreetNetwork& n, const CompiledStreetProfile& walk, const std::vector<LatLon>& points) {
    const std::vector<LatLon> origins(points.begin(), points.begin() + 1000);
    const std::vector<LatLon> destinations(points.begin() + 1000, points.begin() + 2000);
    for (const int threads : {1, tbb::info::default_concurrency()}) {
        const double walking = timed_on(threads, [&] {
            (void)graph::walk_matrix(n, origins, destinations, 1.0, 1800.0, 1600.0);
        });
        const double directed = timed_on(threads, [&] {
            (void)graph::directed_matrix_with_progress(n, origins, destinations, walk, 1800.0, 1600.0, nullptr);
        });
        std::printf("%d thread(s): 1,000 x 1,000 at 1,800 s: walk_matrix %.3f s, directed matrix %.3f s: x%.2f\n",
                    threads, walking, directed, directed / walking);
    }
}

// Runs the walking comparisons on the plain graph, then the car pairs on a second graph built from
// the same payload. The points are drawn once and shared, but they are snapped anew for the car,
// since a snap depends on both the network and the profile.
void run_bench(const std::string& name, const test::StreetPayload& payload) {
    std::printf("== %s\n", name.c_str());
    const StreetNetwork n = payload.build();
    const auto walk_definition = StreetProfileDefinition::flat("walk", 0, "walk", 1.0);
    std::printf("compile walk (V %u, %u slots): %.2f ms\n", n.vertex_count(), n.slot_count(),
                compile_seconds(n, walk_definition) * 1e3);
    const CompiledStreetProfile walk = graph::compile_profile(n, walk_definition);
    const std::vector<LatLon> points = test::random_points_in(n, 10000, 1);
    const std::vector<Snap> snaps = snapped(n, walk, points);
    one_to_all(n, walk, snaps);
    // Budgets are in milliseconds: two hours for walking here, 30 minutes for the car below.
    astar_pairs(n, walk, snaps, "walk", 7200000);
    matrices(n, walk, points);
    if (!payload.multimodal) {
        std::printf("no multimodal attributes: car profile left out\n");
        return;
    }
    const StreetNetwork m = payload.build_multimodal();
    auto car_definition = StreetProfileDefinition::flat("car", 3, "car", 25.0);
    car_definition.car_model = graph::CarCostModel{0.9, 0.6, 0.9, 0.95, {2.0, 5.0, 8.0}, std::vector<std::uint8_t>(27, 1)};
    std::printf("compile car with delays: %.2f ms\n", compile_seconds(m, car_definition) * 1e3);
    const CompiledStreetProfile car = graph::compile_profile(m, car_definition);
    // The bound's computation is passed as a callable, so `speed_bound` decides whether to run it.
    const double bound = car.speed_bound([&] { return graph::chord_speed_bound(m, car); });
    std::printf("car speed bound %.1f m/s\n", bound);
    astar_pairs(m, car, snapped(m, car, points), "car", 1800000);
}

}  // namespace

int main(int argc, char** argv) { return bench::run_on_payloads(argc, argv, run_bench); }
