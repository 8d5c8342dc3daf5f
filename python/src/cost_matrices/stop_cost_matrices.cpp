// The cost matrices between stops. Arguments convert in signature order;
// the checks run in a fixed order with the interpreter lock held; the
// searches run on the worker pool without it and the rows leave as
// long-format columns.
#include <cstdint>
#include <numeric>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/batched.h"
#include "binding/departures.h"
#include "binding/methods.h"
#include "binding/trip_factors.h"
#include "cost_matrices/cost_arguments.h"
#include "cost_matrices/cost_matrix_methods.h"
#include "cost_matrices/cost_rows_dict.h"
#include "cost_matrices/fare_tables.h"
#include "runtime/cost_matrices/door_to_door_cost_rows.h"
#include "runtime/cost_matrices/stop_cost_rows.h"
#include "runtime/options/options.h"
#include "runtime/progress_ticker.h"
#include "runtime/time_matrices/time_rows.h"
#include "time_matrices/matrix_arguments.h"

namespace nb = nanobind;

namespace tarnio::binding {

namespace {

using namespace cost_arguments;

// Prepares one set of inputs and then takes one of three routes: door to door over the streets,
// plain columns, or full rows when geometries or pieces are wanted. The choice is made from
// door_to_door and the two flags, after all arguments are resolved.
nb::dict travel_cost_matrix(const SharedNetwork& net, const std::vector<std::string>& from_stops,
                            const std::string& date, const options::Departures& departure, const Factors& factors,
                            std::uint8_t max_transfers, const OptionalStopIds& to_stops,
                            const std::string& router_text, const std::vector<std::string>& exclude_routes,
                            const std::vector<std::string>& exclude_trips,
                            const std::vector<std::string>& exclude_stops, double walking_speed_kmph,
                            double max_walking_time, double max_snap_distance, bool geometries,
                            const std::optional<FaresDict>& fares, bool pieces, std::optional<std::uint64_t> workers) {
    // The result is dropped: the call is made for the error a bad router name raises, before any
    // other work. The text itself is passed on to the engine choice below.
    options::parse_router(router_text);
    const geometry::TripGeometry& trip_distances = installed_trip_distances(*net);
    require_leg_geometries(*net, geometries);
    // The tables are sized to this network's routes and stops, so fares parsed for one network
    // cannot be carried over to another.
    const std::optional<fares::FareTables> fare_tables =
        cost_matrices::optional_fare_tables(fares, net->feed().routes.size(), net->stop_count());
    // Order and repeats matter here, because a row refers to its origin by position in from_stops
    // and not by stop.
    const std::vector<StopIdx> origins = net->resolve_stops(from_stops);
    const std::vector<StopIdx> targets = cost_targets(*net, to_stops);
    const std::vector<double> trip_factors = priced_trip_factors(*net, factors);
    // Each slot is run for each origin. With three origins, the row of slot 1 and origin position
    // 2 has "from" = 1 x 3 + 2 = 5.
    const std::vector<std::uint32_t> slots = departure.parsed();
    // Shared by all slots and origins. The engine choice also reads it, since whether exclusions
    // are present is one of the inputs to cost_router.
    const time_matrices::RequestBasis basis =
        dated_basis(*net, date, exclude_routes, exclude_trips, exclude_stops, max_transfers);
    // Pieces are drawn by the stop RAPTOR only, so they never go door to
    // door; the walking arguments are checked only when the call does.
    std::optional<time_matrices::WalkingLimits> door_to_door;
    // Just the door_to_door part of the engine answer is kept. When it comes back empty the matrix
    // stays on the stop network, and cost_router picks the engine for it.
    if (!pieces)
        door_to_door = time_matrices::time_rows_engine(*net, router_text, date, origins, basis, walking_speed_kmph,
                                                       max_walking_time, max_snap_distance)
                           .door_to_door;
    // In the door-to-door case the value merely fills the call record: ultra_cost_matrix_rows
    // below takes its inputs directly and never sees that record.
    const network::TimeRouter router =
        door_to_door ? network::TimeRouter::Raptor
                     : tarnio::cost_matrices::cost_router(*net, router_text, date, basis.exclusions != nullptr, pieces);

    const costs::CostInputs inputs =
        cost_arguments::cost_inputs(*net, trip_distances, trip_factors, fare_tables, geometries, pieces);
    // Gathers what both stop-network runs read, so the column and the row variant work from
    // identical inputs.
    const tarnio::cost_matrices::StopCostCall call{*net, router, date, slots, origins, targets, basis, inputs};
    // The short path for plain numbers: the run produces the columns itself, with no row objects
    // in between. Geometries and pieces vary in length from row to row, so either flag sends the
    // call to the row path below.
    if (!door_to_door && !geometries && !pieces) {
        auto columns = run_batched("travel_cost_matrix", workers, [&] {
            // One tick unit is one origin in one slot, so 4 slots and 50 origins give a total of
            // 200.
            log::ProgressTicker ticker("travel_cost_matrix", slots.size() * origins.size());
            return tarnio::cost_matrices::travel_cost_columns(call, &ticker);
        });
        return cost_matrices::cost_columns_dict(std::move(columns));
    }
    auto rows = run_batched("travel_cost_matrix", workers, [&] {
        // Both returns must have the same type, because the lambda's return type is deduced from
        // them. This branch dereferences net->streets, so it relies on door_to_door being set just
        // for a network that has streets. It shows no progress ticker, unlike the branch after it.
        if (door_to_door)
            return tarnio::cost_matrices::ultra_cost_matrix_rows(*net, *net->streets, *door_to_door, slots, origins,
                                                                 targets, basis, inputs);
        log::ProgressTicker ticker("travel_cost_matrix", slots.size() * origins.size());
        return tarnio::cost_matrices::travel_cost_rows(call, &ticker);
    });
    // The two flags must be those the rows were computed with, since they decide which extra
    // columns are written.
    return cost_matrices::cost_rows_dict(std::move(rows), geometries, pieces);
}

}  // namespace

// The single entry point for the cost matrix methods: besides its own method it calls the
// registration functions of the sibling matrices, so a new cost matrix becomes visible in Python
// by being added to the calls at the end. The defaults written in the signature text are the ones
// users read and should match what the method accepts.
void register_cost_matrices(NetworkClass& cls) {
    def_method<&travel_cost_matrix>(
        cls,
        "travel_cost_matrix($self, from_stops, date, departure, factors, max_transfers=7, to_stops=None, "
        "router=\"auto\", exclude_routes=..., exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, "
        "max_walking_time=7200.0, max_snap_distance=1600.0, geometries=False, fares=None, pieces=False, "
        "workers=None)\n--\n\n"
        "The fastest journey's aggregated costs per OD pair, long format.\n\n"
        "A dict of equal-length columns, one entry per (departure slot, origin, destination stop) whose stop is "
        "reached: \"from\" (uint32, slot index x len(from_stops) + origin position), \"to\" (uint32, the stop's "
        "index in the stops getter), \"travel_time_s\", \"rides\" (uint32), \"transit_distance\", "
        "\"walk_distance\" (float64, metres), \"emissions\" (float64, grams CO2e from factors, NaN when a ridden "
        "trip has no factor) and \"fare\" (float64, NaN without fares or when the journey cannot be priced); "
        "with geometries also \"geometry\" (WKB bytes of the ridden legs, or None); with pieces also "
        "\"access_stop\", \"piece_offsets\", \"piece_kind\", \"piece_stop\", \"piece_other\" and "
        "\"piece_seconds\". factors lists (trip_id, grams CO2e per passenger-km) pairs; fares is a fare-tables "
        "dict of tarnio.fares. Trip distances must be installed, and leg geometries for geometries=True.\n\n"
        "Each stop's row is the earliest arrival's journey with the fewest rides; a stop reached only on foot "
        "from the origin stop gets no row. pieces=True runs on RAPTOR whatever router says. Under \"auto\" "
        "the matrix runs on RAPTOR whenever the installed footpaths have an edge, even with a TBTR set cached "
        "for the date: an explicit \"tbtr\" walks footpaths only from stops a ride improved, so a stop reached "
        "only by a walk after a ride that did not improve its start stop gets no row there, while RAPTOR and "
        "travel_time_matrix reach it.");
    register_travel_cost_matrix_from_points(cls);
    register_policy_cost_matrix(cls);
    register_least_cost_matrix(cls);
    register_least_cost_matrix_from_points(cls);
    register_arrive_by_least_cost_matrix(cls);
    register_arrive_by_least_cost_matrix_from_points(cls);
}

}  // namespace tarnio::binding
