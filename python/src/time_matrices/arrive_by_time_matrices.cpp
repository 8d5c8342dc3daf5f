// Arrive-by travel-time matrices: between stops at one deadline, as
// percentiles over a window of deadlines, and over caller-supplied access
// and egress tables. Internal entry points of the package's Python layer,
// which validates the axes and chunks long destination lists. Arguments
// convert in signature order; the checks run in a fixed order with the
// interpreter lock held; the backward searches run on the worker pool
// without it.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "binding/arrays.h"
#include "binding/batched.h"
#include "binding/convert.h"
#include "runtime/options/options.h"
#include "runtime/progress_ticker.h"
#include "runtime/time_matrices/arrive_by_rows.h"
#include "time_matrices/matrix_arguments.h"
#include "time_matrices/time_matrix_methods.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

// Every arrive-by time matrix ticks per finished destination under this label.
constexpr const char* FOLD_PROGRESS = "travel_time_matrix (arrive-by fold)";

using StopRows = std::vector<std::pair<std::string, std::uint32_t>>;

// One table of (stop identifier, seconds) 2-tuples.
StopRows to_stop_rows(nb::handle value) {
    return to_list<std::pair<std::string, std::uint32_t>>(value, [](nb::handle item) {
        const TupleFields fields(item, 2);
        return std::pair(to_text(fields[0]), to_u32(fields[1]));
    });
}

std::vector<StopRows> to_stop_tables(nb::handle value) { return to_list<StopRows>(value, to_stop_rows); }

std::vector<std::vector<StopWalk>> resolve_tables(const network::TransportNetwork& network,
                                                  const std::vector<StopRows>& tables) {
    std::vector<std::vector<StopWalk>> resolved;
    resolved.reserve(tables.size());
    for (const StopRows& table : tables) resolved.push_back(network.resolve_stop_rows(table));
    return resolved;
}

nb::object arrive_by_time_matrix(NetworkObject& self, nb::handle from_stops_arg, nb::handle to_stops_arg,
                                 nb::handle date_arg, nb::handle deadline_arg, nb::handle max_transfers_arg,
                                 nb::handle exclude_routes_arg, nb::handle exclude_trips_arg,
                                 nb::handle exclude_stops_arg, nb::handle workers_arg) {
    const SharedNetwork net(self);
    const auto from_stops = argument("from_stops", from_stops_arg, to_text_list);
    const auto to_stops = argument("to_stops", to_stops_arg, to_text_list);
    const auto date = argument("date", date_arg, to_text);
    const auto deadline_text = argument("deadline", deadline_arg, to_text);
    const auto max_transfers = argument("max_transfers", max_transfers_arg, to_u8);
    const auto exclusions = to_exclusions(exclude_routes_arg, exclude_trips_arg, exclude_stops_arg);
    const auto workers = argument("workers", workers_arg, to_optional_u64);

    const std::vector<StopIdx> origins = net->resolve_stops(from_stops);
    const std::vector<StopIdx> destinations = net->resolve_stops(to_stops);
    const std::uint32_t deadline = options::parse_time(deadline_text);
    const time_matrices::RequestBasis basis = dated_basis(*net, date, exclusions, max_transfers);
    const std::vector<Request> requests = time_matrices::destination_stop_requests(destinations, deadline, basis);

    checked_cells(origins.size(), destinations.size());
    auto rows = run_batched("arrive_by_time_matrix", workers, [&] {
        log::ProgressTicker ticker(FOLD_PROGRESS, destinations.size());
        return time_matrices::arrive_by_stop_rows(*net, requests, destinations, origins,
                                                  ticker.enabled() ? &ticker : nullptr);
    });
    return u32_array_object(std::move(rows.values), {origins.size(), destinations.size()});
}

nb::object arrive_by_time_percentiles(NetworkObject& self, nb::handle from_stops_arg, nb::handle to_stops_arg,
                                      nb::handle date_arg, nb::handle arrival_arg, nb::handle window_arg,
                                      nb::handle percentiles_arg, nb::handle max_transfers_arg,
                                      nb::handle exclude_routes_arg, nb::handle exclude_trips_arg,
                                      nb::handle exclude_stops_arg, nb::handle workers_arg) {
    const SharedNetwork net(self);
    const auto from_stops = argument("from_stops", from_stops_arg, to_text_list);
    const auto to_stops = argument("to_stops", to_stops_arg, to_text_list);
    const auto date = argument("date", date_arg, to_text);
    const auto arrival_text = argument("arrival", arrival_arg, to_text);
    const auto window = argument("window", window_arg, to_u32);
    const auto percentiles = argument("percentiles", percentiles_arg, to_f64_list);
    const auto max_transfers = argument("max_transfers", max_transfers_arg, to_u8);
    const auto exclusions = to_exclusions(exclude_routes_arg, exclude_trips_arg, exclude_stops_arg);
    const auto workers = argument("workers", workers_arg, to_optional_u64);

    options::validate_window(window, percentiles);
    const std::vector<StopIdx> origins = net->resolve_stops(from_stops);
    const std::vector<StopIdx> destinations = net->resolve_stops(to_stops);
    const std::uint32_t arrival = options::parse_time(arrival_text);
    const std::vector<std::uint32_t> marks = options::arrival_marks(arrival, window);
    const time_matrices::RequestBasis basis = dated_basis(*net, date, exclusions, max_transfers);
    const std::vector<Request> requests = time_matrices::destination_stop_requests(destinations, marks.back(), basis);

    checked_cells(checked_cells(origins.size(), destinations.size()), percentiles.size());
    auto rows = run_batched("arrive_by_time_percentiles", workers, [&] {
        log::ProgressTicker ticker(FOLD_PROGRESS, destinations.size());
        return time_matrices::arrive_by_percentile_rows(*net, requests, destinations, origins, marks, percentiles,
                                                        ticker.enabled() ? &ticker : nullptr);
    });
    return u32_array_object(std::move(rows.values), {origins.size(), destinations.size(), percentiles.size()});
}

nb::dict arrive_by_time_matrix_with_access(NetworkObject& self, nb::handle access_rows_arg,
                                           nb::handle egress_rows_arg, nb::handle date_arg, nb::handle deadline_arg,
                                           nb::handle max_transfers_arg, nb::handle exclude_routes_arg,
                                           nb::handle exclude_trips_arg, nb::handle exclude_stops_arg,
                                           nb::handle workers_arg) {
    const SharedNetwork net(self);
    const auto access_rows = argument("access_rows", access_rows_arg, to_stop_tables);
    const auto egress_rows = argument("egress_rows", egress_rows_arg, to_stop_tables);
    const auto date = argument("date", date_arg, to_text);
    const auto deadline_text = argument("deadline", deadline_arg, to_text);
    const auto max_transfers = argument("max_transfers", max_transfers_arg, to_u8);
    const auto exclusions = to_exclusions(exclude_routes_arg, exclude_trips_arg, exclude_stops_arg);
    const auto workers = argument("workers", workers_arg, to_optional_u64);

    time_matrices::RequestBasis basis;
    basis.exclusions = exclusions_of(*net, exclusions);
    const std::uint32_t deadline = options::parse_time(deadline_text);
    set_services(basis, *net, date);
    basis.max_transfers = max_transfers;
    const auto access_tables = resolve_tables(*net, access_rows);
    const auto egress_tables = resolve_tables(*net, egress_rows);

    const std::size_t origin_count = access_tables.size();
    const std::size_t destination_count = egress_tables.size();
    checked_cells(origin_count, destination_count);
    auto matrix = run_batched("arrive_by_time_matrix_with_access", workers, [&] {
        log::ProgressTicker ticker(FOLD_PROGRESS, destination_count);
        return time_matrices::arrive_by_access_rows(*net, access_tables, egress_tables, deadline, basis,
                                                    ticker.enabled() ? &ticker : nullptr);
    });
    nb::dict result;
    result["departure"] = u32_array_object(std::move(matrix.departure), {origin_count, destination_count});
    result["matrix"] = u32_array_object(std::move(matrix.duration), {origin_count, destination_count});
    result["rounds"] = u32_array_object(std::move(matrix.rounds), {origin_count, destination_count});
    result["access_stop"] = u32_array_object(std::move(matrix.access_stop), {origin_count, destination_count});
    return result;
}

}  // namespace

void register_arrive_by_time_matrices(NetworkClass& cls) {
    const nb::object no_ids = nb::list();
    cls.def("_arrive_by_time_matrix", &arrive_by_time_matrix, nb::arg("from_stops"), nb::arg("to_stops"),
            nb::arg("date"), nb::arg("deadline"), nb::arg("max_transfers") = 7, nb::arg("exclude_routes") = no_ids,
            nb::arg("exclude_trips") = no_ids, nb::arg("exclude_stops") = no_ids, nb::arg("workers") = nb::none(),
            nb::sig("def _arrive_by_time_matrix(self, from_stops, to_stops, date, deadline, max_transfers=7, "
                    "exclude_routes=..., exclude_trips=..., exclude_stops=..., workers=None)"),
            "The arrive-by stop-matrix core: one reverse one-to-all per\n"
            "destination stop fills a column \u2014 per cell the latest-departure\n"
            "journey arriving by the deadline (fewest rides, then earliest\n"
            "arrival, breaking ties), holding its own duration; the\n"
            "destination itself at 0. The reverse rides the closure \u2014 a\n"
            "whole-day ULTRA set is never claimed \u2014 and the Python wrapper\n"
            "owns axis validation and destination chunking. Internal until\n"
            "the arrive-by surface stabilises.");
    cls.def("_arrive_by_time_percentiles", &arrive_by_time_percentiles, nb::arg("from_stops"), nb::arg("to_stops"),
            nb::arg("date"), nb::arg("arrival"), nb::arg("window"), nb::arg("percentiles"),
            nb::arg("max_transfers") = 7, nb::arg("exclude_routes") = no_ids, nb::arg("exclude_trips") = no_ids,
            nb::arg("exclude_stops") = no_ids, nb::arg("workers") = nb::none(),
            nb::sig("def _arrive_by_time_percentiles(self, from_stops, to_stops, date, arrival, window, percentiles, "
                    "max_transfers=7, exclude_routes=..., exclude_trips=..., exclude_stops=..., workers=None)"),
            "The windowed arrive-by stop-matrix core: every minute mark of\n"
            "[arrival, arrival + window) is a deadline, and one reverse run per\n"
            "destination at the final mark profiles them all. Each cell holds\n"
            "nearest-rank percentiles of its per-mark durations \u2014 the own\n"
            "duration of the latest-departure journey arriving by the mark,\n"
            "2**32 - 1 where a mark is unreachable. Internal until the\n"
            "arrive-by surface stabilises.");
    cls.def("_arrive_by_time_matrix_with_access", &arrive_by_time_matrix_with_access, nb::arg("access_rows"),
            nb::arg("egress_rows"), nb::arg("date"), nb::arg("deadline"), nb::arg("max_transfers") = 7,
            nb::arg("exclude_routes") = no_ids, nb::arg("exclude_trips") = no_ids, nb::arg("exclude_stops") = no_ids,
            nb::arg("workers") = nb::none(),
            nb::sig("def _arrive_by_time_matrix_with_access(self, access_rows, egress_rows, date, deadline, "
                    "max_transfers=7, exclude_routes=..., exclude_trips=..., exclude_stops=..., workers=None)"),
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
}

}  // namespace tarnio::binding
