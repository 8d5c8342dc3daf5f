// Decay-weighted opportunity sums from stops over transit times: the rows of
// travel_time_matrix (the same checks, engine choice and searches), read at
// the destination stops by the aggregates' own per-origin pass. Each phase
// releases the interpreter lock on the pool `workers` asks for; the rows
// between them stay inside the extension.
#include "access/accessibility_methods.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>

#include "binding/arrays.h"
#include "binding/batched.h"
#include "binding/methods.h"
#include "runtime/access/aggregation.h"
#include "runtime/options/options.h"
#include "runtime/time_matrices/stop_rows.h"
#include "time_matrices/matrix_arguments.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

using Ids = std::vector<std::string>;

// Each origin's travel times at the destination stops, in their order (a
// stop listed twice read twice), from its row of arrival clocks.
access::GatheredRows destination_times(const time_matrices::FlatRows& clocks, std::span<const StopIdx> destinations,
                                       std::uint32_t departure) {
    access::GatheredRows rows;
    rows.origins = clocks.count;
    rows.destinations = destinations.size();
    rows.gather = [&clocks, destinations, departure](std::size_t origin, std::span<std::uint32_t> cells) {
        const std::uint32_t* row = clocks.values.data() + origin * clocks.width;
        for (std::size_t d = 0; d < destinations.size(); ++d)
            cells[d] = time_matrices::travel_time(row[destinations[d].index()], departure);
    };
    return rows;
}

nb::object accessibility_from_stops(const SharedNetwork& net, const Ids& from_stops, const Ids& destination_stops,
                                    const std::vector<double>& opportunities, std::uint64_t fields,
                                    const std::vector<double>& budgets, const std::string& decay,
                                    std::optional<double> decay_param, const std::string& date,
                                    const std::string& departure_text, std::uint8_t max_transfers,
                                    const std::string& router, const Ids& exclude_routes, const Ids& exclude_trips,
                                    const Ids& exclude_stops, double walking_speed_kmph, double max_walking_time,
                                    double max_snap_distance, std::optional<std::uint64_t> workers) {
    const access::Aggregation aggregation =
        access::checked_aggregation(destination_stops.size(), opportunities, fields, budgets, decay, decay_param);
    const std::vector<StopIdx> destinations = net->resolve_stops(destination_stops);
    const std::uint32_t departure = options::parse_time(departure_text);
    const time_matrices::FlatRows clocks =
        resolved_time_rows(*net, from_stops, date, {departure}, max_transfers, router, exclude_routes,
                           exclude_trips, exclude_stops, walking_speed_kmph, max_walking_time, max_snap_distance,
                           workers);
    access::SumRows sums = access::summed_rows("accessibility", destination_times(clocks, destinations, departure),
                                               aggregation, workers, Unlocked{});
    return array_object(owned_array(std::move(sums.values), {sums.origins, sums.width}));
}

}  // namespace

void register_accessibility_from_stops(NetworkClass& cls) {
    def_method<&accessibility_from_stops>(
        cls,
        "_accessibility_from_stops($self, from_stops, destination_stops, opportunities, fields, budgets, decay, "
        "decay_param, date, departure, max_transfers, router, exclude_routes, exclude_trips, exclude_stops, "
        "walking_speed_kmph, max_walking_time, max_snap_distance, workers=None)\n--\n\n"
        "Decay-weighted opportunity sums from stops on the time axis. The\n"
        "costs are exactly those of `travel_time_matrix` (one shared engine\n"
        "dispatch) read at the destination stops; the result is row-major,\n"
        "one row per origin of budgets x fields sums, in seconds. Internal.");
}

}  // namespace tarnio::binding
