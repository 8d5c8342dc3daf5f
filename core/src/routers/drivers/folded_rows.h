#pragma once
// The driver of searches whose result is folded into a row on the worker
// that ran it and never kept (the arrive-by matrices fold each backward
// search's per-stop states into their columns). A router plugs in through
// an adapter:
//
//   struct Adapter {
//       using State = ...;                                  // a worker task's reusable search
//       State make_state() const;
//       Result search(State&, const Request&) const;        // one search, as if on a fresh state
//   };
//
// fold(request index, result) builds the row. One state per worker task,
// rows in request order, the progress sink ticked once per finished
// request; rows depend on their request alone, so the results are the same
// for any number of workers.
#include <cstddef>
#include <span>

#include "routers/drivers/batch.h"
#include "routers/router/request.h"
#include "support/progress.h"

namespace tarnio::drivers {

template <class Adapter, class Fold>
auto folded_rows(const Adapter& adapter, std::span<const Request> requests, Fold&& fold, ProgressSink* progress) {
    return mapped_rows(
        requests.size(), progress, [&] { return adapter.make_state(); },
        [&](typename Adapter::State& state, std::size_t i) { return fold(i, adapter.search(state, requests[i])); });
}

// The same for a fold that writes its row in place, into storage the
// caller sized before the searches, and returns nothing: no row is built
// or moved per request.
template <class Adapter, class Fold>
void folded_in_place(const Adapter& adapter, std::span<const Request> requests, Fold&& fold, ProgressSink* progress) {
    for_each_with_state(
        requests.size(), [&] { return adapter.make_state(); },
        [&](typename Adapter::State& state, std::size_t i) {
            fold(i, adapter.search(state, requests[i]));
            tick(progress);
        });
}

}  // namespace tarnio::drivers
