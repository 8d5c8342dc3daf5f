// The fare frontier tables between stops. Arguments convert in signature
// order; the checks run in a fixed order with the interpreter lock held;
// the origins run on the process-wide worker pool without it, stoppable by
// Ctrl-C between origins, and the rows leave as six Python lists.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binding/batched.h"
#include "binding/methods.h"
#include "fare_frontiers/fare_frontier_methods.h"
#include "fare_frontiers/frontier_arguments.h"
#include "fare_frontiers/frontier_columns.h"
#include "runtime/options/options.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

using fare_frontiers::FareForm;
using Ids = std::vector<std::string>;

// Both public methods funnel into this one body; they differ just in the fare form and the options
// they pass. The order of the statements decides which error a caller sees when several arguments
// are bad: fares and cutoffs first, then origin stops, destination stops, the departure text, and
// last whatever building the call rejects.
nb::dict stop_frontier_table(const SharedNetwork& net, const Ids& from_stops, const Ids& to_stops,
                             const std::string& date, const std::string& departure_text, std::uint32_t window,
                             FaresDict fares, const std::vector<double>& cutoffs, FareForm form,
                             const fare_frontiers::FrontierOptions& options) {
    // The tables stay in a local for the whole function, so they outlive the run that uses the
    // call built from them.
    const fares::FareTables tables =
        fare_frontiers::checked_fare_tables(*net, window, options.departure_step, cutoffs, fares, form);
    const std::vector<StopIdx> origins = net->resolve_stops(from_stops);
    const std::vector<StopIdx> destinations = net->resolve_stops(to_stops);
    // The start is parsed together with the window, because a start that is valid alone can still
    // be too late for the window that follows it.
    const std::uint32_t departure = options::parse_window_start(departure_text, window);
    const auto call = fare_frontiers::frontier_call(*net, tables, cutoffs, date, departure, window, options);
    // The lambda captures locals by reference, so the run has to end before this function returns.
    // It works on plain C++ values, since no Python object may be touched without the interpreter
    // lock.
    const auto rows = run_cancellable(
        [&] { return tarnio::fare_frontiers::run_fare_frontiers(*net, call, origins, destinations); });
    // The Python lists are created here, after the run, when the lock is held again.
    return fare_frontiers::frontier_columns(rows);
}

nb::dict fare_frontier_table(const SharedNetwork& net, const Ids& from_stops, const Ids& to_stops,
                             const std::string& date, const std::string& departure, std::uint32_t window,
                             FaresDict fares, const std::vector<double>& cutoffs, std::uint8_t max_transfers,
                             std::optional<std::uint32_t> max_duration, bool exact,
                             std::optional<std::uint32_t> departure_step) {
    // The options are filled by position, not by name: departure_step comes before exact here,
    // although the parameter list has them the other way round.
    return stop_frontier_table(net, from_stops, to_stops, date, departure, window, fares, cutoffs, FareForm::Rule,
                               {max_transfers, max_duration, departure_step, exact, true});
}

nb::dict zone_fare_frontier_table(const SharedNetwork& net, const Ids& from_stops, const Ids& to_stops,
                                  const std::string& date, const std::string& departure, std::uint32_t window,
                                  FaresDict fares, const std::vector<double>& cutoffs, std::uint8_t max_transfers,
                                  std::optional<std::uint32_t> max_duration,
                                  std::optional<std::uint32_t> departure_step) {
    // The first true takes the place of the caller's exact flag, so this method has no such
    // argument to offer.
    return stop_frontier_table(net, from_stops, to_stops, date, departure, window, fares, cutoffs, FareForm::Zone,
                               {max_transfers, max_duration, departure_step, true, true});
}

}  // namespace

// In each text, the part before the "--" line is the signature that Python's introspection shows,
// and the rest is the docstring. Parameter names must stay in the order of the C++ parameters, or
// the shown signature misleads callers.
void register_stop_fare_frontiers(NetworkClass& cls) {
    def_method<&fare_frontier_table>(
        cls,
        "_fare_frontier_table($self, from_stops, to_stops, date, departure, window, fares, cutoffs, "
        "max_transfers=7, max_duration=None, exact=True, departure_step=None)\n--\n\n"
        "The stop-to-stop (time, fare) frontier over a departure window:\n"
        "per (pair, cutoff) the minimum travel time with its exact fare\n"
        "and rides, flattened into columns. Rule-based fare tables only;\n"
        "each origin boards at its stop, and the direct walk joins each\n"
        "cell as the zero-fare candidate. Internal.");
    def_method<&zone_fare_frontier_table>(
        cls,
        "_zone_fare_frontier_table($self, from_stops, to_stops, date, departure, window, fares, cutoffs, "
        "max_transfers=7, max_duration=None, departure_step=None)\n--\n\n"
        "The stop-to-stop (time, fare) frontier under a zone fare\n"
        "structure: the exact zone-ticket state machine, the same\n"
        "product shape and departure disciplines as the rule-based\n"
        "frontier. Always exact \u2014 there is no fast discipline to trade\n"
        "down to. Internal.");
}

}  // namespace tarnio::binding
