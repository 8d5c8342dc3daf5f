/*
 * Reduces a request's service flags to one yes or no per day slot, so boarding can skip idle
 * slots.
 */
#include "routers/fare_frontier/boarding.h"

#include <algorithm>

namespace tarnio::fare_frontier {

RunningDays::RunningDays(const Request& request)
    : today(std::find(request.services_today.begin(), request.services_today.end(), true) !=
            request.services_today.end()),
      previous_day(request.any_previous_day_service()) {}

}  // namespace tarnio::fare_frontier
