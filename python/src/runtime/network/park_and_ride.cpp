// Park-and-ride: one directed car search serves every facility (lines are
// drawn only when asked for); the walk on tries each of the stop's links.
#include "runtime/network/park_and_ride.h"

#include <algorithm>
#include <utility>

#include "runtime/routes/journey_records.h"
#include "streets/directed_legs.h"
#include "streets/mode_presets.h"
#include "support/errors.h"

namespace tarnio::network {
namespace {

// Requires a multimodal graph with a car side, then starts from the car preset and replaces its
// delay model only when the caller gives one. The model is part of the definition, so it has to be
// set before the cache lookup.
SharedProfile car_profile(const TransportNetwork& net, const std::optional<streets::CarModelInput>& car_model) {
    if (!net.multimodal || !net.multimodal->car()) throw ValueError(PARK_AND_RIDE_NEEDS_CAR);
    graph::StreetProfileDefinition definition = streets::profile_definition("car");
    if (car_model) definition.car_model = streets::car_cost_model(*car_model);
    return net.compiled_multimodal(*net.multimodal, std::move(definition));
}

// Lets both leg builders skip the search when no facility lies near a usable street.
bool any_snapped(std::span<const std::optional<streets::Snap>> snaps) {
    return std::ranges::any_of(snaps, [](const std::optional<streets::Snap>& snap) { return snap.has_value(); });
}

// The legs with their lines: one search with paths, each leg drawn.
std::vector<std::optional<LegParts>> drawn_legs(const graph::StreetNetwork& graph, const streets::Snap& origin,
                                                graph::LatLon origin_point, std::span<const graph::LatLon> facilities,
                                                std::span<const std::optional<streets::Snap>> snaps,
                                                const graph::CompiledStreetProfile& profile, double max_seconds,
                                                const AroundSearch& around) {
    std::vector<std::optional<LegParts>> legs(facilities.size());
    // The vector already has one empty entry per facility, so returning it here still gives the
    // caller a full row.
    if (!any_snapped(snaps)) return legs;
    std::vector<directed::SnappedPoint> targets;
    targets.reserve(facilities.size());
    // Facilities without a snap are passed along too, so that result i belongs to facility i.
    for (std::size_t i = 0; i < facilities.size(); ++i) targets.emplace_back(facilities[i], snaps[i]);
    std::vector<std::optional<graph::StreetLeg>> routed;
    run_search(around, [&] {
        routed = graph::legs_to_snaps_impl(graph, origin, targets, profile, origin_point, max_seconds, nullptr);
    });
    for (std::size_t i = 0; i < legs.size(); ++i)
        if (routed[i]) legs[i] = leg_parts(std::move(*routed[i]), true);
    return legs;
}

// The same legs without their lines: the same search gives the same
// seconds and metres, without drawing a line per facility.
std::vector<std::optional<LegParts>> undrawn_legs(const graph::StreetNetwork& graph, const streets::Snap& origin,
                                                  std::span<const std::optional<streets::Snap>> snaps,
                                                  const graph::CompiledStreetProfile& profile, double max_seconds,
                                                  const AroundSearch& around) {
    std::vector<std::optional<LegParts>> legs(snaps.size());
    // As in the drawn case, the row keeps its full length even when nothing is searched.
    if (!any_snapped(snaps)) return legs;
    std::vector<std::optional<directed::MetersRow>> rows;
    run_search(around, [&] {
        rows = graph::meters_to_snaps_impl(graph, origin, snaps, profile, max_seconds, nullptr, false);
    });
    // A result is expected only where the facility has a snap, since that snap is dereferenced
    // here. The connectors stay apart from the street metres: an origin 12 m and a facility 8 m
    // from their snaps give 20 m beside them.
    for (std::size_t i = 0; i < legs.size(); ++i)
        if (rows[i]) legs[i] = LegParts{rows[i]->seconds, rows[i]->meters, origin.distance + snaps[i]->distance, {}};
    return legs;
}

}  // namespace

std::vector<std::optional<LegParts>> car_park_drive_rows(const TransportNetwork& net, graph::LatLon origin,
                                                         std::span<const graph::LatLon> facilities,
                                                         const std::optional<streets::CarModelInput>& car_model,
                                                         double max_seconds, double max_snap_distance,
                                                         bool geometries, const AroundSearch& around) {
    const SharedProfile profile = car_profile(net, car_model);
    const graph::StreetNetwork& graph = *net.multimodal;
    const auto [latitude, longitude] = origin;
    // Every drive starts from this one snap, so failing to find it is an error for the whole call,
    // whereas a facility that does not snap just gets no leg.
    const auto origin_snap = graph::snap_for_profile(graph, *profile, latitude, longitude, max_snap_distance);
    if (!origin_snap) throw ValueError(PARK_AND_RIDE_TOO_FAR);
    std::vector<std::optional<streets::Snap>> snaps;
    snaps.reserve(facilities.size());
    for (const graph::LatLon& at : facilities)
        snaps.push_back(graph::snap_for_profile(graph, *profile, at.first, at.second, max_snap_distance));
    std::vector<std::optional<LegParts>> rows =
        geometries ? drawn_legs(graph, *origin_snap, origin, facilities, snaps, *profile, max_seconds, around)
                   : undrawn_legs(graph, *origin_snap, snaps, *profile, max_seconds, around);
    // The traveller is already there, whatever the cutoff.
    for (std::size_t i = 0; i < facilities.size(); ++i)
        if (facilities[i] == origin) rows[i] = zero_leg(geometries, latitude, longitude);
    return rows;
}

std::optional<ParkWalk> car_park_walk_leg(const TransportNetwork& net, graph::LatLon facility,
                                          std::string_view stop_id, double max_snap_distance, bool geometries) {
    // The graph and the stop id are resolved before anything can return none, so a missing graph
    // or an unknown stop raises an error and does not look like an unreachable stop.
    const graph::StreetNetwork& walking = net.installed_streets();
    const StopIdx stop = net.resolve_stop(stop_id);
    const std::optional<graph::LatLon> stop_point = net.stop_coordinate(stop);
    if (!stop_point) return std::nullopt;
    // The walk uses the walking graph, so the facility is snapped again here and the drive's snap
    // on the multimodal graph is not reused.
    const std::optional<streets::Snap> snap = walking.snap(facility.first, facility.second, max_snap_distance);
    if (!snap) return std::nullopt;
    std::optional<routes::StreetPath> best;
    double best_connector = 0.0;
    // A stop can have several walking links, and the one nearest to it need not give the shortest
    // walk, so a path is built for each and compared by its full length.
    for (const streets::Snap& link : walking.stop_snaps(stop)) {
        std::optional<routes::StreetPath> path = routes::walk_wkb_edges(net, *snap, link, facility, *stop_point);
        // The >= keeps the earlier link on a tie: with totals of 300, 280 and 280 m the second
        // link wins and the third is skipped.
        if (!path || (best && path->trace.meters >= best->trace.meters)) continue;
        best = std::move(path);
        // Recorded together with the path, because the split below must subtract the connector of
        // the link that won.
        best_connector = link.distance;
    }
    // Reached with nothing both when the stop has no links and when no link gives a path.
    if (!best) return std::nullopt;
    const double connector_m = snap->distance + best_connector;
    // The path's metres include both connectors, so they are taken off to leave the street part:
    // 350 m in total with connectors of 30 and 20 m gives 300 m. A difference below zero becomes
    // 0.
    ParkWalk walk{std::max(best->trace.meters - connector_m, 0.0), connector_m, std::nullopt};
    // The line comes with the path whether or not it is wanted; the flag only decides if it is
    // handed over.
    if (geometries) walk.wkb = std::move(best->wkb);
    return walk;
}

}  // namespace tarnio::network
