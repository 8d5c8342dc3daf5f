#pragma once
// The carriage time matrix on the batched driver layer: one search per
// origin on the worker task's reused CarriageSearch (its planes reset
// through the cells they wrote), folded into the origin's row in the worker.
#include <cstdint>
#include <span>
#include <vector>

#include "routers/carriage/egress.h"
#include "routers/carriage/search.h"
#include "routers/drivers/flat_rows.h"
#include "streets/walked_stop.h"
#include "support/progress.h"

namespace tarnio::carriage {

// A destination's egress offsets per plane: the vehicle's own egress folds
// from Carrying only, a walking egress from Free.
struct PlaneEgress {
    std::vector<StopWalk> carrying;
    std::vector<StopWalk> free;
};

// Row i: per destination the earliest arrival of origin i through either
// plane's egress minus the departure, 4294967295 where none. The progress
// sink ticks once per origin.
drivers::FlatRows carriage_time_rows(const CarriageQuery& query, std::span<const CarriageRequest> requests,
                                     std::span<const PlaneEgress> destinations, ProgressSink* progress);

}  // namespace tarnio::carriage
