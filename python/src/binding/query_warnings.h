#pragma once
// Warnings for queries whose answer is almost surely not what the caller
// meant although nothing is wrong with the arguments: a date on which no
// service runs, points given the wrong way round or off the mainland
// streets, emission factors keyed by ids the network does not use. The
// results stay as they are; each warning is given at most once per call.
// All need the interpreter lock and throw nanobind::python_error when the
// warning machinery raises (an "error" filter).
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnio::binding {

// Warns when no service runs on the date nor on the day before (whose
// after-midnight runs reach into the date): only walking is left.
void warn_if_no_service(std::string_view date, const std::vector<bool>& services_today,
                        const std::vector<bool>& services_previous_day);

// One point list of a point call: its length, how many of its points were
// left unsnapped and how many snapped onto a street island.
struct PointListTally {
    std::size_t points = 0;
    std::size_t unsnapped = 0;
    std::size_t on_islands = 0;
};

// The streets the points of a call snap onto, as the messages name them
// ("the walking network"), what most likely left most points unsnapped,
// and the graph whose pieces the islands are.
struct SnapTarget {
    std::string streets;
    std::string unsnapped_hint;
    std::string graph;
};

// Warns once when more than half of the origins, or of the destinations,
// were left unsnapped, naming the list (or both); and once when any point
// snapped onto a street island, with their count.
void warn_about_points(const PointListTally& origins, const PointListTally& destinations, const SnapTarget& target);

// Warns when more than half of the timetable's trips have no finite factor
// in `factors` (one value per trip), naming the id form the factors are
// keyed by through `example_trip_id`, one of the network's own.
void warn_if_most_trips_unpriced(const std::vector<double>& factors, std::string_view example_trip_id);

}  // namespace tarnio::binding
