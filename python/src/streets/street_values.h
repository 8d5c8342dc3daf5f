#pragma once
// Street graph values as the Python objects both network classes return:
// the edge layer rows and the car attribute arrays.
#include <nanobind/nanobind.h>

#include "streets/street_network.h"

namespace tarnio::streets {

// Per edge in the graph's order: (longitudes, latitudes, length_m, highway
// or None, (forward_access, reverse_access) or None).
nanobind::list edge_rows(const graph::StreetNetwork& graph);

// (car speeds per adjacency slot as a list of floats, junction codes as
// bytes), or None for a graph without car arrays.
nanobind::object car_attribute_lists(const graph::StreetNetwork& graph);

}  // namespace tarnio::streets
