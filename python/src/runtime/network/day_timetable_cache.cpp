/*
 * Looks up the data derived from one service date in three separate stores, and builds it on a
 * miss. Engine layouts and transfer sets are both built over a day timetable obtained through
 * `find_or_build`, so a miss in either store also fills or reuses the day store. An entry is
 * matched by asking its day timetable whether it serves the timetable and both masks.
 */
#include "runtime/network/day_timetable_cache.h"

#include "routers/tbtr/engine.h"

namespace tarnio::network {

SharedDayTimetable DayTimetableCache::find_or_build(const Timetable& timetable,
                                                    const std::vector<bool>& services_today,
                                                    const std::vector<bool>& services_previous_day) const {
    return days_.find_or_make(
        [&](const SharedDayTimetable& day) { return day->serves(timetable, services_today, services_previous_day); },
        [&] { return tbtr::DayTimetable::for_date(timetable, services_today, services_previous_day); });
}

SharedEngineLayout DayTimetableCache::find_or_build_engine_layout(
    const Timetable& timetable, const std::vector<bool>& services_today,
    const std::vector<bool>& services_previous_day) const {
    return layouts_.find_or_make(
        [&](const SharedEngineLayout& layout) {
            return layout->day().serves(timetable, services_today, services_previous_day);
        },
        [&] {
            // Going through the day store lets the layout share the day timetable that other
            // queries on the same masks use.
            return tbtr::EngineLayout::for_day(find_or_build(timetable, services_today, services_previous_day));
        });
}

SharedTransferSet DayTimetableCache::find_or_build_transfer_set(const Timetable& timetable,
                                                                const std::vector<bool>& services_today,
                                                                const std::vector<bool>& services_previous_day) const {
    return sets_
        .find_or_make(
            [&](const auto& kept) { return kept.first->serves(timetable, services_today, services_previous_day); },
            [&] {
                // The day is stored beside its set because the lookup above tests the day. Its
                // view is read before the pair takes the pointer over, as `day` is null after the
                // move.
                SharedDayTimetable day = find_or_build(timetable, services_today, services_previous_day);
                auto set = std::make_shared<const tbtr::TransferSet>(
                    tbtr::TbtrEngine::transfers_for_view(day->view(), timetable));
                return std::pair(std::move(day), std::move(set));
            })
        .second;
}

std::size_t DayTimetableCache::bytes() const {
    return days_.bytes([](const SharedDayTimetable& day) { return day->bytes(); });
}

// For the sets only the second half of each pair is counted, leaving out the day timetable stored
// with it.
std::size_t DayTimetableCache::tbtr_bytes() const {
    return layouts_.bytes([](const SharedEngineLayout& layout) { return layout->bytes(); }) +
           sets_.bytes([](const auto& kept) { return kept.second->bytes(); });
}

}  // namespace tarnio::network
