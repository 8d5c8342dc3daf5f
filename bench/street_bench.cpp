// The walking street graphs of Porto Alegre and São Paulo: size and build
// time, snapping, one-to-all walking searches, linking of points on one and
// on all threads, and stop-to-stop footpaths; then the walking contraction
// hierarchy: its build and buckets, and linking with and without it.
//
//     python tests/support/dump_street_payloads.py build/street_payloads
//     tarnio_street_bench [payload folder]
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <tbb/info.h>
#include <tbb/task_arena.h>

#include "ch/contraction.h"
#include "ch/hierarchy.h"
#include "streets/walking_search.h"
#include "payload_bench.h"

namespace {

using namespace tarnio;
using graph::LatLon;
using graph::StreetNetwork;
using bench::Clock;
using bench::seconds_since;
using bench::timed_on;


// Deduction of T works only if the argument is already a std::span<const T>; a vector would not
// convert here, so the network's accessors must return spans.
template <class T>
std::size_t bytes_of(std::span<const T> values) {
    return values.size_bytes();
}

// Sums element counts times element sizes, so spare capacity is left out, and so are the hierarchy
// and its buckets. The stop links and vertex links are sized by hand from their element types.
std::size_t array_bytes(const StreetNetwork& n) {
    return bytes_of(n.adjacency_offsets()) + bytes_of(n.slot_targets()) + bytes_of(n.slot_meters()) +
           bytes_of(n.slot_edges()) + bytes_of(n.edge_endpoints()) + bytes_of(n.edge_lengths()) +
           bytes_of(n.coordinate_offsets()) + bytes_of(n.longitudes()) + bytes_of(n.latitudes()) +
           bytes_of(n.cumulative_meters()) + bytes_of(n.index_boxes()) + bytes_of(n.index_payload()) +
           bytes_of(n.index_level_starts()) + n.stop_links().links.size() * sizeof(graph::StoredLink) +
           n.stop_links().vertex_links.size() * sizeof(graph::VertexLink);
}


// Per point, the stops reachable within a budget from its snap, on the
// calling thread: seconds per point over the snapped points.
double per_point_linking(const StreetNetwork& n, const std::vector<std::optional<graph::Snap>>& snaps,
                         double max_seconds, std::size_t& stops) {
    // Both the total and the clock restart in each round, so the caller's stop count comes from
    // the second round alone and is not doubled.
    for (int round = 0; round < 2; ++round) {  // the first round grows the states
        stops = 0;
        std::size_t points = 0;
        const auto start = Clock::now();
        for (const auto& s : snaps) {
            // Points that did not snap are left out of the divisor as well as the work.
            if (!s) continue;
            // A one-element view onto the snap inside the optional, so each point is its own
            // query. At 1.0 m/s the budget in seconds equals the reach in metres: 600 s is 600 m.
            stops += n.reachable_from_snaps(std::span(&*s, 1), 1.0, max_seconds).size();
            ++points;
        }
        if (round == 1) return seconds_since(start) / static_cast<double>(points);
    }
    // Round 1 has already returned from inside the loop; this line only gives every path a value.
    return 0.0;
}

// Builds a second network from the same payload, so that `plain` stays without a hierarchy and
// both can be timed in one run. The snaps were taken on `plain` and are reused on the new network,
// which relies on both builds numbering vertices and edges alike.
void bench_hierarchy(const test::StreetPayload& payload, const StreetNetwork& plain, const std::vector<LatLon>& points,
                     const std::vector<std::optional<graph::Snap>>& snaps) {
    StreetNetwork n = payload.build();
    auto start = Clock::now();
    ch::ContractionHierarchy hierarchy = ch::ContractionHierarchy::build(n.vertex_count(), n.adjacency_offsets(),
                                                                         n.slot_targets(), n.slot_meters());
    const double build = seconds_since(start);
    // Counts are taken now because the hierarchy is moved into the network below and must not be
    // read after that.
    const std::size_t arcs = hierarchy.up_targets.size();
    // An upward arc counts as a shortcut when it records a middle vertex; NO_MIDDLE marks the
    // others.
    const auto shortcuts = static_cast<std::size_t>(std::count_if(
        hierarchy.up_middles.begin(), hierarchy.up_middles.end(), [](std::uint32_t m) { return m != ch::NO_MIDDLE; }));
    std::printf("hierarchy: build %.3f s, V %u, %zu upward arcs (%.2f per vertex), %zu shortcuts (%.2f per vertex)\n",
                build, n.vertex_count(), arcs, static_cast<double>(arcs) / n.vertex_count(), shortcuts,
                static_cast<double>(shortcuts) / n.vertex_count());
    start = Clock::now();
    n.install_hierarchy_from(std::move(hierarchy));
    const double install = seconds_since(start);
    // The buckets are there to dereference only once the hierarchy has been installed.
    const ch::HierarchyBuckets& buckets = *n.stop_links().buckets;
    std::size_t targets = 0;
    // The longest bucket is the most entries a search has to scan at a single vertex, which an
    // average would hide.
    for (std::uint32_t v = 0; v < n.vertex_count(); ++v)
        targets = std::max<std::size_t>(targets, buckets.entries_of(VertexIdx(v)).size());
    std::printf("buckets (all threads): %.3f s, %zu entries, at most %zu under one vertex\n", install,
                buckets.entries.size(), targets);

    // The ratio is plain over hierarchy, so above 1 the hierarchy is faster: 30 us against 10 us
    // prints x3.00. The two stop totals are printed side by side for the reader to compare;
    // nothing here checks them.
    for (const double seconds : {600.0, 1800.0}) {
        std::size_t stops_plain = 0, stops_ch = 0;
        const double without = per_point_linking(plain, snaps, seconds, stops_plain);
        const double with = per_point_linking(n, snaps, seconds, stops_ch);
        std::printf("reachable_from_snaps %.0f s at 3.6 km/h: plain %.1f us, hierarchy %.1f us per point (x%.2f), "
                    "%zu / %zu stops listed\n",
                    seconds, without * 1e6, with * 1e6, without / with, stops_plain, stops_ch);
    }
    const int all = tbb::info::default_concurrency();
    // link_many takes coordinates and a 1,600 m snapping limit instead of ready snaps, so both
    // times include work the hierarchy does not change.
    for (const double seconds : {600.0, 1800.0}) {
        const double without = timed_on(all, [&] { (void)plain.link_many(points, 1.0, seconds, 1600.0); });
        const double with = timed_on(all, [&] { (void)n.link_many(points, 1.0, seconds, 1600.0); });
        std::printf("%d thread(s): link_many %.0f s (10,000 points): plain %.3f s, hierarchy %.3f s (x%.2f)\n", all,
                    seconds, without, with, without / with);
    }
}

void run_bench(const std::string& name, const test::StreetPayload& payload) {
    const int all = tbb::info::default_concurrency();
    std::printf("== %s\n", name.c_str());
    auto start = Clock::now();
    const StreetNetwork n = payload.build();
    const double build = seconds_since(start);
    std::printf("V %u, E %u, coordinates %zu before and %u after densification, %zu stop links\n", n.vertex_count(),
                n.edge_count(), payload.longitudes.size(), n.coordinate_count(), n.stop_links().links.size());
    std::printf("build %.3f s, arrays %.1f MiB\n", build, array_bytes(n) / 1048576.0);

    const std::vector<LatLon> points = test::random_points_in(n, 10000, 1);
    std::vector<std::optional<graph::Snap>> snaps(points.size());
    start = Clock::now();
    // snaps[i] belongs to points[i] and stays empty where nothing was found within 1,600 m. The
    // time per point below divides by all points, snapped or not.
    for (std::size_t i = 0; i < points.size(); ++i) snaps[i] = n.snap(points[i].first, points[i].second, 1600.0);
    const double snapping = seconds_since(start);
    const auto snapped = std::count_if(snaps.begin(), snaps.end(), [](const auto& s) { return s.has_value(); });
    std::printf("snap: %.2f us per point (10,000 points, 1,600 m, %ld snapped)\n", snapping / points.size() * 1e6,
                static_cast<long>(snapped));

    // One-to-all at 1,800 s and 3.6 km/h (1 m/s): a 1,800 m budget.
    graph::SearchState state;
    std::size_t settled = 0;
    std::size_t searches = 0;
    for (int round = 0; round < 2; ++round) {  // the first round grows the state
        settled = 0;
        searches = 0;
        // Restarted in each round, so the time read after the loops covers the second round only.
        start = Clock::now();
        for (const auto& s : snaps) {
            // Caps a round at 1,000 searches; the remaining snaps are just skipped over, and fewer
            // searches run if fewer points snapped.
            if (!s || searches == 1000) continue;
            // The seed list lives in the reused state, so the previous point's seeds must go
            // before seeds_of fills it again.
            state.seeds.clear();
            graph::seeds_of(n, *s, 0.0, state.seeds);
            graph::bounded_dijkstra(n, state.seeds, state, 1800.0);
            settled += state.touched.size();
            ++searches;
        }
    }
    const double one_to_all = seconds_since(start);
    // For example, 1,000 searches in 0.5 s that touch 2,000,000 vertices in total give 0.5 ms per
    // search, 2,000 vertices each and 250 ns per vertex.
    std::printf("one-to-all 1,800 m: %.3f ms per search, %.0f vertices reached, %.0f ns per vertex (%zu searches)\n",
                one_to_all / searches * 1e3, static_cast<double>(settled) / searches, one_to_all / settled * 1e9,
                searches);

    // One set holding the same points, so link_pointsets and link_many are timed on equal input.
    const std::vector<std::vector<LatLon>> sets{points};
    for (const int threads : {1, all}) {
        const double many = timed_on(threads, [&] { (void)n.link_many(points, 1.0, 1800.0, 1600.0); });
        const double batched = timed_on(threads, [&] { (void)n.link_pointsets(sets, 1.0, 1800.0, 1600.0); });
        std::printf("%d thread(s): link_many %.3f s, link_pointsets %.3f s (10,000 points, 1,800 s)\n", threads, many,
                    batched);
    }
    for (const int threads : {1, all}) {
        // Assigned inside the timed call and read after it, so the count comes from the very run
        // that was timed.
        std::size_t pairs = 0;
        const double transfers = timed_on(threads, [&] { pairs = n.stop_transfers(1.0, 1800.0).size(); });
        std::printf("%d thread(s): stop_transfers 1,800 s: %.3f s, %zu pairs\n", threads, transfers, pairs);
    }
    // Passes on this network, which has no hierarchy installed, as the plain side of the
    // comparison.
    bench_hierarchy(payload, n, points, snaps);
}

}  // namespace

int main(int argc, char** argv) { return bench::run_on_payloads(argc, argv, run_bench); }
