#pragma once
// The numeric columns of priced rows in long format: one entry per row,
// requests in order and each request's rows in order (the cost drivers'
// cell columns, which the result's arrays take over).
#include "routers/drivers/cell_rows.h"

namespace tarnio::cost_matrices {

using CostColumns = drivers::CellColumns;

}  // namespace tarnio::cost_matrices
