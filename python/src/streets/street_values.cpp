/*
 * Copies the graph's edge layer and car arrays into plain Python lists, tuples and bytes, with
 * None for absent values, so the interpreter lock must be held.
 */
#include "streets/street_values.h"

#include <vector>

namespace nb = nanobind;

namespace tarnio::streets {
namespace {

nb::list float_list(const std::vector<double>& values) {
    nb::list list;
    for (const double v : values) list.append(v);
    return list;
}

}  // namespace

nb::list edge_rows(const graph::StreetNetwork& graph) {
    nb::list rows;
    for (const graph::EdgeRow& row : graph.edge_layer()) {
        // The optional is tested, not the code, so a highway code of 0 stays 0.
        const nb::object highway = row.highway ? nb::object(nb::int_(*row.highway)) : nb::none();
        const nb::object access = row.access ? nb::object(nb::make_tuple(row.access->first, row.access->second))
                                             : nb::none();
        rows.append(nb::make_tuple(float_list(row.longitudes), float_list(row.latitudes), row.length, highway, access));
    }
    return rows;
}

nb::object car_attribute_lists(const graph::StreetNetwork& graph) {
    if (!graph.car()) return nb::none();
    const graph::CarAttributes& car = *graph.car();
    nb::list speeds;
    for (const float speed : car.speeds) speeds.append(double{speed});
    // The explicit length keeps zero codes, which would otherwise end the string early.
    const nb::bytes junctions(reinterpret_cast<const char*>(car.junctions.data()), car.junctions.size());
    return nb::make_tuple(speeds, junctions);
}

}  // namespace tarnio::streets
