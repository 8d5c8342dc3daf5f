/*
 * Scans the previous-day service mask for a set entry; an empty mask gives false.
 */
#include "routers/router/request.h"

#include <algorithm>

namespace tarnio {

bool Request::any_previous_day_service() const noexcept {
    return std::find(services_previous_day.begin(), services_previous_day.end(), true) != services_previous_day.end();
}

}  // namespace tarnio
