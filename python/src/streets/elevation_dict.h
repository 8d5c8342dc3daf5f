#pragma once
// Elevation provenance as the Python dict both network classes return.
#include <nanobind/nanobind.h>

#include "streets/elevation_meta.h"

namespace tarnio::streets {

// {"source", "sampling_interval", "nodata_policy", "coverage",
// "inferred_edges"} in that order.
nanobind::dict elevation_dict(const ElevationMeta& meta);

}  // namespace tarnio::streets
