// Travel-time matrices between stops: one clock or several departure slots,
// or percentiles over a departure window. Arguments convert in signature
// order; the checks run in a fixed order with the interpreter lock held;
// the searches run on the worker pool without it.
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
#include "runtime/time_matrices/stop_rows.h"
#include "time_matrices/matrix_arguments.h"
#include "time_matrices/time_matrix_methods.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

// Unlike travel_time_percentiles, this hands its checks and its search to resolved_time_rows. The
// departure is parsed before that call, so a bad departure is reported ahead of a bad router name
// or an unknown stop.
U32Array travel_time_matrix(const SharedNetwork& net, const std::vector<std::string>& from_stops,
                            const std::string& date, const options::Departures& departure,
                            std::uint8_t max_transfers, const std::string& router_text,
                            const std::vector<std::string>& exclude_routes,
                            const std::vector<std::string>& exclude_trips,
                            const std::vector<std::string>& exclude_stops, double walking_speed_kmph,
                            double max_walking_time, double max_snap_distance, std::optional<std::uint64_t> workers) {
    const std::vector<std::uint32_t> slots = departure.parsed();
    // The rows arrive as clocks, and the callback turns them into durations within the job. It
    // needs the number of origins to tell which slot a row belongs to: with 2 slots and 3 origins,
    // rows 0 to 2 use slot 0 and rows 3 to 5 use slot 1. An arrival at 29400 for a departure at
    // 28800 becomes 600.
    time_matrices::FlatRows rows = resolved_time_rows(
        *net, from_stops, date, slots, max_transfers, router_text, exclude_routes, exclude_trips, exclude_stops,
        walking_speed_kmph, max_walking_time, max_snap_distance, workers, [&](time_matrices::FlatRows& clocks) {
            // The rows' buffer becomes the array's storage.
            time_matrices::clocks_to_travel_times(clocks, slots, from_stops.size());
        });
    // The count and width are members of their own, so moving the values out leaves them readable
    // for the shape.
    return owned_u32_array(std::move(rows.values), {rows.count, rows.width});
}

// Takes no walking arguments and picks its router through resolve_time_router rather than
// time_rows_engine. Its checks run in the order window, exclusions, router, origins, departure,
// date.
U32Array travel_time_percentiles(const SharedNetwork& net, const std::vector<std::string>& from_stops,
                                 const std::string& date, const std::string& departure_text, std::uint32_t window,
                                 const std::vector<double>& percentiles, std::uint8_t max_transfers,
                                 const std::string& router_text, const std::vector<std::string>& exclude_routes,
                                 const std::vector<std::string>& exclude_trips,
                                 const std::vector<std::string>& exclude_stops, std::optional<std::uint64_t> workers) {
    // Comes first because parse_window_start further down works with the same window.
    options::validate_window(window, percentiles);
    time_matrices::RequestBasis basis;
    // Must be set before the router is resolved, which depends on whether this pointer is null.
    basis.exclusions = network::exclusion_masks(*net, exclude_routes, exclude_trips, exclude_stops);
    const network::TimeRouter router =
        network::resolve_time_router(router_text, date, net->cached_tbtr_date(), basis.exclusions != nullptr);
    const std::vector<StopIdx> origins = net->resolve_stops(from_stops);
    const std::uint32_t departure = options::parse_window_start(departure_text, window);
    // Fills just the service fields, so the exclusions stored above stay in place.
    set_services(basis, *net, date);
    basis.max_transfers = max_transfers;

    // Read once, so the size check and the shape of the result use the same number.
    const std::size_t stop_count = net->stop_count();
    // The inner product is the cells of one origin, and the outer one the whole output: 1000 stops
    // and 3 percentiles give 3000, and 2 origins make 6000. The total is dropped, and the check
    // runs before any search starts.
    checked_cells(origins.size(), checked_cells(stop_count, percentiles.size()));
    auto rows = run_batched("travel_time_percentiles", workers, [&] {
        // Progress is counted in origins, whatever the length of the window.
        log::ProgressTicker ticker("travel_time_matrix", origins.size());
        return time_matrices::stop_percentile_rows(*net, router, date, departure, window, percentiles, origins,
                                                   basis, &ticker);
    });
    // The dimensions are the three factors checked above, with the percentiles last, so the values
    // for one origin and stop form the innermost axis.
    return owned_u32_array(std::move(rows.values), {origins.size(), stop_count, percentiles.size()});
}

}  // namespace

void register_stop_time_matrices(NetworkClass& cls) {
    // The walking arguments are passed to time_rows_engine on every call, and it is the engine
    // choice that decides whether they matter. The defaults appear in this text and not in the C++
    // function, so both have to be kept in step by hand.
    def_method<&travel_time_matrix>(
        cls,
        "travel_time_matrix($self, from_stops, date, departure, max_transfers=7, router=\"auto\", "
        "exclude_routes=..., exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, max_walking_time=7200.0, "
        "max_snap_distance=1600.0, workers=None)\n--\n\n"
        "Travel times from several stops to every stop, as a matrix.\n\n"
        "A uint32 array of shape (len(from_stops) x departure slots, stop_count), slot-major: seconds from the "
        "slot's departure to the arrival, 4294967295 where a stop is unreachable.\n\n"
        "With a whole-day ULTRA shortcut set and a walking street network installed, no exclusions and a router "
        "other than \"tbtr\", the matrix runs door to door as soon as one origin stop's coordinate snaps: such "
        "an origin starts at its coordinate and walks to any stop within max_walking_time, rides over the "
        "shortcuts, and a destination stop whose coordinate snaps is reached at that coordinate, by a walk from "
        "a stop a ride reached or by the direct walk from the origin's coordinate within max_walking_time, as "
        "travel_time_matrix_from_points answers it (unreached when neither reaches it, even if a ride arrives "
        "at the stop itself); a destination stop without a coordinate that snaps keeps its ride arrival. Other "
        "origins board at their stop over the installed footpaths. The walking arguments are checked and used "
        "only on this branch.");
    // The signature leaves out the walking arguments because the C++ function has none. The cap of
    // n - 1 keeps the index in range: for the 100th percentile of 5 marks the formula gives
    // floor(4 + 0.5) = 4, the last value.
    def_method<&travel_time_percentiles>(
        cls,
        "travel_time_percentiles($self, from_stops, date, departure, window, percentiles, max_transfers=7, "
        "router=\"auto\", exclude_routes=..., exclude_trips=..., exclude_stops=..., workers=None)\n--\n\n"
        "Travel-time percentiles over a departure window, as a matrix.\n\n"
        "A uint32 array of shape (len(from_stops), stop_count, len(percentiles)): percentiles of the travel times "
        "at every minute mark of the window, 4294967295 where unreachable. Percentile p of n marks is the value at "
        "index floor(p / 100 * (n - 1) + 0.5), at most n - 1, of the n times sorted ascending, unreached marks "
        "last: the 50th of 10 marks is the 6th value.");
}

}  // namespace tarnio::binding
