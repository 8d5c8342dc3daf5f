#pragma once
// The driver of bag results: per request, per target, the frontier of
// labels a multicriteria search keeps there (none dominated by another), in
// the order the router lists them. A router plugs in through an adapter:
//
//   struct Adapter {
//       using State = ...;                                  // a worker task's reusable search
//       using Entry = ...;                                  // one frontier label as the rows keep it
//       const Timetable& timetable() const;
//       State make_state() const;
//       void reset(State&, const Request&) const;           // before a request's runs, as if fresh
//       void run(State&, std::uint32_t departure) const;
//       void frontier_into(const State&, StopIdx target, std::vector<Entry>& out) const;  // appends
//   };
//
// One state per worker task, rows in request order, the progress sink
// ticked once per finished request; rows depend on their request alone, so
// the results are the same for any number of workers.
#include <cstddef>
#include <span>
#include <vector>

#include "routers/drivers/batch.h"
#include "routers/drivers/cost_matrices.h"
#include "routers/router/request.h"
#include "support/progress.h"
#include "timetable/ids.h"

namespace tarnio::drivers {

// One request's frontiers, flat: target j's entries are
// entries[offsets[j] .. offsets[j + 1]).
template <class Entry>
struct FrontierRow {
    std::vector<std::size_t> offsets{0};
    std::vector<Entry> entries;

    std::size_t target_count() const noexcept { return offsets.size() - 1; }
    std::span<const Entry> at(std::size_t target) const {
        return std::span(entries).subspan(offsets[target], offsets[target + 1] - offsets[target]);
    }
};

// Per request, one run at its departure and the frontier of every target,
// in target order.
template <class Adapter>
std::vector<FrontierRow<typename Adapter::Entry>> frontier_rows(const Adapter& adapter,
                                                                std::span<const Request> requests,
                                                                std::span<const StopIdx> targets,
                                                                ProgressSink* progress) {
    check_targets(adapter.timetable().stop_count(), targets);
    return mapped_rows(
        requests.size(), progress, [&] { return adapter.make_state(); },
        [&](typename Adapter::State& state, std::size_t i) {
            adapter.reset(state, requests[i]);
            adapter.run(state, requests[i].departure);
            FrontierRow<typename Adapter::Entry> row;
            row.offsets.reserve(targets.size() + 1);
            for (const StopIdx target : targets) {
                adapter.frontier_into(state, target, row.entries);
                row.offsets.push_back(row.entries.size());
            }
            return row;
        });
}

}  // namespace tarnio::drivers
