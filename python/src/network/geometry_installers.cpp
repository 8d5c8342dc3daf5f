// Installing per-trip travel distances and leg geometries. Both installers
// take the network exclusively, convert their arguments in parameter order
// and keep the interpreter lock: they only validate and store arrays.
#include <cstdint>
#include <string>
#include <vector>

#include <nanobind/nanobind.h>

#include "binding/methods.h"
#include "network/network_class.h"
#include "runtime/network/geometry_installs.h"

namespace nb = nanobind;

namespace tarnio::binding {

// These specializations stand in the named namespace, where the template is, and ahead of the
// registrations that need them.
template <>
struct Converter<network::TripDistanceRow> {
    static network::TripDistanceRow convert(nb::handle item) {
        // The distances are converted to a C++ list here, so the installer works without the
        // Python objects.
        const TupleFields fields(item, 3);
        return {to_text(fields[0]), to_f64_list(fields[1]), to_text(fields[2])};
    }
};
template <>
struct Converter<network::PolylineRow> {
    // The three lists run in parallel, one entry per vertex. They are only converted here; whether
    // they fit together is a matter for the install.
    static network::PolylineRow convert(nb::handle item) {
        const TupleFields fields(item, 3);
        return {to_f64_list(fields[0]), to_f64_list(fields[1]), to_f64_list(fields[2])};
    }
};
template <>
struct Converter<network::TripPositionsRow> {
    // A row ("T1", 0, [0.0, 350.0]) puts the trip on the first polyline, with its stops at
    // measures 0 and 350.
    static network::TripPositionsRow convert(nb::handle item) {
        const TupleFields fields(item, 3);
        return {to_text(fields[0]), to_u32(fields[1]), to_f64_list(fields[2])};
    }
};

namespace {

// The whole list is converted before this body runs, so a malformed row fails before the network
// is changed. A row ("T1", [0.0, 400.0, 950.0], "shape_dist") describes a trip of three stops
// whose second leg is 950 - 400 = 550 metres.
void set_trip_distances(const ExclusiveNetwork& net, const std::vector<network::TripDistanceRow>& rows) {
    network::install_trip_distances(*net, rows);
}

// Both lists arrive in one call because the trips point into the polylines by position; replacing
// one without the other would leave those indexes meaning something else.
void set_leg_geometries(const ExclusiveNetwork& net, const std::vector<network::PolylineRow>& polylines,
                        const std::vector<network::TripPositionsRow>& trips) {
    network::install_leg_geometries(*net, polylines, trips);
}

// The first line is the signature shown to Python and has to follow the parameters of
// set_trip_distances above.
constexpr const char* SET_TRIP_DISTANCES_DOC =
    "set_trip_distances($self, distances)\n--\n\n"
    "Install per-trip cumulative travel distances, replacing the installed ones.\n\n"
    "`distances` is a list of (trip_id, cumulative_meters, provenance): one non-decreasing cumulative distance "
    "in metres per stop of the trip, and the tier the distances came from, one of \"shape_dist\", "
    "\"shape_linref\", \"osm_relation\", \"map_matched\", \"crow_fly\". Every routable trip must be covered; "
    "rows for trips the network does not route are ignored. Build the payload with "
    "tarnio.geometry.trip_distances.";

// The measure has no fixed unit: stop positions need only be on the same scale as the measures of
// the polyline they refer to.
constexpr const char* SET_LEG_GEOMETRIES_DOC =
    "set_leg_geometries($self, polylines, trips)\n--\n\n"
    "Install leg geometries, replacing the installed ones.\n\n"
    "`polylines` is a list of (longitudes, latitudes, measures): coordinates in EPSG:4326 with a "
    "non-decreasing measure at every vertex (for example cumulative metres). `trips` is a list of "
    "(trip_id, polyline, stop_positions): the index of the polyline the trip runs along and the position of "
    "each of its stops in the polyline's measure. Every routable trip must be covered; rows for trips the "
    "network does not route are ignored. Build the payload with tarnio.geometry.trip_distances "
    "(geometries=True).";

}  // namespace

// The function is a template argument, so its parameter types select the converters above at
// compile time.
void register_geometry_installers(NetworkClass& cls) {
    def_method<&set_trip_distances>(cls, SET_TRIP_DISTANCES_DOC);
    def_method<&set_leg_geometries>(cls, SET_LEG_GEOMETRIES_DOC);
}

}  // namespace tarnio::binding
