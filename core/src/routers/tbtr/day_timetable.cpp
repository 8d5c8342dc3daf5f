#include "routers/tbtr/day_timetable.h"

#include "support/bit_masks.h"

namespace tarnio::tbtr {

DayTimetable::DayTimetable(const Timetable& timetable, const std::vector<bool>& services_today,
                           const std::vector<bool>& services_previous_day)
    : timetable_(&timetable),
      services_today_(services_today),
      services_previous_day_(services_previous_day),
      view_(DayView::for_date(timetable, services_today, services_previous_day)),
      slots_(view_, timetable) {}

std::shared_ptr<const DayTimetable> DayTimetable::for_date(const Timetable& timetable,
                                                           const std::vector<bool>& services_today,
                                                           const std::vector<bool>& services_previous_day) {
    return std::make_shared<const DayTimetable>(timetable, services_today, services_previous_day);
}

bool DayTimetable::serves(const Timetable& timetable, const std::vector<bool>& services_today,
                          const std::vector<bool>& services_previous_day) const {
    return timetable_ == &timetable && same_bits(services_today_, services_today) &&
           same_bits(services_previous_day_, services_previous_day);
}

std::shared_ptr<const DayTimetable> day_timetable_for(std::shared_ptr<const DayTimetable> cached,
                                                      const Timetable& timetable,
                                                      const std::vector<bool>& services_today,
                                                      const std::vector<bool>& services_previous_day) {
    if (cached && cached->serves(timetable, services_today, services_previous_day)) return cached;
    return DayTimetable::for_date(timetable, services_today, services_previous_day);
}

}  // namespace tarnio::tbtr
