#pragma once
// The frontier matrices' and tables' results as Python objects, built with
// the interpreter lock held once the searches are done.
#include <optional>
#include <vector>

#include <nanobind/nanobind.h>

#include "runtime/frontiers/frontier_columns.h"
#include "runtime/frontiers/frontier_matrix.h"
#include "runtime/network/transport_network.h"

namespace tarnio::binding {

// The eight columns as NumPy arrays that take the columns' storage over:
// "from_index" .. "rides" uint32, "emissions" float64, "frontier" bool.
nanobind::dict frontier_columns_dict(frontiers::FrontierColumns&& columns);

// The stop matrix: per origin, per destination, the journey dicts in engine
// order (no walks; transfer legs measured on the installed footpaths).
nanobind::list stop_frontier_matrix(const network::TransportNetwork& network,
                                    const frontiers::FrontierJourneys& journeys, bool geometries);

using frontiers::PointCells;

// The point matrix: {"journeys": per origin, per destination, the walking
// journey (when it stays) then the transit journeys faster than the walk,
// "unsnapped_from", "unsnapped_to"}.
nanobind::dict point_frontier_matrix(const PointCells& cells, frontiers::PointFrontiers&& body,
                                     const Transfers& transfers, bool geometries);

// The point table: the columns of its rows, then the unsnapped lists.
nanobind::dict point_frontier_table_dict(const PointCells& cells, frontiers::PointTable&& table);

}  // namespace tarnio::binding
