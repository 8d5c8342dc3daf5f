#pragma once
// What the query layer asks of the multicriteria round-based search:
//
// - profile: the Pareto journeys of one request over a list of departures
//   (a window's candidates, or one departure), on the calling thread;
// - frontier_matrix_with_progress: per origin request and destination the
//   Pareto journeys over a departure window;
// - least_emissions_matrix_with_progress: per origin request one cost row
//   per reachable destination, the journey with the fewest grams.
//
// The matrices run one search per origin request on the worker pool, rows
// in request order and one progress tick per finished request, so their
// results do not depend on the number of workers. One search answers every
// destination of its origin: repeated destination stops share a slot.
//
// With TARNIO_MCRAPTOR_PROF present the products print their profiling
// lines on standard error ("MCRAPTOR-ORIGIN", "MCRAPTOR-ORIGINS",
// "MCRAPTOR-STATS").
//
// Internal invariants the query layer guarantees are checked at entry and
// stop the call with an InternalError, nothing partial returned.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "geometry/trip_geometry.h"
#include "journey/journey.h"
#include "routers/cost_row/cost_row.h"
#include "routers/mcraptor/search.h"
#include "routers/router/request.h"
#include "routers/tbtr/day_timetable.h"
#include "support/progress.h"
#include "transfers/transfers.h"

namespace tarnio::mcraptor::products {

// What a profile may vary besides the network and the request.
struct ProfileOptions {
    double bucket = 1.0;     // emissions bucket width in grams: positive and finite
    std::uint32_t slack = 0; // arrival tolerance in seconds (relaxed bags when not 0)
    std::optional<std::size_t> max_options;  // at most this many journeys, beyond the ones nothing beats
    std::span<const std::uint32_t> route_slacks;  // per route (relaxed bags when not empty)
    // Drop journeys that arrive more than this after the fastest one of
    // their departure (pruning with arrival bounds); not with a street policy.
    std::optional<std::uint32_t> max_slower;
    std::optional<search::AccessMeter> access_meter;      // a street policy's access and egress
    std::optional<search::FootpathMeter> footpath_meter;  // of a merged rental set; policy queries only
};

// The journeys of every departure of `departures` (latest first, no
// duplicates), sorted by departure, arrival and rides.
std::vector<Journey> profile(const tbtr::DayTimetable& day, const Transfers& transfers,
                             const geometry::TripGeometry& trip_geometry, std::span<const double> factors,
                             const Request& request, std::span<const std::uint32_t> departures,
                             const ProfileOptions& options);

// The destinations of a matrix: stops (stop mode) or the destinations the
// egress map walks to (egress mode; the map has one list per timetable
// stop, the slot of each walk being its destination index).
struct Destinations {
    bool egress_mode = false;
    std::span<const std::uint32_t> stops;  // stop mode
    std::span<const std::vector<search::SlotEgress>> egress_by_stop;
    std::uint32_t count = 0;  // the number of destinations
};

// Takes a frontier matrix's journeys origin by origin, as each origin's
// search finishes and on the worker that ran it, so that a caller who
// reduces them (to a table's rows) never holds more than a destination's
// journeys per worker: cell() once per destination in destination order,
// then origin_done(). Origins come in any order, several at once from
// different workers; the calls of one origin come from one worker.
class FrontierSink {
public:
    // The journeys of (origin, destination), sorted by departure, arrival
    // and rides; the sink may take them over.
    virtual void cell(std::size_t origin, std::uint32_t destination, std::vector<Journey>& journeys) = 0;
    // The origin is done; its search held `search_bytes` of labels and
    // destination entries, which a sink that watches memory counts as what
    // each worker may hold beside its rows.
    virtual void origin_done(std::size_t origin, std::uint64_t search_bytes) = 0;

protected:
    ~FrontierSink() = default;
};

// Hands every request's journeys over the request's departure window to
// `sink`, origins being positions in `requests`.
void frontier_matrix_into(const tbtr::DayTimetable& day, const Transfers& transfers,
                          const geometry::TripGeometry& trip_geometry, std::span<const double> factors, double bucket,
                          std::span<const Request> requests, const Destinations& destinations, std::uint32_t window,
                          std::optional<std::uint32_t> max_slower, FrontierSink& sink, ProgressSink* progress);

// Per request, per destination, its journeys over the request's departure
// window, sorted by departure, arrival and rides.
using FrontierRows = std::vector<std::vector<std::vector<Journey>>>;
FrontierRows frontier_matrix_with_progress(const tbtr::DayTimetable& day, const Transfers& transfers,
                                           const geometry::TripGeometry& trip_geometry,
                                           std::span<const double> factors, double bucket,
                                           std::span<const Request> requests, const Destinations& destinations,
                                           std::uint32_t window, std::optional<std::uint32_t> max_slower,
                                           ProgressSink* progress);

// Per request, in destination order, the row of the candidate with the
// fewest grams (then the shortest travel; the later departure keeps a full
// tie) among those within `budget` seconds of travel. `values` numbers the
// destinations like stops (below the stop count) and becomes each row's
// target: the destination stops in stop mode, one per destination in egress
// mode. `access_metres` has one list per request.
using CostRows = std::vector<std::vector<costs::CostRow>>;
CostRows least_emissions_matrix_with_progress(const tbtr::DayTimetable& day, const Transfers& transfers,
                                              const costs::CostInputs& inputs, double bucket,
                                              std::span<const Request> requests,
                                              std::span<const std::uint32_t> values,
                                              std::span<const std::vector<search::SlotEgress>> egress_by_stop,
                                              std::span<const std::vector<search::AccessStopMetres>> access_metres,
                                              bool egress_mode, std::uint32_t window,
                                              std::optional<std::uint32_t> budget, ProgressSink* progress);

}  // namespace tarnio::mcraptor::products
