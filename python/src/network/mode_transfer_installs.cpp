// Installing the rental and carriage transfer sets of a street mode, and the
// getters that say which (mode, budget) each is bound to. The stops' links
// for the mode (built on the first call after the multimodal streets are
// installed), the street searches, the merge and the building of the stored
// set run without the interpreter lock (the searches on the process-wide
// pool), stoppable by Ctrl-C between stops; the install happens only once
// they have finished, so an interrupted call leaves the installed set as it
// was.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>

#include "binding/batched.h"
#include "binding/methods.h"
#include "network/network_class.h"
#include "runtime/network/mode_transfer_installs.h"

namespace tarnio::binding {
namespace {

using Counts = std::pair<std::size_t, std::size_t>;
using Binding = std::optional<std::tuple<std::string, double, std::size_t, std::size_t>>;

// Frees the set an install replaced (on a city, millions of edges and
// tokens: most of a second) without the interpreter lock, so that neither
// another thread nor a Ctrl-C waits for it.
template <class Set>
void free_unlocked(std::optional<Set>& replaced) {
    without_gil([&] { replaced.reset(); });
}

Counts compute_mode_transfers(const ExclusiveNetwork& net, const std::string& mode, double max_seconds) {
    network::check_vehicle_request(mode, max_seconds, network::MODE_TRANSFERS_WALK);
    auto set = run_cancellable([&] {
        const network::RideInputs inputs = network::ride_inputs(*net, mode);
        return network::mode_transfer_set(*net, mode, max_seconds,
                                          network::mode_transfer_edges(*net, inputs, mode, max_seconds));
    });
    std::optional<mode_transfers::ModeTransferSet> replaced = std::exchange(net->mode_transfers, std::nullopt);
    const Counts counts = network::install_mode_transfers(*net, std::move(set));
    free_unlocked(replaced);
    return counts;
}

Counts compute_carriage_transfers(const ExclusiveNetwork& net, const std::string& mode, double max_seconds) {
    network::check_vehicle_request(mode, max_seconds, network::CARRIAGE_WALK);
    auto set = run_cancellable([&] {
        const network::RideInputs inputs = network::ride_inputs(*net, mode);
        return network::carriage_transfer_set(*net, mode, max_seconds,
                                              network::carriage_transfer_edges(*net, inputs, max_seconds));
    });
    std::optional<mode_transfers::CarriageTransferSet> replaced =
        std::exchange(net->carriage_transfers, std::nullopt);
    const Counts counts = network::install_carriage_transfers(*net, std::move(set));
    free_unlocked(replaced);
    return counts;
}

Binding mode_transfer_binding(NetworkObject& self) {
    const SharedNetwork net(self);
    if (!net->mode_transfers) return std::nullopt;
    const auto& set = *net->mode_transfers;
    return std::tuple(set.mode, set.budget, set.transfers.transfers().size(), set.tokens.size());
}

Binding carriage_transfer_binding(NetworkObject& self) {
    const SharedNetwork net(self);
    if (!net->carriage_transfers) return std::nullopt;
    const auto& set = *net->carriage_transfers;
    const auto rides = static_cast<std::size_t>(std::count(set.edge_marks.begin(), set.edge_marks.end(), true));
    return std::tuple(set.mode, set.budget, set.transfers.transfers().size(), rides);
}

}  // namespace

void register_mode_transfer_installs(NetworkClass& cls) {
    def_method<&compute_mode_transfers>(
        cls,
        "_compute_mode_transfers($self, mode, max_seconds)\n--\n\n"
        "Compute the rental transfer set of a shared vehicle mode over the multimodal street network and install "
        "it bound to (mode, max_seconds), replacing the installed one; returns (edge_count, rental_token_count)."
        "\n\nEach transfer uses at most one rented vehicle: a walk over the installed footpaths, one ride between "
        "two stops' street links, a walk, all within floor(max_seconds) seconds; rides are searched within "
        "floor(max_seconds * 1000) milliseconds. A footpath that no rental movement beats strictly stays, "
        "whatever its length: walking wins ties. The footpaths are used as installed, so a set that is not "
        "transitively closed allows fewer movements. A \"wheelchair\" set holds the wheelchair rides alone, each "
        "with a token, but its per-edge rental flags and ride metres stay clear: it counts no paid rental and no "
        "ride emissions. max_seconds is kept as given; a query uses the set only with an equal mode and budget.");
    def_method<&compute_carriage_transfers>(
        cls,
        "_compute_carriage_transfers($self, mode, max_seconds)\n--\n\n"
        "Compute the transfer set of a vehicle carried along (for example a bicycle) over the multimodal street "
        "network and install it bound to (mode, max_seconds), replacing the installed one; returns (edge_count, "
        "ride_edge_count).\n\nPer stop pair the set holds the faster of the installed footpath and one direct ride "
        "between the two stops' street links within floor(max_seconds * 1000) milliseconds, walking winning ties; "
        "walks and rides are never chained within one transfer. max_seconds is kept as given; a query uses the set "
        "only with an equal mode and budget.");
    cls.def_prop_ro("_mode_transfer_binding", &mode_transfer_binding,
                    "(mode, budget, edge_count, rental_token_count) of the installed rental transfer set, or None.");
    cls.def_prop_ro("_carriage_transfer_binding", &carriage_transfer_binding,
                    "(mode, budget, edge_count, ride_edge_count) of the installed carriage transfer set, or None.");
}

}  // namespace tarnio::binding
