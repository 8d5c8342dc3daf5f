#pragma once
// Parallel iteration over indices with one reusable scratch state per
// worker, on whatever task arena the caller runs in, stoppable between items.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>

#include "support/cancellation.h"
#include "support/errors.h"
#include "support/thread_scratch.h"

namespace tarnio {

// Once an item of a parallel loop throws, the pool drops the work of every
// loop started inside that loop's items: a nested loop then returns as if
// done, with some or all of its items never run, and without the
// exception, which only the outer loop rethrows. Its caller must not go on
// with those results missing (a search repeated until its items report
// progress would repeat forever, and the call would never end), so a loop
// that returns with items it never ran throws Cancelled: the outer loop is
// unwinding anyway and raises the exception that started it.
inline void stop_unless_all_ran(std::size_t ran, std::size_t count) {
    if (ran != count) throw Cancelled();
}

// Runs body(state, i) for every i in [0, count), each worker thread on its
// own entry of `states` (made on the thread's first item), which the
// caller keeps: a run of several loops reuses each worker thread's state
// from one loop to the next. Each chunk runs isolated: a thread blocked in
// a nested parallel loop of body may only pick up that loop's work, never
// another item of this loop, so a state is never used by two items at
// once. A map never starts while the calling thread holds a per-thread
// search state (thread_scratch.h). The calling thread's stop flag
// (support/cancellation.h) holds for the workers too: each item starts
// only while it is down, so a stop takes effect within one item. A loop
// run inside an item of another one returns only once all its items ran
// (stop_unless_all_ran).
template <class State, class Body>
void for_each_with_states(std::size_t count, tbb::enumerable_thread_specific<State>& states, Body&& body) {
    require(!thread_holds_scratch(), "internal error: a parallel map started while a search state is borrowed");
    const std::atomic<bool>* const stop = current_stop_flag();
    std::atomic<std::size_t> ran{0};
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1),
                      [&](const tbb::blocked_range<std::size_t>& range) {
                          const StopFlagScope scope(stop);
                          tbb::this_task_arena::isolate([&] {
                              State& state = states.local();
                              for (std::size_t i = range.begin(); i != range.end(); ++i) {
                                  stop_if_raised(stop);
                                  body(state, i);
                              }
                          });
                          ran.fetch_add(range.size(), std::memory_order_relaxed);
                      });
    stop_unless_all_ran(ran.load(std::memory_order_relaxed), count);
}

// Runs body(i) for every i in [0, count) in order on the calling thread,
// under the same rules as for_each_with_states: never while the thread
// holds a search state, each item started only while the stop flag is
// down. For a caller whose arena has one thread, where the items would run
// one after the other anyway.
template <class Body>
void for_each_in_order_alone(std::size_t count, Body&& body) {
    require(!thread_holds_scratch(), "internal error: a parallel map started while a search state is borrowed");
    const std::atomic<bool>* const stop = current_stop_flag();
    for (std::size_t i = 0; i != count; ++i) {
        stop_if_raised(stop);
        body(i);
    }
}

// The same on states of this loop alone: each worker thread builds its
// state once with make_state() and reuses it for the items it runs.
template <class MakeState, class Body>
void for_each_with_state(std::size_t count, MakeState&& make_state, Body&& body) {
    using State = decltype(make_state());
    tbb::enumerable_thread_specific<State> states(make_state);
    for_each_with_states(count, states, std::forward<Body>(body));
}

// Runs body(state, i) for every i and returns the results in index order.
template <class MakeState, class Body>
auto map_with_state(std::size_t count, MakeState&& make_state, Body&& body) {
    using State = decltype(make_state());
    using Result = decltype(body(std::declval<State&>(), std::size_t{}));
    std::vector<Result> results(count);
    for_each_with_state(count, std::forward<MakeState>(make_state),
                        [&](State& state, std::size_t i) { results[i] = body(state, i); });
    return results;
}

// Runs body(state, i) for every i in [0, count), handing the indices out
// one at a time in order: each worker takes the next one as soon as it is
// free. Listed costliest first, items of very unequal cost keep every
// worker busy to the end, where ranges of items cut by count leave a few
// workers with the long ones while the rest idle; and a worker the machine
// stops for a while holds up one item, not a range. States (which the
// caller keeps), isolation and the stop flag as for for_each_with_states;
// once an item throws, no worker starts another.
template <class State, class Body>
void for_each_taken_with_states(std::size_t count, tbb::enumerable_thread_specific<State>& states, Body&& body) {
    require(!thread_holds_scratch(), "internal error: a parallel map started while a search state is borrowed");
    const std::atomic<bool>* const stop = current_stop_flag();
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> ran{0};
    std::atomic<bool> abandoned{false};
    const auto take_items = [&] {
        State& state = states.local();
        while (!abandoned.load(std::memory_order_relaxed)) {
            const std::size_t k = next.fetch_add(1, std::memory_order_relaxed);
            if (k >= count) return;
            try {
                stop_if_raised(stop);
                body(state, k);
            } catch (...) {
                abandoned.store(true, std::memory_order_relaxed);
                throw;
            }
            ran.fetch_add(1, std::memory_order_relaxed);
        }
    };
    const std::size_t takers =
        std::min(count, static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency())));
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, takers, 1),
        [&](const tbb::blocked_range<std::size_t>&) {
            const StopFlagScope scope(stop);
            tbb::this_task_arena::isolate(take_items);
        },
        tbb::simple_partitioner());
    stop_unless_all_ran(ran.load(std::memory_order_relaxed), count);
}

// for_each_taken_with_states over the items of `order`, in that order, each
// worker thread building its state once with make_state().
template <class MakeState, class Body>
void for_each_in_order_with_state(std::span<const std::size_t> order, MakeState&& make_state, Body&& body) {
    using State = decltype(make_state());
    tbb::enumerable_thread_specific<State> states(make_state);
    for_each_taken_with_states(order.size(), states, [&](State& state, std::size_t k) { body(state, order[k]); });
}

// for_each_in_order_with_state with body(state, item)'s results kept by
// item: entry i of the `count` results is item i's, default-built for an
// item `order` does not list. `order` lists each item below `count` at
// most once.
template <class MakeState, class Body>
auto map_in_order_with_state(std::size_t count, std::span<const std::size_t> order, MakeState&& make_state,
                             Body&& body) {
    using State = decltype(make_state());
    using Result = decltype(body(std::declval<State&>(), std::size_t{}));
    std::vector<Result> results(count);
    for_each_in_order_with_state(order, std::forward<MakeState>(make_state),
                                 [&](State& state, std::size_t i) { results[i] = body(state, i); });
    return results;
}

}  // namespace tarnio
