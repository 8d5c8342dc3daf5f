#pragma once
// Every single query lays out the trips that run on its date (the day
// timetable of its two service masks) before it searches, and on a large
// timetable that costs as much as a forward search. This cache keeps the
// day timetables of the few dates recent queries asked for and hands them
// out shared and immutable, so that concurrent queries on one network read
// them without copying.
//
// A day timetable depends on the timetable and on the two service masks
// alone (exclusions are applied by the searches, not by the layout), and a
// network's timetable and calendar never change in place: an entry is
// found only for masks equal to its own bit for bit, so a query never gets
// a layout of other masks. It is derived data: never saved, and a copied
// or moved network starts with an empty cache (a loaded network is a new
// value).
#include <cstddef>
#include <memory>
#include <vector>

#include "routers/tbtr/day_timetable.h"
#include "support/kept_entries.h"
#include "timetable/timetable.h"

namespace tarnio::network {

using SharedDayTimetable = std::shared_ptr<const tbtr::DayTimetable>;

class DayTimetableCache {
public:
    // The day timetables kept at once; the least recently added goes first.
    static constexpr std::size_t CAPACITY = 4;

    // The day timetable of `timetable` for the masks, laid out when none is
    // kept. The layout runs outside the lock; two threads that miss
    // together both lay it out, and the first one stored is the one every
    // later call gets.
    SharedDayTimetable find_or_build(const Timetable& timetable, const std::vector<bool>& services_today,
                                     const std::vector<bool>& services_previous_day) const;

    void clear() const noexcept { days_.clear(); }

    // Day timetables kept, and the bytes they hold.
    std::size_t size() const { return days_.size(); }
    std::size_t bytes() const;

private:
    KeptEntries<SharedDayTimetable, CAPACITY> days_;
};

}  // namespace tarnio::network
