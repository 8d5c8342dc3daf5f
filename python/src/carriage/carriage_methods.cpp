// Carriage queries: a traveller who may carry a vehicle through the
// network, boarding only the trips that take it, riding it between stops
// over the carriage transfer set and parking it at park stops. The Python
// layer prepares the per-plane access and egress rows; these methods resolve
// them, build the call's shared query and run the carriage router. Two
// method blocks: the single route and travel-time queries, and the matrix.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>

#include "binding/batched.h"
#include "binding/interrupts.h"
#include "binding/methods.h"
#include "carriage/carriage_methods.h"
#include "routers/carriage/egress.h"
#include "routers/carriage/matrix.h"
#include "routers/carriage/search.h"
#include "routes/journey_dicts.h"
#include "runtime/carriage/carriage_call.h"
#include "runtime/carriage/carriage_journeys.h"
#include "runtime/options/options.h"
#include "runtime/progress_ticker.h"
#include "support/buffer_size.h"

namespace nb = nanobind;

namespace tarnio::binding {

using carriage_calls::CarryingRow;
using carriage_calls::TransferMode;

// (stop id, seconds, no_park_walk).
template <>
struct Converter<CarryingRow> {
    // The three fields fill CarryingRow in order. A specialization must be declared before
    // anything instantiates it, so both converters stand ahead of the registrations that need
    // them.
    static CarryingRow convert(nb::handle value) {
        const TupleFields fields(value, 3);
        return {to_text(fields[0]), to_u32(fields[1]), to_bool(fields[2])};
    }
};
// None or a (mode, budget) tuple.
template <>
struct Converter<std::optional<TransferMode>> {
    static std::optional<TransferMode> convert(nb::handle value) {
        // None becomes an empty optional, which stays distinct from a mode with a budget of 0.
        if (value.is_none()) return std::nullopt;
        const TupleFields fields(value, 2);
        return TransferMode{to_text(fields[0]), to_f64(fields[1])};
    }
};

namespace {

using Rows = carriage_calls::StopRows;
using CarryingRows = std::vector<CarryingRow>;
using ParkStops = std::optional<std::vector<std::string>>;

// Builds one origin's search input, shared by all three queries so that they seed the two planes
// alike. The rows are resolved against net, so the request belongs with a call on that same
// network.
carriage::CarriageRequest carriage_request(const network::TransportNetwork& net, const CarryingRows& carrying,
                                           const Rows& free, std::uint32_t departure, std::uint8_t max_transfers) {
    carriage::CarriageRequest request;
    request.carrying_access = carriage_calls::resolve_carrying_rows(net, carrying);
    request.free_access = carriage_calls::resolve_free_rows(net, free);
    request.departure = departure;
    request.max_transfers = max_transfers;
    return request;
}

// Searches first and applies the egress rows afterwards: carriage::search is given only the access
// side, and carriage_frontier combines its result with carrying_out and free_out. The journeys are
// then turned into dictionaries one by one, in the order of the frontier; an empty frontier gives
// an empty list.
nb::list carriage_route(const SharedNetwork& net, const CarryingRows& carrying_access, const Rows& free_access,
                        const Rows& carrying_egress, const Rows& free_egress, const std::string& date,
                        const std::string& departure, std::uint8_t max_transfers, const std::string& unknown_rule,
                        bool geometries, const ParkStops& park_stops, const std::optional<TransferMode>& transfer_mode) {
    // Parsed once, since both the request and later the journeys are given the departure as this
    // number.
    const std::uint32_t clock = options::parse_time(departure);
    const carriage::CarriageRequest request =
        carriage_request(*net, carrying_access, free_access, clock, max_transfers);
    const std::vector<StopWalk> carrying_out = net->resolve_stop_rows(carrying_egress);
    const std::vector<StopWalk> free_out = net->resolve_stop_rows(free_egress);
    const carriage_calls::CarriageCall call(*net, date, transfer_mode, unknown_rule, park_stops);
    // The lambda runs without the interpreter lock, so it may touch only C++ values: call and
    // request are complete by now, and no Python object is read or made in it.
    const carriage::CarriageSearch search = without_gil([&] { return carriage::search(call.query(), request); });
    nb::list journeys;
    // Making dictionaries needs the interpreter lock, so this loop stays outside without_gil.
    // search has to stay alive through it, as carriage_journey reads it for each entry.
    for (const carriage_calls::FrontierEntry& entry : carriage_calls::carriage_frontier(search, carrying_out, free_out))
        journeys.append(
            carriage_journey_dict(carriage_calls::carriage_journey(*net, search, entry, clock, geometries)));
    return journeys;
}

// Works like carriage_route up to the search, but takes no egress rows, because the result is a
// value per stop. The batch returns plain C++ times, and the dictionary is made from them
// afterwards.
nb::dict carriage_travel_times(const SharedNetwork& net, const CarryingRows& carrying_access,
                               const Rows& free_access, const std::string& date, const std::string& departure,
                               std::uint8_t max_transfers, const std::string& unknown_rule,
                               const ParkStops& park_stops, const std::optional<TransferMode>& transfer_mode,
                               std::optional<std::uint64_t> workers) {
    const std::uint32_t clock = options::parse_time(departure);
    const carriage::CarriageRequest request =
        carriage_request(*net, carrying_access, free_access, clock, max_transfers);
    carriage_calls::CarriageCall call(*net, date, transfer_mode, unknown_rule, park_stops);
    const auto times = run_batched("carriage_travel_times", workers, [&] {
        call.prepare_day();
        // The departure goes in twice: in the request as the start of the search, and here as the
        // moment from which travel seconds are counted.
        return carriage_calls::carriage_travel_times(carriage::search(call.query(), request), clock);
    });
    return stop_times_dict(*net, times);
}

// Origins and destinations each come as two parallel lists, one per plane, paired by index. They
// are folded into one request per origin and one PlaneEgress per destination, all run under a
// single CarriageCall, so date, rule, park stops and transfer mode hold for the whole matrix.
nb::list carriage_time_matrix(const SharedNetwork& net, const std::vector<CarryingRows>& carrying_rows,
                              const std::vector<Rows>& free_rows, const std::vector<Rows>& carrying_egress_rows,
                              const std::vector<Rows>& free_egress_rows, const std::string& date,
                              const std::string& departure, std::uint8_t max_transfers,
                              const std::string& unknown_rule, const ParkStops& park_stops,
                              const std::optional<TransferMode>& transfer_mode,
                              std::optional<std::uint64_t> workers) {
    // The loops below take their length from the carrying lists and index the free lists alike, so
    // a shorter free list would be read past its end. A point with no rows in one plane still
    // needs an empty list there: 3 carrying lists call for 3 free lists.
    if (carrying_rows.size() != free_rows.size() || carrying_egress_rows.size() != free_egress_rows.size())
        throw ValueError("the per-plane row lists must pair up per point");
    const std::uint32_t clock = options::parse_time(departure);
    std::vector<carriage::CarriageRequest> requests;
    requests.reserve(carrying_rows.size());
    for (std::size_t i = 0; i < carrying_rows.size(); ++i)
        requests.push_back(carriage_request(*net, carrying_rows[i], free_rows[i], clock, max_transfers));
    std::vector<carriage::PlaneEgress> destinations;
    destinations.reserve(carrying_egress_rows.size());
    // Unlike in carriage_route, the egress rows go into the search call itself, the carrying rows
    // first and the free rows second.
    for (std::size_t j = 0; j < carrying_egress_rows.size(); ++j)
        destinations.push_back({net->resolve_stop_rows(carrying_egress_rows[j]), net->resolve_stop_rows(free_egress_rows[j])});
    carriage_calls::CarriageCall call(*net, date, transfer_mode, unknown_rule, park_stops);
    // Four bytes per cell: 1000 origins by 2000 destinations come to 8,000,000 bytes. The check
    // stands before the batch so that a size it rejects costs no search.
    checked_buffer_size(requests.size(), destinations.size(), sizeof(std::uint32_t),
                        "the matrix of origins × destinations");
    const drivers::FlatRows rows = run_batched("carriage_time_matrix", workers, [&] {
        // The total is the number of origins, so progress is measured in searches, not in cells.
        // The ticker must outlive the call below, which takes its address.
        log::ProgressTicker ticker("carriage matrix", requests.size());
        call.prepare_day();
        return carriage::carriage_time_rows(call.query(), requests, destinations, &ticker);
    });
    // A Python int per cell, made with the interpreter lock held: Ctrl-C is
    // answered between rows.
    nb::list matrix;
    for (std::size_t i = 0; i < rows.count; ++i) {
        raise_pending_signals();
        nb::list row;
        // The sentinel must not reach Python as a number of seconds, so UNREACHED_TIME becomes
        // None. Both arms are wrapped in nb::object because the conditional needs one common type.
        for (const std::uint32_t value : rows.row(i))
            row.append(value == carriage::UNREACHED_TIME ? nb::object(nb::none()) : nb::object(nb::int_(value)));
        matrix.append(row);
    }
    return matrix;
}

}  // namespace

void register_carriage_routes(NetworkClass& cls) {
    // The names in the docstring must keep the order of the C++ parameters after net, as arguments
    // are bound by their place in that list. Renaming one there changes the keyword callers use.
    // park_stops and transfer_mode are the two that may be left out.
    def_method<&carriage_route>(
        cls,
        "_carriage_route($self, carrying_access, free_access, carrying_egress, free_egress, date, departure, "
        "max_transfers, unknown_rule, geometries, park_stops=None, transfer_mode=None)\n--\n\n"
        "Carriage journeys on the (arrival, rides) frontier, as journey dictionaries.\n\n"
        "The traveller starts in the Carrying plane from the carrying_access rows (stop_id, seconds, "
        "no_park_walk) or without the vehicle from the free_access rows (stop_id, seconds), and ends through "
        "carrying_egress (from Carrying) or free_egress (from Free). Only trips whose bikes_allowed permits it "
        "take the vehicle (unknown_rule 'allow' or 'forbid' decides unknown ones); the vehicle may be parked at "
        "park_stops (None: every stop; an empty list: none), after which every trip may be ridden. "
        "transfer_mode (mode, budget) relaxes the installed carriage set in Carrying; None walks the footpaths "
        "with the vehicle. Per round the earliest egress is kept when strictly earlier than the last kept one; "
        "legs are access, transit (with bike_aboard), transfer (with ride), park and egress.");
    // The same order rule holds here; workers comes last and may be omitted too, which leaves the
    // optional passed to run_batched empty.
    def_method<&carriage_travel_times>(
        cls,
        "_carriage_travel_times($self, carrying_access, free_access, date, departure, max_transfers, "
        "unknown_rule, park_stops=None, transfer_mode=None, workers=None)\n--\n\n"
        "Travel seconds from the departure to every stop either plane reaches, as {stop_id: seconds}.\n\n"
        "The seeds, rule, park stops and transfer mode are those of _carriage_route; the value is the earlier "
        "of the Carrying and Free arrivals. The search runs without the interpreter lock through the worker "
        "pool of the given size.");
}

// Registered apart from the single queries, so the class has all three methods only after both
// register functions have run on it.
void register_carriage_matrix(NetworkClass& cls) {
    def_method<&carriage_time_matrix>(
        cls,
        "_carriage_time_matrix($self, carrying_rows, free_rows, carrying_egress_rows, free_egress_rows, date, "
        "departure, max_transfers, unknown_rule, park_stops=None, transfer_mode=None, workers=None)\n--\n\n"
        "Carriage travel seconds from every origin to every destination, as a list of rows (None where "
        "unreached).\n\n"
        "Origin i seeds Carrying with carrying_rows[i] (stop_id, seconds, no_park_walk) and Free with "
        "free_rows[i]; destination j is reached through carrying_egress_rows[j] from Carrying and "
        "free_egress_rows[j] from Free. One carriage search per origin on the worker pool; the rule, park stops "
        "and transfer mode are those of _carriage_route.");
}

}  // namespace tarnio::binding
