#include "routers/raptor/matrix_steps.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "routers/drivers/batch.h"
#include "routers/drivers/departures.h"
#include "routers/drivers/time_rows.h"

namespace tarnio::raptor::matrices {

search::Search& prepare_slot(SearchSlot& slot, const Timetable& timetable, const Transfers& transfers,
                             const Request& request, std::shared_ptr<const tbtr::DayTimetable> day) {
    return tarnio::drivers::prepared_state(
        slot, slot && slot->rounds() == request.max_rides(),
        [&](SearchSlot& empty) { empty.emplace(timetable, transfers, request, std::move(day)); },
        [&](search::Search& search) { search.reset(request); });
}

std::shared_ptr<const tbtr::DayTimetable> shared_day(const Timetable& timetable, std::span<const Request> requests,
                                                     std::shared_ptr<const tbtr::DayTimetable> kept) {
    if (requests.empty()) return nullptr;
    return tbtr::day_timetable_for(std::move(kept), timetable, requests.front().services_today,
                                   requests.front().services_previous_day);
}

std::vector<tarnio::drivers::WindowSample> window_samples(SearchSlot& slot, const Timetable& timetable,
                                                  const Transfers& transfers, const Request& request,
                                                  std::uint32_t window) {
    return tarnio::drivers::window_samples(SearchTimes{timetable, transfers}, slot, request, window);
}

std::vector<std::uint32_t> candidate_departures(std::span<const std::vector<costs::ArriveByState>> states) {
    return tarnio::drivers::candidate_departures(states);
}

}  // namespace tarnio::raptor::matrices
