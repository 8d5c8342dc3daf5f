// Multicriteria routes from the (seconds, grams) access and egress tables a
// street policy's Pareto reduction gives: each row seeds or drains the
// search with its street seconds and grams, so street emissions take part
// in the dominance. McRAPTOR, or McTBTR with the tables as its seeds; with
// transfer_mode always McRAPTOR over the merged mode-transfer set, its
// rental edges priced by the mode's factor. No McULTRA set is used.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nanobind/nanobind.h>

#include "binding/batched.h"
#include "binding/methods.h"
#include "binding/trip_factors.h"
#include "frontiers/frontier_methods.h"
#include "frontiers/mc_routes.h"
#include "network/network_class.h"
#include "network/transfer_mode_arguments.h"
#include "routes/journey_dicts.h"
#include "runtime/frontiers/mc_checks.h"
#include "runtime/frontiers/mc_route_search.h"
#include "runtime/network/installed_checks.h"
#include "runtime/network/negative_emissions.h"
#include "runtime/network/router_gates.h"
#include "runtime/network/services.h"
#include "runtime/network/street_policies.h"
#include "runtime/options/options.h"
#include "support/errors.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

// (stop id, seconds, grams, metered) and (stop id, seconds, grams).
struct AccessSeedRow {
    std::string stop;
    std::uint32_t seconds = 0;
    double grams = 0.0;
    bool metered = false;
};
struct EgressSeedRow {
    std::string stop;
    std::uint32_t seconds = 0;
    double grams = 0.0;
};

}  // namespace

template <>
struct Converter<AccessSeedRow> {
    static AccessSeedRow convert(nb::handle value) {
        const TupleFields fields(value, 4);
        return {to_text(fields[0]), to_u32(fields[1]), to_f64(fields[2]), to_bool(fields[3])};
    }
};
template <>
struct Converter<EgressSeedRow> {
    static EgressSeedRow convert(nb::handle value) {
        const TupleFields fields(value, 3);
        return {to_text(fields[0]), to_u32(fields[1]), to_f64(fields[2])};
    }
};

namespace {

using network::McRouter;
using network::TransportNetwork;

// ValueError for the first negative grams, access rows first, each named by
// its argument and position.
void check_seed_grams(const std::vector<AccessSeedRow>& access, const std::vector<EgressSeedRow>& egress) {
    for (std::size_t i = 0; i < access.size(); ++i)
        network::refuse_if_negative(network::EmissionInput::Grams, access[i].grams, "access[{}] (stop '{}')", i,
                                    access[i].stop);
    for (std::size_t i = 0; i < egress.size(); ++i)
        network::refuse_if_negative(network::EmissionInput::Grams, egress[i].grams, "egress[{}] (stop '{}')", i,
                                    egress[i].stop);
}

// Every access id resolved in order, then every egress id. NaN grams (a
// street choice priced without a factor) go to the engines as +infinity,
// as the Pareto reduction compares them: such a seed makes journeys that
// only an earlier arrival keeps on the front, never ones in the lowest
// bucket.
mcraptor::search::AccessMeter resolved_seeds(const TransportNetwork& net, const std::vector<AccessSeedRow>& access,
                                             const std::vector<EgressSeedRow>& egress) {
    using network::unknown_as_infinite;
    mcraptor::search::AccessMeter seeds;
    seeds.access.reserve(access.size());
    for (const AccessSeedRow& row : access)
        seeds.access.push_back(
            {unknown_as_infinite(row.grams), net.resolve_stop(row.stop), row.seconds, std::uint8_t{row.metered}});
    seeds.egress.reserve(egress.size());
    for (const EgressSeedRow& row : egress)
        seeds.egress.push_back({net.resolve_stop(row.stop), row.seconds, unknown_as_infinite(row.grams)});
    return seeds;
}

nb::list mc_route_with_access(const SharedNetwork& net, const std::vector<AccessSeedRow>& access,
                              const std::vector<EgressSeedRow>& egress, const std::string& date,
                              const std::string& departure, const McFactors& trip_factors,
                              std::uint8_t max_transfers, double bucket, double slack,
                              std::optional<std::uint64_t> max_options, const std::string& router_text,
                              const McNames& exclude_routes, const McNames& exclude_trips,
                              const McNames& exclude_stops, bool geometries,
                              const PricedTransferMode& transfer_mode) {
    frontiers::check_bucket(bucket);
    (void)options::parse_router(router_text);
    frontiers::check_slack(slack);
    frontiers::check_max_options(max_options);
    if (router_text == "tbtr" && slack > 0.0) throw ValueError("route slacks require router='raptor'");
    std::shared_ptr<const Exclusions> masks =
        network::exclusion_masks(*net, exclude_routes, exclude_trips, exclude_stops);
    if (router_text == "tbtr" && masks) throw ValueError("route/trip/stop exclusions require router='raptor'");
    if (transfer_mode.mode) {
        if (router_text == "tbtr") throw ValueError("street_policy transfers= multicriteria queries run on McRAPTOR");
        network::check_transfer_mode_exclusions(transfer_mode.mode, exclude_stops.size());
    }
    const geometry::TripGeometry& distances = network::installed_trip_distances(*net);
    const std::vector<double> factors = priced_trip_factors(*net, trip_factors);
    check_seed_grams(access, egress);
    network::check_transfer_factor(transfer_mode.mode);
    const mcraptor::search::AccessMeter seeds = resolved_seeds(*net, access, egress);
    const std::uint32_t clock = options::parse_time(departure);
    const bool has_masks = masks != nullptr;
    const Request request = dated_request(*net, date, clock, {}, {}, std::move(masks), max_transfers);

    frontiers::McRouteOptions options;
    McRouter router = McRouter::Raptor;
    const Transfers* transfers = &net->transfers;
    std::vector<std::uint8_t> metered_edges;
    if (transfer_mode.mode) {
        transfers = &net->policy_transfers(transfer_binding(transfer_mode.mode));
        const auto& set = *net->mode_transfers;
        metered_edges.assign(set.edge_marks.begin(), set.edge_marks.end());
        // A NaN factor prices the rental rides as unknown grams, never as 0.
        options.footpath_meter = mcraptor::search::FootpathMeter{
            set.edge_values, metered_edges, network::unknown_as_infinite(transfer_mode.mode->factor)};
    } else {
        router = net->resolve_mc_router(router_text, date, factors, has_masks || slack > 0.0);
    }
    options.bucket = bucket;
    options.slack = frontiers::slack_seconds(slack);
    options.max_options = max_options;
    options.street_seeds = seeds;
    // Stoppable by Ctrl-C between the engine's rounds (binding/batched.h).
    const std::vector<Journey> journeys = run_cancellable([&] {
        return frontiers::mc_route_search(router, *net, *transfers, distances, factors, date, request, options);
    });
    nb::list result;
    for (const Journey& journey : journeys)
        result.append(journey_to_dict(*net, journey, nullptr, nullptr, geometries, *transfers));
    return result;
}

}  // namespace

void register_mc_access_routes(NetworkClass& cls) {
    def_method<&mc_route_with_access>(
        cls,
        "_mc_route_with_access($self, access, egress, date, departure, trip_factors, max_transfers, bucket, "
        "slack=0.0, max_options=None, router=\"auto\", exclude_routes=..., exclude_trips=..., exclude_stops=..., "
        "geometries=True, transfer_mode=None)\n--\n\n"
        "Multicriteria journeys at one departure between caller-built (seconds, grams) tables.\n\n"
        "access holds (stop_id, seconds, grams, metered) tuples and egress (stop_id, seconds, grams) tuples:\n"
        "a street policy's Pareto reduction, whose seconds and grams seed and drain the search so that street\n"
        "emissions take part in the (arrival, emissions bucket) dominance. Runs McRAPTOR or McTBTR as router\n"
        "and mc_route_between_stops choose, over the installed footpaths; with transfer_mode=(mode, budget,\n"
        "grams per ride metre) always McRAPTOR over the merged mode-transfer set of that binding, its rental\n"
        "edges priced by the factor. Returns journey dicts whose access and egress legs carry no distance.\n"
        "Internal: the street-policy layer's entry.");
}

}  // namespace tarnio::binding
