/*
 * Builds a contraction hierarchy from a symmetric adjacency and answers bounded one-to-many
 * searches on it. A search is split into two upward halves that meet at a common vertex. The
 * target half is run ahead by buckets(), which files each target's distances under the vertices it
 * reached; the seed half is run by one_to_many(), which scans the buckets of the vertices it
 * touches. Both halves go through up_search(), which leaves its distances in the caller's scratch,
 * so they must be read before that scratch is used again.
 */
#include "ch/hierarchy.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "ch/contraction.h"
#include "ch/contraction_order.h"
#include "ch/fingerprint.h"
#include "graph_search/arcs.h"
#include "graph_search/dijkstra.h"
#include "support/errors.h"
#include "support/parallel.h"
#include "support/text.h"

namespace tarnio::ch {
namespace {

constexpr double TOLERANCE = graph_search::METER_TOLERANCE;

using UpwardSpace = std::vector<std::pair<std::uint32_t, double>>;

// Stores each vertex's upward entries, stably sorted by target.
void store_upward_arcs(NeighbourLists& upward, ContractionHierarchy& ch) {
    // Appends one end offset per vertex behind the 0 that up_offsets starts with, so ch must still
    // have its default fields. Lists of 2, 0 and 3 entries give the offsets 0, 2, 2, 5.
    for (std::vector<Neighbour>& arcs : upward) {
        std::stable_sort(arcs.begin(), arcs.end(),
                         [](const Neighbour& a, const Neighbour& b) { return a.target < b.target; });
        for (const Neighbour& entry : arcs) {
            ch.up_targets.push_back(entry.target);
            ch.up_weights.push_back(entry.weight);
            ch.up_middles.push_back(entry.middle);
        }
        ch.up_offsets.push_back(static_cast<std::uint32_t>(ch.up_targets.size()));
        arcs = {};
    }
}

// Copies the distances out of the scratch, because the next target handled with the same scratch
// resets them.
UpwardSpace upward_space(const ChScratch& scratch) {
    UpwardSpace space;
    space.reserve(scratch.dist.touched().size());
    for (const std::uint32_t v : scratch.dist.touched()) space.emplace_back(v, scratch.dist.at(v));
    return space;
}

// One offset array plus entries; each vertex's entries follow target order.
HierarchyBuckets merge_spaces(std::size_t vertex_count, std::span<const std::uint32_t> targets,
                              const std::vector<UpwardSpace>& spaces, double cutoff) {
    // A counting sort by vertex: count, sum up, then place. For three vertices with 2, 0 and 1
    // entries the offsets become 0, 2, 2, 3.
    HierarchyBuckets buckets;
    buckets.cutoff = cutoff;
    buckets.offsets.assign(vertex_count + 1, 0);
    // Counts go one slot further on, at vertex + 1, so that the running sum leaves each vertex's
    // start at its own index.
    for (const UpwardSpace& space : spaces)
        for (const auto& [vertex, meters] : space) ++buckets.offsets[vertex + 1];
    for (std::size_t v = 0; v < vertex_count; ++v) buckets.offsets[v + 1] += buckets.offsets[v];
    buckets.entries.resize(buckets.offsets.back());
    // Write cursors are a separate copy, since advancing the offsets themselves would destroy the
    // starts.
    std::vector<std::uint64_t> next(buckets.offsets.begin(), buckets.offsets.end() - 1);
    // spaces[i] must belong to targets[i]. A target listed twice gets two equal entries per
    // vertex, which one_to_many() reduces to one result by keeping the minimum.
    for (std::size_t i = 0; i < targets.size(); ++i)
        for (const auto& [vertex, meters] : spaces[i])
            buckets.entries[next[vertex]++] = BucketEntry{targets[i], meters};
    return buckets;
}

// As many values as vertices, all below the size and none repeated, must cover the whole range:
// {0, 2, 1} passes, {0, 2, 2} fails at the third value. The range test comes first because it
// guards the index into seen.
bool is_rank_permutation(std::span<const std::uint32_t> rank) {
    std::vector<std::uint8_t> seen(rank.size(), 0);
    for (const std::uint32_t r : rank) {
        if (r >= rank.size() || seen[r]) return false;
        seen[r] = 1;
    }
    return true;
}

}  // namespace

ContractionHierarchy ContractionHierarchy::build(std::uint32_t vertex_count,
                                                 std::span<const std::uint32_t> adjacency_offsets,
                                                 std::span<const std::uint32_t> slot_targets,
                                                 std::span<const double> slot_meters) {
    WorkingLists lists(neighbour_lists(vertex_count, adjacency_offsets, slot_targets, slot_meters));
    Contraction contraction = contract_all(lists);
    ContractionHierarchy ch;
    ch.rank = std::move(contraction.rank);
    store_upward_arcs(contraction.upward, ch);
    // Hashes the caller's arrays, as contract_all() has emptied the lists by now. The ch::
    // qualifier is required: the bare name would find the data member.
    ch.graph_fingerprint = ch::graph_fingerprint(adjacency_offsets, slot_targets, slot_meters);
    return ch;
}

HierarchyBuckets ContractionHierarchy::buckets(std::span<const std::uint32_t> targets, double cutoff) const {
    for (const std::uint32_t t : targets) require(t < vertex_count(), "internal error: hierarchy buckets: a target is out of range");
    const std::vector<UpwardSpace> spaces = map_with_state(
        targets.size(), [] { return ChScratch{}; },
        [&](ChScratch& scratch, std::size_t i) {
            // Searching from the target instead of towards it works because the adjacency is
            // symmetric: the metres up from a target are also the metres down to it.
            const Seed seed{targets[i], 0.0};
            up_search(std::span(&seed, 1), scratch, cutoff);
            return upward_space(scratch);
        });
    return merge_spaces(vertex_count(), targets, spaces, cutoff);
}

void ContractionHierarchy::up_search(std::span<const Seed> seeds, ChScratch& scratch, double limit) const {
    const std::uint32_t n = vertex_count();
    for (const Seed& seed : seeds)
        require(seed.vertex < n, "internal error: hierarchy search: a seed vertex is out of range");
    // The scratch is reset here rather than after a search, so a used one can be passed in, and
    // its earlier distances are lost.
    scratch.dist.prepare(n);
    scratch.heap.clear();
    graph_search::run_dijkstra(graph_search::CompressedArcs(up_offsets, up_targets),
                               graph_search::MeterCosts(up_weights), seeds, scratch.dist, scratch.heap, limit);
}

void ContractionHierarchy::one_to_many(const HierarchyBuckets& buckets, std::span<const Seed> seeds,
                                       ChScratch& scratch, double cutoff) const {
    // Buckets hold target distances only up to their own cutoff, so ones built for 500 metres can
    // serve a query of 300 but would miss targets in a query of 800. NaN needs its own test
    // because it compares false with everything.
    if (cutoff > buckets.cutoff + TOLERANCE || std::isnan(cutoff))
        throw ValueError(fmt::format(
            "one_to_many cutoff {} exceeds the bucket build cutoff {}; rebuild the buckets for at least this cutoff",
            format_number(cutoff), format_number(buckets.cutoff)));
    require(buckets.vertex_count() == vertex_count(), "internal error: hierarchy search: the buckets belong to another graph");
    up_search(seeds, scratch, cutoff);
    scratch.found.prepare(vertex_count());
    const double bound = cutoff + TOLERANCE;
    for (const std::uint32_t v : scratch.dist.touched()) {
        const double h = scratch.dist.at(v);
        // The sum through one meeting vertex may be a detour, so the least over all of them
        // counts. With a bound of 300, 120 up plus 200 from the bucket is dropped; another vertex
        // giving 290 is kept, and a later 295 does not replace it. An unset target reads as
        // +infinity, so its first sum within the bound is accepted.
        for (const BucketEntry& entry : buckets.entries_of(VertexIdx(v))) {
            const double meters = entry.meters + h;
            if (meters <= bound && meters < scratch.found.at(entry.target)) scratch.found.set(entry.target, meters);
        }
    }
}

// The order of the checks matters: the length test ensures that up_offsets is not empty before its
// first and last elements are read, and the later loops index with values checked earlier.
bool ContractionHierarchy::is_consistent() const {
    const std::size_t n = rank.size();
    if (up_offsets.size() != n + 1) return false;
    if (up_offsets[0] != 0) return false;
    const std::size_t arcs = up_offsets.back();
    if (up_targets.size() != arcs || up_weights.size() != arcs || up_middles.size() != arcs) return false;
    // Together with the first offset being 0 and the last equal to the arc count, this keeps every
    // arc index in the final loop within the arrays.
    if (!std::is_sorted(up_offsets.begin(), up_offsets.end())) return false;
    if (!is_rank_permutation(rank)) return false;
    for (const std::uint32_t middle : up_middles)
        if (middle != NO_MIDDLE && middle >= n) return false;
    for (const double weight : up_weights)
        if (!std::isfinite(weight) || weight < 0.0) return false;
    // The target's range is tested before it indexes rank. Requiring a strictly higher rank also
    // rules out self-loops and cycles.
    for (std::size_t v = 0; v < n; ++v)
        for (std::uint32_t arc = up_offsets[v]; arc < up_offsets[v + 1]; ++arc)
            if (up_targets[arc] >= n || rank[v] >= rank[up_targets[arc]]) return false;
    return true;
}

}  // namespace tarnio::ch
