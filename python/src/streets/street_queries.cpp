// The street queries of StreetNetwork. Each takes the object exclusively
// (it may compile a profile into the cache) and resolves the profile with
// the interpreter lock held; the batched ones then run on the requested
// pool without it, the single travel_time keeps it throughout.
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "binding/arrays.h"
#include "binding/batched.h"
#include "binding/interrupts.h"
#include "binding/methods.h"
#include "binding/point_warnings.h"
#include "geometry/wkb.h"
#include "runtime/access/aggregation.h"
#include "runtime/progress_ticker.h"
#include "runtime/streets/street_queries.h"
#include "streets/car_model_argument.h"
#include "streets/street_class.h"
#include "support/buffer_size.h"
#include "support/errors.h"
#include "support/text.h"

namespace nb = nanobind;

namespace tarnio::binding {

// Per-edge multipliers, or None.
template <>
struct Converter<std::optional<std::vector<double>>> {
    // None gives an empty optional, which cost_matrix reads as "no multipliers". An empty list is
    // not None: it gives an engaged optional, so the weighted profile is still built from it.
    static std::optional<std::vector<double>> convert(nb::handle value) {
        if (value.is_none()) return std::nullopt;
        return to_list<double>(value, to_f64);
    }
};

namespace {

using Points = std::vector<graph::LatLon>;
using CarModel = std::optional<streets::CarModelInput>;

nb::object index_array(std::vector<std::uint32_t> indices) { return vector_object(std::move(indices)); }

// origins x destinations, refused before any search when the rows of
// optional seconds and the uint32 matrix they become do not fit in memory.
std::size_t matrix_cell_count(std::size_t origins, std::size_t destinations) {
    // The size per cell covers both forms a cell takes, the optional and the plain uint32. Where
    // those take 8 and 4 bytes, 1,000 origins by 1,000 destinations are checked as 12,000,000
    // bytes. The returned count is passed on to matrix_cells.
    return checked_buffer_size(origins, destinations, sizeof(std::optional<std::uint32_t>) + sizeof(std::uint32_t),
                               "the matrix of origins × destinations");
}

// Runs in three stages: compile and size checks under the interpreter lock, the search on the pool
// without it, then warnings and Python objects with the lock held again. Nothing inside the lambda
// may touch a Python object.
nb::dict travel_time_matrix(const ExclusiveStreets& net, const Points& origins, const Points& destinations,
                            const std::string& mode, double max_seconds, double max_snap_distance,
                            const CarModel& car_model, std::optional<std::uint64_t> workers) {
    // The handle stays in this frame until the end of the call, because the search and the
    // warnings after it both read the same profile.
    const network::SharedProfile profile = streets::compiled(*net, mode, car_model);
    const std::size_t cells = matrix_cell_count(origins.size(), destinations.size());
    // The lambda captures by reference, which works because run_batched hands back the finished
    // matrix before this frame ends. The ticker is local to the lambda, so it lives exactly as
    // long as the search and counts origins, the unit of progress.
    directed::DirectedMatrix matrix = run_batched("travel_time_matrix", workers, [&] {
        log::ProgressTicker ticker("street matrix", origins.size());
        return graph::directed_matrix_with_progress(net->graph, origins, destinations, *profile, max_seconds,
                                                    max_snap_distance, &ticker);
    });
    warn_about_street_points(net->graph, mode, *profile, origins, destinations, max_snap_distance);
    nb::dict result;
    // The cells are flattened from the whole matrix first; the two lines below then move its index
    // lists out, so nothing may read those lists from it afterwards. Rows are origins and columns
    // are destinations.
    result["matrix"] = u32_array_object(streets::matrix_cells(matrix, cells), {origins.size(), destinations.size()});
    result["unsnapped_from"] = index_array(std::move(matrix.unsnapped_origins));
    result["unsnapped_to"] = index_array(std::move(matrix.unsnapped_destinations));
    return result;
}

// Searches the same matrix as travel_time_matrix, then folds each origin's row into weighted sums
// instead of returning it. It takes no worker count, since run_cancellable is not given one.
nb::dict accessibility_to_points(const ExclusiveStreets& net, const Points& origins, const Points& destinations,
                                 const std::vector<double>& opportunities, std::uint64_t fields,
                                 const std::vector<double>& budgets, const std::string& decay,
                                 std::optional<double> decay_param, const std::string& mode, double max_seconds,
                                 double max_snap_distance, const CarModel& car_model) {
    // The aggregation arguments are checked before the profile is compiled, so a bad budget or
    // decay is reported without any street work. The destination count goes in with the
    // opportunities and the number of fields.
    const access::Aggregation aggregation =
        access::checked_aggregation(destinations.size(), opportunities, fields, budgets, decay, decay_param);
    const network::SharedProfile profile = streets::compiled(*net, mode, car_model);
    const std::size_t cells = matrix_cell_count(origins.size(), destinations.size());
    // One output row holds a value for each budget and field: 3 budgets and 2 fields give 6
    // doubles per origin.
    const std::size_t width = budgets.size() * fields;
    // Called only to refuse an output that is too large, so its result is dropped. 10 origins with
    // a width of 6 ask for 480 bytes of 8-byte doubles.
    checked_buffer_size(origins.size(), width, sizeof(double), access::SUMS_SHAPE);
    // Both phases on the process-wide pool; the matrix is held as uint32
    // cells between them.
    auto [sums, matrix] = run_cancellable([&] {
        log::ProgressTicker ticker("street matrix", origins.size());
        directed::DirectedMatrix found = graph::directed_matrix_with_progress(
            net->graph, origins, destinations, *profile, max_seconds, max_snap_distance, &ticker);
        // The flat cells sit in a named local because rows is built over them and opportunity_rows
        // reads them below; they must last until the sums are finished.
        const std::vector<std::uint32_t> flat = streets::matrix_cells(found, cells);
        const access::OriginRows<std::uint32_t> rows{flat, origins.size(), destinations.size()};
        // The matrix is moved out beside the sums because its unsnapped lists are still needed for
        // the result. The sums read the flat copy and not the matrix itself, so the order in which
        // the two arguments are evaluated does not matter.
        return std::pair(access::opportunity_rows(rows, aggregation.opportunities, aggregation.fields,
                                                  aggregation.budgets, aggregation.decay),
                         std::move(found));
    });
    warn_about_street_points(net->graph, mode, *profile, origins, destinations, max_snap_distance);
    nb::dict result;
    result["values"] = array_object(owned_array(std::move(sums.values), {origins.size(), width}));
    result["unsnapped_from"] = index_array(std::move(matrix.unsnapped_origins));
    result["unsnapped_to"] = index_array(std::move(matrix.unsnapped_destinations));
    return result;
}

// The points arrive as longitude, latitude, unlike the query coordinates, and keep that order so
// that longitude becomes x. The bytes object copies the buffer, so the local vector may go away on
// return.
nb::bytes wkb(const std::vector<graph::LonLat>& points) {
    std::vector<geometry::Coordinate> coordinates;
    coordinates.reserve(points.size());
    for (const auto& [longitude, latitude] : points) coordinates.push_back({longitude, latitude});
    const std::vector<std::uint8_t> bytes = geometry::wkb_line_string(coordinates);
    return nb::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The (edge, fraction, seconds) tuples of the "street_edges" column. A
// whole edge (fraction 1.0) recurs in many cells with the seconds of one of
// its two directions, so its tuple is made once per call and shared by
// every list that holds it: a large column then costs a list entry per
// piece rather than four new objects, to build and to free.
class PieceTuples {
public:
    // Allocates a pair of slots for each edge up front. An instance made with an edge count of 0
    // has no slots, so list_of must not be given whole edges then.
    explicit PieceTuples(std::uint32_t edge_count) : whole_(edge_count) {}

    // Turns the pieces of one cell into a list, in their order. It calls the Python C API
    // directly, so the interpreter lock must be held.
    nb::list list_of(const std::vector<graph::TimedEdgePiece>& pieces) {
        // PyList_New leaves the slots null, so each must be filled before the list reaches Python
        // code. On failure it returns null with a Python error set, which python_error then
        // carries on.
        nb::list list = nb::steal<nb::list>(PyList_New(static_cast<Py_ssize_t>(pieces.size())));
        if (!list.is_valid()) throw nb::python_error();
        // PyList_SetItem takes over the reference it is given, which is why the tuple is released
        // into it. Without the release the reference would be dropped twice. A shared tuple comes
        // back from tuple_of as an extra reference, so the cache keeps its own.
        for (std::size_t k = 0; k < pieces.size(); ++k)
            PyList_SetItem(list.ptr(), static_cast<Py_ssize_t>(k), tuple_of(pieces[k]).release().ptr());
        return list;
    }

private:
    static nb::object fresh(const graph::TimedEdgePiece& piece) {
        return nb::make_tuple(piece.edge.value(), piece.fraction, piece.seconds);
    }

    // Partial pieces bypass the cache. For a whole edge, seconds of 12.5, 14.0 and 12.5 fill the
    // first slot, fill the second, then return the first slot's tuple. A third distinct value such
    // as 16.0 finds both slots taken and gets an uncached tuple.
    nb::object tuple_of(const graph::TimedEdgePiece& piece) {
        if (piece.fraction != 1.0) return fresh(piece);
        for (Shared& shared : whole_[piece.edge.index()]) {
            // Slots fill in order, so an empty one means no later slot can match. The test must
            // come before the seconds are compared: an empty slot holds 0.0, and a piece of 0.0
            // seconds would otherwise match it and return a null object.
            if (!shared.tuple.is_valid()) {
                // The tuple is made before the slot is assigned, so if making it throws, the slot
                // stays empty.
                shared = Shared{piece.seconds, fresh(piece)};
                return shared.tuple;
            }
            // Comparing bits shares a tuple only when it holds exactly the same double: 0.0 and
            // -0.0 stay apart, and equal NaN patterns match.
            if (std::bit_cast<std::uint64_t>(shared.seconds) == std::bit_cast<std::uint64_t>(piece.seconds))
                return shared.tuple;
        }
        return fresh(piece);
    }

    struct Shared {
        double seconds = 0.0;
        nb::object tuple;
    };
    // The slots own Python references, so this object must also be destroyed with the interpreter
    // lock held.
    std::vector<std::array<Shared, 2>> whole_;  // per edge, one per direction
};

// The long-format columns, built with the interpreter lock held: a large
// result takes seconds to become Python objects, so Ctrl-C is answered
// between cells rather than once the whole result stands.
nb::dict cost_columns(const streets::CostRows& found, std::uint32_t edge_count, bool geometries,
                      bool street_edges) {
    // These five vectors get one push per reachable cell, in the same loop step, so position k
    // describes the same cell in each of them.
    std::vector<std::uint32_t> from;
    std::vector<std::uint32_t> to;
    std::vector<std::uint32_t> seconds;
    std::vector<double> network_distance;
    std::vector<double> connector_distance;
    nb::list shapes;
    nb::list pieces;
    // The slot table grows with the whole graph and not with the result, so it is made empty when
    // the column was not asked for.
    PieceTuples piece_tuples(street_edges ? edge_count : 0);
    // Origins run outside and destinations inside, which fixes the row order. If origin 0 reaches
    // destinations 1 and 3 and origin 1 reaches 0, "from" is 0, 0, 1 and "to" is 1, 3, 0.
    for (std::size_t i = 0; i < found.rows.size(); ++i) {
        for (std::size_t j = 0; j < found.rows[i].size(); ++j) {
            const auto& cell = found.rows[i][j];
            if (!cell) continue;
            raise_pending_signals();
            from.push_back(static_cast<std::uint32_t>(i));
            to.push_back(static_cast<std::uint32_t>(j));
            seconds.push_back(cell->travel_time_s);
            network_distance.push_back(cell->network_distance);
            connector_distance.push_back(cell->connector_distance);
            // The cell decides whether a shape is added, while the flag decides below whether the
            // column exists. The shapes line up with the other columns only if each reachable cell
            // has a geometry when the flag is set.
            if (cell->geometry) shapes.append(wkb(*cell->geometry));
            if (street_edges) pieces.append(piece_tuples.list_of(cell->street_edges));
        }
    }
    nb::dict result;
    result["from"] = vector_object(std::move(from));
    result["to"] = vector_object(std::move(to));
    result["travel_time_s"] = vector_object(std::move(seconds));
    result["network_distance"] = vector_object(std::move(network_distance));
    result["connector_distance"] = vector_object(std::move(connector_distance));
    // The flag, not the content, decides on the key, so a query that reaches nothing still returns
    // an empty "geometry" list when shapes were asked for.
    if (geometries) result["geometry"] = shapes;
    if (street_edges) result["street_edges"] = pieces;
    result["unsnapped_from"] = index_array(graph::unsnapped_positions(found.origin_snaps));
    result["unsnapped_to"] = index_array(graph::unsnapped_positions(found.destination_snaps));
    return result;
}

nb::dict cost_matrix(const ExclusiveStreets& net, const Points& origins, const Points& destinations,
                     const std::string& mode, double max_seconds, double max_snap_distance, bool geometries,
                     const CarModel& car_model, const std::optional<std::vector<double>>& multipliers,
                     bool street_edges, std::optional<std::uint64_t> workers) {
    const network::SharedProfile truth = streets::compiled(*net, mode, car_model);
    // The weighted profile belongs to this call and stays in this frame. It is derived from the
    // true profile, which is kept beside it for the true seconds.
    std::optional<graph::CompiledStreetProfile> weighted;
    if (multipliers) weighted.emplace(streets::weighted_profile(net->graph, *truth, *multipliers));
    checked_buffer_size(origins.size(), destinations.size(), sizeof(std::optional<streets::CostCell>),
                        "the cost rows of origins × destinations");
    // The query holds plain pointers to both profiles, so they must outlive the run below. A null
    // second pointer means that no multipliers were given.
    const streets::CostQuery query{truth.get(), weighted ? &*weighted : nullptr, max_seconds, max_snap_distance,
                                   geometries, street_edges};
    const streets::CostRows found = run_batched("cost_matrix", workers, [&] {
        log::ProgressTicker ticker("street matrix", origins.size());
        return streets::cost_rows(net->graph, origins, destinations, query, &ticker);
    });
    // The warnings use the snaps the search recorded, and cost_columns takes its unsnapped lists
    // from those same snaps.
    warn_about_street_snaps(net->graph, mode, *truth, found.origin_snaps, found.destination_snaps);
    return cost_columns(found, net->graph.edge_count(), geometries, street_edges);
}

nb::object travel_time(const ExclusiveStreets& net, const graph::LatLon& origin, const graph::LatLon& destination,
                       const std::string& mode, double max_seconds, double max_snap_distance,
                       const CarModel& car_model) {
    const network::SharedProfile profile = streets::compiled(*net, mode, car_model);
    const auto seconds = streets::travel_time(*net, *profile, origin, destination, max_seconds, max_snap_distance);
    // The optional is tested, not the number, so a trip of 0 seconds returns 0 and only an
    // unreachable destination returns None.
    return seconds ? nb::object(nb::int_(*seconds)) : nb::none();
}

nb::tuple reached_vertices(const ExclusiveStreets& net, const graph::LatLon& origin, const std::string& mode,
                           double budget, const std::string& axis, double max_snap_distance,
                           const CarModel& car_model) {
    // Checked before the profile is compiled. Once it has passed, any axis other than "time" must
    // be "distance", which the choice below relies on.
    if (axis != "time" && axis != "distance")
        throw ValueError("axis must be 'time' or 'distance', not " + debug_quote(axis));
    const network::SharedProfile profile = streets::compiled(*net, mode, car_model);
    const auto reach_axis = axis == "time" ? streets::ReachAxis::Time : streets::ReachAxis::Distance;
    // A single search from one origin, so it only drops the interpreter lock and takes no worker
    // count or progress ticker. The three columns are built back under the lock.
    streets::ReachedColumns columns = without_gil(
        [&] { return streets::reached_vertices(net->graph, *profile, reach_axis, origin, budget, max_snap_distance); });
    return nb::make_tuple(vector_object(std::move(columns.latitudes)), vector_object(std::move(columns.longitudes)),
                          vector_object(std::move(columns.costs)));
}

// The part up to the "--" line is CPython's text-signature form. Its parameters must keep the
// order of the C++ function's, after the network itself.
constexpr const char* TRAVEL_TIME_MATRIX_DOC =
    "travel_time_matrix($self, origins, destinations, mode, max_seconds, max_snap_distance, car_model=None, "
    "workers=None)\n--\n\n"
    "The origins x destinations travel-time matrix under `mode` in whole seconds, 4294967295 for unreachable, "
    "alongside the index lists of the coordinates that did not snap, matching the dict the transit point "
    "matrices return: \"matrix\" (uint32), \"unsnapped_from\" and \"unsnapped_to\" (uint32 indices, ascending).\n\n"
    "Coordinates are (latitude, longitude) in EPSG:4326.";

constexpr const char* ACCESSIBILITY_DOC =
    "_accessibility_to_points($self, origins, destinations, opportunities, fields, budgets, decay, decay_param, "
    "mode, max_seconds, max_snap_distance, car_model=None)\n--\n\n"
    "Decay-weighted opportunity sums between coordinate sets under a street mode, on the time axis (seconds).\n\n"
    "The costs are exactly the directed searches of travel_time_matrix. The dict carries \"values\" (float64, "
    "row-major, one row per origin of budgets x fields) plus \"unsnapped_from\" and \"unsnapped_to\", mirroring "
    "the matrix surface.";

constexpr const char* COST_MATRIX_DOC =
    "cost_matrix($self, origins, destinations, mode, max_seconds, max_snap_distance, geometries, car_model=None, "
    "multipliers=None, street_edges=False, workers=None)\n--\n\n"
    "The origins x destinations cost rows under `mode` in long format, only the reachable cells: \"from\", "
    "\"to\", \"travel_time_s\" (uint32), \"network_distance\", \"connector_distance\" (float64, metres), then "
    "\"geometry\" and \"street_edges\" when asked for, and \"unsnapped_from\" and \"unsnapped_to\". Coordinates "
    "are (latitude, longitude).\n\n"
    "`geometries` attaches each row's shape as WKB; without it the rows come from the metres-only search and the "
    "numbers are the reconstructed legs' cell for cell. `multipliers` are the exposure objective's per-edge cost "
    "multipliers (each finite, at least 1, one per physical edge): the search and the route choice run the "
    "weighted costs while every reported second stays the chosen route's true time, and max_seconds bounds the "
    "weighted (perceived) cost, which the true time can never exceed. `street_edges` attaches each cell's "
    "traversed (edge, fraction, true seconds) provenance, from the reconstructed legs with geometries and off the "
    "metres path's winning chain without.";

constexpr const char* TRAVEL_TIME_DOC =
    "travel_time($self, origin, destination, mode, max_seconds, max_snap_distance, car_model=None)\n--\n\n"
    "Whole seconds from origin to destination under `mode`, or None when the destination is not reachable "
    "within max_seconds. Coordinates are (latitude, longitude) tuples.\n\n"
    "A coordinate that does not snap raises ValueError, because unreachable and unsnappable are different "
    "answers.";

constexpr const char* REACHED_VERTICES_DOC =
    "_reached_vertices($self, origin, mode, budget, axis, max_snap_distance, car_model=None)\n--\n\n"
    "Every street vertex `mode` reaches from origin within `budget` (seconds on axis 'time', street metres on "
    "axis 'distance'), as (latitudes, longitudes, costs) float64 arrays in the order reached; empty when the "
    "origin does not snap.";

}  // namespace

// def_method receives just the function and its doc string, so within these queries the Python
// names and the defaults are written only in the doc strings. A leading underscore there, as in
// _reached_vertices, is not in the C++ name.
void register_street_queries(StreetClass& cls) {
    def_method<&travel_time_matrix>(cls, TRAVEL_TIME_MATRIX_DOC);
    def_method<&accessibility_to_points>(cls, ACCESSIBILITY_DOC);
    def_method<&cost_matrix>(cls, COST_MATRIX_DOC);
    def_method<&travel_time>(cls, TRAVEL_TIME_DOC);
    def_method<&reached_vertices>(cls, REACHED_VERTICES_DOC);
}

}  // namespace tarnio::binding
