// The ULTRA and McULTRA shortcut sets: their run-once computations over the
// installed walking street network, and the getters and inspection methods
// that say what is stored.
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>

#include "binding/batched.h"
#include "binding/methods.h"
#include "binding/trip_factors.h"
#include "network/network_class.h"
#include "runtime/network/installed_checks.h"
#include "runtime/network/shortcut_sets.h"
#include "support/errors.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

using FactorRows = std::vector<std::pair<std::string, double>>;

// The checks both computations run first, in this order; the speed in
// metres per second.
network::ShortcutWalks checked_walks(double walking_speed_kmph, double max_transfer_time,
                                     std::uint32_t min_departure, std::uint32_t max_departure) {
    // The finite test is needed beside the comparison: NaN <= 0.0 is false, so NaN would pass the
    // second test alone, and so would infinity.
    if (!std::isfinite(walking_speed_kmph) || walking_speed_kmph <= 0.0)
        throw ValueError("walking_speed_kmph must be a positive, finite number");
    // Unlike the speed, zero is accepted here.
    if (!std::isfinite(max_transfer_time) || max_transfer_time < 0.0)
        throw ValueError("max_transfer_time must be a non-negative, finite number");
    // Equal bounds pass and give a window of a single departure second. Both are unsigned, so no
    // test for negative values is needed.
    if (min_departure > max_departure) throw ValueError("min_departure must not exceed max_departure");
    // Dividing km/h by 3.6 gives metres per second: the documented default of 3.6 km/h becomes 1
    // m/s, at which 1,800 seconds cover 1,800 m.
    return {walking_speed_kmph / 3.6, max_transfer_time, min_departure, max_departure};
}

// Computes into a local set and stores it only at the end, so a refused argument or an interrupted
// run keeps the earlier set and its window.
std::size_t compute_ultra_shortcuts(const ExclusiveNetwork& net, double walking_speed_kmph, double max_transfer_time,
                                    std::uint32_t min_departure, std::uint32_t max_departure) {
    // Runs before the streets are fetched, so a bad number is reported ahead of any problem with
    // the network.
    const network::ShortcutWalks walks =
        checked_walks(walking_speed_kmph, max_transfer_time, min_departure, max_departure);
    const graph::StreetNetwork& streets = net->installed_streets();
    // The lambda reads the timetable and streets by reference without copying them; the exclusive
    // borrow keeps them unchanged until the batch returns. std::nullopt means that no worker count
    // is requested.
    Transfers set = run_batched("ULTRA shortcuts", std::nullopt,
                                [&] { return network::ultra_shortcut_set(net->timetable(), streets, walks); });
    net->ultra_transfers = std::move(set);
    // The window has to be replaced together with the set, because it is the record of which
    // departures the set covers.
    net->ultra_window = std::pair(min_departure, max_departure);
    // Counted from the stored set, since the local one has been moved from.
    return net->ultra_transfers->transfers().size();
}

// Follows the same compute-then-store order as the ULTRA version, with two more inputs: the trip
// distances and the factors. All inputs are gathered before the batch starts, so a refusal costs
// no search.
std::size_t compute_mcultra_shortcuts(const ExclusiveNetwork& net, double walking_speed_kmph,
                                      double max_transfer_time, const FactorRows& factors,
                                      std::uint32_t min_departure, std::uint32_t max_departure) {
    const network::ShortcutWalks walks =
        checked_walks(walking_speed_kmph, max_transfer_time, min_departure, max_departure);
    const geometry::TripGeometry& trip_distances = network::installed_trip_distances(*net);
    // Turns the (trip_id, value) rows into the vector that the search reads and that is later kept
    // with the set, so the record is exactly what the set was built with.
    std::vector<double> factor_vector = priced_trip_factors(*net, factors);
    const graph::StreetNetwork& streets = net->installed_streets();
    Transfers set = run_batched("McULTRA shortcuts", std::nullopt, [&] {
        return network::mcultra_shortcut_set(net->timetable(), streets, walks, trip_distances, factor_vector);
    });
    // Set, window and factors are stored as one group; a set left beside the factors of another
    // run would be matched to the wrong queries.
    net->mcultra_transfers = std::move(set);
    net->mcultra_window = std::pair(min_departure, max_departure);
    // Moved only now, because the batch above reads the vector by reference.
    net->mcultra_factors = std::move(factor_vector);
    return net->mcultra_transfers->transfers().size();
}

// FNV-1a over the factors' bit patterns, then over their number.
std::optional<std::uint64_t> mcultra_factor(NetworkObject& self) {
    // Hashes bit patterns, not numeric values, so 0.0 and -0.0 give different fingerprints
    // although they compare equal. The order of the factors counts too.
    const SharedNetwork net(self);
    if (!net->mcultra_factors) return std::nullopt;
    constexpr std::uint64_t PRIME = 1099511628211ull;
    std::uint64_t hash = 14695981039346656037ull;
    // Each step takes in a whole 64-bit factor, not one byte at a time, so a bytewise FNV-1a gives
    // other results. The unsigned product wraps modulo 2^64, which is well defined.
    for (const double factor : *net->mcultra_factors) hash = (hash ^ std::bit_cast<std::uint64_t>(factor)) * PRIME;
    // Even an empty factor vector yields a number here; None is kept for the case where no factors
    // are stored.
    return (hash ^ static_cast<std::uint64_t>(net->mcultra_factors->size())) * PRIME;
}

// The factors are read (and a negative one refused) even without a set, as
// every call that takes factors reads them.
bool mcultra_active_for(const SharedNetwork& net, const FactorRows& factors) {
    const std::vector<double> factor_vector = net->per_trip_values(factors);
    // Compares addresses, not contents: emissions_transfers picks the set for these factors, and
    // the answer is whether it picked the stored McULTRA one. Asking it directly keeps this answer
    // in step with its rule. The first operand guards the dereference of an empty optional.
    return net->mcultra_transfers && &net->emissions_transfers(factor_vector) == &*net->mcultra_transfers;
}

// None means that no set was computed, while a computed set without shortcuts gives an empty list.
nb::object ultra_shortcuts(const SharedNetwork& net) {
    if (!net->ultra_transfers) return nb::none();
    const Transfers& set = *net->ultra_transfers;
    nb::list rows;
    // Goes through the origin stops by ascending index, including those without shortcuts, which
    // add no rows.
    for (std::uint32_t stop = 0; stop < set.stop_count(); ++stop) {
        const StopIdx from(stop);
        // Within one origin the rows keep the order in which the set stores its edges; nothing is
        // sorted here.
        for (const Transfer& edge : set.from_stop(from))
            rows.append(nb::make_tuple(net->public_stop_id(from), net->public_stop_id(edge.target), edge.seconds,
                                       edge.meters));
    }
    return rows;
}

// Keeps "not computed" (None) apart from "computed, but empty" (0).
std::optional<std::size_t> edge_count(const std::optional<Transfers>& set) {
    if (!set) return std::nullopt;
    return set->transfers().size();
}

}  // namespace

void register_shortcut_accelerators(NetworkClass& cls) {
    // The defaults stand only in this signature text; the C++ function declares none. The default
    // upper bound, 4294967294, is one below the largest 32-bit unsigned value.
    def_method<&compute_ultra_shortcuts>(
        cls,
        "compute_ultra_shortcuts($self, walking_speed_kmph=3.6, max_transfer_time=1800.0, min_departure=0, "
        "max_departure=4294967294)\n--\n\n"
        "Precompute the ULTRA shortcuts: the walks between rides that fastest journeys need, over the "
        "unrestricted stop-to-stop walks of the installed walking street network (each walk at most "
        "max_transfer_time seconds at walking_speed_kmph), for source departures between min_departure and "
        "max_departure seconds after midnight. The set replaces the one kept before and returns its number "
        "of shortcuts. A whole-day set (the default window) is walked, in place of the footpaths, by the "
        "door-to-door time queries; a narrower one is kept but never used for routing.\n\n"
        "The set is computed over every trip regardless of the calendar, without the previous day's "
        "after-midnight runs: a journey that rides a trip not running on a query's date may suppress a "
        "shortcut that date needs.");
    // No argument has a default here, so the caller has to state speed, limit, factors and window
    // each time.
    def_method<&compute_mcultra_shortcuts>(
        cls,
        "compute_mcultra_shortcuts($self, walking_speed_kmph, max_transfer_time, factors, min_departure, "
        "max_departure)\n--\n\n"
        "Precompute the McULTRA shortcuts: the walks between rides that journeys optimal in arrival time "
        "and emissions need, with emissions priced by factors (a list of (trip_id, grams CO2e per "
        "passenger-kilometre); trips not listed, or without a finite factor, are not ridden) over the "
        "installed trip distances. Walks and window as for compute_ultra_shortcuts. The set replaces the "
        "one kept before and returns its number of shortcuts; emissions queries walk it only when it covers "
        "the whole day and their factors are the same, bit for bit.\n\n"
        "The set is computed over every trip regardless of the calendar, without the previous day's "
        "after-midnight runs: a journey that rides a trip not running on a query's date may suppress a "
        "shortcut that date needs.");
    // edge_count takes the stored set by reference and returns a number, so nothing refers to the
    // network once the temporary guard is gone.
    cls.def_prop_ro(
        "ultra_shortcut_count", [](NetworkObject& self) { return edge_count(SharedNetwork(self)->ultra_transfers); },
        "The number of ULTRA shortcuts kept, or None.");
    cls.def_prop_ro(
        "mcultra_shortcut_count",
        [](NetworkObject& self) { return edge_count(SharedNetwork(self)->mcultra_transfers); },
        "The number of McULTRA shortcuts kept, or None.");
    // Returns a copy of the stored pair, which stays valid after the borrow ends.
    cls.def_prop_ro(
        "mcultra_window", [](NetworkObject& self) { return SharedNetwork(self)->mcultra_window; },
        "The (min_departure, max_departure) window of the McULTRA set, or None.");
    cls.def_prop_ro("_mcultra_factor", &mcultra_factor,
                    "A fingerprint of the factors the McULTRA set was built with, or None.");
    def_method<&mcultra_active_for>(
        cls,
        "mcultra_active_for($self, factors)\n--\n\n"
        "Whether emissions queries with these factors (a list of (trip_id, grams CO2e per "
        "passenger-kilometre)) would walk the McULTRA set: a whole-day set built with the same factors.");
    def_method<&ultra_shortcuts>(
        cls,
        "ultra_shortcuts($self)\n--\n\n"
        "The ULTRA shortcuts as (from_stop_id, to_stop_id, seconds, meters) tuples by origin stop, then "
        "destination stop, or None when none were computed.");
}

}  // namespace tarnio::binding
