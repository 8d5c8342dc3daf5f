/*
 * Turns converted Python arguments into the inputs of the matrix computations and packs point
 * results into a Python dict. The helpers keep no state between calls: a RequestBasis is filled in
 * steps, by set_services for the two service sets and by its callers for exclusions and
 * max_transfers. The order of those steps decides which error a caller sees when several arguments
 * are bad, so dated_basis and arrive_by_point_frame differ on purpose in the code. Stop queries
 * run through resolved_time_rows from checks to finished rows, while point calls end in
 * point_result, which warns before it gives the buffers away.
 */
#include "time_matrices/matrix_arguments.h"

#include <tuple>

#include "binding/arrays.h"
#include "binding/batched.h"
#include "binding/point_warnings.h"
#include "binding/query_warnings.h"
#include "runtime/network/services.h"
#include "runtime/options/options.h"
#include "runtime/points/points.h"
#include "runtime/progress_ticker.h"
#include "runtime/time_matrices/time_rows.h"

namespace tarnio::binding {

// Writes the two service fields and leaves the rest of the basis alone, so callers may set
// exclusions and max_transfers before or after it.
void set_services(time_matrices::RequestBasis& basis, const network::TransportNetwork& network,
                  const std::string& date) {
    basis.services_today = network::active_services(network, date);
    basis.services_previous_day = network::active_services_previous(network, date);
    warn_if_no_service(date, basis.services_today, basis.services_previous_day);
}

std::vector<std::vector<StopWalk>> resolve_tables(const network::TransportNetwork& network, const StopTables& tables) {
    std::vector<std::vector<StopWalk>> resolved;
    resolved.reserve(tables.size());
    // Result i belongs to table i, and an empty list of tables gives an empty result.
    for (const auto& table : tables) resolved.push_back(network.resolve_stop_rows(table));
    return resolved;
}

// The date is read before the exclusions, so a bad date is reported ahead of an unknown excluded
// stop; arrive_by_point_frame reads them the other way round.
time_matrices::RequestBasis dated_basis(const network::TransportNetwork& network, const std::string& date,
                                        const std::vector<std::string>& exclude_routes,
                                        const std::vector<std::string>& exclude_trips,
                                        const std::vector<std::string>& exclude_stops, std::uint8_t max_transfers) {
    time_matrices::RequestBasis basis;
    set_services(basis, network, date);
    basis.exclusions = network::exclusion_masks(network, exclude_routes, exclude_trips, exclude_stops);
    basis.max_transfers = max_transfers;
    return basis;
}

time_matrices::FlatRows resolved_time_rows(const network::TransportNetwork& network,
                                           const std::vector<std::string>& from_stops, const std::string& date,
                                           const std::vector<std::uint32_t>& slots, std::uint8_t max_transfers,
                                           const std::string& router_text,
                                           const std::vector<std::string>& exclude_routes,
                                           const std::vector<std::string>& exclude_trips,
                                           const std::vector<std::string>& exclude_stops, double walking_speed_kmph,
                                           double max_walking_time, double max_snap_distance,
                                           std::optional<std::uint64_t> workers, const FinishRows& finish) {
    // Called for its check alone: the parsed value is dropped and the raw text goes on to
    // time_rows_engine.
    options::parse_router(router_text);
    const std::vector<StopIdx> origins = network.resolve_stops(from_stops);
    const time_matrices::RequestBasis basis =
        dated_basis(network, date, exclude_routes, exclude_trips, exclude_stops, max_transfers);
    // The engine is chosen from the resolved origins and the filled basis, so both must be
    // complete here, and a failure ends the call before the job starts.
    const time_matrices::TimeRowsEngine engine = time_matrices::time_rows_engine(
        network, router_text, date, origins, basis, walking_speed_kmph, max_walking_time, max_snap_distance);
    // The inner call gives the row count and the outer one multiplies it by the stops: 3 slots, 2
    // origins and 1000 stops make 6 rows and 6000 cells. The total is dropped, as the call is made
    // for its check before any search runs.
    checked_cells(checked_cells(slots.size(), origins.size()), network.stop_count());
    return run_batched("travel_time_matrix", workers, [&] {
        log::ProgressTicker ticker("travel_time_matrix", slots.size() * origins.size());
        time_matrices::FlatRows rows = time_matrices::time_rows(network, engine, date, slots, origins, basis, &ticker);
        // An empty std::function throws when called, hence the test. The callback edits the rows
        // in place without the interpreter lock, so it must not touch Python objects.
        if (finish) finish(rows);
        return rows;
    });
}

// The returned pointer is never null and refers to the street network held by the transport
// network, so it must not outlive that network.
std::pair<const graph::StreetNetwork*, time_matrices::WalkingLimits> walking_inputs(
    const network::TransportNetwork& network, double walking_speed_kmph, double max_walking_time,
    double max_snap_distance, const MatrixPoints& origins, const MatrixPoints& destinations) {
    const graph::StreetNetwork& walking = network.installed_streets();
    // The limits carry the value returned here, not walking_speed_kmph itself; the other two
    // numbers pass through unchanged.
    const double speed = points::validated_walking_speed(walking_speed_kmph, max_walking_time, max_snap_distance);
    options::validate_points(origins);
    options::validate_points(destinations);
    // The limits are filled by position from three doubles, so a swapped pair would still compile.
    return {&walking, {speed, max_walking_time, max_snap_distance}};
}

ArriveByPointFrame arrive_by_point_frame(const network::TransportNetwork& network,
                                         const std::vector<std::string>& exclude_routes,
                                         const std::vector<std::string>& exclude_trips,
                                         const std::vector<std::string>& exclude_stops, double walking_speed_kmph,
                                         double max_walking_time, double max_snap_distance,
                                         const MatrixPoints& origins, const MatrixPoints& destinations,
                                         const std::string& date, const std::string& deadline_text,
                                         std::uint8_t max_transfers) {
    ArriveByPointFrame frame;
    frame.basis.exclusions = network::exclusion_masks(network, exclude_routes, exclude_trips, exclude_stops);
    // The exclusions are already in the frame, so an unknown excluded stop is reported before
    // missing streets or bad points.
    std::tie(frame.walking, frame.limits) =
        walking_inputs(network, walking_speed_kmph, max_walking_time, max_snap_distance, origins, destinations);
    frame.deadline = options::parse_time(deadline_text);
    set_services(frame.basis, network, date);
    frame.basis.max_transfers = max_transfers;
    return frame;
}

// Passes on just the counts of the unsnapped positions, so it has to run while both lists are
// still filled.
void warn_about_points(const WalkingPoints& points, const std::vector<std::uint32_t>& unsnapped_from,
                       const std::vector<std::uint32_t>& unsnapped_to) {
    warn_about_walking_points(points.walking, points.origins, points.destinations, points.max_snap_distance,
                              {unsnapped_from.size(), unsnapped_to.size()});
}

nanobind::dict point_result(time_matrices::PointRows&& rows, std::initializer_list<std::size_t> shape,
                            const WalkingPoints& points) {
    // Must come before the moves below, which may leave the lists empty and so turn the counts
    // into zero.
    warn_about_points(points, rows.unsnapped_from, rows.unsnapped_to);
    nanobind::dict result;
    // The shape has to multiply to the number of values: 6 rows by 4 destinations needs 24.
    result["matrix"] = u32_array_object(std::move(rows.matrix.values), shape);
    add_unsnapped(result, std::move(rows.unsnapped_from), std::move(rows.unsnapped_to));
    return result;
}

void add_unsnapped(nanobind::dict& result, std::vector<std::uint32_t>&& unsnapped_from,
                   std::vector<std::uint32_t>&& unsnapped_to) {
    // The size is read before the move, since the order in which the arguments of one call are
    // evaluated is not fixed and a moved-from vector may report 0. Both keys are set even when a
    // list is empty, as an array of length 0.
    const std::size_t from_count = unsnapped_from.size();
    result["unsnapped_from"] = u32_array_object(std::move(unsnapped_from), {from_count});
    const std::size_t to_count = unsnapped_to.size();
    result["unsnapped_to"] = u32_array_object(std::move(unsnapped_to), {to_count});
}

}  // namespace tarnio::binding
