// Installing and inspecting the footpath closure. Both installers take the
// network exclusively; large footpath sets come in as flat arrays, read in
// place, so no Python object is made per edge.
#include <cstdint>
#include <string>
#include <vector>

#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>

#include "binding/arrays.h"
#include "binding/methods.h"
#include "network/network_class.h"
#include "runtime/network/footpaths.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

using network::FootpathRow;

}  // namespace

// A specialization has to sit in the namespace of its template, hence the break in the unnamed
// one. It must also come before the first use that would instantiate the converter for this row
// type.
template <>
struct Converter<FootpathRow> {
    static FootpathRow convert(nb::handle item) {
        // The order is from_stop, to_stop, seconds, meters. Braces evaluate left to right, so with
        // several bad fields the error is about the first.
        const TupleFields fields(item, 4);
        return {to_text(fields[0]), to_text(fields[1]), to_u32(fields[2]), to_f64(fields[3])};
    }
};

namespace {

// All rows are turned into edges before anything is installed, so an exception while doing so
// leaves the installed footpaths untouched.
void set_transfers(const ExclusiveNetwork& net, const std::vector<FootpathRow>& rows) {
    const auto edges = network::footpath_edges(*net, rows);
    network::install_footpaths(*net, edges);
}

// Edge k is spread over position k of the four arrays. With stop_ids ["A", "B"], from_index [0],
// to_index [1], seconds [90] and meters [110.0] there is one footpath from A to B of 90 seconds.
void set_transfer_arrays(const ExclusiveNetwork& net, const std::vector<std::string>& stop_ids,
                         const ReadOnlyVector<std::uint32_t>& from_index, const ReadOnlyVector<std::uint32_t>& to_index,
                         const ReadOnlyVector<std::uint32_t>& seconds, const ReadOnlyVector<double>& meters) {
    // Each id is looked up once here; the edges then refer to it by position, however many there
    // are.
    const std::vector<StopIdx> stops = net->resolve_stops(stop_ids);
    // The views point into the caller's arrays, so they may be used only while the array
    // parameters are alive.
    const auto from_view = contiguous(from_index);
    const auto to_view = contiguous(to_index);
    const auto seconds_view = contiguous(seconds);
    const auto meters_view = contiguous(meters);
    // Three comparisons in a chain are enough to make all four lengths equal. Four empty arrays
    // pass as well.
    if (from_view.size() != to_view.size() || to_view.size() != seconds_view.size() ||
        seconds_view.size() != meters_view.size())
        throw ValueError("footpath arrays must all have the same length");
    const auto edges = network::footpath_edges(stops, from_view, to_view, seconds_view, meters_view);
    network::install_footpaths(*net, edges);
}

// Walks origins in stop order and keeps the edge order the closure holds for each. The metres are
// not part of the rows.
nb::list transfer_edges(const SharedNetwork& net) {
    const Transfers& closure = net->transfers;
    nb::list edges;
    for (std::uint32_t s = 0; s < closure.stop_count(); ++s) {
        const StopIdx from(s);
        const auto outgoing = closure.from_stop(from);
        // Skipped before the id is made, so a stop without footpaths costs no Python string.
        if (outgoing.empty()) continue;
        // One string object is shared by all rows of this origin. Python copies the characters, so
        // the temporary behind c_str() may go at the end of the line.
        const nb::str from_id(net->public_stop_id(from).c_str());
        for (const Transfer& edge : outgoing)
            edges.append(nb::make_tuple(from_id, net->public_stop_id(edge.target), edge.seconds));
    }
    return edges;
}

}  // namespace

void register_footpath_installers(NetworkClass& cls) {
    def_method<&set_transfers>(
        cls,
        "set_transfers($self, footpaths)\n--\n\n"
        "Install stop-to-stop footpaths given as (from_stop, to_stop, seconds, meters) tuples, replacing the "
        "installed ones.\n\nThe edge set must be transitively closed: routing relaxes one footpath hop per round. "
        "Of several edges between the same two stops the fastest is kept.");
    // Unlike set_transfers, this takes its numbers as typed arrays, so the dtypes named in the
    // text are part of the contract.
    def_method<&set_transfer_arrays>(
        cls,
        "set_transfer_arrays($self, stop_ids, from_index, to_index, seconds, meters)\n--\n\n"
        "Install footpaths given as flat arrays: from_index, to_index (uint32 positions in stop_ids), seconds "
        "(uint32) and meters (float64), replacing the installed ones.\n\nThe edge set must be transitively "
        "closed: routing relaxes one footpath hop per round.");
    def_method<&transfer_edges>(
        cls,
        "_transfer_edges($self)\n--\n\n"
        "The installed footpaths as (from_stop_id, to_stop_id, seconds), by origin stop then target.");
    cls.def_prop_ro(
        "transfer_count", [](NetworkObject& self) { return SharedNetwork(self)->transfers.transfers().size(); },
        "Number of installed footpath edges.");
    // Two equal readings mean that no install came between them, so a caller can use the number to
    // tell whether derived data is still current.
    cls.def_prop_ro(
        "_transfers_generation", [](NetworkObject& self) { return SharedNetwork(self)->transfers_generation; },
        "Counter raised by every footpath or mode-transfer install.");
}

}  // namespace tarnio::binding
