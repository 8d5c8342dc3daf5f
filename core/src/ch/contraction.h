#pragma once
// The working state of hierarchy construction: per-vertex neighbour lists
// that contraction extends with shortcuts, the witness searches that decide
// which shortcuts are needed, and the importance that orders contraction.
#include <cstdint>
#include <span>
#include <vector>

#include <tbb/enumerable_thread_specific.h>

#include "ch/nearest_open.h"
#include "ch/vertex_meters.h"
#include "ch/witness_heap.h"
#include "graph_search/graph_ids.h"
#include "graph_search/meter_costs.h"

namespace tarnio::ch {

// Middle of an arc that is an edge of the graph itself, not a shortcut.
inline constexpr std::uint32_t NO_MIDDLE = 4294967295u;

// One entry of a vertex's working neighbour list.
struct Neighbour {
    double weight = 0.0;  // metres
    std::uint32_t target = 0;
    std::uint32_t middle = NO_MIDDLE;

    friend bool operator==(const Neighbour&, const Neighbour&) = default;
};

// A shortcut between two neighbours of a contracted vertex.
struct Shortcut {
    double weight = 0.0;  // metres
    std::uint32_t from = 0;
    std::uint32_t to = 0;

    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

using NeighbourLists = std::vector<std::vector<Neighbour>>;

// A neighbour as the witness searches read it.
struct Reach {
    double weight = 0.0;  // metres
    std::uint32_t target = 0;
};

// The working neighbour lists of one construction. Each vertex's entries are
// kept twice: in list order, which fixes the order of its pairs and so of its
// shortcuts, and by ascending weight, so that a witness search expanding a
// vertex stops at its first entry beyond the search's bound. (The order in
// which one vertex's entries are relaxed changes nothing: each target occurs
// once, and the heap orders its entries by metres, then vertex.)
class WorkingLists {
public:
    explicit WorkingLists(NeighbourLists lists);

    std::size_t size() const noexcept { return lists_.size(); }
    const std::vector<Neighbour>& operator[](std::uint32_t vertex) const noexcept { return lists_[vertex]; }
    std::span<const Reach> by_weight(std::uint32_t vertex) const noexcept { return by_weight_[vertex]; }

    // Records the shortcuts of contracting `middle`, keeping both orders:
    // each list ends as add_shortcut_entry would leave it, applied to every
    // shortcut in order on its `from` list towards `to`, then on its `to`
    // list towards `from`. A shortcut with an end at `middle` is skipped.
    // Each list is searched once per call, not once per shortcut: the late
    // contractions of a dense core bring thousands of shortcuts to lists of
    // hundreds of entries.
    void add_shortcuts(std::span<const Shortcut> shortcuts, std::uint32_t middle);
    // Drops `vertex`'s entry for `target`, keeping the order of the others.
    void forget(std::uint32_t vertex, std::uint32_t target);
    // Empties a vertex's lists, releasing their memory.
    void clear(std::uint32_t vertex);

private:
    // One shortcut's change to one list, `sequence` numbering them in the
    // order they apply.
    struct ListUpdate {
        std::uint32_t owner = 0;
        std::uint32_t sequence = 0;
        std::uint32_t target = 0;
        double weight = 0.0;
    };
    static constexpr std::uint32_t ABSENT = 4294967295u;

    // Applies one list's updates, in order.
    void update_list(std::uint32_t owner, std::span<const ListUpdate> updates, std::uint32_t middle);
    void sort_by_weight(std::uint32_t vertex);

    NeighbourLists lists_;
    std::vector<std::vector<Reach>> by_weight_;
    std::vector<ListUpdate> updates_;
    // Per vertex, its entry's index in the list being updated; ABSENT otherwise.
    std::vector<std::uint32_t> position_;
};

// Reused by every witness search of one construction: tentative and
// settled metres, the limits of the pairs' targets (each with its touched
// list), those targets by descending limit, the nearest vertices reached
// but not settled, and the heap.
struct WitnessScratch {
    // The vertices an evaluation recorded as read so far.
    VertexMeters read;
    VertexMeters tentative;
    VertexMeters settled;
    VertexMeters pending;
    std::vector<Reach> widest_first;
    NearestOpen nearest;
    WitnessHeap heap;
};

// The neighbour list of every vertex from the symmetric adjacency: one entry
// per distinct target in first-slot order, holding the least metres of its
// parallel edges. A loop edge stays as an entry of its own vertex.
NeighbourLists neighbour_lists(std::uint32_t vertex_count, std::span<const std::uint32_t> offsets,
                               std::span<const std::uint32_t> targets, std::span<const double> meters);

// Records a shortcut to `target` in one neighbour list: appended when the list
// has no entry for the target; otherwise it replaces the entry when that is
// longer, or equally long with a greater middle (so an equal-weight shortcut
// displaces a graph arc). Says what became of the entry's weight.
enum class EntryChange { appended, lowered, kept_weight };
EntryChange add_shortcut_entry(std::vector<Neighbour>& list, std::uint32_t target, double weight,
                               std::uint32_t middle);

// The shortcuts that contracting `vertex` needs: one per pair of its live
// neighbours (entries whose target is not contracted) without a witness path
// that avoids the vertex, in pair order. A witness search is bounded by the
// pair's metres plus 1e-9 and gives up after expanding 199 vertices.
std::vector<Shortcut> shortcuts_for(VertexIdx vertex, const WorkingLists& lists,
                                    std::span<const std::uint8_t> contracted, WitnessScratch& scratch);

// The contraction priority of a vertex: the shortcuts it would add, plus its
// contracted neighbours so far, minus its live neighbours.
std::int64_t importance(VertexIdx vertex, const WorkingLists& lists, std::span<const std::uint8_t> contracted,
                        std::span<const std::uint32_t> deleted_neighbours, WitnessScratch& scratch);

// One evaluation of a vertex: its importance, the shortcuts it counted, and
// the vertices whose neighbour lists it read (the vertex itself, then every
// vertex a witness search expanded, each once). Its outcome depends on
// those lists alone: contracted vertices leave the lists of their neighbours,
// and the vertex's deleted-neighbour count changes only with its own list. So
// while none of those lists changed, the evaluation holds as if made anew.
struct Evaluation {
    // The witness results of one source, when the sources run in parallel.
    struct SourceOutcome {
        std::vector<Shortcut> shortcuts;
        std::vector<std::uint32_t> expanded;
    };

    std::int64_t importance = 0;
    std::vector<Shortcut> shortcuts;  // in pair order
    std::vector<std::uint32_t> read;  // left empty unless recorded
    std::vector<std::uint32_t> expanded;  // the searches' expanded vertices, repeats allowed
    std::vector<std::uint32_t> sources;  // list positions of the live sources with a later live entry
    std::vector<SourceOutcome> by_source;
};

// Scratch of the witness searches on each worker thread.
using WitnessStates = tbb::enumerable_thread_specific<WitnessScratch>;

// importance, leaving in the evaluation the shortcuts it counted, in pair
// order, and, when `record_reads`, the lists it read. Contracting the vertex right after (nothing
// else changed meanwhile) needs exactly those of them that do not end at the
// vertex itself: marking it contracted only takes its own loop entry out of
// the pairs, and every witness search avoids the vertex either way. A vertex
// with many live neighbours runs its witness searches, one per source, on
// the worker pool with `source_states`; the outcome is the same for any
// number of workers: each search only reads the lists, and their results
// are merged in source order.
void evaluate(VertexIdx vertex, const WorkingLists& lists, std::span<const std::uint8_t> contracted,
              std::span<const std::uint32_t> deleted_neighbours, WitnessScratch& scratch,
              WitnessStates& source_states, Evaluation& evaluation, bool record_reads);

}  // namespace tarnio::ch
