// Routes, travel times and the time matrix over access and egress tables
// the package's Python layer has built itself: it reduces every street
// option of a point (walking, cycling, rentals, wheelchair) to per-stop
// seconds and hands them here for the transit part. None of these uses
// ULTRA shortcuts; the searches relax the installed footpaths or, with
// transfer_mode, the merged mode-transfer set computed for that binding.
// Access and egress legs come back without distances or geometry: the
// caller rebuilds them from its own street choices.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>

#include "binding/arrays.h"
#include "binding/batched.h"
#include "binding/interrupts.h"
#include "binding/methods.h"
#include "network/network_class.h"
#include "network/transfer_mode_arguments.h"
#include "routers/raptor/matrices.h"
#include "routes/journey_dicts.h"
#include "routes/route_methods.h"
#include "runtime/network/router_gates.h"
#include "runtime/network/services.h"
#include "runtime/network/street_policies.h"
#include "runtime/options/options.h"
#include "runtime/routes/policy_rows.h"
#include "runtime/routes/route_requests.h"
#include "time_matrices/matrix_arguments.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

using network::TransportNetwork;
using Ids = std::vector<std::string>;
using StopTable = std::vector<StopRow>;

// The two null arguments are the walk maps and the route points, neither of which exists for
// tables built by the caller. The transfers must be the set the search relaxed, since transfer
// legs take their metres from it.
nb::list journey_list(const TransportNetwork& net, std::span<const Journey> journeys, bool geometries,
                      const Transfers& transfers) {
    nb::list list;
    for (const Journey& j : journeys) list.append(journey_to_dict(net, j, nullptr, nullptr, geometries, transfers));
    return list;
}

// The request of a single route over the tables: the time, both tables,
// the services of the date and the day before, then the exclusions. A
// route lists ride journeys, and the caller weighs its walk-only options
// itself: the access walk boards at its stops but arrives nowhere, so a
// ride into a stop the origin also walks to, even later than the walk, is
// a journey like any other.
Request table_request(const TransportNetwork& net, const StopTable& access, const StopTable& egress,
                      const std::string& date, const std::string& time, std::uint8_t max_transfers,
                      const Ids& exclude_routes, const Ids& exclude_trips, const Ids& exclude_stops) {
    // The time is read before the tables are resolved, and the tables before the date, so this
    // order settles which argument is reported when several are bad.
    const std::uint32_t clock = options::parse_time(time);
    std::vector<StopWalk> access_walks = net.resolve_stop_rows(access);
    std::vector<StopWalk> egress_walks = net.resolve_stop_rows(egress);
    const time_matrices::RequestBasis basis =
        dated_basis(net, date, exclude_routes, exclude_trips, exclude_stops, max_transfers);
    // Both walk lists are moved into the request and must not be read afterwards. The clock is a
    // departure for route_with_access and a deadline for reverse_route_with_access.
    Request request = time_matrices::basis_request(basis, std::move(access_walks), std::move(egress_walks), clock);
    // Set on the finished request, because basis_request builds it from the shared basis alone.
    request.access_arrives = false;
    return request;
}

// Builds one request from the tables, picks the footpath set of the transfer mode, runs a single
// RAPTOR search and turns its journeys into dictionaries.
nb::list route_with_access(const SharedNetwork& net, const StopTable& access, const StopTable& egress,
                           const std::string& date, const std::string& departure, std::uint8_t max_transfers,
                           const Ids& exclude_routes, const Ids& exclude_trips, const Ids& exclude_stops,
                           bool geometries, const TimeTransferMode& transfer_mode) {
    // Only the number of excluded stops goes into this check; excluded routes and trips play no
    // part in it. It runs first, so a refused combination costs no table lookups.
    network::check_transfer_mode_exclusions(transfer_mode.mode, exclude_stops.size());
    const Request request = table_request(*net, access, egress, date, departure, max_transfers, exclude_routes,
                                          exclude_trips, exclude_stops);
    // One reference serves both the search and journey_list. Using two different sets would give
    // the legs of one the metres of the other.
    const Transfers& transfers = net->policy_transfers(transfer_binding(transfer_mode.mode));
    // The one search runs without the interpreter lock; the dictionaries
    // are built once it is held again, transfer legs taking their metres
    // from the set the search relaxed.
    const std::vector<Journey> journeys =
        without_gil([&] { return Raptor().route(net->timetable(), transfers, request, net->day_timetable(request)); });
    return journey_list(*net, journeys, geometries, transfers);
}

// The deadline travels in the slot where route_with_access passes its departure, and
// reverse_journeys reads it as the latest arrival. There is no transfer mode here, so the stop
// exclusions need no check against one.
nb::list reverse_route_with_access(const SharedNetwork& net, const StopTable& access, const StopTable& egress,
                                   const std::string& date, const std::string& deadline, std::uint8_t max_transfers,
                                   const Ids& exclude_routes, const Ids& exclude_trips, const Ids& exclude_stops,
                                   bool geometries) {
    const Request request = table_request(*net, access, egress, date, deadline, max_transfers, exclude_routes,
                                          exclude_trips, exclude_stops);
    // The dictionaries use net->transfers, the installed footpaths this search runs over. Nothing
    // here releases the interpreter lock, so other Python threads wait until the search is done.
    return journey_list(*net, routes::reverse_journeys(*net, request, std::nullopt, false, 0).journeys, geometries,
                        net->transfers);
}

// Turns one origin's row into Python cells. A row of 600, UNREACHED and 0 becomes [600, None, 0]:
// zero seconds is a real answer and stays a number.
nb::list optional_seconds_row(std::span<const std::uint32_t> row) {
    nb::list cells;
    for (const std::uint32_t seconds : row) {
        // UNREACHED is an ordinary unsigned value, so without this test it would reach Python
        // looking like a travel time.
        if (seconds == UNREACHED) cells.append(nb::none());
        else cells.append(nb::int_(seconds));
    }
    return cells;
}

// Every origin's request is built from one basis and one clock, so the origins differ only in
// their access walks. The destinations are resolved once and shared, and the flat result is cut
// back into one list per origin.
nb::list time_matrix_with_access(const SharedNetwork& net, const StopTables& access_rows,
                                 const StopTables& egress_rows, const std::string& date,
                                 const std::string& departure, std::uint8_t max_transfers, const Ids& exclude_routes,
                                 const Ids& exclude_trips, const Ids& exclude_stops,
                                 const TimeTransferMode& transfer_mode, const std::string& router_text,
                                 std::optional<std::uint64_t> workers) {
    network::check_transfer_mode_exclusions(transfer_mode.mode, exclude_stops.size());
    const std::uint32_t clock = options::parse_time(departure);
    time_matrices::RequestBasis basis;
    // The router choice below tests whether this pointer is set, so what counts here is whether
    // masks were built. travel_times_with_access goes by the lists that were asked for instead.
    basis.exclusions = network::exclusion_masks(*net, exclude_routes, exclude_trips, exclude_stops);
    set_services(basis, *net, date);
    basis.max_transfers = max_transfers;
    std::vector<Request> requests;
    // Requests are added in the order of access_rows, and row o of the result is later read as
    // origin o, so that order must be kept.
    requests.reserve(access_rows.size());
    for (const StopTable& row : access_rows)
        requests.push_back(time_matrices::basis_request(basis, net->resolve_stop_rows(row), {}, clock));
    // The requests above carry an empty egress list, because the destinations are applied to the
    // arrivals of each search and not to the search itself.
    const std::vector<std::vector<StopWalk>> egress = resolve_tables(*net, egress_rows);
    const Transfers& transfers = net->policy_transfers(transfer_binding(transfer_mode.mode));
    // Settled once before the batch, so all origins are searched by the same router.
    const network::TimeRouter router =
        network::resolve_time_router(router_text, date, net->cached_tbtr_date(), basis.exclusions != nullptr);

    // The return value is dropped, so this is called for its check alone. It stands ahead of the
    // batch so that a size it refuses costs no search; 1,000 origins by 2,000 destinations make
    // 2,000,000 cells.
    checked_cells(requests.size(), egress.size());
    // The work inside touches only C++ data prepared above. Python lists are made after it
    // returns, so the lambda must not create or read Python objects.
    const drivers::FlatRows rows = run_batched("time_matrix_with_access", workers, [&] {
        return routes::policy_time_matrix_rows(*net, router, transfers, date, basis, requests, egress);
    });
    // A Python int per cell, made with the interpreter lock held: Ctrl-C is
    // answered between rows.
    nb::list matrix;
    // The count comes from the requests, so an origin with an empty access table still gets its
    // row.
    for (std::size_t o = 0; o < requests.size(); ++o) {
        // A pending signal leaves the function by an exception, and the rows built so far are
        // dropped with the list.
        raise_pending_signals();
        // Without destinations the shape is kept and no row is read: three origins give [[], [],
        // []].
        if (egress.empty()) matrix.append(nb::list());
        else matrix.append(optional_seconds_row(rows.row(o)));
    }
    return matrix;
}

// One search from the access table gives an arrival per stop, which arrivals_dict turns into
// seconds from the departure. There is a single request, so the date, exclusions and transfer
// limit in the basis serve it alone.
nb::dict travel_times_with_access(const SharedNetwork& net, const StopTable& access, const std::string& date,
                                  const std::string& departure, std::uint8_t max_transfers,
                                  const std::string& router_text, const TimeTransferMode& transfer_mode,
                                  const Ids& exclude_routes, const Ids& exclude_trips, const Ids& exclude_stops,
                                  std::optional<std::uint64_t> workers) {
    network::check_transfer_mode_exclusions(transfer_mode.mode, exclude_stops.size());
    // The router sees whether any exclusion was asked for, matched or not.
    const bool has_exclusions = !exclude_routes.empty() || !exclude_trips.empty() || !exclude_stops.empty();
    time_matrices::RequestBasis basis;
    // With no exclusion asked for, the pointer stays null and no masks are built.
    if (has_exclusions) basis.exclusions = network::exclusion_masks(*net, exclude_routes, exclude_trips, exclude_stops);
    const std::uint32_t clock = options::parse_time(departure);
    std::vector<StopWalk> walks = net->resolve_stop_rows(access);
    set_services(basis, *net, date);
    basis.max_transfers = max_transfers;
    // The flag is passed instead of a test on the masks, so an excluded id that matches nothing
    // still counts as an exclusion for the router.
    const network::TimeRouter router =
        network::resolve_time_router(router_text, date, net->cached_tbtr_date(), has_exclusions);
    // The egress list is empty because the answer covers every reached stop and not one
    // destination.
    const Request request = time_matrices::basis_request(basis, std::move(walks), {}, clock);
    const Transfers& transfers = net->policy_transfers(transfer_binding(transfer_mode.mode));
    const auto arrivals = run_batched("travel_times_with_access", workers, [&] {
        return routes::policy_arrivals(*net, router, transfers, date, basis, request);
    });
    // The clock subtracted here must be the one the request departs at. A departure of 08:00 is
    // 28,800 s, so an arrival at 30,000 s is reported as 1,200.
    return arrivals_dict(*net, arrivals, clock);
}

}  // namespace

// Adds the four entry points to the network class. Their C++ parameters after the network are the
// Python arguments in the same order, so moving one means changing its signature text and its
// Python callers too.
void register_access_routes(NetworkClass& cls) {
    def_method<&route_with_access>(
        cls,
        "_route_with_access($self, access, egress, date, departure, max_transfers, exclude_routes=..., "
        "exclude_trips=..., exclude_stops=..., geometries=True, transfer_mode=None)\n--\n\n"
        "Journeys at one departure between caller-built access and egress tables.\n\n"
        "access and egress are sequences of (stop_id, seconds) tuples: the street seconds from the origin to\n"
        "each stop and from each stop to the destination, kept in order with duplicates. One RAPTOR profile\n"
        "runs at the departure, without the interpreter lock, over the installed footpaths or, with\n"
        "transfer_mode=(mode, budget), over the merged mode-transfer set computed for exactly that binding;\n"
        "transfer legs report that set's metres. Returns journey dicts whose access and egress legs carry no\n"
        "distance or geometry; no walking-only journey is added, and a ride into a stop the origin also walks\n"
        "to is a journey like any other. Internal: the street-policy layer's entry.");
    def_method<&reverse_route_with_access>(
        cls,
        "_reverse_route_with_access($self, access, egress, date, deadline, max_transfers=7, exclude_routes=..., "
        "exclude_trips=..., exclude_stops=..., geometries=False)\n--\n\n"
        "Arrive-by journeys by one deadline between caller-built access and egress tables.\n\n"
        "The tables are as in _route_with_access; the search runs over the installed footpaths, holding the\n"
        "interpreter lock, and the journeys come latest departure first, each the forward route's at its\n"
        "departure. Access and egress legs carry no distance or geometry. Internal: the street-policy layer's\n"
        "entry.");
    def_method<&time_matrix_with_access>(
        cls,
        "_time_matrix_with_access($self, access_rows, egress_rows, date, departure, max_transfers, "
        "exclude_routes=..., exclude_trips=..., exclude_stops=..., transfer_mode=None, router=\"auto\", "
        "workers=None)\n--\n\n"
        "Travel times between caller-built access and egress tables, as nested lists.\n\n"
        "access_rows holds one list of (stop_id, seconds) tuples per origin, egress_rows one per destination.\n"
        "One search per origin (RAPTOR or TBTR by router) over the installed footpaths or the merged\n"
        "mode-transfer set of transfer_mode=(mode, budget); a destination's cell is the least arrival plus\n"
        "egress seconds over its stops, minus the departure. Returns one list per origin of int seconds, None\n"
        "where unreachable. Internal: the street-policy layer's entry.");
    // Here router comes before transfer_mode and the exclusions, while _time_matrix_with_access
    // has the exclusions, then transfer_mode, then router. Passing these by name avoids mixing
    // them up.
    def_method<&travel_times_with_access>(
        cls,
        "_travel_times_with_access($self, access, date, departure, max_transfers, router=\"auto\", "
        "transfer_mode=None, exclude_routes=..., exclude_trips=..., exclude_stops=..., workers=None)\n--\n\n"
        "Earliest arrival at every stop from a caller-built access table.\n\n"
        "access is a list of (stop_id, seconds) tuples. One search (RAPTOR or TBTR by router; any exclusion\n"
        "asked for rules TBTR out) over the installed footpaths or the merged mode-transfer set of\n"
        "transfer_mode=(mode, budget). Returns a dict of stop_id to seconds from the departure. Internal: the\n"
        "street-policy layer's entry.");
}

}  // namespace tarnio::binding
