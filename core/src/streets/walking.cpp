// The walking queries over the undirected graph in metres: fields, walks to
// snaps and matrices on the bounded search in the per-thread search state,
// and the arrive-by field with its own (metres, rides, slack) labels.
#include "streets/walking.h"

#include <algorithm>
#include <cmath>
#include <queue>

#include "streets/walking_search.h"
#include "streets/walking_units.h"
#include "support/buffer_size.h"
#include "support/parallel.h"
#include "support/rounding.h"

namespace tarnio::graph {
namespace {

using streets::BUDGET_TOLERANCE_METERS;
using streets::heap_key;

}  // namespace

// Works in metres throughout: at 1.25 m/s a budget of 600 s is 750 m, and a seed starting 120 s
// late enters at 150 m. All seeds share one search, so a vertex gets its earliest time over them.
// Rows come in the order the search touched the vertices, not sorted.
std::vector<FieldRow> walk_field(const StreetNetwork& network, std::span<const WalkFieldSeed> seeds, double speed,
                                 double budget) {
    std::vector<FieldRow> rows;
    if (!streets::valid_walk(speed, budget)) return rows;
    const double budget_meters = budget * speed;
    const auto state = streets::SEARCH_STATE.borrow();
    state->seeds.clear();
    for (const WalkFieldSeed& seed : seeds) {
        // An unusable seed is skipped alone; the others still count.
        if (!std::isfinite(seed.start_seconds) || seed.start_seconds < 0.0) continue;
        const double offset = seed.start_seconds * speed;
        if (offset <= budget_meters) seeds_of(network, seed.snap, offset, state->seeds);
    }
    if (state->seeds.empty()) return rows;
    bounded_dijkstra(network, state->seeds, *state, budget_meters);
    for (const std::uint32_t v : state->touched) {
        // The search also keeps vertices within its tolerance past the limit; this exact test
        // drops them.
        if (state->dist[v] <= budget_meters) rows.push_back(FieldRow{VertexIdx(v), state->dist[v] / speed});
    }
    return rows;
}

// One search from the ends of the origin's edge serves all destinations. Cells keep the order of
// the destinations, and one that has no snap or is out of reach stays none.
std::vector<WalkCell> walk_to_snaps(const StreetNetwork& network, const Snap& origin,
                                    std::span<const std::optional<Snap>> destinations, double speed,
                                    double max_seconds) {
    std::vector<WalkCell> cells(destinations.size());
    if (!streets::valid_walk(speed, max_seconds)) return cells;
    const double budget = speed * max_seconds;
    const auto state = streets::SEARCH_STATE.borrow();
    state->seeds.clear();
    seeds_of(network, origin, 0.0, state->seeds);
    bounded_dijkstra(network, state->seeds, *state, budget);
    const auto lengths = network.edge_lengths();
    for (std::size_t i = 0; i < destinations.size(); ++i) {
        if (!destinations[i]) continue;
        const Snap& d = *destinations[i];
        const double length = lengths[d.edge.index()];
        // A destination is entered from either end of its edge. At fraction 0.25 of a 200 m edge,
        // with 100 m to the from end and 20 m to the other, the ways are 50 + 100 and 150 + 20, so
        // 150 m.
        const double via = nan_min(d.fraction * length + state->dist[network.edge_from(d.edge).value()],
                                   (1.0 - d.fraction) * length + state->dist[network.edge_to(d.edge).value()]);
        double a = via + d.distance;
        // The search starts at the edge's ends and cannot see a walk that stays between them, so
        // it is compared here, with the origin's snap distance added by hand.
        if (d.edge == origin.edge)
            a = std::min(a, d.distance + std::fabs(d.fraction - origin.fraction) * length + origin.distance);
        const std::uint32_t seconds = streets::walking_seconds(a, speed);
        // The metres decide, not the rounded seconds: at 1 m/s and a budget of 10.5 s, a walk of
        // 10.4 m is kept and reported as 11 s.
        if (a <= budget + BUDGET_TOLERANCE_METERS && streets::timeable_walk(seconds)) cells[i] = std::pair(seconds, a);
    }
    return cells;
}

// The destinations and their snaps run in parallel and must have the same length.
std::vector<WalkCell> walks_from_point(const StreetNetwork& network, LatLon origin, const Snap& origin_snap,
                                       std::span<const LatLon> destinations,
                                       std::span<const std::optional<Snap>> destination_snaps, double speed,
                                       double max_seconds) {
    std::vector<WalkCell> row = walk_to_snaps(network, origin_snap, destination_snaps, speed, max_seconds);
    // Without this second check, an unusable speed or budget would still yield zero walks below.
    if (!streets::valid_walk(speed, max_seconds)) return row;
    for (std::size_t j = 0; j < destinations.size(); ++j) {
        // The comparison is exact, with no tolerance. A point 8 m off the street would otherwise
        // be 16 m from itself, out to its snap and back.
        if (destination_snaps[j] && destinations[j].first == origin.first && destinations[j].second == origin.second)
            row[j] = std::pair(std::uint32_t{0}, 0.0);
    }
    return row;
}

std::vector<std::vector<WalkCell>> walk_matrix(const StreetNetwork& network, std::span<const LatLon> origins,
                                               std::span<const LatLon> destinations, double speed,
                                               double max_seconds, double max_snap) {
    // The size is checked before any snapping or searching starts.
    checked_buffer_size(origins.size(), destinations.size(), sizeof(WalkCell), "the walks of origins × destinations");
    const auto no_state = [] { return 0; };
    // Destinations are snapped once and shared by all origins, not snapped again for each row.
    const std::vector<std::optional<Snap>> destination_snaps =
        map_with_state(destinations.size(), no_state, [&](int&, std::size_t j) {
            return network.snap(destinations[j].first, destinations[j].second, max_snap);
        });
    return map_with_state(origins.size(), no_state, [&](int&, std::size_t i) {
        const std::optional<Snap> origin = network.snap(origins[i].first, origins[i].second, max_snap);
        // An origin without a snap still fills a row of full width, so columns stay aligned.
        if (!origin) return std::vector<WalkCell>(destinations.size());
        return walks_from_point(network, origins[i], *origin, destinations, destination_snaps, speed, max_seconds);
    });
}

namespace {

// The best offer a vertex has had. The flag is needed because the initial zero metres would beat
// real offers. Equal offers do not improve a label, so (500, 1, 0) replaces (500, 2, 60), but a
// repeat of itself is refused and not queued again.
struct ArriveByLabel {
    double meters = 0.0;
    std::uint32_t rides = 0;
    double slack = 0.0;
    bool set = false;

    // Lower metres, then fewer rides, then more slack.
    bool improved_by(double m, std::uint32_t r, double s) const {
        if (!set) return true;
        if (m != meters) return m < meters;
        if (r != rides) return r < rides;
        return s > slack;
    }
};

// A copy of a label as it was when queued; the vertex's label may have improved since.
struct ArriveByEntry {
    double meters;
    std::uint32_t rides;
    double slack;
    std::uint32_t vertex;
};

// Pops the least metres, then fewer rides, then more slack, then the
// smaller vertex.
struct PopsLater {
    // The priority queue puts its greatest element on top, so true means that a leaves the heap
    // after b.
    bool operator()(const ArriveByEntry& a, const ArriveByEntry& b) const {
        const std::uint64_t ka = heap_key(a.meters);
        const std::uint64_t kb = heap_key(b.meters);
        if (ka != kb) return ka > kb;
        if (a.rides != b.rides) return a.rides > b.rides;
        if (a.slack != b.slack) return a.slack < b.slack;
        return a.vertex > b.vertex;
    }
};

}  // namespace

// A Dijkstra search whose labels carry the rides and slack of the seed they came from. Only the
// metres grow along a street, so rides and slack just settle ties between seeds.
std::vector<ArriveByRow> arrive_by_walk_field(const StreetNetwork& network, std::span<const ArriveBySeed> seeds,
                                              double speed, double cutoff) {
    std::vector<ArriveByRow> rows;
    if (!streets::valid_walk(speed, cutoff)) return rows;
    const double budget = cutoff * speed;
    const double bound = budget + BUDGET_TOLERANCE_METERS;
    std::vector<ArriveByLabel> labels(network.vertex_count());
    std::priority_queue<ArriveByEntry, std::vector<ArriveByEntry>, PopsLater> heap;
    // Labels are written only here, together with their heap entry, which lets the loop below
    // recognise outdated entries by comparison.
    const auto offer = [&](double m, std::uint32_t v, std::uint32_t r, double s) {
        if (m <= bound && labels[v].improved_by(m, r, s)) {
            labels[v] = ArriveByLabel{m, r, s, true};
            heap.push(ArriveByEntry{m, r, s, v});
        }
    };
    const auto lengths = network.edge_lengths();
    for (const ArriveBySeed& seed : seeds) {
        if (!std::isfinite(seed.key) || seed.key < 0.0 || !std::isfinite(seed.slack) || seed.slack < 0.0) continue;
        const double km = seed.key * speed;
        // A seed must start within the exact budget; the tolerance applies only to the metres
        // offered to vertices.
        if (km > budget) continue;
        const Snap& s = seed.snap;
        const double length = lengths[s.edge.index()];
        offer(s.fraction * length + (s.distance + km), network.edge_from(s.edge).value(), seed.rides, seed.slack);
        offer((1.0 - s.fraction) * length + (s.distance + km), network.edge_to(s.edge).value(), seed.rides, seed.slack);
    }
    const auto offsets = network.adjacency_offsets();
    const auto targets = network.slot_targets();
    const auto meters = network.slot_meters();
    while (!heap.empty()) {
        const ArriveByEntry top = heap.top();
        heap.pop();
        const ArriveByLabel& label = labels[top.vertex];
        // Skips outdated entries: if a vertex queued at 300 m improves to 250 m, the 250 entry is
        // expanded first and the 300 one no longer matches its label.
        if (!(label.meters == top.meters && label.rides == top.rides && label.slack == top.slack)) continue;
        for (std::uint32_t slot = offsets[top.vertex]; slot < offsets[top.vertex + 1]; ++slot)
            offer(meters[slot] + top.meters, targets[slot], top.rides, top.slack);
    }
    for (std::uint32_t v = 0; v < labels.size(); ++v) {
        if (labels[v].set)
            rows.push_back(ArriveByRow{VertexIdx(v), labels[v].meters / speed, labels[v].rides, labels[v].slack});
    }
    return rows;
}

}  // namespace tarnio::graph
