// Run-once precomputations cached on the network, and the getters that say
// what is cached.
#include <string>

#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include "binding/batched.h"
#include "binding/methods.h"
#include "binding/trip_factors.h"
#include "network/network_class.h"
#include "routers/mctbtr/set_search.h"
#include "routers/tbtr/engine.h"
#include "support/errors.h"
#include "runtime/log.h"
#include "runtime/network/installed_checks.h"
#include "runtime/network/services.h"
#include "runtime/phase_timer.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

// Builds the set from the services running on the date and those of the day before, then stores it
// with the date text as given. The cache is assigned in the last step, so an exception from any
// earlier one leaves the previously kept set in place.
void compute_tbtr_transfers(const ExclusiveNetwork& net, const std::string& date) {
    const std::vector<bool> today = network::active_services(*net, date);
    const std::vector<bool> previous_day = network::active_services_previous(*net, date);
    const auto phase = log::PhaseTimer::start(log::BUILD, "build.tbtr", "precomputing the TBTR transfer set",
                                              "precomputed the TBTR transfer set");
    // The build runs without the interpreter lock, so the lambda may use only C++ data and must
    // not touch Python objects. Capturing by reference is fine because the call waits for the
    // result.
    tbtr::TransferSet set = run_cancellable(
        [&] { return tbtr::TbtrEngine::transfers_for_date(net->timetable(), today, previous_day); });
    // Reached only after a completed build; a cancelled or failing one leaves by exception before
    // this.
    phase.finish();
    net->tbtr_time_transfers = network::CachedTbtrSet{date, std::move(set)};
}

// The set depends on the ridden kilometres, so it needs trip distances; the
// cache keeps the date text as given and the factors bit for bit, and is
// replaced only once the new set exists.
void compute_mctbtr_transfers(const ExclusiveNetwork& net, const std::string& date,
                              const std::vector<std::pair<std::string, double>>& factors) {
    // This is a reference into the network, not a copy, and the build below reads through it. The
    // distances must therefore stay installed until the build returns, which the exclusive hold on
    // the network provides.
    const geometry::TripGeometry& trip_distances = network::installed_trip_distances(*net);
    const std::vector<bool> today = network::active_services(*net, date);
    const std::vector<bool> previous_day = network::active_services_previous(*net, date);
    // Not const, because it is read by the build and afterwards moved into the cache. The move has
    // to stay behind the build.
    std::vector<double> factor_vector = priced_trip_factors(*net, factors);
    const auto phase = log::PhaseTimer::start(log::BUILD, "build.mctbtr", "precomputing the McTBTR transfer set",
                                              "precomputed the McTBTR transfer set");
    tbtr::TransferSet set = run_cancellable([&] {
        // The view is made inside the cancellable call, so laying it out does not hold the
        // interpreter lock either. It lives only for this one build.
        const tbtr::DayView view = tbtr::DayView::for_date(net->timetable(), today, previous_day);
        return mctbtr::set::transfer_set(view, net->timetable(), trip_distances, factor_vector);
    });
    phase.finish();
    // The factors stored beside the set are the very vector it was built from, so a later
    // comparison with a query's factors tests the real inputs.
    net->mctbtr_transfers = tbtr::MctbtrTransfers{date, std::move(factor_vector), std::move(set)};
}

// None means that nothing is cached, while 0 means a cached set without transfers. The shared hold
// lasts until the count has been read.
std::optional<std::size_t> mctbtr_transfer_count(NetworkObject& self) {
    const SharedNetwork net(self);
    if (!net->mctbtr_transfers) return std::nullopt;
    return net->mctbtr_transfers->set.transfer_count();
}

// Reads the time-only set in the same way; the two caches are independent, so one count can be
// None while the other is a number.
std::optional<std::size_t> tbtr_transfer_count(NetworkObject& self) {
    const SharedNetwork net(self);
    if (!net->tbtr_time_transfers) return std::nullopt;
    return net->tbtr_time_transfers->set.transfer_count();
}

}  // namespace

// Methods carry their signature in the first line of the docstring, in CPython's text-signature
// form, closed by the "--" line. A changed parameter has to be changed in that text by hand as
// well.
void register_accelerators(NetworkClass& cls) {
    def_method<&compute_tbtr_transfers>(
        cls,
        "compute_tbtr_transfers($self, date)\n--\n\n"
        "Precompute the trip-based (TBTR) transfer set of a service date (\"YYYY-MM-DD\") and keep it "
        "for later queries on that date, replacing any set kept before.");
    // The temporary SharedNetwork lives until the end of the full expression, so the flag is read
    // while the network is still held.
    cls.def_prop_ro(
        "has_tbtr_transfers", [](NetworkObject& self) { return SharedNetwork(self)->tbtr_time_transfers.has_value(); },
        "Whether a TBTR transfer set is cached.");
    cls.def_prop_ro("tbtr_transfer_count", &tbtr_transfer_count,
                    "The number of transfers of the cached TBTR set, or None.");
    def_method<&compute_mctbtr_transfers>(
        cls,
        "compute_mctbtr_transfers($self, date, factors)\n--\n\n"
        "Precompute the multicriteria trip-based (McTBTR) transfer set of a service date (\"YYYY-MM-DD\") for "
        "per-trip emission factors (a list of (trip_id, grams CO2e per passenger-kilometre); trips not listed "
        "have none and are not ridden) and keep it, replacing any set kept before. Multicriteria queries on "
        "the same date text with the same factors reuse it. Needs trip distances.");
    cls.def_prop_ro(
        "has_mctbtr_transfers",
        [](NetworkObject& self) { return SharedNetwork(self)->mctbtr_transfers.has_value(); },
        "Whether a McTBTR transfer set is cached.");
    cls.def_prop_ro("mctbtr_transfer_count", &mctbtr_transfer_count,
                    "The number of transfers of the cached McTBTR set, or None.");
}

}  // namespace tarnio::binding
