#pragma once
// The batched loop every router's many-to-many drivers run on: one item per
// request (or origin), spread over the calling thread's task arena, each
// worker task with one reusable state, results in item order whatever the
// completion order. Rows depend on their item alone, so the results are
// the same for any number of workers.
//
// A state is made once per worker task by make_state() and reused for its
// items; nested parallel work inside an item runs isolated, so a state is
// never used by two items at once. The progress sink, when given, ticks
// once per finished item, from whichever worker finished it.
#include <cstddef>
#include <optional>
#include <span>
#include <utility>

#include "routers/drivers/flat_rows.h"
#include "support/parallel.h"
#include "support/progress.h"

namespace tarnio::drivers {

inline void tick(ProgressSink* progress) {
    if (progress != nullptr) progress->tick();
}

// A worker task's search state for the item at hand: built by make() when
// the slot is empty or `fits` says it was built for another shape (another
// number of rounds), otherwise reset(state) in place.
template <class State, class Make, class Reset>
State& prepared_state(std::optional<State>& slot, bool fits, Make&& make, Reset&& reset) {
    if (!slot || !fits)
        make(slot);
    else
        reset(*slot);
    return *slot;
}

// Rows of a fixed width: fill(state, i, row) writes item i's row in place
// into one flat buffer of count × width values (std::bad_alloc when it
// cannot fit).
template <class MakeState, class Fill>
FlatRows fixed_width_rows(std::size_t count, std::size_t width, ProgressSink* progress, MakeState&& make_state,
                          Fill&& fill) {
    // Each row is zeroed by the worker that fills it, so the buffer's
    // memory is first written in parallel.
    FlatRows rows = unset_flat_rows(count, width);
    for_each_with_state(count, std::forward<MakeState>(make_state), [&](auto& state, std::size_t i) {
        const std::span<std::uint32_t> row = std::span(rows.values).subspan(i * width, width);
        std::fill(row.begin(), row.end(), 0u);
        fill(state, i, row);
        tick(progress);
    });
    return rows;
}

// Rows of any shape: row(state, i) per item, returned in item order.
template <class MakeState, class Row>
auto mapped_rows(std::size_t count, ProgressSink* progress, MakeState&& make_state, Row&& row) {
    return map_with_state(count, std::forward<MakeState>(make_state), [&](auto& state, std::size_t i) {
        auto result = row(state, i);
        tick(progress);
        return result;
    });
}

}  // namespace tarnio::drivers
