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
#include "binding/convert.h"
#include "binding/departures.h"
#include "runtime/network/router_gates.h"
#include "runtime/options/options.h"
#include "runtime/progress_ticker.h"
#include "runtime/time_matrices/stop_rows.h"
#include "time_matrices/matrix_arguments.h"
#include "time_matrices/time_matrix_methods.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

// Arrival clocks become seconds after each row's slot clock, in place: the
// rows' buffer is the array's storage.
U32Array time_matrix_array(time_matrices::FlatRows&& rows, const std::vector<std::uint32_t>& slots,
                           std::size_t origin_count) {
    const std::size_t width = rows.width;
    for (std::size_t r = 0; r < rows.count; ++r) {
        const std::uint32_t departure = slots[r / std::max<std::size_t>(origin_count, 1)];
        std::uint32_t* row = rows.values.data() + r * width;
        for (std::size_t s = 0; s < width; ++s)
            if (row[s] != UNREACHED) row[s] -= departure;
    }
    return owned_u32_array(std::move(rows.values), {rows.count, width});
}

U32Array travel_time_matrix(NetworkObject& self, nb::handle from_stops_arg, nb::handle date_arg,
                            nb::handle departure_arg, nb::handle max_transfers_arg, nb::handle router_arg,
                            nb::handle exclude_routes_arg, nb::handle exclude_trips_arg,
                            nb::handle exclude_stops_arg, nb::handle walking_speed_arg,
                            nb::handle max_walking_time_arg, nb::handle max_snap_distance_arg,
                            nb::handle workers_arg) {
    const SharedNetwork net(self);
    const auto from_stops = argument("from_stops", from_stops_arg, to_text_list);
    const auto date = argument("date", date_arg, to_text);
    const auto departure = argument("departure", departure_arg, to_departures);
    const auto max_transfers = argument("max_transfers", max_transfers_arg, to_u8);
    const auto router_text = argument("router", router_arg, to_text);
    const auto exclusions = to_exclusions(exclude_routes_arg, exclude_trips_arg, exclude_stops_arg);
    argument("walking_speed_kmph", walking_speed_arg, to_f64);
    argument("max_walking_time", max_walking_time_arg, to_f64);
    argument("max_snap_distance", max_snap_distance_arg, to_f64);
    const auto workers = argument("workers", workers_arg, to_optional_u64);

    const std::vector<std::uint32_t> slots = departure.parsed();
    options::parse_router(router_text);
    const std::vector<StopIdx> origins = net->resolve_stops(from_stops);
    const time_matrices::RequestBasis basis = dated_basis(*net, date, exclusions, max_transfers);
    // Door-to-door rows need a whole-day ULTRA set over a street network,
    // which this network cannot hold yet; the gate is never taken.
    const network::TimeRouter router =
        network::resolve_time_router(router_text, date, net->cached_tbtr_date(), basis.exclusions != nullptr);

    checked_cells(checked_cells(slots.size(), origins.size()), net->stop_count());
    auto rows = run_batched("travel_time_matrix", workers, [&] {
        log::ProgressTicker ticker("travel_time_matrix", slots.size() * origins.size());
        return time_matrices::stop_time_rows(*net, router, date, slots, origins, basis,
                                             ticker.enabled() ? &ticker : nullptr);
    });
    return time_matrix_array(std::move(rows), slots, origins.size());
}

U32Array travel_time_percentiles(NetworkObject& self, nb::handle from_stops_arg, nb::handle date_arg,
                                 nb::handle departure_arg, nb::handle window_arg, nb::handle percentiles_arg,
                                 nb::handle max_transfers_arg, nb::handle router_arg, nb::handle exclude_routes_arg,
                                 nb::handle exclude_trips_arg, nb::handle exclude_stops_arg, nb::handle workers_arg) {
    const SharedNetwork net(self);
    const auto from_stops = argument("from_stops", from_stops_arg, to_text_list);
    const auto date = argument("date", date_arg, to_text);
    const auto departure_text = argument("departure", departure_arg, to_text);
    const auto window = argument("window", window_arg, to_u32);
    const auto percentiles = argument("percentiles", percentiles_arg, to_f64_list);
    const auto max_transfers = argument("max_transfers", max_transfers_arg, to_u8);
    const auto router_text = argument("router", router_arg, to_text);
    const auto exclusions = to_exclusions(exclude_routes_arg, exclude_trips_arg, exclude_stops_arg);
    const auto workers = argument("workers", workers_arg, to_optional_u64);

    options::validate_window(window, percentiles);
    time_matrices::RequestBasis basis;
    basis.exclusions = exclusions_of(*net, exclusions);
    const network::TimeRouter router =
        network::resolve_time_router(router_text, date, net->cached_tbtr_date(), basis.exclusions != nullptr);
    const std::vector<StopIdx> origins = net->resolve_stops(from_stops);
    const std::uint32_t departure = options::parse_time(departure_text);
    set_services(basis, *net, date);
    basis.max_transfers = max_transfers;

    const std::size_t stop_count = net->stop_count();
    checked_cells(origins.size(), checked_cells(stop_count, percentiles.size()));
    auto rows = run_batched("travel_time_percentiles", workers, [&] {
        log::ProgressTicker ticker("travel_time_matrix", origins.size());
        return time_matrices::stop_percentile_rows(*net, router, date, departure, window, percentiles, origins,
                                                   basis, ticker.enabled() ? &ticker : nullptr);
    });
    return owned_u32_array(std::move(rows.values), {origins.size(), stop_count, percentiles.size()});
}

}  // namespace

void register_stop_time_matrices(NetworkClass& cls) {
    const nb::object no_ids = nb::list();
    cls.def("travel_time_matrix", &travel_time_matrix, nb::arg("from_stops"), nb::arg("date"), nb::arg("departure"),
            nb::arg("max_transfers") = 7, nb::arg("router") = "auto", nb::arg("exclude_routes") = no_ids,
            nb::arg("exclude_trips") = no_ids, nb::arg("exclude_stops") = no_ids,
            nb::arg("walking_speed_kmph") = 3.6, nb::arg("max_walking_time") = 7200.0,
            nb::arg("max_snap_distance") = 1600.0, nb::arg("workers") = nb::none(),
            nb::sig("def travel_time_matrix(self, from_stops, date, departure, max_transfers=7, router=\"auto\", "
                    "exclude_routes=[], exclude_trips=[], exclude_stops=[], walking_speed_kmph=3.6, "
                    "max_walking_time=7200.0, max_snap_distance=1600.0, workers=None)"),
            "Travel times from several stops to every stop, as a matrix.\n\n"
            "A uint32 array of shape (len(from_stops) x departure slots, stop_count), slot-major: seconds from "
            "the slot's departure to the arrival, 4294967295 where a stop is unreachable.");
    cls.def("travel_time_percentiles", &travel_time_percentiles, nb::arg("from_stops"), nb::arg("date"),
            nb::arg("departure"), nb::arg("window"), nb::arg("percentiles"), nb::arg("max_transfers") = 7,
            nb::arg("router") = "auto", nb::arg("exclude_routes") = no_ids, nb::arg("exclude_trips") = no_ids,
            nb::arg("exclude_stops") = no_ids, nb::arg("workers") = nb::none(),
            nb::sig("def travel_time_percentiles(self, from_stops, date, departure, window, percentiles, "
                    "max_transfers=7, router=\"auto\", exclude_routes=[], exclude_trips=[], exclude_stops=[], "
                    "workers=None)"),
            "Travel-time percentiles over a departure window, as a matrix.\n\n"
            "A uint32 array of shape (len(from_stops), stop_count, len(percentiles)): nearest-rank percentiles "
            "of the travel times at every minute mark of the window, 4294967295 where unreachable.");
}

}  // namespace tarnio::binding
