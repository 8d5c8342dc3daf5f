// Catchment fields around a point, as three float64 arrays (latitudes,
// longitudes, values) over the reached street vertices. Internal entry
// points of the package's Python layer, which draws the catchment polygons
// from them. The numbers are not checked: values the street searches cannot
// use shrink the field, down to three empty arrays.
#include "access/catchment_methods.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>

#include "binding/arrays.h"
#include "binding/batched.h"
#include "binding/methods.h"
#include "runtime/access/catchment_fields.h"
#include "support/errors.h"

namespace nb = nanobind;

namespace tarnio::binding {

// A stop cost comes in as a tuple of stop index and seconds, or as a NumPy record with those two
// fields. This must be declared before the methods below, because the generic vector converter
// looks it up for each item of a StopCosts argument.
template <>
struct Converter<access::StopCost> {
    static access::StopCost convert(nb::handle value) {
        // TupleFields raises TypeError unless there are exactly two items. The index must then be
        // a non-negative integer that fits 32 bits, while the seconds may be any float, nan and
        // infinity included.
        const TupleFields fields(value, 2);
        return {to_u32(fields[0]), to_f64(fields[1])};
    }
};

// The items are stop index, key, rides and slack, in that order. With a deadline of 1000, a
// departure at 700 and an arrival at 950, the key is 300 and the slack 50, and key minus slack
// gives the 250 seconds travelled.
template <>
struct Converter<access::StopSeed> {
    static access::StopSeed convert(nb::handle value) {
        const TupleFields fields(value, 4);
        return {to_u32(fields[0]), to_f64(fields[1]), to_u32(fields[2]), to_f64(fields[3])};
    }
};

namespace {

using Point = std::pair<double, double>;
using StopCosts = std::vector<access::StopCost>;
using StopSeeds = std::vector<access::StopSeed>;

// Creates Python objects, so it must run with the interpreter lock held; its callers pass it a
// result that was returned after the lock was retaken. Each vector's buffer is handed to its array
// without a copy, and an empty field gives three arrays of length zero.
nb::tuple field_arrays(access::FieldColumns&& columns) {
    nb::object latitudes = vector_object(std::move(columns.latitudes));
    nb::object longitudes = vector_object(std::move(columns.longitudes));
    nb::object values = vector_object(std::move(columns.values));
    return nb::make_tuple(latitudes, longitudes, values);
}

// Runs on the calling thread, so a Ctrl-C during the search raises only once the search has ended.
// The arguments are plain C++ values by then, which is why the lambda can work without the lock.
nb::tuple catchment_walk_field(const SharedNetwork& net, const Point& origin, const StopCosts& stop_costs,
                               double walking_speed, double cutoff_seconds, double max_snap_distance) {
    const graph::StreetNetwork& walking = net->installed_streets();
    return field_arrays(without_gil([&] {
        return access::walk_catchment(walking, origin, stop_costs, walking_speed, cutoff_seconds, max_snap_distance);
    }));
}

// Unlike the forward walk, this goes through run_batched: the search runs on a watched helper
// thread with the requested workers, and Ctrl-C can stop it midway.
nb::tuple arrive_by_catchment_walk_field(const SharedNetwork& net, const Point& origin, const StopSeeds& stop_seeds,
                                         double walking_speed, double cutoff_seconds, double max_snap_distance,
                                         std::optional<std::uint64_t> workers) {
    const graph::StreetNetwork& walking = net->installed_streets();
    return field_arrays(run_batched("arrive_by_catchment_walk_field", workers, [&] {
        return access::arrive_by_walk_catchment(walking, origin, stop_seeds, walking_speed, cutoff_seconds,
                                                max_snap_distance);
    }));
}

// The one field here that checks its stop indices itself, and the one that takes a mode in place
// of a walking speed.
nb::tuple catchment_directed_field(const SharedNetwork& net, const Point& origin, const StopCosts& stop_costs,
                                   const std::string& mode, double cutoff_seconds, double max_snap_distance) {
    // Held in a local until the search returns, because both the link lookup and the lambda read
    // through it.
    const network::SharedProfile profile = net->multimodal_profile(mode);
    const graph::StreetNetwork& graph = *net->multimodal;
    // Runs before the links are asked for, so a bad index fails without the cost of building them.
    // With 10 stops, index 9 passes and 10 raises; negative indices were already refused by the
    // conversion.
    for (const access::StopCost& cost : stop_costs)
        if (cost.stop >= net->stop_count())
            throw ValueError("stop index " + std::to_string(cost.stop) + " is outside the network's stop range");
    // Every stop's link for the mode was picked when the links were built
    // (by the first call that needs them, unlocked and watched for Ctrl-C).
    const auto& links = net->multimodal_stop_links(graph).by_kind.at(profile->definition().mode_kind);
    // The graph, profile and links are all resolved above, under the lock, so the unlocked part
    // works on C++ data alone.
    return field_arrays(without_gil([&] {
        return access::directed_catchment(graph, *profile, links, origin, stop_costs, cutoff_seconds,
                                          max_snap_distance);
    }));
}

}  // namespace

// In each registration the docstring's first line supplies the argument names and defaults, while
// the C++ parameter types choose the conversions. The two must list the arguments in the same
// order, with the network standing for $self.
void register_catchment_fields(NetworkClass& cls) {
    def_method<&catchment_walk_field>(
        cls,
        "_catchment_walk_field($self, origin, stop_costs, walking_speed, cutoff_seconds, max_snap_distance)\n--\n\n"
        "The door-to-door walking field of a catchment: reached street\n"
        "vertices as `(latitudes, longitudes, seconds)` arrays, seeded from\n"
        "the snapped origin at zero seconds and every listed stop's street\n"
        "links at that stop's arrival seconds, spread to `cutoff_seconds`.\n"
        "Stops are global indices; an unsnappable origin still spreads from\n"
        "its reached stops.");
    // The default None for workers reaches run_batched as an empty optional.
    def_method<&arrive_by_catchment_walk_field>(
        cls,
        "_arrive_by_catchment_walk_field($self, origin, stop_seeds, walking_speed, cutoff_seconds, "
        "max_snap_distance, workers=None)\n--\n\n"
        "The arrive-by walking field of a catchment: reached street vertices\n"
        "as `(latitudes, longitudes, durations)` arrays. Seeds carry the\n"
        "before-deadline key (deadline - departure), rides, and slack\n"
        "(deadline - achieved); the destination point seeds at zero on all\n"
        "three, since walking straight there arrives exactly at the\n"
        "deadline. `cutoff_seconds` is the extended bound, budget plus the\n"
        "maximum retained seed slack. The value per vertex is its winning\n"
        "label's own duration (key - slack), which the caller judges against\n"
        "the budgets. Internal.");
    def_method<&catchment_directed_field>(
        cls,
        "_catchment_directed_field($self, origin, stop_costs, mode, cutoff_seconds, max_snap_distance)\n--\n\n"
        "The profile-aware catchment field: the multi-seed directed spread\n"
        "over the multimodal graph under `mode`'s compiled profile, seeded at\n"
        "the origin (profile-aware snap) and at each stop's mode link with its\n"
        "transit arrival cost, as `(latitudes, longitudes, seconds)` arrays.\n"
        "The wheelchair arm of `_catchment_walk_field`. Internal.");
}

}  // namespace tarnio::binding
