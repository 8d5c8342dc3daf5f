#include "ch/contraction_order.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <queue>
#include <span>
#include <utility>

#include <tbb/task_arena.h>

#include "support/cancellation.h"
#include "support/parallel.h"

namespace tarnio::ch {
namespace {

// (priority, vertex): the queue pops the least, ties popping the smaller vertex.
using Key = std::pair<std::int64_t, std::uint32_t>;
using Queue = std::priority_queue<Key, std::vector<Key>, std::greater<>>;

// The least neighbour count of a vertex whose evaluation runs beside those
// of the next candidates.
constexpr std::size_t SPECULATION_DEGREE = 32;

// A queue entry taken out ahead of its turn, with its evaluation once made.
struct Candidate {
    Key key;
    // Whether the evaluation has been made with the lists it read, so that it
    // can be checked later. The first candidate's evaluation is used at once
    // and may be made without them.
    bool evaluated = false;
    std::uint64_t evaluated_at = 0;  // contractions done when it was made
    Evaluation evaluation;
};

struct ContractionState {
    WorkingLists& lists;
    std::vector<std::uint8_t> contracted;
    std::vector<std::uint32_t> deleted_neighbours;
    // The number of contractions done when each vertex's list last changed.
    std::vector<std::uint64_t> changed_at;
    std::uint64_t contractions = 0;
    WitnessStates vertex_states;
    WitnessStates source_states;

    explicit ContractionState(WorkingLists& working)
        : lists(working),
          contracted(working.size(), 0),
          deleted_neighbours(working.size(), 0),
          changed_at(working.size(), 0) {}

    void evaluate_into(std::uint32_t v, WitnessScratch& scratch, Evaluation& evaluation, bool record_reads) {
        evaluate(VertexIdx(v), lists, contracted, deleted_neighbours, scratch, source_states, evaluation,
                 record_reads);
    }
};

bool holds(const Candidate& candidate, const ContractionState& state) {
    if (!candidate.evaluated) return false;
    return std::none_of(candidate.evaluation.read.begin(), candidate.evaluation.read.end(),
                        [&](std::uint32_t u) { return state.changed_at[u] > candidate.evaluated_at; });
}

Queue initial_queue(ContractionState& state) {
    const std::size_t n = state.lists.size();
    std::vector<std::int64_t> priority(n, 0);
    for_each_with_states(n, state.vertex_states, [&](WitnessScratch& scratch, std::size_t v) {
        priority[v] = importance(VertexIdx(static_cast<std::uint32_t>(v)), state.lists, state.contracted,
                                 state.deleted_neighbours, scratch);
    });
    std::vector<Key> keys;
    keys.reserve(n);
    for (std::size_t v = 0; v < n; ++v) keys.emplace_back(priority[v], static_cast<std::uint32_t>(v));
    return Queue(std::greater<>(), std::move(keys));
}

// Evaluates the window's first candidate, whose evaluation is missing or no
// longer holds. When it has many neighbours, and so sits in the dense part
// of the graph where evaluations cost the most, every other candidate whose
// evaluation is missing or no longer holds is evaluated beside it; sparse
// evaluations cost less than handing them to other threads.
void evaluate_stale(std::vector<Candidate>& window, ContractionState& state) {
    Candidate& front = window.front();
    if (state.lists[front.key.second].size() < SPECULATION_DEGREE) {
        // Used right away, before anything changes: no lists to record.
        state.evaluate_into(front.key.second, state.vertex_states.local(), front.evaluation, false);
        front.evaluated = false;
        return;
    }
    std::vector<Candidate*> stale{&front};
    for (Candidate& candidate : std::span(window).subspan(1))
        if (!holds(candidate, state)) stale.push_back(&candidate);
    for_each_taken_with_states(stale.size(), state.vertex_states, [&](WitnessScratch& scratch, std::size_t k) {
        Candidate& candidate = *stale[k];
        state.evaluate_into(candidate.key.second, scratch, candidate.evaluation, true);
        candidate.evaluated = true;
        candidate.evaluated_at = state.contractions;
    });
}

// Puts a re-queued candidate back: into the window, keeping its evaluation,
// when it belongs among the window's entries (which all come before the
// queue's), otherwise into the queue.
void requeue(Candidate candidate, std::vector<Candidate>& window, Queue& queue, std::size_t width) {
    const auto at = std::upper_bound(window.begin(), window.end(), candidate.key,
                                     [](const Key& key, const Candidate& c) { return key < c.key; });
    const bool fits = at != window.end() || (window.size() < width && (queue.empty() || candidate.key < queue.top()));
    if (!fits) {
        queue.push(candidate.key);
        return;
    }
    window.insert(at, std::move(candidate));
    if (window.size() > width) {
        queue.push(window.back().key);
        window.pop_back();
    }
}

// Contracts the vertex with the shortcuts its evaluation counted, but for
// those of its own loop entry, which is no longer live.
void contract(std::uint32_t v, const std::vector<Shortcut>& shortcuts, ContractionState& state,
              Contraction& result) {
    WorkingLists& lists = state.lists;
    result.rank[v] = static_cast<std::uint32_t>(state.contractions);
    state.contracted[v] = 1;
    ++state.contractions;
    lists.add_shortcuts(shortcuts, v);
    std::vector<Neighbour>& upward = result.upward[v];
    for (const Neighbour& entry : lists[v]) {
        if (state.contracted[entry.target]) continue;
        ++state.deleted_neighbours[entry.target];
        upward.push_back(entry);
    }
    // Searches skip entries towards contracted vertices anyway; dropping
    // them keeps the lists of the dense late core short. The shortcuts'
    // ends are among these neighbours.
    for (const Neighbour& entry : upward) {
        lists.forget(entry.target, v);
        state.changed_at[entry.target] = state.contractions;
    }
    lists.clear(v);
    state.changed_at[v] = state.contractions;
}

}  // namespace

Contraction contract_all(WorkingLists& lists) {
    const auto vertex_count = static_cast<std::uint32_t>(lists.size());
    Contraction result{std::vector<std::uint32_t>(vertex_count, 0), NeighbourLists(vertex_count)};
    ContractionState state(lists);
    Queue queue = initial_queue(state);
    // The queue's next entries, in order, ahead of all the queue still holds.
    const auto width = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    std::vector<Candidate> window;
    while (!window.empty() || !queue.empty()) {
        stop_if_requested();
        while (window.size() < width && !queue.empty()) {
            window.push_back(Candidate{queue.top(), false, 0, {}});
            queue.pop();
        }
        if (!holds(window.front(), state)) evaluate_stale(window, state);
        const auto [priority, v] = window.front().key;
        const std::int64_t fresh = window.front().evaluation.importance;
        const std::optional<std::int64_t> next = window.size() > 1 ? std::optional(window[1].key.first)
                                                 : queue.empty()   ? std::nullopt
                                                                   : std::optional(queue.top().first);
        if (next && fresh > priority && fresh > *next) {
            Candidate candidate = std::move(window.front());
            window.erase(window.begin());
            candidate.key = Key{fresh, v};
            requeue(std::move(candidate), window, queue, width);
            continue;
        }
        contract(v, window.front().evaluation.shortcuts, state, result);
        window.erase(window.begin());
    }
    return result;
}

}  // namespace tarnio::ch
