// The cost matrices between stops.
#include "cost_matrices/cost_matrix_methods.h"

namespace tarnio::binding {

void register_cost_matrices(NetworkClass& cls) { (void)cls; }

}  // namespace tarnio::binding
