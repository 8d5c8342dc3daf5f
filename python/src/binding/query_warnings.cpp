#include "binding/query_warnings.h"

#include <algorithm>
#include <string>

#include <fmt/format.h>
#include <nanobind/nanobind.h>

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

void warn(const std::string& message) {
    if (PyErr_WarnEx(PyExc_UserWarning, message.c_str(), 1) != 0) throw nb::python_error();
}

bool any_runs(const std::vector<bool>& services) {
    return std::find(services.begin(), services.end(), true) != services.end();
}

}  // namespace

void warn_if_no_service(std::string_view date, const std::vector<bool>& services_today,
                        const std::vector<bool>& services_previous_day) {
    if (any_runs(services_today) || any_runs(services_previous_day)) return;
    warn(fmt::format("no service runs on {} in any feed: only walking reaches anything (is the date inside the "
                     "feeds' calendars?)",
                     date));
}

void warn_if_mostly_unsnapped(std::size_t unsnapped, std::size_t points) {
    if (unsnapped * 2 <= points) return;
    warn(fmt::format("{} of {} points lie farther than max_snap_distance from the walking network and were left "
                     "unsnapped: points are (latitude, longitude) pairs",
                     unsnapped, points));
}

}  // namespace tarnio::binding
