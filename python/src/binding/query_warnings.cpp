/*
 * Builds the texts of the query warnings and raises them as Python UserWarnings through warn. Each
 * public function tests its condition first, so a message is formatted only when it is needed. The
 * limits of more than half are compared in whole numbers, twice the count against the total, which
 * avoids dividing by zero for empty input. When a filter turns a warning into an exception, warn
 * throws and whatever would follow it in the function is skipped.
 */
#include "binding/query_warnings.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>
#include <nanobind/nanobind.h>

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

// A non-zero return means the warning became a Python exception that is now pending; python_error
// picks it up and carries it through the C++ frames.
void warn(const std::string& message) {
    if (PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 1) != 0) throw nb::python_error();
}

bool any_runs(const std::vector<bool>& services) {
    return std::find(services.begin(), services.end(), true) != services.end();
}

// 3 unsnapped of 4 give 6 > 4 and warn, 2 of 4 give 4 > 4 and do not; an empty list gives 0 > 0
// and stays silent.
bool mostly_unsnapped(const PointListTally& list) { return list.unsnapped * 2 > list.points; }

// "3 of 4 origins", "3 of 4 origins and 2 of 2 destinations": the lists
// whose count `of` picks, or the empty text when none.
template <typename Count>
std::string list_counts(const PointListTally& origins, const PointListTally& destinations, Count of,
                        bool origins_named, bool destinations_named) {
    std::string text;
    if (origins_named) text = fmt::format("{} of {} origins", of(origins), origins.points);
    if (origins_named && destinations_named) text += " and ";
    if (destinations_named) text += fmt::format("{} of {} destinations", of(destinations), destinations.points);
    return text;
}

}  // namespace

void warn_if_no_service(std::string_view date, const std::vector<bool>& services_today,
                        const std::vector<bool>& services_previous_day) {
    if (any_runs(services_today) || any_runs(services_previous_day)) return;
    warn(fmt::format("no service runs on {} in any feed: only walking reaches anything (is the date inside the "
                     "feeds' calendars?)",
                     date));
}

void warn_about_points(const PointListTally& origins, const PointListTally& destinations, const SnapTarget& target) {
    const bool origins_unsnapped = mostly_unsnapped(origins);
    const bool destinations_unsnapped = mostly_unsnapped(destinations);
    if (origins_unsnapped || destinations_unsnapped) {
        // Only the lists over the limit are named: with 3 of 4 origins and 1 of 5 destinations
        // unsnapped the text begins "3 of 4 origins lie".
        const auto unsnapped = [](const PointListTally& list) { return list.unsnapped; };
        warn(fmt::format("{} lie farther than max_snap_distance from {} and were left unsnapped: {}",
                         list_counts(origins, destinations, unsnapped, origins_unsnapped, destinations_unsnapped),
                         target.streets, target.unsnapped_hint));
    }
    // One point on an island is enough here, unlike the majority needed above.
    if (origins.on_islands + destinations.on_islands == 0) return;
    const auto on_islands = [](const PointListTally& list) { return list.on_islands; };
    warn(fmt::format("{} snapped onto street islands, pieces of {} detached from its largest piece: they reach "
                     "little beyond their island (is a way that joins it missing from the extract?)",
                     list_counts(origins, destinations, on_islands, origins.on_islands > 0,
                                 destinations.on_islands > 0),
                     target.graph));
}

void warn_if_most_trips_unpriced(const std::vector<double>& factors, std::string_view example_trip_id) {
    // NaN and both infinities count as unpriced.
    const auto unpriced = static_cast<std::size_t>(
        std::count_if(factors.begin(), factors.end(), [](double factor) { return !std::isfinite(factor); }));
    // 6 of 10 warn, 5 of 10 do not. With no factors this returns before example_trip_id is used,
    // so it may then be empty.
    if (unpriced * 2 <= factors.size()) return;
    warn(fmt::format("{} of {} trips have no finite emission factor: their emissions are NaN and the multicriteria "
                     "searches never board them. Factors are keyed by the network's trip ids as trip_ids lists "
                     "them (such as '{}'; with several feeds each carries its feed's index, as in '0:<trip_id>')",
                     unpriced, factors.size(), example_trip_id));
}

}  // namespace tarnio::binding
