// Arrive-by travel-time matrices: between stops at one deadline, as
// percentiles over a window of deadlines, and over caller-supplied access
// and egress tables. Internal entry points of the package's Python layer,
// which validates the axes and chunks long destination lists. Arguments
// convert in signature order; the checks run in a fixed order with the
// interpreter lock held; the backward searches run on the worker pool
// without it.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/arrays.h"
#include "binding/batched.h"
#include "binding/methods.h"
#include "runtime/network/services.h"
#include "runtime/options/options.h"
#include "runtime/points/points.h"
#include "runtime/progress_ticker.h"
#include "runtime/time_matrices/arrive_by_rows.h"
#include "time_matrices/matrix_arguments.h"
#include "time_matrices/time_matrix_methods.h"

namespace nb = nanobind;

namespace tarnio::binding {

namespace {

// Every arrive-by time matrix ticks per finished destination under this label.
constexpr const char* FOLD_PROGRESS = "travel_time_matrix (arrive-by fold)";

using Ids = std::vector<std::string>;
using Points = MatrixPoints;

// Searches backwards from each destination, so requests and progress are counted per destination,
// yet the result has origins as its rows. All names, times and services are resolved before the
// pool starts.
nb::object arrive_by_time_matrix(const SharedNetwork& net, const Ids& from_stops, const Ids& to_stops,
                                 const std::string& date, const std::string& deadline_text,
                                 std::uint8_t max_transfers, const Ids& exclude_routes, const Ids& exclude_trips,
                                 const Ids& exclude_stops, std::optional<std::uint64_t> workers) {
    // The order of these calls decides which error a caller sees when several arguments are bad:
    // origins, then destinations, then the deadline, then the date and exclusions.
    const std::vector<StopIdx> origins = net->resolve_stops(from_stops);
    const std::vector<StopIdx> destinations = net->resolve_stops(to_stops);
    const std::uint32_t deadline = options::parse_time(deadline_text);
    const auto basis = dated_basis(*net, date, exclude_routes, exclude_trips, exclude_stops, max_transfers);
    // One request per destination, in the order of destinations. Both lists are handed to the
    // search, so neither may be sorted or filtered without the other.
    const std::vector<Request> requests = time_matrices::destination_stop_requests(destinations, deadline, basis);

    // Called for its check alone, before any search runs: 100 origins by 2,000 destinations are
    // 200,000 cells.
    checked_cells(origins.size(), destinations.size());
    // The lambda borrows the requests and stops from this frame, which waits here for the rows. It
    // must stay free of Python objects, since the interpreter lock is not held while it runs.
    auto rows = run_batched("arrive_by_time_matrix", workers, [&] {
        log::ProgressTicker ticker(FOLD_PROGRESS, destinations.size());
        return time_matrices::arrive_by_stop_rows(*net, requests, destinations, origins, &ticker);
    });
    return u32_array_object(std::move(rows.values), {origins.size(), destinations.size()});
}

// Differs from the single-deadline matrix in its requests and its last axis: each destination gets
// one request at the final mark, and the search receives the full list of marks to evaluate the
// earlier deadlines from that run.
nb::object arrive_by_time_percentiles(const SharedNetwork& net, const Ids& from_stops, const Ids& to_stops,
                                      const std::string& date, const std::string& arrival_text, std::uint32_t window,
                                      const std::vector<double>& percentiles, std::uint8_t max_transfers,
                                      const Ids& exclude_routes, const Ids& exclude_trips, const Ids& exclude_stops,
                                      std::optional<std::uint64_t> workers) {
    // The window and percentiles are checked first, before the window is expanded into marks and
    // before any stop is looked up.
    options::validate_window(window, percentiles);
    const std::vector<StopIdx> origins = net->resolve_stops(from_stops);
    const std::vector<StopIdx> destinations = net->resolve_stops(to_stops);
    const std::uint32_t arrival = options::parse_time(arrival_text);
    const std::vector<std::uint32_t> marks = options::arrival_marks(arrival, window);
    const auto basis = dated_basis(*net, date, exclude_routes, exclude_trips, exclude_stops, max_transfers);
    // The last mark is the latest deadline. The window excludes its end, so an hour starting at
    // 08:00 has its final minute mark at 08:59, not 09:00. The call to back() needs at least one
    // mark.
    const std::vector<Request> requests = time_matrices::destination_stop_requests(destinations, marks.back(), basis);

    // The inner check covers origins by destinations, and its count feeds the outer one. 200
    // origins, 300 destinations and 3 percentiles are checked as 60,000 cells and then as 180,000,
    // so the first product is checked before it is multiplied again.
    checked_cells(checked_cells(origins.size(), destinations.size()), percentiles.size());
    auto rows = run_batched("arrive_by_time_percentiles", workers, [&] {
        log::ProgressTicker ticker(FOLD_PROGRESS, destinations.size());
        return time_matrices::arrive_by_percentile_rows(*net, requests, destinations, origins, marks, percentiles,
                                                        &ticker);
    });
    // Percentiles form the last axis, in the order the caller gave them, so the shape must list
    // the same three sizes that were checked above.
    return u32_array_object(std::move(rows.values), {origins.size(), destinations.size(), percentiles.size()});
}

// Takes its axes from tables instead of stop names: each access table is an origin and each egress
// table a destination. No per-destination requests are built here; the search gets the tables, the
// deadline and the basis directly.
nb::dict arrive_by_time_matrix_with_access(const SharedNetwork& net, const StopTables& access_rows,
                                           const StopTables& egress_rows, const std::string& date,
                                           const std::string& deadline_text, std::uint8_t max_transfers,
                                           const Ids& exclude_routes, const Ids& exclude_trips,
                                           const Ids& exclude_stops, std::optional<std::uint64_t> workers) {
    // The basis is filled step by step here, with the deadline parsed between the exclusions and
    // the services. Moving a step changes which error is reported first. The basis must be
    // complete before the run below reads it.
    time_matrices::RequestBasis basis;
    basis.exclusions = network::exclusion_masks(*net, exclude_routes, exclude_trips, exclude_stops);
    const std::uint32_t deadline = options::parse_time(deadline_text);
    set_services(basis, *net, date);
    basis.max_transfers = max_transfers;
    // Tables are resolved after the date and deadline, so a bad date is reported before a bad stop
    // in a table.
    const auto access_tables = resolve_tables(*net, access_rows);
    const auto egress_tables = resolve_tables(*net, egress_rows);

    // The counts come from the resolved tables and serve the check, the ticker and each output
    // shape, which keeps the four arrays the same size.
    const std::size_t origin_count = access_tables.size();
    const std::size_t destination_count = egress_tables.size();
    checked_cells(origin_count, destination_count);
    auto matrix = run_batched("arrive_by_time_matrix_with_access", workers, [&] {
        log::ProgressTicker ticker(FOLD_PROGRESS, destination_count);
        return time_matrices::arrive_by_access_rows(*net, access_tables, egress_tables, deadline, basis, &ticker);
    });
    nb::dict result;
    // The four arrays share one shape, so the same origin and destination index picks out the
    // departure, duration, round and access stop of one journey. Each is moved out of the matrix,
    // which must not be read for it again.
    result["departure"] = u32_array_object(std::move(matrix.departure), {origin_count, destination_count});
    result["matrix"] = u32_array_object(std::move(matrix.duration), {origin_count, destination_count});
    result["rounds"] = u32_array_object(std::move(matrix.rounds), {origin_count, destination_count});
    result["access_stop"] = u32_array_object(std::move(matrix.access_stop), {origin_count, destination_count});
    return result;
}

nb::dict arrive_by_time_matrix_from_points(const SharedNetwork& net, const Points& origins, const Points& destinations,
                                           const std::string& date, const std::string& deadline_text,
                                           std::uint8_t max_transfers, const Ids& exclude_routes,
                                           const Ids& exclude_trips, const Ids& exclude_stops,
                                           double walking_speed_kmph, double max_walking_time,
                                           double max_snap_distance, std::optional<std::uint64_t> workers) {
    // The frame gathers the walking data, limits, deadline and basis in one step. It is a named
    // local because the search and the result step both read from it, so it has to outlive the
    // run.
    const ArriveByPointFrame frame =
        arrive_by_point_frame(*net, exclude_routes, exclude_trips, exclude_stops, walking_speed_kmph,
                              max_walking_time, max_snap_distance, origins, destinations, date, deadline_text,
                              max_transfers);

    // The cell check comes after the frame is made, so bad arguments are reported before an
    // oversized matrix, and still before the search starts.
    checked_cells(origins.size(), destinations.size());
    auto rows = run_batched("arrive_by_time_matrix_from_points", workers, [&] {
        log::ProgressTicker ticker(FOLD_PROGRESS, destinations.size());
        return time_matrices::arrive_by_point_rows(*net, *frame.walking, origins, destinations, frame.limits,
                                                   frame.deadline, frame.basis, &ticker);
    });
    // The result step gets the same walking data, points and snap distance as the search, so what
    // it reports about the points rests on the limits the search used. Passing other values here
    // would let the two disagree.
    return point_result(std::move(rows), {origins.size(), destinations.size()},
                        {*frame.walking, origins, destinations, frame.limits.max_snap_distance});
}

// Combines the point inputs with the window of deadlines. It sets up the basis itself, since the
// point frame used above takes a single deadline and this query needs a list of marks.
nb::dict arrive_by_time_percentiles_from_points(const SharedNetwork& net, const Points& origins,
                                                const Points& destinations, const std::string& date,
                                                const std::string& arrival_text, std::uint32_t window,
                                                const std::vector<double>& percentiles, std::uint8_t max_transfers,
                                                const Ids& exclude_routes, const Ids& exclude_trips,
                                                const Ids& exclude_stops, double walking_speed_kmph,
                                                double max_walking_time, double max_snap_distance,
                                                std::optional<std::uint64_t> workers) {
    // Reported first, as in the stop version. The order after it is exclusions, walking inputs,
    // arrival time and marks, then the services of the date.
    options::validate_window(window, percentiles);
    time_matrices::RequestBasis basis;
    basis.exclusions = network::exclusion_masks(*net, exclude_routes, exclude_trips, exclude_stops);
    // These names are structured bindings, and the lambda below captures them by reference, which
    // the language allows from C++20 on.
    const auto [walking, limits] = walking_inputs(*net, walking_speed_kmph, max_walking_time, max_snap_distance,
                                                  origins, destinations);
    const std::uint32_t arrival = options::parse_time(arrival_text);
    const std::vector<std::uint32_t> marks = options::arrival_marks(arrival, window);
    set_services(basis, *net, date);
    basis.max_transfers = max_transfers;

    // The same two-step check as for stops: 50 origins by 40 destinations are 2,000 cells, and 5
    // percentiles make 10,000.
    checked_cells(checked_cells(origins.size(), destinations.size()), percentiles.size());
    auto rows = run_batched("arrive_by_time_percentiles_from_points", workers, [&] {
        log::ProgressTicker ticker(FOLD_PROGRESS, destinations.size());
        // The full list of marks goes in, not just the last one, because each percentile is taken
        // over the durations of all marks.
        return time_matrices::arrive_by_point_percentile_rows(*net, *walking, origins, destinations, limits, marks,
                                                              percentiles, basis, &ticker);
    });
    // The shape has three axes here, but the points to report on are still the two lists, so the
    // last argument is built as for the single deadline.
    return point_result(std::move(rows), {origins.size(), destinations.size(), percentiles.size()},
                        {*walking, origins, destinations, limits.max_snap_distance});
}

}  // namespace

// Each entry pairs a function with a doc string whose first line carries the Python name,
// parameter order and defaults, such as max_transfers=7. A parameter added to a function must be
// added there at the same position.
void register_arrive_by_time_matrices(NetworkClass& cls) {
    def_method<&arrive_by_time_matrix>(
        cls,
        "_arrive_by_time_matrix($self, from_stops, to_stops, date, deadline, max_transfers=7, exclude_routes=..., "
        "exclude_trips=..., exclude_stops=..., workers=None)\n--\n\n"
        "The arrive-by stop-matrix core: one reverse one-to-all per\n"
        "destination stop fills a column \u2014 per cell the latest-departure\n"
        "journey arriving by the deadline (fewest rides, then earliest\n"
        "arrival, breaking ties), holding its own duration; the\n"
        "destination itself at 0. The reverse rides the closure \u2014 a\n"
        "whole-day ULTRA set is never claimed \u2014 and the Python wrapper\n"
        "owns axis validation and destination chunking. Internal until\n"
        "the arrive-by surface stabilises.");
    def_method<&arrive_by_time_percentiles>(
        cls,
        "_arrive_by_time_percentiles($self, from_stops, to_stops, date, arrival, window, percentiles, "
        "max_transfers=7, exclude_routes=..., exclude_trips=..., exclude_stops=..., workers=None)\n--\n\n"
        "The windowed arrive-by stop-matrix core: every minute mark of\n"
        "[arrival, arrival + window) is a deadline, and one reverse run per\n"
        "destination at the final mark profiles them all. Each cell holds\n"
        "nearest-rank percentiles of its per-mark durations \u2014 the own\n"
        "duration of the latest-departure journey arriving by the mark,\n"
        "4294967295 where a mark is unreachable. Internal until the\n"
        "arrive-by surface stabilises.");
    def_method<&arrive_by_time_matrix_with_access>(
        cls,
        "_arrive_by_time_matrix_with_access($self, access_rows, egress_rows, date, deadline, max_transfers=7, "
        "exclude_routes=..., exclude_trips=..., exclude_stops=..., workers=None)\n--\n\n"
        "The arrive-by twin of `_time_matrix_with_access`: caller-supplied\n"
        "per-origin access tables and per-destination egress tables, one\n"
        "reverse run per destination at a single deadline. Returns, per\n"
        "cell, the complete-journey winner's departure clock\n"
        "(`departure`), its own duration (`matrix`), its round\n"
        "(`rounds`), and the access stop it composed through\n"
        "(`access_stop`), `2**32 - 1` where unreachable; the walking\n"
        "alternative is the caller's to fold, with the same\n"
        "latest-departure rule. Internal until the policy surface\n"
        "stabilises.");
    def_method<&arrive_by_time_matrix_from_points>(
        cls,
        "_arrive_by_time_matrix_from_points($self, origins, destinations, date, deadline, max_transfers=7, "
        "exclude_routes=..., exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, max_walking_time=7200.0, "
        "max_snap_distance=1600.0, workers=None)\n--\n\n"
        "The arrive-by point-matrix core: each destination's street\n"
        "links seed one reverse run; a cell composes the origin's access\n"
        "links over the returned states beside the direct-walk candidate\n"
        "placed to arrive exactly at the deadline, and holds the\n"
        "complete-journey order winner's own duration. Internal until\n"
        "the arrive-by surface stabilises.");
    def_method<&arrive_by_time_percentiles_from_points>(
        cls,
        "_arrive_by_time_percentiles_from_points($self, origins, destinations, date, arrival, window, percentiles, "
        "max_transfers=7, exclude_routes=..., exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, "
        "max_walking_time=7200.0, max_snap_distance=1600.0, workers=None)\n--\n\n"
        "The windowed arrive-by point-matrix core: destination links\n"
        "seed the final-mark reverse run; each cell composes the\n"
        "origin's access links over the per-mark profile winners beside\n"
        "the per-mark direct-walk candidate, and holds nearest-rank\n"
        "percentiles of the winners' own durations. Internal.");
}

}  // namespace tarnio::binding
