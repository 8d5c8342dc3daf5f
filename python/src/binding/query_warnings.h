#pragma once
// Warnings for queries whose answer is almost surely not what the caller
// meant although nothing is wrong with the arguments: a date on which no
// service runs, points given the wrong way round. The results stay as they
// are; each warning is given at most once per call. Both need the
// interpreter lock and throw nanobind::python_error when the warning
// machinery raises (an "error" filter).
#include <cstddef>
#include <string_view>
#include <vector>

namespace tarnio::binding {

// Warns when no service runs on the date nor on the day before (whose
// after-midnight runs reach into the date): only walking is left.
void warn_if_no_service(std::string_view date, const std::vector<bool>& services_today,
                        const std::vector<bool>& services_previous_day);

// Warns when more than half of the points of a point call were left
// unsnapped.
void warn_if_mostly_unsnapped(std::size_t unsnapped, std::size_t points);

}  // namespace tarnio::binding
