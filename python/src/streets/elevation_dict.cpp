/*
 * Copies the elevation provenance into a new Python dict, whose keys keep the insertion order;
 * callers must hold the interpreter lock.
 */
#include "streets/elevation_dict.h"

#include <nanobind/stl/string.h>

namespace tarnio::streets {

nanobind::dict elevation_dict(const ElevationMeta& meta) {
    nanobind::dict d;
    d["source"] = meta.source;
    d["sampling_interval"] = meta.sampling_interval;
    d["nodata_policy"] = meta.nodata_policy;
    d["coverage"] = meta.coverage;
    d["inferred_edges"] = meta.inferred_edges;
    return d;
}

}  // namespace tarnio::streets
