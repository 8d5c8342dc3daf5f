// Installing and inspecting the footpath closure. Both installers take the
// network exclusively; large footpath sets come in as flat arrays, read in
// place, so no Python object is made per edge.
#include <cstdint>
#include <string>
#include <vector>

#include <nanobind/ndarray.h>
#include <nanobind/stl/string.h>

#include "binding/arrays.h"
#include "binding/convert.h"
#include "network/network_class.h"
#include "runtime/network/footpaths.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

using network::FootpathRow;

FootpathRow to_footpath_row(nb::handle item) {
    const TupleFields fields(item, 4);
    return {to_text(fields[0]), to_text(fields[1]), to_u32(fields[2]), to_f64(fields[3])};
}

std::vector<FootpathRow> to_footpath_rows(nb::handle value) { return to_list<FootpathRow>(value, to_footpath_row); }

void set_transfers(NetworkObject& self, nb::handle footpaths_argument) {
    const ExclusiveNetwork net(self);
    const auto rows = argument("footpaths", footpaths_argument, to_footpath_rows);
    net->source.reset();
    const auto edges = network::footpath_edges(*net, rows);
    network::install_footpaths(*net, edges);
}

void set_transfer_arrays(NetworkObject& self, nb::handle stop_ids_argument, nb::handle from_argument,
                         nb::handle to_argument, nb::handle seconds_argument, nb::handle meters_argument) {
    const ExclusiveNetwork net(self);
    const auto stop_ids = argument("stop_ids", stop_ids_argument, to_text_list);
    const auto from_index = to_vector_view<std::uint32_t>("from_index", from_argument, "uint32");
    const auto to_index = to_vector_view<std::uint32_t>("to_index", to_argument, "uint32");
    const auto seconds = to_vector_view<std::uint32_t>("seconds", seconds_argument, "uint32");
    const auto meters = to_vector_view<double>("meters", meters_argument, "float64");
    net->source.reset();
    const std::vector<StopIdx> stops = net->resolve_stops(stop_ids);
    const auto from_view = contiguous(from_index);
    const auto to_view = contiguous(to_index);
    const auto seconds_view = contiguous(seconds);
    const auto meters_view = contiguous(meters);
    if (from_view.size() != to_view.size() || to_view.size() != seconds_view.size() ||
        seconds_view.size() != meters_view.size())
        throw ValueError("footpath arrays must all have the same length");
    const auto edges = network::footpath_edges(stops, from_view, to_view, seconds_view, meters_view);
    network::install_footpaths(*net, edges);
}

nb::list transfer_edges(NetworkObject& self) {
    const SharedNetwork net(self);
    const Transfers& closure = net->transfers;
    nb::list edges;
    for (std::uint32_t s = 0; s < closure.stop_count(); ++s) {
        const StopIdx from(s);
        const auto outgoing = closure.from_stop(from);
        if (outgoing.empty()) continue;
        const nb::str from_id(net->public_stop_id(from).c_str());
        for (const Transfer& edge : outgoing)
            edges.append(nb::make_tuple(from_id, net->public_stop_id(edge.target), edge.seconds));
    }
    return edges;
}

}  // namespace

void register_footpath_installers(NetworkClass& cls) {
    cls.def("set_transfers", &set_transfers, nb::arg("footpaths"), nb::sig("def set_transfers(self, footpaths)"),
            "Install stop-to-stop footpaths given as (from_stop, to_stop, seconds, meters) tuples, replacing "
            "the installed ones.\n\nThe edge set must be transitively closed: routing relaxes one footpath "
            "hop per round. Of several edges between the same two stops the fastest is kept.");
    cls.def("set_transfer_arrays", &set_transfer_arrays, nb::arg("stop_ids"), nb::arg("from_index"),
            nb::arg("to_index"), nb::arg("seconds"), nb::arg("meters"),
            nb::sig("def set_transfer_arrays(self, stop_ids, from_index, to_index, seconds, meters)"),
            "Install footpaths given as flat arrays: from_index, to_index (uint32 positions in stop_ids), "
            "seconds (uint32) and meters (float64), replacing the installed ones.\n\nThe edge set must be "
            "transitively closed: routing relaxes one footpath hop per round.");
    cls.def("_transfer_edges", &transfer_edges,
            "The installed footpaths as (from_stop_id, to_stop_id, seconds), by origin stop then target.");
    cls.def_prop_ro(
        "transfer_count", [](NetworkObject& self) { return SharedNetwork(self)->transfers.transfers().size(); },
        "Number of installed footpath edges.");
    cls.def_prop_ro(
        "_transfers_generation", [](NetworkObject& self) { return SharedNetwork(self)->transfers_generation; },
        "Counter raised by every footpath or mode-transfer install.");
}

}  // namespace tarnio::binding
