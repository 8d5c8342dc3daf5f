// Travel-time matrices between coordinate points: one clock or several
// departure slots, or percentiles over a departure window. Arguments
// convert in signature order; the checks run in a fixed order with the
// interpreter lock held; linking, searches and direct walks run on the
// worker pool without it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binding/arrays.h"
#include "binding/batched.h"
#include "binding/departures.h"
#include "binding/methods.h"
#include "runtime/network/router_gates.h"
#include "runtime/network/services.h"
#include "runtime/options/options.h"
#include "runtime/progress_ticker.h"
#include "runtime/time_matrices/point_rows.h"
#include "time_matrices/matrix_arguments.h"
#include "time_matrices/time_matrix_methods.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

using Ids = std::vector<std::string>;

// The checks both methods open with: the router text, the exclusions, then
// the router they resolve to.
network::TimeRouter routed_basis(const network::TransportNetwork& network, time_matrices::RequestBasis& basis,
                                 const std::string& router_text, const std::string& date, const Ids& exclude_routes,
                                 const Ids& exclude_trips, const Ids& exclude_stops) {
    // Run for its check alone, so a bad router name is reported before an unknown excluded stop.
    // The text itself is resolved two lines down.
    options::parse_router(router_text);
    basis.exclusions = network::exclusion_masks(network, exclude_routes, exclude_trips, exclude_stops);
    // Reads basis.exclusions, so the masks must be set first; with the two steps swapped, the
    // router would be resolved as if nothing were excluded. A null pointer here means a call
    // without exclusions. The services and max_transfers are still unset on return, and the
    // callers add them.
    return network::resolve_time_router(router_text, date, network.cached_tbtr_date(), basis.exclusions != nullptr);
}

// Each row is one pair of slot and origin, and each column a destination. With 2 slots, 3 origins
// and 4 destinations the matrix is 6 by 4, and row 4 holds slot 1, origin 1, because 1 * 3 + 1 =
// 4.
nb::dict travel_time_matrix_from_points(const SharedNetwork& net, const MatrixPoints& origins,
                                        const MatrixPoints& destinations, const std::string& date,
                                        const options::Departures& departure, std::uint8_t max_transfers,
                                        const std::string& router_text, const Ids& exclude_routes,
                                        const Ids& exclude_trips, const Ids& exclude_stops, double walking_speed_kmph,
                                        double max_walking_time, double max_snap_distance,
                                        std::optional<std::uint64_t> workers) {
    time_matrices::RequestBasis basis;
    const network::TimeRouter router =
        routed_basis(*net, basis, router_text, date, exclude_routes, exclude_trips, exclude_stops);
    // The job below captures these structured bindings by reference, which standard C++ allows
    // from C++20 on.
    const auto [walking, limits] = walking_inputs(*net, walking_speed_kmph, max_walking_time, max_snap_distance,
                                                  origins, destinations);
    // Parsed after the points are checked, so a bad point is reported before a bad departure, and
    // a bad departure before a bad date.
    const std::vector<std::uint32_t> slots = departure.parsed();
    set_services(basis, *net, date);
    basis.max_transfers = max_transfers;

    // This product is kept, because it serves as the progress total and as the first dimension of
    // the result.
    const std::size_t rows = checked_cells(slots.size(), origins.size());
    // Checks the full matrix and drops the total: 6 rows by 4 destinations are 24 cells.
    checked_cells(rows, destinations.size());
    // The job refers to locals and arguments of this call, which stay alive because run_batched
    // hands back the finished matrix before the function goes on.
    auto matrix = run_batched("travel_time_matrix_from_points", workers, [&] {
        log::ProgressTicker ticker("travel_time_matrix", rows);
        return time_matrices::point_time_rows(*net, *walking, router, date, slots, origins, destinations, limits,
                                              basis, &ticker);
    });
    // The shape counts every point given, including those that did not snap, so positions in the
    // matrix match positions in the caller's lists. The warnings use the same snap distance as the
    // computation.
    return point_result(std::move(matrix), {rows, destinations.size()},
                        {*walking, origins, destinations, limits.max_snap_distance});
}

// Shares the opening checks with travel_time_matrix_from_points, but takes one departure text and
// a window instead of slots, and gains a third dimension for the percentiles.
nb::dict travel_time_percentiles_from_points(const SharedNetwork& net, const MatrixPoints& origins,
                                             const MatrixPoints& destinations, const std::string& date,
                                             const std::string& departure_text, std::uint32_t window,
                                             const std::vector<double>& percentiles, std::uint8_t max_transfers,
                                             const std::string& router_text, const Ids& exclude_routes,
                                             const Ids& exclude_trips, const Ids& exclude_stops,
                                             double walking_speed_kmph, double max_walking_time,
                                             double max_snap_distance, std::optional<std::uint64_t> workers) {
    time_matrices::RequestBasis basis;
    const network::TimeRouter router =
        routed_basis(*net, basis, router_text, date, exclude_routes, exclude_trips, exclude_stops);
    // The result is dropped: the call makes a failure to get the streets come before a bad window.
    // walking_inputs fetches them again for use.
    net->installed_streets();
    options::validate_window(window, percentiles);
    const auto [walking, limits] = walking_inputs(*net, walking_speed_kmph, max_walking_time, max_snap_distance,
                                                  origins, destinations);
    // Takes the window along with the text, so it has to follow validate_window.
    const std::uint32_t departure = options::parse_window_start(departure_text, window);
    set_services(basis, *net, date);
    basis.max_transfers = max_transfers;

    // The count covers the output alone and does not grow with the window: 3 origins, 4
    // destinations and 2 percentiles give 12 pairs and 24 cells, however long the window is.
    checked_cells(checked_cells(origins.size(), destinations.size()), percentiles.size());
    auto matrix = run_batched("travel_time_percentiles_from_points", workers, [&] {
        // The total is the number of origins, not origins times minute marks, since one call
        // covers the whole window.
        log::ProgressTicker ticker("travel_time_matrix", origins.size());
        return time_matrices::point_percentile_rows(*net, *walking, router, date, departure, window, percentiles,
                                                    origins, destinations, limits, basis, &ticker);
    });
    return point_result(std::move(matrix), {origins.size(), destinations.size(), percentiles.size()},
                        {*walking, origins, destinations, limits.max_snap_distance});
}

}  // namespace

// The C++ functions declare no default values, so the signature text is where a reader finds them.
// Names and order after $self follow the C++ parameters, and a change on one side needs the same
// change on the other. The "--" line is CPython's convention for dividing a signature from the
// help text.
void register_point_time_matrices(NetworkClass& cls) {
    def_method<&travel_time_matrix_from_points>(
        cls,
        "travel_time_matrix_from_points($self, origins, destinations, date, departure, max_transfers=7, "
        "router=\"auto\", exclude_routes=..., exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, "
        "max_walking_time=7200.0, max_snap_distance=1600.0, workers=None)\n--\n\n"
        "Travel times between coordinate points, as a matrix.\n\n"
        "origins and destinations are sequences of (latitude, longitude) tuples. Every point is linked to the\n"
        "walking street network once; a search per (departure slot, origin) starts from the origin's walked\n"
        "stops, a destination is reached through its walked stops, and the direct street walk competes in\n"
        "every cell. Returns {\"matrix\": uint32 array of shape (departure slots x len(origins),\n"
        "len(destinations)), slot-major, seconds from the slot's departure, 4294967295 where unreachable;\n"
        "\"unsnapped_from\" and \"unsnapped_to\": the ascending positions of the points farther than\n"
        "max_snap_distance from the walking network, whose rows or columns stay unreachable}.");
    // The unreachable value is the largest uint32, so it sorts behind any real time. By the stated
    // formula the 25th percentile of 60 marks is at floor(0.25 * 59 + 0.5) = 15, the 16th value;
    // if just 10 marks were reached, that cell would be unreachable.
    def_method<&travel_time_percentiles_from_points>(
        cls,
        "travel_time_percentiles_from_points($self, origins, destinations, date, departure, window, percentiles, "
        "max_transfers=7, router=\"auto\", exclude_routes=..., exclude_trips=..., exclude_stops=..., "
        "walking_speed_kmph=3.6, max_walking_time=7200.0, max_snap_distance=1600.0, workers=None)\n--\n\n"
        "Travel-time percentiles over a departure window between\n"
        "coordinate points.\n\n"
        "For every origin and destination point, percentiles of the travel time over the minute marks of\n"
        "[departure, departure + window), each capped by the direct street walk. Returns {\"matrix\":\n"
        "uint32 array of shape (len(origins), len(destinations), len(percentiles)), 4294967295 where a\n"
        "percentile is unreachable; \"unsnapped_from\" and \"unsnapped_to\" as in\n"
        "travel_time_matrix_from_points}. Percentile p of n marks is the value at index\n"
        "floor(p / 100 * (n - 1) + 0.5), at most n - 1, of the n times sorted ascending, unreached\n"
        "marks last: the 50th of 10 marks is the 6th value.");
}

}  // namespace tarnio::binding
