// Run-once precomputations cached on the network, and the getters that say
// what is cached.
#include <string>

#include <nanobind/stl/optional.h>

#include "binding/batched.h"
#include "binding/methods.h"
#include "network/network_class.h"
#include "routers/tbtr/engine.h"
#include "runtime/log.h"
#include "runtime/network/services.h"
#include "runtime/phase_timer.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

void compute_tbtr_transfers(const ExclusiveNetwork& net, const std::string& date) {
    const std::vector<bool> today = network::active_services(*net, date);
    const std::vector<bool> previous_day = network::active_services_previous(*net, date);
    const auto phase = log::PhaseTimer::start(log::BUILD, "build.tbtr", "precomputing the TBTR transfer set",
                                              "precomputed the TBTR transfer set");
    tbtr::TransferSet set = run_cancellable(
        [&] { return tbtr::TbtrEngine::transfers_for_date(net->timetable(), today, previous_day); });
    phase.finish();
    net->source.reset();
    net->tbtr_time_transfers = network::CachedTbtrSet{date, std::move(set)};
}

std::optional<std::size_t> tbtr_transfer_count(NetworkObject& self) {
    const SharedNetwork net(self);
    if (!net->tbtr_time_transfers) return std::nullopt;
    return net->tbtr_time_transfers->set.transfer_count();
}

}  // namespace

void register_accelerators(NetworkClass& cls) {
    def_method<&compute_tbtr_transfers>(
        cls,
        "compute_tbtr_transfers($self, date)\n--\n\n"
        "Precompute the trip-based (TBTR) transfer set of a service date (\"YYYY-MM-DD\") and keep it "
        "for later queries on that date, replacing any set kept before.");
    cls.def_prop_ro(
        "has_tbtr_transfers", [](NetworkObject& self) { return SharedNetwork(self)->tbtr_time_transfers.has_value(); },
        "Whether a TBTR transfer set is cached.");
    cls.def_prop_ro("tbtr_transfer_count", &tbtr_transfer_count,
                    "The number of transfers of the cached TBTR set, or None.");
}

}  // namespace tarnio::binding
