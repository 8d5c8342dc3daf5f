// street_footpaths: stop-to-stop footpaths from a walking street payload,
// without a network object. The arguments are checked with the interpreter
// lock held; the graph is built and searched without it.
#include "streets/footpaths_function.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "binding/arrays.h"
#include "binding/batched.h"
#include "binding/methods.h"
#include "network/street_arguments.h"
#include "runtime/streets/street_footpaths.h"

namespace nb = nanobind;

namespace tarnio::binding {

// (position, edge, fraction, connector_m).
template <>
struct Converter<streets::PositionLink> {
    // Fields are taken by position and fill PositionLink in its declaration order, so the tuple,
    // the struct and the docstring have to change together.
    static streets::PositionLink convert(nb::handle item) {
        const TupleFields fields(item, 4);
        return {to_u32(fields[0]), to_u32(fields[1]), to_f64(fields[2]), to_f64(fields[3])};
    }
};

namespace {

nb::tuple street_footpaths(std::uint32_t vertex_count, const std::vector<graph::EdgeInput>& edges,
                           const std::vector<std::uint32_t>& coordinate_offsets, const std::vector<double>& longitudes,
                           const std::vector<double>& latitudes, const std::vector<streets::PositionLink>& stop_links,
                           double walking_speed, double max_seconds) {
    // Faulty links, speed or cutoff end the call here, before the cost of building a graph.
    streets::check_footpath_arguments(stop_links, walking_speed, max_seconds);
    const network::StreetPayload payload{vertex_count, edges, coordinate_offsets, longitudes, latitudes};
    // The lambda borrows the payload and the argument vectors from this frame, which outlives the
    // call. By now they are plain C++ values, so no Python object is touched while the lock is
    // released.
    graph::TransferColumns footpaths = run_cancellable(
        [&] { return streets::street_footpaths(payload, stop_links, walking_speed, max_seconds); });
    // The four columns are parallel: entry i of each describes the same footpath. They are moved
    // out, so footpaths must not be read afterwards.
    return nb::make_tuple(vector_object(std::move(footpaths.from)), vector_object(std::move(footpaths.to)),
                          vector_object(std::move(footpaths.seconds)), vector_object(std::move(footpaths.meters)));
}

// The text before the `--` line is the signature in CPython's text-signature form; its names and
// order have to follow the parameters of street_footpaths.
constexpr const char* STREET_FOOTPATHS_DOC =
    "street_footpaths(vertex_count, edges, coordinate_offsets, longitudes, latitudes, stop_links, walking_speed, "
    "max_seconds)\n--\n\n"
    "Stop-to-stop walking footpaths over a walking street payload, as (from, to, seconds, meters) arrays "
    "(uint32, uint32, uint32, float64).\n\n"
    "`stop_links` lists (position, edge, fraction, connector_m): position names the stop in the caller's own "
    "list, and the result uses those positions. walking_speed is in metres per second and max_seconds is the "
    "walking-time cutoff. Seconds round up, metres are the exact street-path length, self-walks are dropped and "
    "the footpaths come sorted by (from, to).";

}  // namespace

void register_street_footpaths(nb::module_& module) { def_function<&street_footpaths>(module, STREET_FOOTPATHS_DOC); }

}  // namespace tarnio::binding
