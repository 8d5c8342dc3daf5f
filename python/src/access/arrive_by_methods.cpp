// Arrive-by analyses over one backward search: the catchment's reaches at a
// deadline or over a window of deadlines, and which destination of a set
// each origin stop or point reaches by the deadline. Internal entry points
// of the package's Python layer. Every method reads its arguments through
// one request frame (the deadline, the exclusions, the targets, the
// services of the date and the day before, the request), each in its own
// order of checks, then runs the analysis as one job without the
// interpreter lock on the pool `workers` asks for.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>

#include "access/arrive_by_methods.h"
#include "binding/arrays.h"
#include "binding/batched.h"
#include "binding/lists.h"
#include "binding/methods.h"
#include "runtime/access/arrive_by_nearest.h"
#include "runtime/access/arrive_by_reaches.h"
#include "runtime/network/services.h"
#include "runtime/options/options.h"
#include "support/errors.h"
#include "time_matrices/matrix_arguments.h"

namespace nb = nanobind;

namespace tarnio::binding {

namespace {

// One egress row as the caller gives it: (stop identifier, walking seconds).
struct EgressRow {
    std::pair<std::string, std::uint32_t> row;
};

}  // namespace

// A row of another length than 2 is a ValueError; anything that is not a
// tuple, or holds items of the wrong type, a TypeError naming the argument.
template <>
struct Converter<EgressRow> {
    static EgressRow convert(nb::handle item) {
        if (PyTuple_Check(item.ptr()) && PyTuple_Size(item.ptr()) != 2)
            throw ValueError("expected tuple of length 2, but got tuple of length " +
                             std::to_string(PyTuple_Size(item.ptr())));
        return {Converter<std::pair<std::string, std::uint32_t>>::convert(item)};
    }
};

namespace {

using Ids = std::vector<std::string>;
using EgressRows = std::vector<EgressRow>;

// The egress seeds: the rows resolved in order, the first unknown or
// ambiguous stop raising its KeyError.
std::vector<StopWalk> resolve_egress(const network::TransportNetwork& network, const EgressRows& egress) {
    std::vector<std::pair<std::string, std::uint32_t>> rows;
    rows.reserve(egress.size());
    for (const EgressRow& entry : egress) rows.push_back(entry.row);
    return network.resolve_stop_rows(rows);
}

// The frame's last steps, once the exclusions are in the basis and the
// targets known: the services of the date and of the day before, then the
// request with no access and the deadline as its departure.
Request dated_request(time_matrices::RequestBasis basis, const network::TransportNetwork& network,
                      const std::string& date, std::uint8_t max_transfers, std::vector<StopWalk> egress,
                      std::uint32_t deadline) {
    set_services(basis, network, date);
    basis.max_transfers = max_transfers;
    return time_matrices::basis_request(basis, {}, std::move(egress), deadline);
}

// The frame of the reach forms after the deadline: the exclusions, the
// egress seeds, then the services and the request.
Request reach_request(const network::TransportNetwork& network, const EgressRows& egress, const std::string& date,
                      std::uint32_t deadline, std::uint8_t max_transfers, const Ids& exclude_routes,
                      const Ids& exclude_trips, const Ids& exclude_stops) {
    time_matrices::RequestBasis basis;
    basis.exclusions = network::exclusion_masks(network, exclude_routes, exclude_trips, exclude_stops);
    std::vector<StopWalk> seeds = resolve_egress(network, egress);
    return dated_request(std::move(basis), network, date, max_transfers, std::move(seeds), deadline);
}

nb::list reach_list(const std::vector<access::Reach>& reaches) {
    nb::list list;
    for (const access::Reach& reach : reaches)
        list.append(nb::make_tuple(reach.stop, reach.departure, reach.rides, reach.arrival));
    return list;
}

nb::list arrive_by_reaches(const SharedNetwork& net, const EgressRows& egress, const std::string& date,
                           const std::string& deadline_text, std::uint8_t max_transfers, const Ids& exclude_routes,
                           const Ids& exclude_trips, const Ids& exclude_stops, std::optional<std::uint64_t> workers) {
    const std::uint32_t deadline = options::parse_time(deadline_text);
    const Request request =
        reach_request(*net, egress, date, deadline, max_transfers, exclude_routes, exclude_trips, exclude_stops);
    const auto reaches = run_batched("arrive_by_reaches", workers, [&] {
        return access::stop_reaches(access::boarding_states(*net, request, reverse::search::Keep::winners));
    });
    return reach_list(reaches);
}

nb::list arrive_by_percentile_reaches(const SharedNetwork& net, const EgressRows& egress, const std::string& date,
                                      const std::string& arrival_text, std::uint32_t window, double percentile,
                                      std::uint8_t max_transfers, const Ids& exclude_routes,
                                      const Ids& exclude_trips, const Ids& exclude_stops,
                                      std::optional<std::uint64_t> workers) {
    if (window == 0) throw ValueError("window must be at least 1 second");
    const std::uint32_t arrival = options::parse_time(arrival_text);
    const options::ArrivalWindow marks = options::arrival_window(arrival, window);
    const Request request = reach_request(*net, egress, date, marks.final_mark(), max_transfers, exclude_routes,
                                          exclude_trips, exclude_stops);
    const auto reaches = run_batched("arrive_by_percentile_reaches", workers, [&] {
        // The search at the final mark keeps what the winner of any mark
        // of the window needs.
        const auto states =
            access::boarding_states(*net, request, reverse::search::Keep::winners_by_arrival, marks.first);
        return access::percentile_reaches(states, marks, percentile);
    });
    return reach_list(reaches);
}

nb::list arrive_by_nearest(const SharedNetwork& net, const Ids& from_stops, const Ids& to_stops,
                           const std::string& date, const std::string& deadline_text, std::uint8_t max_transfers,
                           const Ids& exclude_routes, const Ids& exclude_trips, const Ids& exclude_stops,
                           std::optional<std::uint64_t> workers) {
    const std::vector<StopIdx> origins = net->resolve_stops(from_stops);
    const std::vector<StopIdx> destinations = net->resolve_stops(to_stops);
    const std::uint32_t deadline = options::parse_time(deadline_text);
    time_matrices::RequestBasis basis;
    basis.exclusions = network::exclusion_masks(*net, exclude_routes, exclude_trips, exclude_stops);
    std::vector<StopWalk> seeds;
    seeds.reserve(destinations.size());
    for (const StopIdx destination : destinations) seeds.push_back({destination, 0});
    const Request request = dated_request(std::move(basis), *net, date, max_transfers, std::move(seeds), deadline);
    const auto nearest = run_batched("arrive_by_nearest", workers, [&] {
        return access::nearest_stops(*net, request, origins, destinations);
    });
    nb::list list;
    for (const auto& answer : nearest)
        list.append(answer ? nb::object(nb::make_tuple(answer->duration, answer->destination)) : nb::object(nb::none()));
    return list;
}

nb::list stop_indices(const SharedNetwork& net, const Ids& stops) {
    nb::list list;
    for (const StopIdx stop : net->resolve_stops(stops)) list.append(stop.value());
    return list;
}

nb::dict arrive_by_nearest_points(const SharedNetwork& net, const MatrixPoints& origins,
                                  const MatrixPoints& destinations, const std::string& date,
                                  const std::string& deadline_text, std::uint8_t max_transfers,
                                  const Ids& exclude_routes, const Ids& exclude_trips, const Ids& exclude_stops,
                                  double walking_speed_kmph, double max_walking_time, double max_snap_distance,
                                  std::optional<std::uint64_t> workers) {
    const ArriveByPointFrame frame =
        arrive_by_point_frame(*net, exclude_routes, exclude_trips, exclude_stops, walking_speed_kmph,
                              max_walking_time, max_snap_distance, origins, destinations, date, deadline_text,
                              max_transfers);
    auto nearest = run_batched("arrive_by_nearest_points", workers, [&] {
        return access::nearest_points(*net, *frame.walking, origins, destinations, frame.limits, frame.deadline,
                                      frame.basis);
    });
    warn_about_points({*frame.walking, origins, destinations, frame.limits.max_snap_distance},
                      nearest.unsnapped_from, nearest.unsnapped_to);
    nb::dict result;
    result["costs"] = int_list(nearest.durations);
    result["seeds"] = int_list(nearest.destinations);
    const std::size_t unsnapped_from = nearest.unsnapped_from.size();
    result["unsnapped_from"] = u32_array_object(std::move(nearest.unsnapped_from), {unsnapped_from});
    const std::size_t unsnapped_to = nearest.unsnapped_to.size();
    result["unsnapped_to"] = u32_array_object(std::move(nearest.unsnapped_to), {unsnapped_to});
    return result;
}

}  // namespace

void register_arrive_by_analyses(NetworkClass& cls) {
    def_method<&arrive_by_reaches>(
        cls,
        "_arrive_by_reaches($self, egress, date, deadline, max_transfers, exclude_routes, exclude_trips, "
        "exclude_stops, workers=None)\n--\n\n"
        "The arrive-by catchment's stop reaches: one reverse one-to-all\n"
        "search from the egress seeds, each origin stop reduced to the\n"
        "complete-journey order's winner, as (stop index, latest departure,\n"
        "rides, achieved arrival) in seconds past the service day's start.\n"
        "Internal.");
    def_method<&arrive_by_percentile_reaches>(
        cls,
        "_arrive_by_percentile_reaches($self, egress, date, arrival, window, percentile, max_transfers, "
        "exclude_routes, exclude_trips, exclude_stops, workers=None)\n--\n\n"
        "The windowed arrive-by stop reaches: per origin stop, the winner\n"
        "whose duration is the nearest-rank `percentile` of that stop's\n"
        "per-mark duration distribution, deadlines profiling at every\n"
        "minute mark of [arrival, arrival + window) from one final-mark\n"
        "reverse run; stops unreachable at the percentile are absent.\n"
        "Internal.");
    def_method<&arrive_by_nearest>(
        cls,
        "_arrive_by_nearest($self, from_stops, to_stops, date, deadline, max_transfers, exclude_routes, "
        "exclude_trips, exclude_stops, workers=None)\n--\n\n"
        "The nearest-of-set fast path, stop form: one tagged reverse search\n"
        "seeded with every destination stop answers, per origin stop, which\n"
        "destination its latest-departure journey reaches and at what\n"
        "duration, as `(duration, destination index)`, `None` where nothing\n"
        "is reachable; destinations answer themselves at zero. The result\n"
        "does not change from the per-destination fan-out; ties keep the\n"
        "incumbent, so attribution is deterministic. Internal.");
    def_method<&stop_indices>(cls,
                              "_stop_indices($self, stops)\n--\n\n"
                              "The canonical global stop index per id, through the same resolver\n"
                              "every routing entry uses: qualified ids, ambiguity errors and\n"
                              "unknown-id `KeyError`s included.");
    def_method<&arrive_by_nearest_points>(
        cls,
        "_arrive_by_nearest_points($self, origins, destinations, date, deadline, max_transfers=7, "
        "exclude_routes=..., exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, "
        "max_walking_time=7200.0, max_snap_distance=1600.0, workers=None)\n--\n\n"
        "The nearest-of-set fast path, point form: the union of every\n"
        "destination's street links seeds one tagged reverse search, each\n"
        "link tagged by its destination; per origin point the winner\n"
        "composes its access links over the tagged states beside every\n"
        "destination's direct-walk candidate placed to arrive exactly at\n"
        "the deadline. Returns per origin (duration, destination index),\n"
        "the largest 32-bit duration where nothing is reachable, plus the\n"
        "unsnapped indices. Internal.");
}

}  // namespace tarnio::binding
