/*
 * Turns shortcuts into footpath edges, groups stops into stations and measures walking times over
 * the footpath graph. Grouping is a union-find over pairs of 0-second footpaths that exist in both
 * directions. Walking times come from a Dijkstra search on a binary heap, whose buffers a caller
 * can keep between runs. Stops at or beyond `stop_count` are ignored throughout.
 */
#include "ultra/stations.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <unordered_set>

#include "routers/time_sums.h"
#include "ultra/shortcut.h"

namespace tarnio {

std::vector<TransferEdge> shortcut_edges(std::span<const Shortcut> shortcuts) {
    std::vector<TransferEdge> edges;
    edges.reserve(shortcuts.size());
    for (const Shortcut& s : shortcuts) edges.push_back({s.from, s.to, s.seconds, s.meters});
    return edges;
}

}  // namespace tarnio

namespace tarnio::ultra {
namespace {

// Marks a stop no walk has reached; being the largest value, it loses to every real time in a
// plain comparison.
constexpr std::uint32_t UNREACHED = std::numeric_limits<std::uint32_t>::max();

// The first loop finds the root, the second points every entry on the way straight at it, so later
// lookups are short.
std::uint32_t find_root(std::vector<std::uint32_t>& parent, std::uint32_t x) {
    std::uint32_t root = x;
    while (parent[root] != root) root = parent[root];
    while (parent[x] != root) {
        const std::uint32_t next = parent[x];
        parent[x] = root;
        x = next;
    }
    return root;
}

// The order of the arguments matters: (a, b) and (b, a) give different keys, which lets the set
// tell the two directions apart.
std::uint64_t pair_key(std::uint32_t a, std::uint32_t b) { return (std::uint64_t{a} << 32) | b; }

// Ordered by seconds, then stop: a min-heap through std::push_heap with
// this "greater" comparison (an object, not a function, so that the heap
// steps inline it).
constexpr auto later = [](const WalkHeapEntry& a, const WalkHeapEntry& b) {
    return a.seconds != b.seconds ? a.seconds > b.seconds : a.stop > b.stop;
};

}  // namespace

std::vector<StopIdx> stations(const Transfers& footpaths, std::uint32_t stop_count) {
    std::vector<std::uint32_t> parent(stop_count);
    std::iota(parent.begin(), parent.end(), 0u);
    std::unordered_set<std::uint64_t> zero_pairs;
    // The footpath set may cover fewer stops than asked for; the rest keep themselves as parent
    // and become their own station.
    const std::uint32_t covered = std::min(stop_count, footpaths.stop_count());
    for (std::uint32_t stop = 0; stop < covered; ++stop)
        for (const Transfer& t : footpaths.from_stop(StopIdx(stop)))
            if (t.seconds == 0 && t.target.value() < stop_count) zero_pairs.insert(pair_key(stop, t.target.value()));
    for (std::uint32_t a = 0; a < covered; ++a)
        for (const Transfer& t : footpaths.from_stop(StopIdx(a))) {
            const std::uint32_t b = t.target.value();
            // With b <= a skipped, each pair is handled once, from its lower stop, and joins only
            // if the way back is also in the set.
            if (t.seconds != 0 || b <= a || b >= stop_count || !zero_pairs.contains(pair_key(b, a))) continue;
            const std::uint32_t root_a = find_root(parent, a);
            const std::uint32_t root_b = find_root(parent, b);
            // The smaller root always wins, so a root is the smallest stop of its group. Joining 3
            // and 4 whose roots are 2 and 1 sets parent[2] = 1.
            if (root_a != root_b) parent[std::max(root_a, root_b)] = std::min(root_a, root_b);
        }
    std::vector<StopIdx> result;
    result.reserve(stop_count);
    for (std::uint32_t stop = 0; stop < stop_count; ++stop) result.emplace_back(find_root(parent, stop));
    return result;
}

void walk_from_into(const Transfers& footpaths, StopIdx source, std::uint32_t stop_count,
                    std::vector<std::uint32_t>& walk, std::vector<WalkHeapEntry>& heap) {
    walk.assign(stop_count, UNREACHED);
    heap.clear();
    // A source out of range leaves every entry at UNREACHED.
    if (source.value() >= stop_count) return;
    walk[source.index()] = 0;
    heap.push_back({0, source.value()});
    while (!heap.empty()) {
        // pop_heap moves the nearest entry to the back, so it must run before back() is read.
        std::pop_heap(heap.begin(), heap.end(), later);
        const WalkHeapEntry entry = heap.back();
        heap.pop_back();
        // Entries are not updated in place: a stop improved from 90 to 60 seconds is in the heap
        // twice, and the 90 is skipped here when it surfaces.
        if (entry.seconds > walk[entry.stop]) continue;
        // Seconds only: the 8-byte walk records, half the reads of the edges.
        for (const Walk& t : footpaths.walks_from(StopIdx(entry.stop))) {
            if (t.target.value() >= stop_count) continue;
            const std::uint32_t reached = saturating_sum(entry.seconds, t.seconds);
            // Requiring a strict improvement ends zero-second cycles and also keeps a sum equal to
            // UNREACHED out of the heap.
            if (reached >= walk[t.target.index()]) continue;
            walk[t.target.index()] = reached;
            heap.push_back({reached, t.target.value()});
            std::push_heap(heap.begin(), heap.end(), later);
        }
    }
}

std::vector<std::uint32_t> walk_from(const Transfers& footpaths, StopIdx source, std::uint32_t stop_count) {
    std::vector<std::uint32_t> walk;
    std::vector<WalkHeapEntry> heap;
    walk_from_into(footpaths, source, stop_count, walk, heap);
    return walk;
}

}  // namespace tarnio::ultra
