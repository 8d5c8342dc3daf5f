#pragma once
// The long-format result of the cost matrices: one dictionary of
// equal-length columns, one entry per priced (request, target) pair,
// requests in order and each request's rows in order. Numeric columns are
// NumPy arrays that take the collected buffers over without a copy.
#include <vector>

#include <nanobind/nanobind.h>

#include "routers/cost_row/cost_row.h"
#include "runtime/cost_matrices/cost_columns.h"
#include "runtime/cost_matrices/policy_cost_row.h"

namespace tarnio::binding::cost_matrices {

using CostRowLists = std::vector<std::vector<costs::CostRow>>;
using PolicyCostRowLists = std::vector<std::vector<tarnio::cost_matrices::PolicyCostRow>>;

// "from" (the request's position), "to", "travel_time_s", "rides",
// "transit_distance", "walk_distance", "emissions", "fare"; with
// `geometries` "geometry" (WKB bytes or None per row); with `pieces`
// "access_stop", "piece_offsets" (rows + 1 entries from 0), "piece_kind",
// "piece_stop", "piece_other", "piece_seconds".
nanobind::dict cost_rows_dict(CostRowLists rows, bool geometries, bool pieces);

// The eight columns of cost_rows_dict from rows already in column form.
nanobind::dict cost_columns_dict(tarnio::cost_matrices::CostColumns columns);

// The common columns of cost_rows_dict without pieces, then
// "street_distance", "access_stop", "egress_stop", "rental_transfers" and
// "rental_minutes" (4294967295 for an absent stop).
nanobind::dict policy_cost_rows_dict(PolicyCostRowLists rows, bool geometries);

}  // namespace tarnio::binding::cost_matrices
