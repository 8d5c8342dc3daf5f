#include "runtime/network/day_timetable_cache.h"

namespace tarnio::network {

DayTimetableCache& DayTimetableCache::operator=(const DayTimetableCache& other) noexcept {
    if (this != &other) clear();
    return *this;
}

DayTimetableCache& DayTimetableCache::operator=(DayTimetableCache&& other) noexcept {
    if (this != &other) clear();
    return *this;
}

SharedDayTimetable DayTimetableCache::find_locked(const Timetable& timetable,
                                                  const std::vector<bool>& services_today,
                                                  const std::vector<bool>& services_previous_day) const {
    for (const SharedDayTimetable& day : days_)
        if (day->serves(timetable, services_today, services_previous_day)) return day;
    return nullptr;
}

SharedDayTimetable DayTimetableCache::find_or_build(const Timetable& timetable,
                                                    const std::vector<bool>& services_today,
                                                    const std::vector<bool>& services_previous_day) const {
    {
        const std::lock_guard lock(mutex_);
        if (SharedDayTimetable day = find_locked(timetable, services_today, services_previous_day)) return day;
    }
    SharedDayTimetable built = tbtr::DayTimetable::for_date(timetable, services_today, services_previous_day);
    const std::lock_guard lock(mutex_);
    if (SharedDayTimetable day = find_locked(timetable, services_today, services_previous_day)) return day;
    if (days_.size() >= CAPACITY) days_.erase(days_.begin());
    days_.push_back(built);
    return built;
}

void DayTimetableCache::clear() const noexcept {
    std::vector<SharedDayTimetable> dropped;
    const std::lock_guard lock(mutex_);
    dropped.swap(days_);
}

std::size_t DayTimetableCache::size() const {
    const std::lock_guard lock(mutex_);
    return days_.size();
}

std::size_t DayTimetableCache::bytes() const {
    const std::lock_guard lock(mutex_);
    std::size_t total = 0;
    for (const SharedDayTimetable& day : days_) total += day->bytes();
    return total;
}

}  // namespace tarnio::network
