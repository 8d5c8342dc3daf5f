/*
 * Chooses how the arrival times from stops are computed, then runs that choice. The door-to-door
 * limits are tried first, and a router is resolved only when they come back empty. The result
 * travels in TimeRowsEngine, and time_rows branches on whether its limits are set. Both steps need
 * the same network, because limits that are set imply that its streets are present.
 */
#include "runtime/time_matrices/time_rows.h"

#include "runtime/points/points.h"
#include "runtime/time_matrices/door_to_door_rows.h"
#include "runtime/time_matrices/point_rows.h"

namespace tarnio::time_matrices {
namespace {

std::optional<WalkingLimits> door_to_door_limits(const network::TransportNetwork& network,
                                                 const std::string& router_text, std::span<const StopIdx> origins,
                                                 const RequestBasis& basis, double walking_speed_kmph,
                                                 double max_walking_time, double max_snap_distance) {
    // The tests run left to right and stop at the first that holds, so the streets are known to
    // exist before the snapping test dereferences them.
    if (router_text == "tbtr" || basis.exclusions != nullptr || !has_whole_day_ultra(network) || !network.streets ||
        !any_origin_snaps(network, origins, *network.streets, max_snap_distance))
        return std::nullopt;
    const double speed = points::validated_walking_speed(walking_speed_kmph, max_walking_time, max_snap_distance);
    return WalkingLimits{speed, max_walking_time, max_snap_distance};
}

}  // namespace

TimeRowsEngine time_rows_engine(const network::TransportNetwork& network, const std::string& router_text,
                                const std::string& date, std::span<const StopIdx> origins,
                                const RequestBasis& basis, double walking_speed_kmph, double max_walking_time,
                                double max_snap_distance) {
    TimeRowsEngine engine;
    engine.door_to_door = door_to_door_limits(network, router_text, origins, basis, walking_speed_kmph,
                                              max_walking_time, max_snap_distance);
    // On the door-to-door branch the router keeps its default, Raptor, which time_rows then never
    // reads.
    if (!engine.door_to_door)
        engine.router = network::resolve_time_router(router_text, date, network.cached_tbtr_date(),
                                                     basis.exclusions != nullptr);
    return engine;
}

FlatRows time_rows(const network::TransportNetwork& network, const TimeRowsEngine& engine, const std::string& date,
                   const std::vector<std::uint32_t>& slots, const std::vector<StopIdx>& origins,
                   const RequestBasis& basis, ProgressSink* progress) {
    // The streets are dereferenced without a test: door_to_door_limits returned limits only after
    // finding them.
    if (engine.door_to_door)
        return door_to_door_rows(network, *network.streets, *engine.door_to_door, slots, origins, basis, progress);
    return stop_time_rows(network, engine.router, date, slots, origins, basis, progress);
}

}  // namespace tarnio::time_matrices
