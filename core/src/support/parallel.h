#pragma once
// Parallel iteration over indices with one reusable scratch state per
// worker, on whatever task arena the caller runs in, stoppable between items.
#include <atomic>
#include <cstddef>
#include <utility>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "support/cancellation.h"
#include "support/errors.h"
#include "support/thread_scratch.h"

namespace tarnio {

// Runs body(state, i) for every i in [0, count). Each worker thread builds
// its state once with make_state() and reuses it for the items it runs.
// Each chunk runs isolated: a thread blocked in a nested parallel loop of
// body may only pick up that loop's work, never another item of this loop,
// so a state is never used by two items at once. A map never starts while
// the calling thread holds a per-thread search state (thread_scratch.h).
// The calling thread's stop flag (support/cancellation.h) holds for the
// workers too: each item starts only while it is down, so a stop takes
// effect within one item.
template <class MakeState, class Body>
void for_each_with_state(std::size_t count, MakeState&& make_state, Body&& body) {
    require(!thread_holds_scratch(), "internal error: a parallel map started while a search state is borrowed");
    using State = decltype(make_state());
    const std::atomic<bool>* const stop = current_stop_flag();
    tbb::enumerable_thread_specific<State> states(make_state);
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
                      });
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

}  // namespace tarnio
