#pragma once
// The row of the street-policy cost matrix: a priced row and what the street
// attribution adds to it.
#include "routers/cost_row/cost_row.h"

namespace tarnio::cost_matrices {

struct PolicyCostRow {
    costs::CostRow row;
    double street_distance = 0.0;  // metres on street vehicles at the access and egress ends
    bool street_flag = false;      // collected by the attribution, not exported
};

}  // namespace tarnio::cost_matrices
