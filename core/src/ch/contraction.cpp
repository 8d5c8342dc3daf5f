#include "ch/contraction.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <limits>
#include <utility>

#include "support/errors.h"
#include "support/parallel.h"

namespace tarnio::ch {
namespace {

constexpr std::uint32_t WITNESS_EXPANSION_LIMIT = 199;
constexpr double WITNESS_TOLERANCE = 1e-9;
// Vertices with at least this many sources search from them in parallel;
// below it a task per search would cost about as much as the search.
constexpr std::size_t PARALLEL_SOURCES = 32;

Neighbour* find_entry(std::vector<Neighbour>& list, std::uint32_t target) {
    for (Neighbour& entry : list)
        if (entry.target == target) return &entry;
    return nullptr;
}

// The largest limit of the pending targets not settled yet, -infinity
// once all are: advances past the settled ones at the front of
// scratch.widest_first.
double open_bound(WitnessScratch& scratch, std::size_t& front) {
    const std::vector<Reach>& widest_first = scratch.widest_first;
    while (front < widest_first.size() && scratch.settled.at(widest_first[front].target) != VertexMeters::UNREACHED)
        ++front;
    return front < widest_first.size() ? widest_first[front].weight : -std::numeric_limits<double>::infinity();
}

// Settles, in scratch.settled, the vertices that a witness search from
// `source` pops before giving up, with their metres. The search avoids
// `avoided` and every contracted vertex and stops once
// WITNESS_EXPANSION_LIMIT vertices have been expanded. The pending targets
// (in scratch.pending, with their limits, and by descending limit in
// scratch.widest_first) bound it: it pushes nothing and pops nothing above
// the largest limit of those not settled yet, so it ends when all are.
//
// A search towards one target b with a limit L pops exactly the vertices of
// this search that lie within L, in the same order, until it pops b; so b
// has a witness of at most L metres exactly when this search settled it
// within L. One search per source thus answers every pair of that source.
// Once the search has passed the limit of every target still open, none of
// them can be settled within its limit any more, and whatever it would pop
// or push beyond that bound changes no answer.
//
// Each vertex it expands (reads the list of) goes to `expanded` when given.
void settle_witness_candidates(std::uint32_t source, std::uint32_t avoided, const WorkingLists& lists,
                               std::span<const std::uint8_t> contracted, WitnessScratch& scratch,
                               std::vector<std::uint32_t>* expanded_vertices) {
    VertexMeters& tentative = scratch.tentative;
    tentative.prepare(lists.size());
    scratch.settled.prepare(lists.size());
    scratch.heap.clear(lists.size());
    tentative.set(source, 0.0);
    scratch.heap.push_or_lower({graph_search::heap_key(0.0), source});
    std::size_t front = 0;
    double bound = open_bound(scratch, front);
    NearestOpen& nearest = scratch.nearest;
    nearest.reset(lists.size(), WITNESS_EXPANSION_LIMIT + 1);
    nearest.reached(source, 0.0);
    std::uint32_t expanded = 0;
    while (!scratch.heap.empty()) {
        const auto [key, x] = scratch.heap.pop();
        const double d = std::bit_cast<double>(key);
        if (d > bound) return;
        // The 200th vertex is settled (it may be a pair's target) but not
        // expanded.
        scratch.settled.set(x, d);
        nearest.settled(x);
        if (scratch.pending.at(x) != VertexMeters::UNREACHED) {
            bound = open_bound(scratch, front);
            if (d > bound) return;
        }
        if (expanded == WITNESS_EXPANSION_LIMIT) return;
        if (expanded_vertices != nullptr) expanded_vertices->push_back(x);
        // Both bounds change only when a vertex is reached.
        double reach_bound = std::min(bound, nearest.bound());
        for (const Reach& entry : lists.by_weight(x)) {
            const double m = d + entry.weight;
            if (m > reach_bound) break;  // so is every later entry
            const std::uint32_t n = entry.target;
            if (m < tentative.at(n) && n != avoided && !contracted[n]) {
                tentative.set(n, m);
                nearest.reached(n, m);
                reach_bound = std::min(bound, nearest.bound());
                scratch.heap.push_or_lower({graph_search::heap_key(m), n});
            }
        }
        ++expanded;
    }
}

bool is_live(const Neighbour& entry, std::span<const std::uint8_t> contracted) { return !contracted[entry.target]; }

// Calls emit(shortcut) for every pair (i, j), j > i, of live entries of the
// vertex (a = target i, b = target j, w = their summed weights) that has no
// witness path from a to b of at most w + 1e-9 metres avoiding the vertex, in
// j order: one witness search from a answers them all. Entry i must be live.
template <class Emit>
void for_each_source_shortcut(std::uint32_t vertex, std::size_t i, const WorkingLists& lists,
                              std::span<const std::uint8_t> contracted, WitnessScratch& scratch,
                              std::vector<std::uint32_t>* expanded, Emit&& emit) {
    const std::vector<Neighbour>& list = lists[vertex];
    scratch.pending.prepare(lists.size());
    scratch.widest_first.clear();
    for (std::size_t j = i + 1; j < list.size(); ++j) {
        if (!is_live(list[j], contracted)) continue;
        const double limit = (list[i].weight + list[j].weight) + WITNESS_TOLERANCE;
        scratch.pending.set(list[j].target, limit);
        scratch.widest_first.push_back(Reach{limit, list[j].target});
    }
    if (scratch.widest_first.empty()) return;
    std::sort(scratch.widest_first.begin(), scratch.widest_first.end(),
              [](const Reach& a, const Reach& b) { return a.weight > b.weight; });
    const std::uint32_t a = list[i].target;
    settle_witness_candidates(a, vertex, lists, contracted, scratch, expanded);
    for (std::size_t j = i + 1; j < list.size(); ++j) {
        if (!is_live(list[j], contracted)) continue;
        const double weight = list[i].weight + list[j].weight;
        const std::uint32_t b = list[j].target;
        if (!(scratch.settled.at(b) <= weight + WITNESS_TOLERANCE)) emit(Shortcut{weight, a, b});
    }
}

// Calls emit(shortcut) for every pair i < j of live entries of the vertex
// without a witness, in pair order.
template <class Emit>
void for_each_shortcut(std::uint32_t vertex, const WorkingLists& lists, std::span<const std::uint8_t> contracted,
                       WitnessScratch& scratch, Emit&& emit) {
    const std::vector<Neighbour>& list = lists[vertex];
    for (std::size_t i = 0; i < list.size(); ++i)
        if (is_live(list[i], contracted)) for_each_source_shortcut(vertex, i, lists, contracted, scratch, nullptr, emit);
}

std::int64_t live_count(std::uint32_t vertex, const WorkingLists& lists, std::span<const std::uint8_t> contracted) {
    std::int64_t live = 0;
    for (const Neighbour& entry : lists[vertex])
        if (!contracted[entry.target]) ++live;
    return live;
}

// A shortcut meeting an entry for its target: it replaces the entry when
// that is longer, or equally long with a greater middle (so an
// equal-weight shortcut displaces a graph arc).
EntryChange improve_entry(Neighbour& entry, double weight, std::uint32_t middle) {
    if (entry.weight > weight || (entry.weight == weight && entry.middle > middle)) {
        const bool lighter = entry.weight > weight;
        entry.weight = weight;
        entry.middle = middle;
        if (lighter) return EntryChange::lowered;
    }
    return EntryChange::kept_weight;
}

void record_read(std::span<const std::uint32_t> vertices, VertexMeters& read) {
    for (const std::uint32_t u : vertices) read.set(u, 0.0);
}

}  // namespace

NeighbourLists neighbour_lists(std::uint32_t vertex_count, std::span<const std::uint32_t> offsets,
                               std::span<const std::uint32_t> targets, std::span<const double> meters) {
    require(offsets.size() == std::size_t{vertex_count} + 1,
            "internal error: hierarchy input: adjacency offsets do not match the vertices");
    require(targets.size() == meters.size() && offsets.back() == targets.size(),
            "internal error: hierarchy input: slot arrays do not match the adjacency offsets");
    NeighbourLists lists(vertex_count);
    for (std::uint32_t v = 0; v < vertex_count; ++v) {
        require(offsets[v] <= offsets[v + 1], "internal error: hierarchy input: adjacency offsets decrease");
        std::vector<Neighbour>& list = lists[v];
        for (std::uint32_t slot = offsets[v]; slot < offsets[v + 1]; ++slot) {
            const std::uint32_t target = targets[slot];
            require(target < vertex_count, "internal error: hierarchy input: a slot targets a vertex out of range");
            if (Neighbour* entry = find_entry(list, target)) {
                if (meters[slot] < entry->weight) *entry = Neighbour{meters[slot], target, NO_MIDDLE};
            } else {
                list.push_back(Neighbour{meters[slot], target, NO_MIDDLE});
            }
        }
    }
    return lists;
}

EntryChange add_shortcut_entry(std::vector<Neighbour>& list, std::uint32_t target, double weight,
                               std::uint32_t middle) {
    Neighbour* entry = find_entry(list, target);
    if (entry == nullptr) {
        list.push_back(Neighbour{weight, target, middle});
        return EntryChange::appended;
    }
    return improve_entry(*entry, weight, middle);
}

WorkingLists::WorkingLists(NeighbourLists lists) : lists_(std::move(lists)), by_weight_(lists_.size()) {
    for (std::size_t v = 0; v < lists_.size(); ++v) sort_by_weight(static_cast<std::uint32_t>(v));
}

void WorkingLists::sort_by_weight(std::uint32_t vertex) {
    std::vector<Reach>& by_weight = by_weight_[vertex];
    by_weight.clear();
    for (const Neighbour& entry : lists_[vertex]) by_weight.push_back(Reach{entry.weight, entry.target});
    // Any order of equal weights would do; this one needs no buffer.
    std::sort(by_weight.begin(), by_weight.end(), [](const Reach& a, const Reach& b) {
        return a.weight != b.weight ? a.weight < b.weight : a.target < b.target;
    });
}

void WorkingLists::add_shortcuts(std::span<const Shortcut> shortcuts, std::uint32_t middle) {
    updates_.clear();
    for (const Shortcut& s : shortcuts) {
        if (s.from == middle || s.to == middle) continue;
        const auto sequence = static_cast<std::uint32_t>(updates_.size());
        updates_.push_back(ListUpdate{s.from, sequence, s.to, s.weight});
        updates_.push_back(ListUpdate{s.to, sequence + 1, s.from, s.weight});
    }
    // The updates of one list stay in order; different lists do not meet.
    std::sort(updates_.begin(), updates_.end(), [](const ListUpdate& a, const ListUpdate& b) {
        return a.owner != b.owner ? a.owner < b.owner : a.sequence < b.sequence;
    });
    if (position_.size() < lists_.size()) position_.resize(lists_.size(), ABSENT);
    const std::span<const ListUpdate> updates = updates_;
    for (std::size_t begin = 0; begin < updates.size();) {
        std::size_t end = begin + 1;
        while (end < updates.size() && updates[end].owner == updates[begin].owner) ++end;
        update_list(updates[begin].owner, updates.subspan(begin, end - begin), middle);
        begin = end;
    }
}

void WorkingLists::update_list(std::uint32_t owner, std::span<const ListUpdate> updates, std::uint32_t middle) {
    std::vector<Neighbour>& list = lists_[owner];
    for (std::size_t i = 0; i < list.size(); ++i) position_[list[i].target] = static_cast<std::uint32_t>(i);
    bool weights_changed = false;
    for (const ListUpdate& update : updates) {
        std::uint32_t& at = position_[update.target];
        if (at == ABSENT) {
            at = static_cast<std::uint32_t>(list.size());
            list.push_back(Neighbour{update.weight, update.target, middle});
            weights_changed = true;
        } else if (improve_entry(list[at], update.weight, middle) == EntryChange::lowered) {
            weights_changed = true;
        }
    }
    for (const Neighbour& entry : list) position_[entry.target] = ABSENT;
    if (weights_changed) sort_by_weight(owner);
}

void WorkingLists::forget(std::uint32_t vertex, std::uint32_t target) {
    std::erase_if(lists_[vertex], [&](const Neighbour& n) { return n.target == target; });
    std::erase_if(by_weight_[vertex], [&](const Reach& r) { return r.target == target; });
}

void WorkingLists::clear(std::uint32_t vertex) {
    lists_[vertex] = {};
    by_weight_[vertex] = {};
}

std::vector<Shortcut> shortcuts_for(VertexIdx vertex, const WorkingLists& lists,
                                    std::span<const std::uint8_t> contracted, WitnessScratch& scratch) {
    std::vector<Shortcut> shortcuts;
    for_each_shortcut(vertex.value(), lists, contracted, scratch, [&](const Shortcut& s) { shortcuts.push_back(s); });
    return shortcuts;
}

std::int64_t importance(VertexIdx vertex, const WorkingLists& lists, std::span<const std::uint8_t> contracted,
                        std::span<const std::uint32_t> deleted_neighbours, WitnessScratch& scratch) {
    std::int64_t shortcut_count = 0;
    for_each_shortcut(vertex.value(), lists, contracted, scratch, [&](const Shortcut&) { ++shortcut_count; });
    return shortcut_count + std::int64_t{deleted_neighbours[vertex.index()]} - live_count(vertex.value(), lists, contracted);
}

void evaluate(VertexIdx vertex, const WorkingLists& lists, std::span<const std::uint8_t> contracted,
              std::span<const std::uint32_t> deleted_neighbours, WitnessScratch& scratch,
              WitnessStates& source_states, Evaluation& evaluation, bool record_reads) {
    const std::uint32_t v = vertex.value();
    const std::vector<Neighbour>& list = lists[v];
    evaluation.shortcuts.clear();
    evaluation.expanded.clear();
    evaluation.sources.clear();
    std::size_t later_live = 0;  // live entries after the one at hand
    for (std::size_t i = list.size(); i-- > 0;) {
        if (!is_live(list[i], contracted)) continue;
        if (later_live > 0) evaluation.sources.push_back(static_cast<std::uint32_t>(i));
        ++later_live;
    }
    std::reverse(evaluation.sources.begin(), evaluation.sources.end());
    const std::span<const std::uint32_t> sources = evaluation.sources;
    std::vector<std::uint32_t>* const expanded = record_reads ? &evaluation.expanded : nullptr;
    // The searches of one vertex expand much the same vertices around it.
    scratch.read.prepare(lists.size());
    scratch.read.set(v, 0.0);
    if (sources.size() < PARALLEL_SOURCES) {
        for (const std::uint32_t i : sources)
            for_each_source_shortcut(v, i, lists, contracted, scratch, expanded,
                                     [&](const Shortcut& s) { evaluation.shortcuts.push_back(s); });
    } else {
        if (evaluation.by_source.size() < sources.size()) evaluation.by_source.resize(sources.size());
        for_each_taken_with_states(sources.size(), source_states, [&](WitnessScratch& own, std::size_t k) {
            Evaluation::SourceOutcome& outcome = evaluation.by_source[k];
            outcome.shortcuts.clear();
            outcome.expanded.clear();
            for_each_source_shortcut(v, sources[k], lists, contracted, own, record_reads ? &outcome.expanded : nullptr,
                                     [&](const Shortcut& s) { outcome.shortcuts.push_back(s); });
        });
        for (std::size_t k = 0; k < sources.size(); ++k) {
            const Evaluation::SourceOutcome& outcome = evaluation.by_source[k];
            evaluation.shortcuts.insert(evaluation.shortcuts.end(), outcome.shortcuts.begin(), outcome.shortcuts.end());
            record_read(outcome.expanded, scratch.read);
        }
    }
    record_read(evaluation.expanded, scratch.read);
    evaluation.read.assign(scratch.read.touched().begin(), scratch.read.touched().end());
    evaluation.importance = static_cast<std::int64_t>(evaluation.shortcuts.size()) +
                            std::int64_t{deleted_neighbours[vertex.index()]} - static_cast<std::int64_t>(later_live);
}

}  // namespace tarnio::ch
