// The cost matrix over a street policy's reduced cells: the package's
// Python layer reduces every origin's and destination's street choices to
// one 9-tuple cell per stop (seconds and the street metres and factors of
// the winning choice) and calls _cost_matrix_with_access. The checks run
// in a fixed order with the interpreter lock held; the searches (on the
// worker pool), the street attribution and the direct fold run without it,
// stoppable by Ctrl-C.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "binding/batched.h"
#include "binding/methods.h"
#include "binding/trip_factors.h"
#include "cost_matrices/cost_arguments.h"
#include "cost_matrices/cost_matrix_methods.h"
#include "cost_matrices/cost_rows_dict.h"
#include "cost_matrices/fare_tables.h"
#include "network/transfer_mode_arguments.h"
#include "runtime/cost_matrices/policy_cost_rows.h"
#include "runtime/network/negative_emissions.h"
#include "runtime/network/services.h"
#include "runtime/network/street_policies.h"
#include "runtime/options/options.h"
#include "runtime/progress_ticker.h"
#include "runtime/time_matrices/request_basis.h"
#include "support/errors.h"
#include "support/text.h"
#include "time_matrices/matrix_arguments.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

// (stop, seconds, vehicle_network_m, vehicle_connector_m, walk_m,
// emission_factor, transfer_network_m, transfer_total_m, transfer_rental).
struct PolicyCellRow {
    // Kept as text until every check has passed, so that an error can name the stop as the caller
    // wrote it; resolved_cells turns it into a network index afterwards.
    std::string stop;
    // Becomes the walk seconds of this stop's seed when the cell belongs to an origin.
    std::uint32_t seconds = 0;
    // The street part of the cell. It plays no part in the seeds and travels beside them, so that
    // the journey's winning cell can be priced after the search.
    tarnio::cost_matrices::StreetShare share;
};

// None or a street mode name.
struct DirectModeName {
    // Empty means no direct street trip is computed at all.
    std::optional<std::string> mode;
};

}  // namespace

template <>
struct Converter<DirectModeName> {
    // The name passes through as text. It is looked up later by multimodal_profile, after the
    // other arguments have been checked.
    static DirectModeName convert(nb::handle value) {
        if (value.is_none()) return {};
        return {to_text(value)};
    }
};

template <>
struct Converter<PolicyCellRow> {
    // Braced initialisation evaluates left to right, so the fields convert in tuple order and the
    // first unusable one is the one reported.
    static PolicyCellRow convert(nb::handle value) {
        const TupleFields fields(value, 9);
        PolicyCellRow row{to_text(fields[0]), to_u32(fields[1]), {}};
        // The assignment is positional and six of the values are doubles, so swapping two of them
        // would still compile and would price the wrong metres. The order here must follow both
        // StreetShare's members and the tuple that the Python layer builds.
        row.share = {to_f64(fields[2]), to_f64(fields[3]), to_f64(fields[4]), to_f64(fields[5]),
                     to_f64(fields[6]), to_f64(fields[7]), to_bool(fields[8])};
        return row;
    }
};

namespace {

using namespace cost_arguments;
using Ids = std::vector<std::string>;
using CellRows = std::vector<std::vector<PolicyCellRow>>;
using tarnio::cost_matrices::PolicyCell;

// Keeps the outer and inner order and drops nothing: the cells of point i stay at index i,
// repeated stops stay repeated, and a point without cells keeps an empty list. The search results
// are matched to origins and destinations by these positions.
std::vector<std::vector<PolicyCell>> resolved_cells(const network::TransportNetwork& net, const CellRows& rows) {
    std::vector<std::vector<PolicyCell>> resolved;
    resolved.reserve(rows.size());
    for (const auto& row : rows) {
        std::vector<PolicyCell>& cells = resolved.emplace_back();
        cells.reserve(row.size());
        for (const PolicyCellRow& cell : row) cells.push_back({net.resolve_stop(cell.stop), cell.seconds, cell.share});
    }
    return resolved;
}

// A cell's metres are lengths: a negative or non-finite one would enter the
// street and walk distances as it stands (grams skip it), so it is refused;
// -0.0 is 0.
void refuse_bad_metres(std::string_view field, double metres, std::string_view argument, std::size_t point,
                       std::size_t c, const std::string& stop) {
    // Both tests are needed: positive infinity passes the sign test and is stopped by isfinite,
    // while -5.0 is finite and is stopped by the sign test. NaN fails either way, and -0.0 passes
    // because it compares equal to zero.
    if (std::isfinite(metres) && metres >= 0.0) return;
    throw ValueError(fmt::format("{}[{}][{}] (stop '{}') has a {} of '{}'; metres must be finite and not negative",
                                 argument, point, c, stop, field, debug_float(metres)));
}

// ValueError for the first bad value, point by point, cell by cell and
// within a cell in tuple order: metres that are negative or not finite, an
// emission_factor that is negative. Each is named by its argument, its
// position and its stop.
void check_cells(const CellRows& rows, std::string_view argument) {
    // Walks the rows in the caller's order so that the same input gives the same error each time.
    // With a bad walk_m in access_rows[0][1] and a bad vehicle_network_m in access_rows[1][0], the
    // first is reported, since the point counts before the field.
    for (std::size_t point = 0; point < rows.size(); ++point)
        for (std::size_t c = 0; c < rows[point].size(); ++c) {
            const PolicyCellRow& cell = rows[point][c];
            // Binds the position and the stop of the current cell, so the calls below differ just
            // in the field they name.
            const auto metres = [&](std::string_view field, double value) {
                refuse_bad_metres(field, value, argument, point, c, cell.stop);
            };
            metres("vehicle_network_m", cell.share.vehicle_network_m);
            metres("vehicle_connector_m", cell.share.vehicle_connector_m);
            metres("walk_m", cell.share.walk_m);
            // Sits between the walk and the transfer metres because emission_factor is the sixth
            // tuple field; moving it would change which error a cell with two bad values raises.
            network::refuse_if_negative(network::EmissionInput::Factor, cell.share.emission_factor,
                                        "{}[{}][{}] (stop '{}')", argument, point, c, cell.stop);
            metres("transfer_network_m", cell.share.transfer_network_m);
            metres("transfer_total_m", cell.share.transfer_total_m);
        }
}

// Validates and resolves the arguments, turns each origin's cells into the seeds of one search,
// and hands the batch to policy_cost_rows. The order of the checks is visible to callers: when
// several arguments are bad, it decides which error they get.
nb::dict cost_matrix_with_access(const SharedNetwork& net, const CellRows& access_rows, const CellRows& egress_rows,
                                 const MatrixPoints& origins, const MatrixPoints& destinations,
                                 const std::string& date, const std::string& departure, const Factors& factors,
                                 double walk_budget, std::uint8_t max_transfers, const Ids& exclude_routes,
                                 const Ids& exclude_trips, const Ids& exclude_stops, bool geometries,
                                 const PricedTransferMode& transfer_mode,
                                 const DirectModeName& direct_mode,
                                 const std::optional<FaresDict>& fares, std::optional<std::uint64_t> workers) {
    // Cells and coordinates are paired by position alone, so a length mismatch would attach one
    // point's street choices to another.
    if (access_rows.size() != origins.size() || egress_rows.size() != destinations.size())
        throw ValueError("reduced rows and coordinates must align");
    network::check_transfer_mode_exclusions(transfer_mode.mode, exclude_stops.size());
    // Filled in stages below (exclusions, services, transfer limit) and complete before the first
    // request is made from it. Each origin's request starts from this same basis.
    time_matrices::RequestBasis basis;
    basis.exclusions = network::exclusion_masks(*net, exclude_routes, exclude_trips, exclude_stops);
    const geometry::TripGeometry& trip_distances = installed_trip_distances(*net);
    require_leg_geometries(*net, geometries);
    options::validate_points(origins);
    options::validate_points(destinations);
    const std::vector<double> trip_factors = priced_trip_factors(*net, factors);
    // Runs before any stop is resolved, so bad metres are reported ahead of an unknown stop id in
    // the same rows.
    check_cells(access_rows, "access_rows");
    check_cells(egress_rows, "egress_rows");
    network::check_transfer_factor(transfer_mode.mode);
    const std::uint32_t clock = options::parse_time(departure);
    set_services(basis, *net, date);
    basis.max_transfers = max_transfers;
    const auto access = resolved_cells(*net, access_rows);
    const auto egress = resolved_cells(*net, egress_rows);
    // The reference is used by the searches, so it has to stay valid until run_batched returns.
    // The binding made from the transfer mode selects between the installed footpaths and the
    // merged set.
    const Transfers& transfers = net->policy_transfers(transfer_binding(transfer_mode.mode));
    const std::optional<fares::FareTables> fare_tables =
        cost_matrices::optional_fare_tables(fares, net->feed().routes.size(), net->stop_count());
    // Stays empty without a direct mode, and then walk_budget has no effect, since it is read
    // nowhere else in this function.
    std::optional<tarnio::cost_matrices::DirectMode> direct;
    if (direct_mode.mode) {
        direct.emplace();
        direct->profile = net->multimodal_profile(*direct_mode.mode);
        direct->graph = &net->installed_multimodal();
        direct->walk_budget = walk_budget;
        direct->geometries = geometries;
        direct->has_fares = fare_tables.has_value();
    }

    // One request per origin, in origin order, including an origin with no cells, whose request
    // simply has no seeds. Leaving it out would shift every later origin against access and
    // origins.
    std::vector<Request> requests;
    requests.reserve(access.size());
    for (const auto& cells : access) {
        std::vector<StopWalk> seeds;
        seeds.reserve(cells.size());
        // A cell of stop A with 90 seconds becomes the seed {A, 90}. Two cells of one stop give
        // two seeds, and the search is free to use the quicker.
        for (const PolicyCell& cell : cells) seeds.push_back(StopWalk{cell.stop, cell.seconds});
        requests.push_back(time_matrices::basis_request(basis, std::move(seeds), {}, clock));
    }
    // The final false turns journey pieces off; this matrix returns none.
    costs::CostInputs inputs = cost_inputs(*net, trip_distances, trip_factors, fare_tables, geometries, false);
    // Only a vehicle transfer mode prices the rental rides of its edges.
    if (transfer_mode.mode && !network::walking_class(transfer_mode.mode->mode)) {
        // Points into the network's own transfer data instead of copying it, so the network has to
        // stay alive for the whole run.
        inputs.rental_tokens = &net->mode_transfers->tokens;
        inputs.rental_factor = transfer_mode.mode->factor;
    }
    // Without a transfer mode the factor is 0.0, so 250 transfer metres would add 250 x 0.0 = 0 to
    // emissions while still counting as distance. direct is moved into the call and must not be
    // read afterwards.
    const tarnio::cost_matrices::PolicyCostCall call{
        *net,         transfers,    requests, access, egress, origins, destinations, inputs,
        transfer_mode.mode ? transfer_mode.mode->factor : 0.0, std::move(direct)};
    // Returns when the batch is done, so the locals that the call was built from outlive the
    // searches. The ticker's total is the number of origins, one search each.
    auto result = run_batched("cost_matrix_with_access", workers, [&] {
        log::ProgressTicker ticker("travel_cost_matrix", requests.size());
        return tarnio::cost_matrices::policy_cost_rows(call, &ticker);
    });
    // Python objects are built here, after the batch, because that needs the interpreter lock
    // which the searches ran without.
    nb::dict columns = cost_matrices::policy_cost_rows_dict(std::move(result.rows), geometries);
    add_unsnapped(columns, std::move(result.unsnapped_from), std::move(result.unsnapped_to));
    return columns;
}

}  // namespace

// The text up to the "--" line is the signature Python shows, so its parameter names must keep the
// order of the C++ parameters. As an example of the emissions rule in it, 2000 vehicle metres at a
// factor of 120 add 2000 / 1000 x 120 = 240.
void register_policy_cost_matrix(NetworkClass& cls) {
    def_method<&cost_matrix_with_access>(
        cls,
        "_cost_matrix_with_access($self, access_rows, egress_rows, origins, destinations, date, departure, factors, "
        "walk_budget, max_transfers, exclude_routes=..., exclude_trips=..., exclude_stops=..., geometries=False, "
        "transfer_mode=None, direct_mode=None, fares=None, workers=None)\n--\n\n"
        "Priced fastest journeys between points from a street policy's reduced cells.\n\n"
        "access_rows holds one list per origin and egress_rows one per destination of (stop_id, seconds,\n"
        "vehicle_network_m, vehicle_connector_m, walk_m, emission_factor, transfer_network_m,\n"
        "transfer_total_m, transfer_rental) cells. One RAPTOR cost search per origin runs from the cells'\n"
        "seconds over the installed footpaths or the merged set of transfer_mode=(mode, budget, factor);\n"
        "the cell the journey used at each end (the fewest seconds of a stop's cells) then adds its walk\n"
        "metres to walk_distance, its vehicle and transfer metres to street_distance, and\n"
        "vehicle_network_m / 1000 x emission_factor plus transfer_network_m x the transfer factor (the\n"
        "caller's units) to emissions. With direct_mode the direct street trip between the points (snapped\n"
        "within 1600 m, limited to walk_budget seconds; its metres include both snap distances, its seconds\n"
        "no connector) competes as a row with no rides, its metres in walk_distance and emissions 0, whatever\n"
        "the mode. Returns long-format columns as policy rows, with \"unsnapped_from\" and \"unsnapped_to\".\n"
        "Internal: the street-policy layer's entry.");
}

}  // namespace tarnio::binding
