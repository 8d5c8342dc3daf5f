#pragma once
// The walking contraction hierarchy: a contraction order over the street
// graph's vertices with upward arcs (graph edges and shortcuts), answering
// bounded one-to-many walking searches over small upward search spaces and
// precomputed buckets, with the distances of a plain bounded Dijkstra.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "ch/buckets.h"
#include "ch/scratch.h"
#include "graph_search/meter_costs.h"

namespace tarnio::ch {

using graph_search::Seed;

struct ContractionHierarchy {
    // The fields in their saved order.
    std::vector<std::uint32_t> rank;        // contraction position per vertex, 0 first
    std::vector<std::uint32_t> up_offsets{0};  // vertex v's arcs are up_offsets[v] .. up_offsets[v+1]
    std::vector<std::uint32_t> up_targets;  // higher-ranked head of each arc, ascending per vertex
    std::vector<double> up_weights;         // metres of each arc
    std::vector<std::uint32_t> up_middles;  // contracted vertex of a shortcut, NO_MIDDLE for a graph edge
    std::uint64_t graph_fingerprint = 0;

    // Contracts the symmetric adjacency (each edge in the slots of both
    // endpoints) on the worker pool of the calling thread's arena.
    // Deterministic: the same arrays give the same hierarchy, field by field,
    // for any number of workers.
    static ContractionHierarchy build(std::uint32_t vertex_count, std::span<const std::uint32_t> adjacency_offsets,
                                      std::span<const std::uint32_t> slot_targets,
                                      std::span<const double> slot_meters);

    std::uint32_t vertex_count() const noexcept { return static_cast<std::uint32_t>(rank.size()); }

    // Buckets toward the given target vertices for walks up to `cutoff`
    // metres, built on the worker pool with one fresh scratch per worker.
    HierarchyBuckets buckets(std::span<const std::uint32_t> targets, double cutoff) const;

    // Leaves in scratch.dist every vertex the upward arcs reach from the seeds
    // within limit + 1e-9 metres, with its least upward metres.
    void up_search(std::span<const Seed> seeds, ChScratch& scratch, double limit) const;

    // Leaves in scratch.found every bucket target within cutoff (+1e-9) of the
    // seeds, with its walking metres. Throws ValueError when the cutoff is NaN
    // or above the buckets' cutoff + 1e-9.
    void one_to_many(const HierarchyBuckets& buckets, std::span<const Seed> seeds, ChScratch& scratch,
                     double cutoff) const;

    // Whether the fields form a well-shaped hierarchy: matching lengths,
    // non-decreasing offsets from 0, a rank permutation, middles and targets
    // in range, finite non-negative weights and arcs towards higher ranks.
    bool is_consistent() const;

    friend bool operator==(const ContractionHierarchy&, const ContractionHierarchy&) = default;
};

}  // namespace tarnio::ch
