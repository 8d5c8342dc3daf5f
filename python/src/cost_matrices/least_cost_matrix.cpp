// least_cost_matrix: per pair of stops the objective-best journey (grams
// CO2e or fare) within a travel-time budget over a departure window.
// Arguments convert in signature order; the checks run in a fixed order
// with the interpreter lock held; the run goes to the worker pool without
// it and the rows leave as long-format columns.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/batched.h"
#include "binding/methods.h"
#include "binding/trip_factors.h"
#include "cost_matrices/cost_arguments.h"
#include "cost_matrices/cost_matrix_methods.h"
#include "cost_matrices/cost_rows_dict.h"
#include "cost_matrices/fare_tables.h"
#include "runtime/cost_matrices/least_cost_rows.h"
#include "runtime/cost_matrices/stop_cost_rows.h"
#include "runtime/options/options.h"
#include "runtime/points/points.h"
#include "runtime/progress_ticker.h"
#include "support/errors.h"
#include "time_matrices/matrix_arguments.h"

namespace nb = nanobind;

namespace tarnio::binding {

namespace {

using namespace cost_arguments;
using tarnio::cost_matrices::Candidates;

// The candidates kind, then what "pareto" refuses: another objective and a
// bucket that is not a positive number of grams.
Candidates checked_candidates(const std::string& candidates, const std::string& objective, double bucket) {
    // The kind is tested before anything else, so a misspelled kind together with a bad bucket
    // reports the kind.
    if (candidates != "time" && candidates != "pareto") throw ValueError("candidates must be 'time' or 'pareto'");
    // "time" leaves before the objective and the bucket are looked at: candidates="time" with
    // bucket=-1 or NaN passes, since that bucket is not checked here.
    if (candidates == "time") return Candidates::Time;
    if (objective != "emissions") throw ValueError("pareto candidates support the 'emissions' objective only");
    // The finiteness test has to stand beside the sign test because NaN <= 0.0 is false and
    // infinity is above 0. So NaN, infinity, 0 and -5 are refused, while 0.5 and the default 25
    // pass.
    if (!std::isfinite(bucket) || bucket <= 0.0) throw ValueError("bucket must be a positive number of grams");
    return Candidates::Pareto;
}

// Whether "pareto" candidates run door to door over a whole-day McULTRA
// set built for these very factors, from the stops' coordinates.
bool mcultra_branch(const network::TransportNetwork& network, const std::string& router_text, bool has_exclusions,
                    const std::vector<double>& factors) {
    // The order of the operands matters: the comparison at the end dereferences mcultra_transfers,
    // so its presence is tested first. Testing streets here is what lets door_to_door_inputs
    // dereference it without a check of its own. The last operand compares addresses, not
    // contents: it holds when emissions_transfers picks, for these factors, the very set the
    // network stores, and an equal set held elsewhere would not count.
    return router_text != "tbtr" && !has_exclusions && network.mcultra_transfers && network.streets &&
           &network.emissions_transfers(factors) == &*network.mcultra_transfers;
}

// The door-to-door inputs and the requests boarding where each origin's
// coordinate walks to. Computed with the interpreter lock held, on the
// process-wide pool.
tarnio::cost_matrices::DoorToDoor door_to_door_inputs(const network::TransportNetwork& network,
                                                      const std::vector<StopIdx>& origins,
                                                      const std::vector<StopIdx>& targets, double speed,
                                                      double max_walking_time, double max_snap_distance,
                                                      std::uint32_t departure,
                                                      const time_matrices::RequestBasis& basis,
                                                      std::vector<Request>& requests) {
    // Precondition: mcultra_branch returned true for this network. Both streets here and
    // mcultra_transfers below are dereferenced without a test.
    const graph::StreetNetwork& walking = *network.streets;
    // The rows of this access are read twice below, once for the metres and once for the requests,
    // so they have to stay intact until the end of the function.
    network::LocationAccess access =
        network.matrix_location_access(walking, origins, speed, max_walking_time, max_snap_distance);
    tarnio::cost_matrices::DoorToDoor inputs;
    // A borrowed pointer into the network, not a copy. The network has to outlive the returned
    // inputs, which holds here because the caller keeps its shared network for the whole call.
    inputs.shortcuts = &*network.mcultra_transfers;
    // One egress list is pushed for each element returned, also when its cells are empty. Skipping
    // an empty one would shift the later lists against their targets: with cells for the first and
    // third of three targets, the third has to stay at index 2.
    for (auto& cells : network.matrix_street_egress(walking, targets, speed, max_walking_time, max_snap_distance)) {
        std::vector<mcraptor::search::SlotEgress> egress;
        egress.reserve(cells.size());
        for (const streets::PositionCell& cell : cells) egress.push_back({cell.position, cell.seconds, cell.meters});
        inputs.egress_by_stop.push_back(std::move(egress));
    }
    // Takes the same origins, targets, speed and limits as the access and egress above, so the
    // direct walks are measured under the same conditions as the walks they compete with.
    inputs.direct_walks =
        network.matrix_direct_walks(walking, origins, targets, speed, max_walking_time, max_snap_distance);
    // The metres are laid out exactly like access.rows: entry i belongs to row i, and within it
    // the walks keep their order. The requests below come from the same rows, so changing the
    // order or filtering on one side only would pair distances with the wrong walks.
    for (const auto& walks : access.rows) {
        std::vector<mcraptor::search::AccessStopMetres> metres;
        metres.reserve(walks.size());
        for (const streets::WalkedStop& walk : walks) metres.push_back({walk.stop, walk.meters});
        inputs.access_metres.push_back(std::move(metres));
    }
    // Only the snapped member is moved out; access.rows is still whole for the next statement.
    inputs.snapped = std::move(access.snapped);
    // Assigns the caller's vector, replacing whatever it held. The caller relies on this and does
    // not build stop requests once door-to-door inputs exist.
    requests = tarnio::cost_matrices::location_access_requests(access.rows, departure, basis);
    return inputs;
}

// Settles three things before the run: what is optimised, which search supplies the candidates and
// where the requests start. Time candidates use RAPTOR or TBTR from the stops; pareto candidates
// use either the door-to-door inputs or the router resolve_mc_router picks. The locals built on
// the way are lent to the run by pointer or reference, so they are declared here and live until
// the rows are back.
nb::dict least_cost_matrix(const SharedNetwork& net, const std::vector<std::string>& from_stops,
                           const std::string& date, const std::string& departure_text, std::uint32_t window,
                           const Factors& factors, const std::string& objective_text,
                           const std::optional<FaresDict>& fares, std::optional<std::uint32_t> budget,
                           std::uint8_t max_transfers, const OptionalStopIds& to_stops,
                           const std::string& candidates_text, double bucket, const std::string& router_text,
                           const std::vector<std::string>& exclude_routes,
                           const std::vector<std::string>& exclude_trips,
                           const std::vector<std::string>& exclude_stops, double walking_speed_kmph,
                           double max_walking_time, double max_snap_distance, bool geometries,
                           std::optional<std::uint64_t> workers, std::optional<std::uint64_t> fare_workers) {
    // The parsed value is dropped. Later steps compare and pass on the text itself, so this call
    // matters for its place at the head of the checks.
    options::parse_router(router_text);
    const geometry::TripGeometry& trip_distances = installed_trip_distances(*net);
    require_leg_geometries(*net, geometries);
    // The departure window is half open, so a length of 0 would hold no departure at all. The type
    // is unsigned, which leaves 0 as the one value to refuse.
    if (window == 0) throw ValueError("window must be a positive number of seconds");
    // Has to outlive the run: zone_fares below is a pointer taken from inside this object.
    const std::optional<fares::FareTables> fare_tables =
        cost_matrices::optional_fare_tables(fares, net->feed().routes.size(), net->stop_count());
    // Stands before parse_objective, so under "pareto" any objective text other than "emissions",
    // a misspelled one included, gets the pareto message rather than that of the objective parser.
    const Candidates candidates = checked_candidates(candidates_text, objective_text, bucket);
    const costs::Objective objective = tarnio::cost_matrices::parse_objective(objective_text, fare_tables.has_value());
    const std::vector<StopIdx> origins = net->resolve_stops(from_stops);
    const std::vector<StopIdx> targets = cost_targets(*net, to_stops);
    const std::vector<double> trip_factors = priced_trip_factors(*net, factors);
    const std::uint32_t departure = options::parse_window_start(departure_text, window);
    const time_matrices::RequestBasis basis =
        dated_basis(*net, date, exclude_routes, exclude_trips, exclude_stops, max_transfers);
    // A null mask pointer means that nothing is excluded. The router choices below depend on this
    // flag, so the basis has to be built before them.
    const bool has_exclusions = basis.exclusions != nullptr;
    // An explicit "tbtr" is refused rather than replaced in silence. "auto" with exclusions goes
    // on and hands the flag to the router choice.
    if (router_text == "tbtr" && has_exclusions)
        throw ValueError("route/trip/stop exclusions require router='raptor'");
    const fares::ZoneFares* zone_fares = fare_tables ? fare_tables->zones() : nullptr;
    // Both halves are needed. Zone tables under the "emissions" objective still go into the cost
    // inputs, but they ask for no exact search.
    const bool exact_zone_fares = objective == costs::Objective::Fare && zone_fares != nullptr;
    check_zone_fares(exact_zone_fares, router_text, has_exclusions);

    bool tbtr = false;
    std::optional<tarnio::cost_matrices::DoorToDoor> door_to_door;
    std::vector<Request> requests;
    if (candidates == Candidates::Time) {
        // Exact zone fares short-circuit the router choice and leave tbtr false, which means
        // RAPTOR. The pareto branches need no such test, because checked_candidates has already
        // refused the "fare" objective for them. The final false says that no pieces are wanted.
        tbtr = !exact_zone_fares && tarnio::cost_matrices::cost_router(*net, router_text, date, has_exclusions,
                                                                       false) == network::TimeRouter::Tbtr;
    } else if (mcultra_branch(*net, router_text, has_exclusions, trip_factors)) {
        // The three walking arguments are validated in this branch alone, since it is the one that
        // walks from coordinates. In the other branches their values are not read.
        const double speed = points::validated_walking_speed(walking_speed_kmph, max_walking_time, max_snap_distance);
        // Also fills requests through its last argument, so it has to run before the test of
        // door_to_door below.
        door_to_door = door_to_door_inputs(*net, origins, targets, speed, max_walking_time, max_snap_distance,
                                           departure, basis, requests);
    } else {
        tbtr = net->resolve_mc_router(router_text, date, trip_factors, has_exclusions) == network::McRouter::Tbtr;
    }
    // Without door-to-door inputs the requests are still empty here and start at the origin stops
    // themselves. Running this unconditionally would overwrite the requests that begin with a
    // walk.
    if (!door_to_door) requests = time_matrices::origin_stop_requests(origins, departure, basis);

    const costs::CostInputs inputs =
        cost_arguments::cost_inputs(*net, trip_distances, trip_factors, fare_tables, geometries, false);
    std::optional<tarnio::cost_matrices::ZoneRefinement> refinement;
    // Filled only for exact zone fares; otherwise the optional stays empty and the run gets a null
    // pointer, which stands for no refinement.
    if (exact_zone_fares) refinement.emplace(tarnio::cost_matrices::ZoneRefinement{*zone_fares, fare_workers});
    // The two pointers at the end refer to the optionals above, so those must not be reset or go
    // out of scope before the run has finished. budget stays an optional: an empty one is no
    // limit, whereas 0 is a limit of zero seconds.
    const tarnio::cost_matrices::LeastCostRun run{.candidates = candidates,
                                                  .tbtr = tbtr,
                                                  .date = date,
                                                  .basis = basis,
                                                  .origins = origins,
                                                  .departure = departure,
                                                  .requests = requests,
                                                  .targets = targets,
                                                  .inputs = inputs,
                                                  .factors = trip_factors,
                                                  .window = window,
                                                  .budget = budget,
                                                  .objective = objective,
                                                  .bucket = bucket,
                                                  .door_to_door = door_to_door ? &*door_to_door : nullptr,
                                                  .zone_refinement = refinement ? &*refinement : nullptr};
    // The lambda captures by reference and runs without the interpreter lock, so it may touch no
    // Python object. The fares dictionary was read into fare_tables beforehand for that reason.
    // The ticker's total is the number of requests.
    auto rows = run_batched("least_cost_matrix", workers, [&] {
        log::ProgressTicker ticker("travel_cost_matrix", requests.size());
        return tarnio::cost_matrices::least_cost_rows(*net, run, &ticker);
    });
    // Back under the interpreter lock, which building the dictionary requires. The final false
    // leaves out the pieces columns.
    return cost_matrices::cost_rows_dict(std::move(rows), geometries, false);
}

}  // namespace

void register_least_cost_matrix(NetworkClass& cls) {
    // The text up to the "--" line is the signature form that CPython splits from the docstring.
    // Its parameters follow the C++ function in order, after the network that stands for $self, so
    // a parameter added or moved in one place has to change in the other too.
    def_method<&least_cost_matrix>(
        cls,
        "least_cost_matrix($self, from_stops, date, departure, window, factors, objective=\"emissions\", "
        "fares=None, budget=None, max_transfers=7, to_stops=None, candidates=\"time\", bucket=25.0, "
        "router=\"auto\", exclude_routes=..., exclude_trips=..., exclude_stops=..., walking_speed_kmph=3.6, "
        "max_walking_time=7200.0, max_snap_distance=1600.0, geometries=False, workers=None, "
        "fare_workers=None)\n--\n\n"
        "The objective-best journey's aggregated costs per OD pair over a departure window, long format.\n\n"
        "Per origin stop and destination stop, the journey departing in [departure, departure + window) with "
        "the least objective (\"emissions\": grams CO2e from factors; \"fare\": the fare of fares) whose travel "
        "time is at most budget seconds (no limit when None); equal values (emissions compared to 6 decimals) go to "
        "the shorter travel time. A "
        "pair without such a journey (none, NaN emissions, unpriceable fare, over budget) has no row. The "
        "columns are those of travel_cost_matrix without pieces: \"from\" (uint32, the origin's position in "
        "from_stops), \"to\" (uint32, the stop's index in the stops getter), \"travel_time_s\", \"rides\" "
        "(uint32), \"transit_distance\", \"walk_distance\", \"emissions\", \"fare\" (float64) and with "
        "geometries \"geometry\". Trip distances must be installed, and leg geometries for geometries=True.\n\n"
        "candidates=\"time\" elects among the window's (departure, arrival, rides)-Pareto journeys of RAPTOR "
        "or TBTR; candidates=\"pareto\" (objective \"emissions\" only) among the (departure, arrival, emissions "
        "bucket of bucket grams) Pareto journeys of McRAPTOR or McTBTR, which also hold cleaner, slower ones. "
        "Under \"auto\", \"time\" candidates run on RAPTOR whenever the installed footpaths have an edge, even "
        "with a TBTR set cached for the date: an explicit \"tbtr\" walks footpaths only from stops a ride "
        "improved, so a stop reached only by a walk after a ride that did not improve its start stop gets no "
        "row there. The \"fare\" objective on zone fares runs on RAPTOR and then searches every improvable "
        "cell's exact cheapest zone fare within the budget on a pool of fare_workers threads (default: the "
        "call's pool, at most 4). With a whole-day McULTRA set for these factors and a walking network, "
        "\"pareto\" candidates run door to door from and to the stops' coordinates, direct walks included; "
        "origins without a linked coordinate answer from their stop.");
}

}  // namespace tarnio::binding
