// The extension module. Its body adds the attributes in a fixed order:
// version, the two classes, the module functions, then the constants.
// Each binding source file contributes one registration function.
#include <atomic>
#include <cstdint>

#include <nanobind/nanobind.h>

#include "access/accessibility_methods.h"
#include "access/aggregate_functions.h"
#include "access/arrive_by_methods.h"
#include "access/catchment_methods.h"
#include "binding/errors.h"
#include "carriage/carriage_methods.h"
#include "logging/dispatch.h"
#include "artifact/artifact_methods.h"
#include "cost_matrices/cost_matrix_methods.h"
#include "fare_frontiers/fare_frontier_methods.h"
#include "frontiers/frontier_methods.h"
#include "network/network_class.h"
#include "routes/route_methods.h"
#include "streets/footpaths_function.h"
#include "streets/street_class.h"
#include "time_matrices/time_matrix_methods.h"
#include "workers/probe.h"

namespace nb = nanobind;
using namespace tarnio::binding;

namespace {

// The interpreter that imported the module first. The logging bridge and the
// caches are process-wide, so a second interpreter is refused rather than
// sharing them.
std::atomic<std::int64_t> MODULE_INTERPRETER{-1};

void refuse_other_interpreters() {
    const std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (id < 0) throw nb::python_error();
    std::int64_t expected = -1;
    if (!MODULE_INTERPRETER.compare_exchange_strong(expected, id) && expected != id)
        throw nb::import_error("tarnio._tarnio cannot be imported in a sub-interpreter");
}

}  // namespace

NB_MODULE(_tarnio, m) {
    refuse_other_interpreters();
    // NumPy is imported now rather than by the first array a call returns:
    // an import running inside a call would turn a Ctrl-C that lands in it
    // into an export failure instead of KeyboardInterrupt.
    nb::module_::import_("numpy");
    // Networks held by module-level globals outlive the module at exit;
    // that is not a leak worth reporting.
    nb::set_leak_warnings(false);
    register_error_translators();

    m.attr("__version__") = TARNIO_VERSION;

    NetworkClass network = make_network_class(m);
    register_network_methods(network);
    register_stop_time_matrices(network);
    register_point_time_matrices(network);
    register_arrive_by_time_matrices(network);
    register_cost_matrices(network);
    register_fare_probe(network);
    register_stop_fare_frontiers(network);
    register_point_fare_frontiers(network);
    register_routes(network);
    register_frontiers(network);
    register_arrive_by_analyses(network);
    register_catchment_fields(network);
    register_accessibility_from_stops(network);
    register_artifact_methods(network);
    register_carriage_routes(network);
    register_carriage_matrix(network);

    StreetClass streets = make_street_class(m);
    register_street_methods(streets);
    register_street_queries(streets);

    register_aggregate_functions(m);
    register_street_footpaths(m);

    register_log_level(m);
    register_log_dispatch(m);
    register_probe_workers(m);

    m.attr("STREET_MAX_SEGMENT_METERS") = nb::float_(100.0);
    m.attr("STREET_DISTANCE_PROVENANCE") = "osm_edge_length+geodesic_connector";
}
