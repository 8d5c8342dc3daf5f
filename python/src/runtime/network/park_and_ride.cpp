// Park-and-ride: one directed car search serves every facility; the walk
// on tries each of the stop's links.
#include "runtime/network/park_and_ride.h"

#include <algorithm>
#include <utility>

#include "runtime/routes/journey_records.h"
#include "streets/directed_legs.h"
#include "streets/mode_presets.h"
#include "support/errors.h"

namespace tarnio::network {
namespace {

SharedProfile car_profile(const TransportNetwork& net, const std::optional<streets::CarModelInput>& car_model) {
    if (!net.multimodal || !net.multimodal->car()) throw ValueError(PARK_AND_RIDE_NEEDS_CAR);
    graph::StreetProfileDefinition definition = streets::profile_definition("car");
    if (car_model) definition.car_model = streets::car_cost_model(*car_model);
    return net.compiled_multimodal(*net.multimodal, std::move(definition));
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
    const auto origin_snap = graph::snap_for_profile(graph, *profile, latitude, longitude, max_snap_distance);
    if (!origin_snap) throw ValueError(PARK_AND_RIDE_TOO_FAR);
    std::vector<directed::SnappedPoint> targets;
    targets.reserve(facilities.size());
    for (const graph::LatLon& at : facilities)
        targets.emplace_back(at, graph::snap_for_profile(graph, *profile, at.first, at.second, max_snap_distance));
    std::vector<std::optional<graph::StreetLeg>> legs(facilities.size());
    if (std::ranges::any_of(targets, [](const directed::SnappedPoint& t) { return t.second.has_value(); })) {
        run_search(around, [&] {
            legs = graph::legs_to_snaps_impl(graph, *origin_snap, targets, *profile, origin, max_seconds, nullptr);
        });
    }
    std::vector<std::optional<LegParts>> rows(facilities.size());
    for (std::size_t i = 0; i < facilities.size(); ++i) {
        if (facilities[i] == origin) {
            rows[i] = zero_leg(geometries, latitude, longitude);
        } else if (legs[i]) {
            rows[i] = leg_parts(std::move(*legs[i]), geometries);
        }
    }
    return rows;
}

std::optional<ParkWalk> car_park_walk_leg(const TransportNetwork& net, graph::LatLon facility,
                                          std::string_view stop_id, double max_snap_distance, bool geometries) {
    const graph::StreetNetwork& walking = net.installed_streets();
    const StopIdx stop = net.resolve_stop(stop_id);
    const std::optional<graph::LatLon> stop_point = net.stop_coordinate(stop);
    if (!stop_point) return std::nullopt;
    const std::optional<streets::Snap> snap = walking.snap(facility.first, facility.second, max_snap_distance);
    if (!snap) return std::nullopt;
    std::optional<routes::StreetPath> best;
    double best_connector = 0.0;
    for (const streets::Snap& link : walking.stop_snaps(stop)) {
        std::optional<routes::StreetPath> path = routes::walk_wkb_edges(net, *snap, link, facility, *stop_point);
        if (!path || (best && path->trace.meters >= best->trace.meters)) continue;
        best = std::move(path);
        best_connector = link.distance;
    }
    if (!best) return std::nullopt;
    const double connector_m = snap->distance + best_connector;
    ParkWalk walk{std::max(best->trace.meters - connector_m, 0.0), connector_m, std::nullopt};
    if (geometries) walk.wkb = std::move(best->wkb);
    return walk;
}

}  // namespace tarnio::network
