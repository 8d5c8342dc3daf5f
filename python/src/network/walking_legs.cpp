// Single walks over the walking street graph, reconstructed for the
// package's Python layer: the shape and metre split of a direct walk, and
// the street-edge traces of a direct walk, of a coordinate's walk to a
// stop and of a transfer's walk. None of them times the walk; every one
// gives None when an end does not resolve or no path joins the ends.
#include <cstdint>
#include <optional>

#include <nanobind/nanobind.h>

#include "binding/methods.h"
#include "geometry/wkb.h"
#include "network/network_class.h"
#include "runtime/routes/journey_records.h"
#include "support/errors.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

using network::TransportNetwork;

// A walk end on the graph: its snap and the point the drawn line ends at.
struct WalkEnd {
    // Where the end joins the graph; its distance to the street is the connector that walk_between
    // adds up.
    streets::Snap snap;
    graph::LatLon point;
};

// The drawn line ends at the coordinate as given and not at the snapped position, so the point
// holds the raw latitude and longitude. The result is empty when nothing lies within
// max_snap_distance, and callers turn that into None.
std::optional<WalkEnd> coordinate_end(const graph::StreetNetwork& walking, double lat, double lon,
                                      double max_snap_distance) {
    const std::optional<streets::Snap> snap = walking.snap(lat, lon, max_snap_distance);
    if (!snap) return std::nullopt;
    return WalkEnd{*snap, {lat, lon}};
}

// A stop's link with the smallest connector, ending at the stop's own
// coordinate; none without a link or a coordinate.
std::optional<WalkEnd> stop_end(const TransportNetwork& net, const graph::StreetNetwork& walking, StopIdx stop) {
    const std::optional<streets::Snap> snap = walking.stop_snap(stop);
    if (!snap) return std::nullopt;
    const std::optional<graph::LatLon> point = net.stop_coordinate(stop);
    if (!point) return std::nullopt;
    return WalkEnd{*snap, *point};
}

// Python hands over a plain integer, so the range is tested before a StopIdx is made of it. With
// 10 stops, index 9 passes and 10 raises ValueError. The result may then be used for lookups
// without another test.
StopIdx checked_stop(const TransportNetwork& net, std::uint32_t index) {
    if (index >= net.stop_count()) throw ValueError("stop index out of range");
    return StopIdx(index);
}

// An absent path becomes None, while a path with no edge pieces still gives a tuple holding an
// empty list and its metres. Pieces stay in the order of the path.
nb::object trace_of(const std::optional<routes::StreetPath>& path) {
    if (!path) return nb::none();
    nb::list trace;
    for (const graph::EdgePiece& piece : path->trace.edges)
        trace.append(nb::make_tuple(piece.edge.value(), piece.share));
    return nb::make_tuple(trace, path->trace.meters);
}

// Both ends are tested before either is dereferenced, so callers can pass the outcome of a lookup
// straight in.
nb::object trace_result(const TransportNetwork& net, const std::optional<WalkEnd>& from,
                        const std::optional<WalkEnd>& to) {
    if (!from || !to) return nb::none();
    return trace_of(routes::walk_wkb_edges(net, from->snap, to->snap, from->point, to->point));
}

// The bytes object takes its own copy of the buffer, so the vector may go away as soon as this
// returns.
nb::object bytes_of(const std::vector<std::uint8_t>& wkb) { return nb::bytes(wkb.data(), wkb.size()); }

// Snaps both ends, answers equal coordinates without a path search, and otherwise splits the
// metres of the drawn path into a network part and a connector part.
nb::object walk_between(const SharedNetwork& net, double from_latitude, double from_longitude, double to_latitude,
                        double to_longitude, double max_snap_distance, bool geometries) {
    const graph::StreetNetwork& walking = net->installed_streets();
    const auto from = coordinate_end(walking, from_latitude, from_longitude, max_snap_distance);
    if (!from) return nb::none();
    const auto to = coordinate_end(walking, to_latitude, to_longitude, max_snap_distance);
    if (!to) return nb::none();
    // This comes after both snaps, so a point too far from the streets gives None even when walked
    // to itself. The comparison is exact. A point 12 m off the street then reports 0 m of
    // connector, not twice 12.
    if (from_latitude == to_latitude && from_longitude == to_longitude) {
        // Coordinate takes longitude first, the reverse of the LatLon in a WalkEnd. The point is
        // repeated so that the line still has two points.
        const geometry::Coordinate at{from_longitude, from_latitude};
        const geometry::Coordinate line[2] = {at, at};
        return nb::make_tuple(0.0, 0.0, geometries ? bytes_of(geometry::wkb_line_string(line)) : nb::none());
    }
    // The path is computed whether or not geometries is set; the flag only decides if its WKB is
    // handed to Python.
    const std::optional<routes::StreetPath> path = routes::walk_wkb_edges(*net, from->snap, to->snap, from->point, to->point);
    if (!path) return nb::none();
    // The path's metres run from point to point and include both snap distances. With 520 m in all
    // and snaps of 12 m and 8 m, the connector is 20 m and the network part 500 m.
    const double connector = from->snap.distance + to->snap.distance;
    // The clamp keeps the network part from going negative when the total falls just below the
    // connectors, for example through rounding.
    const double network_m = std::max(path->trace.meters - connector, 0.0);
    return nb::make_tuple(network_m, connector, geometries ? bytes_of(path->wkb) : nb::none());
}

// Unlike walk_between, equal coordinates get no special case here and go through the path search.
// An origin that does not snap returns before the destination is looked up.
nb::object direct_walk_edges(const SharedNetwork& net, double from_latitude, double from_longitude,
                             double to_latitude, double to_longitude, double max_snap_distance) {
    const graph::StreetNetwork& walking = net->installed_streets();
    const auto from = coordinate_end(walking, from_latitude, from_longitude, max_snap_distance);
    if (!from) return nb::none();
    return trace_result(*net, from, coordinate_end(walking, to_latitude, to_longitude, max_snap_distance));
}

nb::object coordinate_stop_walk_edges(const SharedNetwork& net, double latitude, double longitude,
                                      std::uint32_t stop_index, double max_snap_distance) {
    // The index is checked ahead of the street graph, so a bad index raises ValueError whatever
    // the state of the streets.
    const StopIdx stop = checked_stop(*net, stop_index);
    const graph::StreetNetwork& walking = net->installed_streets();
    const auto from = coordinate_end(walking, latitude, longitude, max_snap_distance);
    if (!from) return nb::none();
    // The coordinate is passed as the start and the stop as the end, which fixes the direction of
    // the traced edges.
    return trace_result(*net, from, stop_end(*net, walking, stop));
}

nb::object transfer_walk_edges(const SharedNetwork& net, std::uint32_t from_index, std::uint32_t to_index) {
    const StopIdx from = checked_stop(*net, from_index);
    const StopIdx to = checked_stop(*net, to_index);
    static_cast<void>(net->installed_streets());  // its error before the stops' links are looked at
    // stop_walk_path takes the stops themselves, so no WalkEnd is built and its path goes straight
    // to trace_of.
    return trace_of(routes::stop_walk_path(*net, from, to));
}

}  // namespace

// In each docstring the text before the "--" line is what Python shows as the method's signature,
// so it has to follow the order of the C++ parameters after the network.
void register_walking_legs(NetworkClass& cls) {
    def_method<&walk_between>(
        cls,
        "_walk_between($self, from_latitude, from_longitude, to_latitude, to_longitude, max_snap_distance, "
        "geometries)\n--\n\n"
        "The walk between two coordinates as (network_m, connector_m, wkb or None), or None when an end does not "
        "snap within max_snap_distance or no path joins them.");
    def_method<&direct_walk_edges>(
        cls,
        "_direct_walk_edges($self, from_latitude, from_longitude, to_latitude, to_longitude, max_snap_distance)"
        "\n--\n\n"
        "The street edges of the walk between two coordinates as ([(edge, fraction), ...], total_m), or None.");
    def_method<&coordinate_stop_walk_edges>(
        cls,
        "_coordinate_stop_walk_edges($self, latitude, longitude, stop_index, max_snap_distance)\n--\n\n"
        "The street edges of the walk between a coordinate and a stop (by index) as ([(edge, fraction), ...], "
        "total_m), or None.");
    def_method<&transfer_walk_edges>(
        cls,
        "_transfer_walk_edges($self, from_index, to_index)\n--\n\n"
        "The street edges of the walk between two stops (by index) as ([(edge, fraction), ...], total_m), or "
        "None.");
}

}  // namespace tarnio::binding
