// Park-and-ride legs for the package's Python layer: drive rows from a
// coordinate to car-park facilities (the only way the car profile, and a
// caller's car delay model, run on the transport network) and the walk
// from a facility to a stop. The drive releases the interpreter lock
// during its one street search; the walk keeps it.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "binding/methods.h"
#include "network/network_class.h"
#include "network/street_leg_values.h"
#include "runtime/network/park_and_ride.h"
#include "streets/car_model_argument.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

using Points = std::vector<std::pair<double, double>>;

// Returns one entry per facility, in the order of the input, so callers can match rows to
// facilities by position.
nb::list car_park_drive_seconds(const SharedNetwork& net, double latitude, double longitude, const Points& facilities,
                                const std::optional<streets::CarModelInput>& car_model, double max_seconds,
                                double max_snap_distance, bool geometries) {
    // All facilities go into a single call, which gets release_around to run its search without
    // the interpreter lock. The list below is built after that call has returned and the lock is
    // held again.
    const auto rows = network::car_park_drive_rows(*net, {latitude, longitude}, facilities, car_model, max_seconds,
                                                   max_snap_distance, geometries, release_around);
    nb::list list;
    // An unreached facility is kept as None and not dropped, which would shift the later ones.
    // Three facilities with the second out of reach give a tuple, None, a tuple.
    for (const auto& row : rows) list.append(leg_tuple(row));
    return list;
}

// Gives distances only, without the seconds that lead a drive row, so the walking time is left to
// the caller.
nb::object car_park_walk_leg(const SharedNetwork& net, double latitude, double longitude, const std::string& stop,
                             double max_snap_distance, bool geometries) {
    const auto walk = network::car_park_walk_leg(*net, {latitude, longitude}, stop, max_snap_distance, geometries);
    // One None stands for several causes, such as a stop without links or a facility that does not
    // snap; the caller cannot tell them apart.
    if (!walk) return nb::none();
    // The line can be missing although the walk exists, in which case only the third field is
    // None.
    return nb::make_tuple(walk->network_m, walk->connector_m, optional_bytes(walk->wkb));
}

}  // namespace

// The two methods treat a starting point that does not snap differently: the drive raises
// ValueError for its origin, while the walk, which starts at the facility, returns None.
void register_park_and_ride(NetworkClass& cls) {
    def_method<&car_park_drive_seconds>(
        cls,
        "_car_park_drive_seconds($self, latitude, longitude, facilities, car_model, max_seconds, "
        "max_snap_distance, geometries)\n--\n\n"
        "Drive rows from a coordinate to each car-park facility (lat, lon), in order, over the multimodal "
        "street network under the 'car' preset: (seconds, network_m, connector_m, wkb or None), or None for "
        "a facility that does not snap within max_snap_distance or is not reached within max_seconds.\n\n"
        "car_model is None or the delay model (group delays [3 floats], class groups [27 ints of 0 to 2], the "
        "delay share at a kind-4 junction on arcs of 70 km/h or more of the flagged classes, the same below "
        "70 km/h, the travel-time multiplier of undelayed arcs of 70 km/h or more of the flagged classes, the "
        "same for the other classes); equal models share one compiled profile. A "
        "facility at exactly the origin's coordinate gives (0, 0.0, 0.0, a two-point line or None) whatever "
        "max_seconds is, NaN and infinity included; max_seconds is not validated otherwise, and a negative "
        "or non-finite one reaches no other facility.\n\n"
        "Raises ValueError without the multimodal car side, for a malformed car_model, and when the origin "
        "does not snap to a street the car may use within max_snap_distance.");
    // An unknown stop raises KeyError, whereas a known stop that cannot be walked to gives None,
    // so a mistyped id is not mistaken for an unreachable stop.
    def_method<&car_park_walk_leg>(
        cls,
        "_car_park_walk_leg($self, latitude, longitude, stop, max_snap_distance, geometries)\n--\n\n"
        "The walk from a car-park facility to a stop over the walking street network as (network_m, "
        "connector_m, wkb or None), taking the stop link with the shortest total walk, or None when the stop "
        "has no coordinates or links, the facility does not snap within max_snap_distance or no path joins "
        "them.\n\n"
        "Raises ValueError without a walking street network and KeyError for an unknown stop.");
}

}  // namespace tarnio::binding
