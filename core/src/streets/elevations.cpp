// Per-coordinate elevations installed on a built graph.
#include "streets/street_network.h"

namespace tarnio::graph {

void StreetNetwork::install_elevations(std::vector<float> elevations) {
    check_elevations(elevations, coordinate_count());
    elevations_ = std::move(elevations);
}

}  // namespace tarnio::graph
