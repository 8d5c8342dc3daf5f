// The fare frontier tables between coordinate points. Arguments convert in
// signature order; the checks run in a fixed order with the interpreter
// lock held; the linking, the direct walks and the origins run on the
// process-wide worker pool without it, stoppable by Ctrl-C between
// origins. The result adds the unsnapped points to the six columns.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binding/batched.h"
#include "binding/lists.h"
#include "binding/methods.h"
#include "fare_frontiers/fare_frontier_methods.h"
#include "fare_frontiers/frontier_arguments.h"
#include "fare_frontiers/frontier_columns.h"
#include "runtime/options/options.h"
#include "time_matrices/matrix_arguments.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

using fare_frontiers::FareForm;

// The shared body of both point tables; the entry functions differ in the fare form and the
// options they pass. Checks run first, then the search without the interpreter lock, then the
// warnings and the Python lists with it.
nb::dict point_frontier_table(const SharedNetwork& net, const MatrixPoints& origins,
                              const MatrixPoints& destinations, const std::string& date,
                              const std::string& departure_text, std::uint32_t window, FaresDict fares,
                              const std::vector<double>& cutoffs, FareForm form,
                              const fare_frontiers::FrontierOptions& options, double walking_speed_kmph,
                              double max_walking_time, double max_snap_distance) {
    // This local has to outlive the run, because the call record built from it refers to the
    // tables instead of owning them. It must also come before frontier_call, which assumes a
    // non-empty cutoff list and tables of the requested form.
    const fares::FareTables tables =
        fare_frontiers::checked_fare_tables(*net, window, options.departure_step, cutoffs, fares, form);
    // Checked ahead of the departure text, so a bad walking argument or point is reported before a
    // bad time. The same limits then serve the linking and the warnings.
    const auto [walking, limits] =
        walking_inputs(*net, walking_speed_kmph, max_walking_time, max_snap_distance, origins, destinations);
    // Takes the window along with the text because the two are validated together: the start has
    // to be usable with the window that follows it.
    const std::uint32_t departure = options::parse_window_start(departure_text, window);
    const auto call = fare_frontiers::frontier_call(*net, tables, cutoffs, date, departure, window, options);
    // Returns when the run is over, so capturing the locals by reference is sound. An interrupted
    // run leaves through an exception, and no partial table is returned.
    auto result = run_cancellable([&] {
        return tarnio::fare_frontiers::run_point_fare_frontiers(*walking, call, origins, destinations, limits);
    });
    // Uses the snap distance the run itself worked with, so the message agrees with the points it
    // reports. It waits until the run is over because the unsnapped points are not known earlier.
    warn_about_points({*walking, origins, destinations, limits.max_snap_distance}, result.unsnapped_from,
                      result.unsnapped_to);
    // Rows refer to points by position. A point that could not be linked keeps its position, so
    // the indices still match the caller's lists.
    nb::dict columns = fare_frontiers::frontier_columns(result.rows);
    // These lists have their own length, one entry per unsnapped point, and do not line up with
    // the six row columns.
    columns["unsnapped_from"] = int_list(result.unsnapped_from);
    columns["unsnapped_to"] = int_list(result.unsnapped_to);
    return columns;
}

// The rule-fare entry. The parameters follow the Python signature, where exact comes before
// departure_step.
nb::dict fare_frontier_table_from_points(const SharedNetwork& net, const MatrixPoints& origins,
                                         const MatrixPoints& destinations, const std::string& date,
                                         const std::string& departure, std::uint32_t window, FaresDict fares,
                                         const std::vector<double>& cutoffs, std::uint8_t max_transfers,
                                         std::optional<std::uint32_t> max_duration, bool exact,
                                         std::optional<std::uint32_t> departure_step, double walking_speed_kmph,
                                         double max_walking_time, double max_snap_distance) {
    // The braces fill FrontierOptions by position, and there departure_step comes before exact,
    // the reverse of the parameter list. The closing false is seed_walks, which the rule engine's
    // query does not read.
    return point_frontier_table(net, origins, destinations, date, departure, window, fares, cutoffs, FareForm::Rule,
                                {max_transfers, max_duration, departure_step, exact, false}, walking_speed_kmph,
                                max_walking_time, max_snap_distance);
}

// The zone-fare entry. It offers no exact parameter because that setting belongs to the rule
// engine; the true passed in its place below fills the field and is not read for zone tables.
nb::dict zone_fare_frontier_table_from_points(const SharedNetwork& net, const MatrixPoints& origins,
                                              const MatrixPoints& destinations, const std::string& date,
                                              const std::string& departure, std::uint32_t window, FaresDict fares,
                                              const std::vector<double>& cutoffs, std::uint8_t max_transfers,
                                              std::optional<std::uint32_t> max_duration,
                                              std::optional<std::uint32_t> departure_step, double walking_speed_kmph,
                                              double max_walking_time, double max_snap_distance) {
    // The street rows arrive walk-complete: the links already hold every
    // stop reachable on foot, so the zone engine starts no further walks.
    return point_frontier_table(net, origins, destinations, date, departure, window, fares, cutoffs, FareForm::Zone,
                                {max_transfers, max_duration, departure_step, true, false}, walking_speed_kmph,
                                max_walking_time, max_snap_distance);
}

}  // namespace

// Both methods carry a leading underscore, the Python convention for names meant for the package's
// own use.
void register_point_fare_frontiers(NetworkClass& cls) {
    // The signature text must list the parameters in the order of the C++ function, exact
    // included.
    def_method<&fare_frontier_table_from_points>(
        cls,
        "_fare_frontier_table_from_points($self, origins, destinations, date, departure, window, fares, cutoffs, "
        "max_transfers=7, max_duration=None, exact=True, departure_step=None, walking_speed_kmph=3.6, "
        "max_walking_time=7200.0, max_snap_distance=1600.0)\n--\n\n"
        "The point-to-point (time, fare) frontier: walking access and\n"
        "egress over the street network, the direct walk joining each\n"
        "cell as the zero-fare candidate, unsnapped points reported.\n"
        "Internal.");
    // This text has no exact, matching the zone function, so every argument after max_duration
    // sits one position earlier than in the rule method. Positional callers cannot switch between
    // the two methods without adjusting for that.
    def_method<&zone_fare_frontier_table_from_points>(
        cls,
        "_zone_fare_frontier_table_from_points($self, origins, destinations, date, departure, window, fares, "
        "cutoffs, max_transfers=7, max_duration=None, departure_step=None, walking_speed_kmph=3.6, "
        "max_walking_time=7200.0, max_snap_distance=1600.0)\n--\n\n"
        "The point-to-point (time, fare) frontier under a zone fare\n"
        "structure: street access and egress, the direct walk as the\n"
        "zero-fare candidate, unsnapped points reported \u2014 the zone\n"
        "engine with seed walks off, since the street rows arrive\n"
        "walk-complete. Internal.");
}

}  // namespace tarnio::binding
