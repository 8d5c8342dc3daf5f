#pragma once
// The arrive-by matrices: one backward search per destination, every
// origin's cell read off the boarding states it leaves behind. The searches
// run on the calling thread's task arena, one reusable ReverseState per
// worker task; the progress sink is ticked once per finished destination.
// Columns are gathered in destination order and laid out origin-major, so
// results do not depend on the number of workers.
//
// Memory exhaustion surfaces as std::bad_alloc from the call.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "routers/drivers/flat_rows.h"
#include "routers/router/request.h"
#include "routers/tbtr/day_timetable.h"
#include "support/progress.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio::reverse::matrices {

using drivers::FlatRows;
// The searches of a call board on this day timetable when it serves the
// requests' service masks (a network's kept one), otherwise on one laid out
// for the call.
using SharedDay = std::shared_ptr<const tbtr::DayTimetable>;

// One row per origin, one cell per request (the destination `destinations`
// names at its index): the arrive-by winner's own duration, 4294967295
// without one. A destination that is not excluded reaches itself in 0 s.
FlatRows arrive_by_time_matrix_with_progress(const Timetable& timetable, const ReversedTransfers& reversed,
                                             std::span<const Request> requests,
                                             std::span<const StopIdx> destinations,
                                             std::span<const StopIdx> origins, ProgressSink* progress,
                                             SharedDay day = nullptr);

// One search per request at the window's final mark serves every mark:
// per origin, per destination, the nearest-rank percentiles of the per-mark
// cells (origins × destinations × percentiles values, origin-major). The
// requests' deadline must be the last of the ascending `marks`.
FlatRows arrive_by_time_percentiles_with_progress(const Timetable& timetable, const ReversedTransfers& reversed,
                                                  std::span<const Request> requests,
                                                  std::span<const StopIdx> destinations,
                                                  std::span<const StopIdx> origins,
                                                  std::span<const std::uint32_t> marks,
                                                  std::span<const double> percentiles, ProgressSink* progress,
                                                  SharedDay day = nullptr);

// Per origin point, its direct street walk to each destination point
// (seconds), destination-major per origin: origins × destinations entries,
// none where the two are not joined on foot.
using DirectWalks = std::span<const std::optional<std::uint32_t>>;

// One row per origin point, one cell per request (a destination point; its
// egress list holds the point's links): the winner among the transit
// journeys through the origin's access table and the direct walk, as its
// own duration; 4294967295 without one.
FlatRows arrive_by_point_matrix_with_progress(const Timetable& timetable, const ReversedTransfers& reversed,
                                              std::span<const Request> requests,
                                              std::span<const std::vector<StopWalk>> access_tables,
                                              DirectWalks direct_walks, ProgressSink* progress,
                                              SharedDay day = nullptr);

// The same over a window: one search per request at the final mark, per
// origin and destination the nearest-rank percentiles of the per-mark
// cells (origins × destinations × percentiles values, origin-major).
FlatRows arrive_by_point_percentiles_with_progress(const Timetable& timetable, const ReversedTransfers& reversed,
                                                   std::span<const Request> requests,
                                                   std::span<const std::vector<StopWalk>> access_tables,
                                                   DirectWalks direct_walks, std::span<const std::uint32_t> marks,
                                                   std::span<const double> percentiles, ProgressSink* progress,
                                                   SharedDay day = nullptr);

// The four values of every (origin, destination) cell composed through the
// caller's tables, each origins × destinations, origin-major; 4294967295
// everywhere in a cell without a winner.
struct AccessMatrix {
    drivers::RowValues departure;
    drivers::RowValues duration;
    drivers::RowValues rounds;
    drivers::RowValues access_stop;
};

// Per request (a destination; its egress list is the destination's egress
// table) and per access table (an origin): the winner of
// winners::access_winner at the request's deadline.
AccessMatrix arrive_by_matrix_with_access_with_progress(const Timetable& timetable, const ReversedTransfers& reversed,
                                                        std::span<const Request> requests,
                                                        std::span<const std::vector<StopWalk>> access_tables,
                                                        ProgressSink* progress, SharedDay day = nullptr);

}  // namespace tarnio::reverse::matrices
