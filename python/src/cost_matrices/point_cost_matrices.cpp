// The cost matrices between coordinate points. Arguments convert in
// signature order; the checks run in a fixed order with the interpreter
// lock held; linking, searches and direct walks run on the worker pool
// without it and the rows leave as long-format columns with the positions
// of the points that did not snap.
#include <cstdint>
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
#include "runtime/cost_matrices/arrive_by_point_cost_rows.h"
#include "runtime/cost_matrices/least_cost_rows.h"
#include "runtime/cost_matrices/point_cost_rows.h"
#include "runtime/cost_matrices/stop_cost_rows.h"
#include "runtime/network/services.h"
#include "runtime/options/options.h"
#include "support/errors.h"
#include "time_matrices/matrix_arguments.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

using namespace cost_arguments;
using Ids = std::vector<std::string>;

// The router text, the exclusions, then the router they resolve to (pieces
// run on RAPTOR; under "auto" installed footpaths pick RAPTOR), then the
// installed data every point cost matrix reads.
struct PointCostFrame {
    // Only the exclusions are set by point_cost_frame. The services and max_transfers are still to
    // be filled in by the caller before the basis goes into a run.
    time_matrices::RequestBasis basis;
    // The initial value is overwritten by point_cost_frame; the least-cost matrix may then set it
    // back to RAPTOR for exact zone fares.
    network::TimeRouter router = network::TimeRouter::Raptor;
    // Borrowed, not owned, and null only until point_cost_frame has filled it. Callers dereference
    // it without a test.
    const geometry::TripGeometry* trip_distances = nullptr;
};

// Shared by the two departure matrices, so that both report the same first error for the same bad
// arguments. The arrive-by matrix has no router to resolve and repeats the remaining steps itself.
PointCostFrame point_cost_frame(const network::TransportNetwork& network, const std::string& router_text,
                                const std::string& date, const Ids& exclude_routes, const Ids& exclude_trips,
                                const Ids& exclude_stops, bool geometries, bool pieces) {
    // The result is dropped; cost_router below receives the text itself.
    options::parse_router(router_text);
    PointCostFrame frame;
    // Has to come before the router choice, which is told whether anything is excluded. The
    // pointer is null when there are no exclusions.
    frame.basis.exclusions = network::exclusion_masks(network, exclude_routes, exclude_trips, exclude_stops);
    frame.router = tarnio::cost_matrices::cost_router(network, router_text, date,
                                                      frame.basis.exclusions != nullptr, pieces);
    // The result is dropped here and the street network is fetched again through walking_inputs.
    // What counts is the position: this call comes ahead of the fares, the points and the factors.
    network.installed_streets();
    frame.trip_distances = &installed_trip_distances(network);
    require_leg_geometries(network, geometries);
    return frame;
}

// Takes the result as an rvalue and empties it member by member, so the order of the three steps
// matters: first the warnings that read the positions, then the rows, then the positions
// themselves.
nb::dict point_cost_dict(tarnio::cost_matrices::PointCostRows&& result, const WalkingPoints& points,
                         bool geometries, bool pieces) {
    // Reads both position lists, so it has to stay above add_unsnapped, where they are moved away.
    warn_about_points(points, result.unsnapped_from, result.unsnapped_to);
    // Moves only the rows out of the result; the two lists of unsnapped positions are still intact
    // afterwards.
    nb::dict columns = cost_matrices::cost_rows_dict(std::move(result.rows), geometries, pieces);
    // Runs after the cost columns exist, which puts the unsnapped arrays at the end of the
    // dictionary.
    add_unsnapped(columns, std::move(result.unsnapped_from), std::move(result.unsnapped_to));
    return columns;
}

// Prices one journey per departure slot, origin and destination, with no window and no objective
// to choose by. Everything read from Python is converted and checked first; the worker lambda then
// sees plain C++ data.
nb::dict travel_cost_matrix_from_points(const SharedNetwork& net, const MatrixPoints& origins,
                                        const MatrixPoints& destinations, const std::string& date,
                                        const options::Departures& departure, const Factors& factors,
                                        std::uint8_t max_transfers, const std::string& router_text,
                                        const Ids& exclude_routes, const Ids& exclude_trips, const Ids& exclude_stops,
                                        double walking_speed_kmph, double max_walking_time, double max_snap_distance,
                                        bool geometries, const std::optional<FaresDict>& fares, bool pieces,
                                        std::optional<std::uint64_t> workers) {
    // Not const, because its basis is completed further down with the services and the transfer
    // limit.
    PointCostFrame frame =
        point_cost_frame(*net, router_text, date, exclude_routes, exclude_trips, exclude_stops, geometries, pieces);
    // Comes after the frame, so an unknown router or uninstalled data is reported before a missing
    // fare key. An absent fares argument gives an empty optional. The route and stop counts are
    // those of this network, so the tables fit it and not another one.
    const std::optional<fares::FareTables> fare_tables =
        cost_matrices::optional_fare_tables(fares, net->feed().routes.size(), net->stop_count());
    // walking is dereferenced for the call and again for the warnings after the run; limits
    // carries the snap distance to both places.
    const auto [walking, limits] = walking_inputs(*net, walking_speed_kmph, max_walking_time, max_snap_distance,
                                                  origins, destinations);
    const std::vector<double> trip_factors = priced_trip_factors(*net, factors);
    // The position of a slot in this list becomes part of the "from" column, so the order must be
    // kept. With 3 origins, slot index 2 and origin position 1 give from = 2 x 3 + 1 = 7.
    const std::vector<std::uint32_t> slots = departure.parsed();
    // Completes the basis in place for the date. This and the next line have to come before the
    // call is put together, as the call takes the basis along.
    set_services(frame.basis, *net, date);
    frame.basis.max_transfers = max_transfers;

    // geometries and pieces are given here and again to point_cost_dict. Both places need the same
    // values, or the columns would not match what the rows carry.
    const costs::CostInputs inputs =
        cost_arguments::cost_inputs(*net, *frame.trip_distances, trip_factors, fare_tables, geometries, pieces);
    const tarnio::cost_matrices::PointCostCall call{*net, *walking, origins, destinations, limits, frame.basis, inputs};
    // Runs without the interpreter lock. The slots and the router are passed beside the call
    // because the least-cost variant has no list of slots and hands over its window instead.
    auto result = run_batched("travel_cost_matrix_from_points", workers, [&] {
        return tarnio::cost_matrices::point_travel_cost_rows(call, frame.router, date, slots);
    });
    // The snap distance is passed on with the points so that the warnings use the same limit the
    // linking used.
    return point_cost_dict(std::move(result), {*walking, origins, destinations, limits.max_snap_distance}, geometries,
                           pieces);
}

// Chooses one journey per pair of points over the whole window, so a row's origin is a plain
// position without a slot part. There is no candidates argument as in the stop version: the router
// is one of the time routers, and pareto candidates are not offered.
nb::dict least_cost_matrix_from_points(const SharedNetwork& net, const MatrixPoints& origins,
                                       const MatrixPoints& destinations, const std::string& date,
                                       const std::string& departure_text, std::uint32_t window,
                                       const Factors& factors, const std::string& objective_text,
                                       const std::optional<FaresDict>& fares, std::optional<std::uint32_t> budget,
                                       std::uint8_t max_transfers, const std::string& router_text,
                                       const Ids& exclude_routes, const Ids& exclude_trips, const Ids& exclude_stops,
                                       double walking_speed_kmph, double max_walking_time, double max_snap_distance,
                                       bool geometries, std::optional<std::uint64_t> workers,
                                       std::optional<std::uint64_t> fare_workers) {
    // The final false says that no pieces are wanted, so they cannot be what pushes the choice
    // towards RAPTOR here.
    PointCostFrame frame =
        point_cost_frame(*net, router_text, date, exclude_routes, exclude_trips, exclude_stops, geometries, false);
    // Checks the window and settles fares and objective together. The tables are held by this
    // binding, and zone_fares points into them, so they must stay in scope until the run is over.
    auto [fare_tables, objective] = window_pricing(*net, window, fares, objective_text);
    const fares::ZoneFares* zone_fares = fare_tables ? fare_tables->zones() : nullptr;
    // Asks for the exact search only when the fare is the objective and the tables have zones.
    // With "emissions", zone tables serve to price the rows and nothing more.
    const bool exact_zone_fares = objective == costs::Objective::Fare && zone_fares != nullptr;
    const bool has_exclusions = frame.basis.exclusions != nullptr;
    check_zone_fares(exact_zone_fares, router_text, has_exclusions);
    // The frame resolved its router before the fares were read, so it may hold TBTR at this point,
    // for example from "auto". The override comes after check_zone_fares, which judges the router
    // text the caller gave and not the result.
    if (exact_zone_fares) frame.router = network::TimeRouter::Raptor;
    const auto [walking, limits] = walking_inputs(*net, walking_speed_kmph, max_walking_time, max_snap_distance,
                                                  origins, destinations);
    const std::vector<double> trip_factors = priced_trip_factors(*net, factors);
    const std::uint32_t departure = options::parse_window_start(departure_text, window);
    // As in the travel matrix, the services and the transfer limit must be in the basis before the
    // call below is built.
    set_services(frame.basis, *net, date);
    frame.basis.max_transfers = max_transfers;

    const costs::CostInputs inputs =
        cost_arguments::cost_inputs(*net, *frame.trip_distances, trip_factors, fare_tables, geometries, false);
    std::optional<tarnio::cost_matrices::ZoneRefinement> refinement;
    // Uses its own worker count, fare_workers, separate from the workers that run_batched gets. An
    // empty optional is passed on as it is.
    if (exact_zone_fares) refinement.emplace(tarnio::cost_matrices::ZoneRefinement{*zone_fares, fare_workers});
    const tarnio::cost_matrices::PointCostCall call{*net, *walking, origins, destinations, limits, frame.basis, inputs};
    // The refinement pointer refers to the optional above and is null without exact zone fares.
    // budget keeps the difference between None, which sets no limit, and 0, which allows only a
    // travel time of zero.
    const tarnio::cost_matrices::PointLeastCost run{.departure = departure,
                                                    .window = window,
                                                    .budget = budget,
                                                    .objective = objective,
                                                    .zone_refinement = refinement ? &*refinement : nullptr};
    // frame.router is read here, after the possible override, so the override must not be moved
    // below this line.
    auto result = run_batched("least_cost_matrix_from_points", workers, [&] {
        return tarnio::cost_matrices::point_least_cost_rows(call, frame.router, date, run);
    });
    return point_cost_dict(std::move(result), {*walking, origins, destinations, limits.max_snap_distance}, geometries,
                           false);
}

// Mirrors the departure version with deadlines in place of departures. With no router argument
// there is no frame and no router to pass on, so the basis and the trip distances are plain
// locals.
nb::dict arrive_by_least_cost_matrix_from_points(
    const SharedNetwork& net, const MatrixPoints& origins, const MatrixPoints& destinations, const std::string& date,
    const std::string& arrival_text, std::uint32_t window, const Factors& factors, const std::string& objective_text,
    const std::optional<FaresDict>& fares, std::optional<std::uint32_t> budget, std::uint8_t max_transfers,
    const Ids& exclude_routes, const Ids& exclude_trips, const Ids& exclude_stops, double walking_speed_kmph,
    double max_walking_time, double max_snap_distance, bool geometries, std::optional<std::uint64_t> workers) {
    time_matrices::RequestBasis basis;
    // This and the next three statements keep the order of point_cost_frame: exclusions, streets,
    // trip distances, leg geometries. Keeping them in step makes both families of matrices fail on
    // the same thing first.
    basis.exclusions = network::exclusion_masks(*net, exclude_routes, exclude_trips, exclude_stops);
    net->installed_streets();
    const geometry::TripGeometry& trip_distances = installed_trip_distances(*net);
    require_leg_geometries(*net, geometries);
    // The zone tables are not looked up afterwards: this matrix hands over no refinement, so under
    // the "fare" objective the choice is made among the candidates the search finds.
    auto [fare_tables, objective] = window_pricing(*net, window, fares, objective_text);
    const auto [walking, limits] = walking_inputs(*net, walking_speed_kmph, max_walking_time, max_snap_distance,
                                                  origins, destinations);
    const std::vector<double> trip_factors = priced_trip_factors(*net, factors);
    const std::uint32_t arrival = options::parse_time(arrival_text);
    // Expands the window into deadlines 60 seconds apart, starting at arrival and staying below
    // arrival + window. A window of 150 gives arrival, arrival + 60 and arrival + 120; a window of
    // 60 gives arrival alone, because the end is excluded.
    const std::vector<std::uint32_t> marks = options::arrival_marks(arrival, window);
    // Completes the basis for the date; it has to precede the call built below, as does the
    // transfer limit.
    set_services(basis, *net, date);
    basis.max_transfers = max_transfers;

    const costs::CostInputs inputs =
        cost_arguments::cost_inputs(*net, trip_distances, trip_factors, fare_tables, geometries, false);
    const tarnio::cost_matrices::PointCostCall call{*net, *walking, origins, destinations, limits, basis, inputs};
    // Holds the list of marks and the first deadline side by side. Both come from the same parsed
    // arrival, so neither may be changed without the other.
    const tarnio::cost_matrices::PointArriveBy run{
        .marks = marks, .arrival = arrival, .budget = budget, .objective = objective};
    // The lambda refers to the locals above by reference. They stay valid because the result is
    // needed, and waited for, before this function returns.
    auto result = run_batched("arrive_by_least_cost_matrix_from_points", workers, [&] {
        return tarnio::cost_matrices::point_arrive_by_least_cost_rows(call, run);
    });
    return point_cost_dict(std::move(result), {*walking, origins, destinations, limits.max_snap_distance}, geometries,
                           false);
}

}  // namespace

void register_arrive_by_least_cost_matrix_from_points(NetworkClass& cls) {
    // The leading underscore marks the method as internal by Python convention. The signature text
    // lists no router, in line with the C++ parameters, whose order it follows after $self.
    def_method<&arrive_by_least_cost_matrix_from_points>(
        cls,
        "_arrive_by_least_cost_matrix_from_points($self, origins, destinations, date, arrival, window, factors, "
        "objective=\"emissions\", fares=None, budget=None, max_transfers=7, exclude_routes=..., exclude_trips=..., "
        "exclude_stops=..., walking_speed_kmph=3.6, max_walking_time=7200.0, max_snap_distance=1600.0, "
        "geometries=False, workers=None)\n--\n\n"
        "The objective-best journey's costs between coordinate points under an arrive-by deadline profile, long "
        "format.\n\n"
        "_arrive_by_least_cost_matrix between (latitude, longitude) points linked to the walking street network "
        "once. Per mark of arrival, arrival + 60, ... below arrival + window, an origin's candidates leave its "
        "point, walk to a stop and ride to a stop the destination walks from, arriving by the mark; a journey "
        "the mark's own direct walk dominates (leaving no earlier, with rides) is no candidate. The least "
        "objective within budget seconds wins, equal values (emissions compared to 6 decimals) going to the shorter "
        "travel time; then the direct "
        "walk, when it is at most the last mark and the budget, replaces a row whose objective value is above "
        "0, or is 0 with a longer travel time, and fills a cell without one (0 emissions, fare 0.0 with fares, "
        "NaN without). Columns as least_cost_matrix_from_points (\"from\": the origin's position, \"to\": the "
        "destination's position, then \"unsnapped_from\" and \"unsnapped_to\"). Internal: RAPTOR over the "
        "installed footpaths only, no router argument.");
}

void register_travel_cost_matrix_from_points(NetworkClass& cls) {
    // The signature text has to keep the order of the C++ parameters. Here fares and pieces come
    // late, after geometries, unlike in the least-cost matrices, where fares follows the
    // objective.
    def_method<&travel_cost_matrix_from_points>(
        cls,
        "travel_cost_matrix_from_points($self, origins, destinations, date, departure, factors, max_transfers=7, "
        "router=\"auto\", exclude_routes=..., exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, "
        "max_walking_time=7200.0, max_snap_distance=1600.0, geometries=False, fares=None, pieces=False, "
        "workers=None)\n--\n\n"
        "The fastest journey's aggregated costs between coordinate points, long format.\n\n"
        "origins and destinations are sequences of (latitude, longitude) tuples, each linked to the walking "
        "street network once. A search per (departure slot, origin) starts from the origin's walked stops and "
        "reaches a destination through its walked stops; the direct street walk competes in every cell and "
        "wins at equal travel time against a journey that rides. The columns are those of travel_cost_matrix "
        "(\"from\": slot index x len(origins) + origin position; \"to\": the destination's position), the "
        "access and egress walks counted in \"walk_distance\"; a walking row has 0 rides, 0.0 emissions, fare "
        "0.0 with fares (NaN without) and no pieces. Then \"unsnapped_from\" and \"unsnapped_to\": uint32 "
        "arrays of the ascending positions of the points farther than max_snap_distance from the walking "
        "network, which have no rows. A whole-day ULTRA set serves as the transfers when nothing is excluded, "
        "and such a call runs on RAPTOR, as pieces=True does.");
}

void register_least_cost_matrix_from_points(NetworkClass& cls) {
    // The signature text follows the C++ parameters one by one after $self, ending with workers
    // and then fare_workers. Both are optional counts, so swapping them in one place would still
    // compile.
    def_method<&least_cost_matrix_from_points>(
        cls,
        "least_cost_matrix_from_points($self, origins, destinations, date, departure, window, factors, "
        "objective=\"emissions\", fares=None, budget=None, max_transfers=7, router=\"auto\", exclude_routes=..., "
        "exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, max_walking_time=7200.0, "
        "max_snap_distance=1600.0, geometries=False, workers=None, fare_workers=None)\n--\n\n"
        "The objective-best journey's aggregated costs between coordinate points over a departure window, "
        "long format.\n\n"
        "least_cost_matrix between (latitude, longitude) points linked to the walking street network: per "
        "origin and destination point, the journey departing in [departure, departure + window) with the "
        "least objective whose travel time is at most budget seconds, equal values (emissions compared to 6 "
        "decimals) going to the shorter "
        "travel time. The direct street walk takes part with 0 emissions and fare 0.0 with fares (NaN "
        "without): within the budget it replaces a row whose objective value is above 0, or is 0 with a "
        "longer travel time. The columns are those of least_cost_matrix (\"from\": the origin's position; "
        "\"to\": the destination's position), then \"unsnapped_from\" and \"unsnapped_to\" as in "
        "travel_cost_matrix_from_points. The searches run over the installed footpaths; the \"fare\" objective "
        "on zone fares runs on RAPTOR and refines the rows, walking rows included, to the exact cheapest zone "
        "fare on a pool of fare_workers threads.");
}

}  // namespace tarnio::binding
