// _arrive_by_least_cost_matrix: least_cost_matrix on the arrival axis, for
// the package's Python layer. Arguments convert in signature order; the
// checks run in a fixed order with the interpreter lock held; the reverse
// searches and the forward replays run on the worker pool without it and
// the rows leave as long-format columns.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/batched.h"
#include "binding/methods.h"
#include "binding/trip_factors.h"
#include "cost_matrices/cost_arguments.h"
#include "cost_matrices/cost_matrix_methods.h"
#include "cost_matrices/cost_rows_dict.h"
#include "cost_matrices/fare_tables.h"
#include "runtime/cost_matrices/arrive_by_least_cost_rows.h"
#include "runtime/cost_matrices/least_cost_rows.h"
#include "runtime/options/options.h"
#include "support/errors.h"
#include "time_matrices/matrix_arguments.h"

namespace nb = nanobind;

namespace tarnio::binding {

namespace {

using namespace cost_arguments;

// Works in three stages: the arguments become plain C++ values, one batch computes the rows, and
// the rows become a dictionary. The first check to fail decides the error, so swapping two
// statements changes what a caller with two bad arguments sees.
nb::dict arrive_by_least_cost_matrix(const SharedNetwork& net, const std::vector<std::string>& from_stops,
                                     const std::string& date, const std::string& arrival_text, std::uint32_t window,
                                     const Factors& factors, const std::string& objective_text,
                                     const std::optional<FaresDict>& fares, std::optional<std::uint32_t> budget,
                                     std::uint8_t max_transfers, const OptionalStopIds& to_stops,
                                     const std::vector<std::string>& exclude_routes,
                                     const std::vector<std::string>& exclude_trips,
                                     const std::vector<std::string>& exclude_stops, bool geometries,
                                     std::optional<std::uint64_t> workers) {
    // Installed data is asked for ahead of the argument checks, so a network lacking it is
    // reported before a bad window or objective.
    const geometry::TripGeometry& trip_distances = installed_trip_distances(*net);
    require_leg_geometries(*net, geometries);
    // A zero window is refused here, before the marks are derived from it. The bound fare_tables
    // must stay in this frame until the batch is done, because inputs keeps a pointer into it.
    auto [fare_tables, objective] = window_pricing(*net, window, fares, objective_text);
    const std::vector<StopIdx> origins = net->resolve_stops(from_stops);
    // Without to_stops this holds every stop of the network, so the number of candidate pairs
    // grows to origins times stops.
    const std::vector<StopIdx> destinations = cost_targets(*net, to_stops);
    const std::vector<double> trip_factors = priced_trip_factors(*net, factors);
    const std::uint32_t arrival = options::parse_time(arrival_text);
    // By the docstring's rule, an arrival of 08:00 with a window of 150 gives the marks 08:00,
    // 08:01 and 08:02; 08:03 would lie past the end at 08:02:30.
    const std::vector<std::uint32_t> marks = options::arrival_marks(arrival, window);
    const time_matrices::RequestBasis basis =
        dated_basis(*net, date, exclude_routes, exclude_trips, exclude_stops, max_transfers);

    // The last argument turns journey pieces off and has to agree with the last argument of
    // cost_rows_dict below.
    const costs::CostInputs inputs =
        cost_arguments::cost_inputs(*net, trip_distances, trip_factors, fare_tables, geometries, false);
    const tarnio::cost_matrices::ArriveByLeastCostRun run{.origins = origins,
                                                          .destinations = destinations,
                                                          .marks = marks,
                                                          .arrival = arrival,
                                                          .basis = basis,
                                                          .inputs = inputs,
                                                          .budget = budget,
                                                          .objective = objective};
    // The lambda captures by reference and reads just net and run, which were converted
    // beforehand. Keep Python objects such as the fares dictionary out of it, since it runs
    // without the interpreter lock.
    auto rows = run_batched("arrive_by_least_cost_matrix", workers,
                            [&] { return tarnio::cost_matrices::arrive_by_least_cost_rows(*net, run); });
    // The same geometries flag went into inputs, so the geometry column is present exactly when
    // the search was asked for geometries. The rows are moved in, which lets them be freed while
    // the columns fill.
    return cost_matrices::cost_rows_dict(std::move(rows), geometries, false);
}

}  // namespace

void register_arrive_by_least_cost_matrix(NetworkClass& cls) {
    // The text up to the "--" line follows CPython's convention for a signature inside a
    // docstring. Its parameters stand in the order of the C++ parameters after net, so a change to
    // one list has to be made in the other.
    def_method<&arrive_by_least_cost_matrix>(
        cls,
        "_arrive_by_least_cost_matrix($self, from_stops, date, arrival, window, factors, objective=\"emissions\", "
        "fares=None, budget=None, max_transfers=7, to_stops=None, exclude_routes=..., exclude_trips=..., "
        "exclude_stops=..., geometries=False, workers=None)\n--\n\n"
        "The objective-best journey's costs per OD pair under an arrive-by deadline profile: least_cost_matrix "
        "on the arrival axis, long format.\n\n"
        "The deadlines are the minute marks arrival, arrival + 60, ... below arrival + window. Per origin stop "
        "and destination stop the candidates are, per mark, the latest-leaving journey of each ride count that "
        "boards at the origin and arrives by the mark, kept when no other leaves no earlier with no more rides; "
        "among them the one with the least objective (\"emissions\" or \"fare\") whose travel time is at most "
        "budget seconds wins, equal values (emissions compared to 6 decimals) going to the shorter travel time, then "
        "to the later departure. One "
        "backward search per destination at the last mark finds them; forward RAPTOR replays at their "
        "departures price them. An origin that is its own destination, unless that stop is excluded, answers "
        "itself at 0 s. Columns as least_cost_matrix. Internal: RAPTOR only, no router argument.");
}

}  // namespace tarnio::binding
