// Walking questions from coordinates over the installed walking graph:
// the stops one coordinate walks to, the same for many points with metres,
// and the direct walks between two point lists. All borrow the network
// shared; the many-point forms release the interpreter lock and run their
// walks on the process-wide pool, watched for Ctrl-C when there are several
// origins: a stop takes effect between the walks of two points.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "binding/batched.h"
#include "binding/interrupts.h"
#include "binding/methods.h"
#include "binding/sized_objects.h"
#include "binding/stop_ids.h"
#include "network/network_class.h"
#include "runtime/options/options.h"
#include "runtime/points/points.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

using Points = std::vector<std::pair<double, double>>;

// What a walked stop takes as a Python row beside its own 16 bytes: its
// tuple (64 bytes), its seconds and metres as number objects (32 and 24)
// and its place in the point's list (8); the stop id is shared.
constexpr std::uint64_t PYTHON_WALK_BYTES = sizeof(streets::WalkedStop) + 64 + 32 + 24 + 8;

// Per point, the stops it walks to as Python rows, or None. A bound that
// lets every point walk to every stop asks for gigabytes: the rows are
// sized before any is made (binding/sized_objects.h).
nb::list walk_rows(const SharedNetwork& net, const std::vector<graph::LinkedStops>& links) {
    std::uint64_t walks = 0;
    for (const graph::LinkedStops& link : links) walks += link ? link->size() : 0;
    const std::string what = fmt::format("the {} walks of {} points to their stops, as Python rows,", walks,
                                         links.size());
    return sized_python_objects(saturating_mul(walks, PYTHON_WALK_BYTES), what, [&] {
        PublicStopIds ids(*net);
        nb::list rows;
        for (const graph::LinkedStops& link : links) {
            raise_pending_signals();  // a tuple per linked stop, made with the interpreter lock held
            if (!link) {
                rows.append(nb::none());
                continue;
            }
            nb::list stops;
            for (const streets::WalkedStop& s : *link)
                stops.append(nb::make_tuple(ids(s.stop), s.seconds, s.meters));
            rows.append(stops);
        }
        return rows;
    });
}

// The walking graph and the speed in m/s, after the checks every walking
// method starts with.
std::pair<const graph::StreetNetwork*, double> walking_inputs(const SharedNetwork& net, double walking_speed_kmph,
                                                              double max_walking_time, double max_snap_distance) {
    const graph::StreetNetwork& walking = net->installed_streets();
    return {&walking, points::validated_walking_speed(walking_speed_kmph, max_walking_time, max_snap_distance)};
}

nb::dict access_stops(const SharedNetwork& net, double lat, double lon, double walking_speed_kmph,
                      double max_walking_time, double max_snap_distance) {
    const auto [walking, speed] = walking_inputs(net, walking_speed_kmph, max_walking_time, max_snap_distance);
    const std::vector<streets::WalkedStop> reached =
        points::coordinate_links(*walking, "", lat, lon, speed, max_walking_time, max_snap_distance);
    nb::dict stops;
    for (const streets::WalkedStop& s : reached) {
        const std::string id = net->public_stop_id(s.stop);
        stops[nb::str(id.data(), id.size())] = s.seconds;
    }
    return stops;
}

nb::list link_walking_stops(const SharedNetwork& net, const Points& points, double walking_speed_kmph,
                            double max_walking_time, double max_snap_distance) {
    const auto [walking, speed] = walking_inputs(net, walking_speed_kmph, max_walking_time, max_snap_distance);
    options::validate_points(points);
    const std::vector<graph::LinkedStops> links =
        run_cancellable_units(points.size(), [&] {
            return walking->link_many(points, speed, max_walking_time, max_snap_distance);
        });
    return walk_rows(net, links);
}

nb::list walk_matrix(const SharedNetwork& net, const Points& origins, const Points& destinations,
                     double walking_speed_kmph, double max_walking_time, double max_snap_distance) {
    const auto [walking, speed] = walking_inputs(net, walking_speed_kmph, max_walking_time, max_snap_distance);
    options::validate_points(origins);
    options::validate_points(destinations);
    const std::vector<std::vector<graph::WalkCell>> matrix = run_cancellable_units(origins.size(), [&] {
        return graph::walk_matrix(*walking, origins, destinations, speed, max_walking_time, max_snap_distance);
    });
    nb::list rows;
    for (const std::vector<graph::WalkCell>& cells : matrix) {
        raise_pending_signals();  // a tuple per cell, made with the interpreter lock held
        nb::list row;
        for (const graph::WalkCell& cell : cells)
            row.append(cell ? nb::object(nb::make_tuple(cell->first, cell->second)) : nb::none());
        rows.append(row);
    }
    return rows;
}

}  // namespace

void register_walking_access(NetworkClass& cls) {
    def_method<&access_stops>(
        cls,
        "access_stops($self, lat, lon, walking_speed_kmph=3.6, max_walking_time=7200.0, max_snap_distance=1600.0)"
        "\n--\n\n"
        "The stops reachable on foot from a coordinate over the walking street network, as a dict of stop_id to "
        "walking seconds.\n\n"
        "The coordinate snaps to the nearest walkable street within max_snap_distance metres; a coordinate "
        "farther away raises ValueError.");
    def_method<&link_walking_stops>(
        cls,
        "_link_walking_stops($self, points, walking_speed_kmph=3.6, max_walking_time=7200.0, "
        "max_snap_distance=1600.0)\n--\n\n"
        "Per (lat, lon) point, the stops reachable on foot as (stop_id, seconds, meters) tuples, or None for a "
        "point that does not snap to the walking network.");
    def_method<&walk_matrix>(
        cls,
        "_walk_matrix($self, origins, destinations, walking_speed_kmph=3.6, max_walking_time=7200.0, "
        "max_snap_distance=1600.0)\n--\n\n"
        "Walking (seconds, meters) from every origin to every destination (lat, lon) point, or None where a "
        "point does not snap or the walk exceeds max_walking_time.");
}

}  // namespace tarnio::binding
