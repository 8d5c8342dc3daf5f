#include "runtime/network/day_timetable_cache.h"

namespace tarnio::network {

SharedDayTimetable DayTimetableCache::find_or_build(const Timetable& timetable,
                                                    const std::vector<bool>& services_today,
                                                    const std::vector<bool>& services_previous_day) const {
    return days_.find_or_make(
        [&](const SharedDayTimetable& day) { return day->serves(timetable, services_today, services_previous_day); },
        [&] { return tbtr::DayTimetable::for_date(timetable, services_today, services_previous_day); });
}

std::size_t DayTimetableCache::bytes() const {
    return days_.bytes([](const SharedDayTimetable& day) { return day->bytes(); });
}

}  // namespace tarnio::network
