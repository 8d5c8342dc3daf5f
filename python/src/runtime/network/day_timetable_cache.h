#pragma once
// Every single query lays out the trips that run on its date (the day
// timetable of its two service masks) before it searches, and on a large
// timetable that costs as much as a forward search. This cache keeps the
// day timetables of the few dates recent queries asked for and hands them
// out shared and immutable, so that concurrent queries on one network read
// them without copying.
//
// TBTR engines read more of a date: the lanes boardable at each stop and
// every slot's arrivals (tbtr::EngineLayout), and, without a precomputed
// transfer set for the date, the date's same-stop transfer set. Both are
// kept here beside the day timetables, so that a TBTR query or a small TBTR
// matrix builds its engine over them instead of laying the date out (and
// generating its set) per call.
//
// Everything kept depends on the timetable and on the two service masks
// alone (exclusions are applied by the searches, not by the layout;
// footpaths and a precomputed set are bound per engine, not kept here), and
// a network's timetable and calendar never change in place: an entry is
// found only for masks equal to its own bit for bit, so a query never gets
// a layout of other masks, and no install has anything here to invalidate.
// It is derived data: never saved, and a copied or moved network starts
// with an empty cache (a loaded network is a new value).
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "routers/tbtr/day_timetable.h"
#include "routers/tbtr/engine_layout.h"
#include "routers/tbtr/set.h"
#include "support/kept_entries.h"
#include "timetable/timetable.h"

namespace tarnio::network {

using SharedDayTimetable = std::shared_ptr<const tbtr::DayTimetable>;
using SharedEngineLayout = std::shared_ptr<const tbtr::EngineLayout>;
using SharedTransferSet = std::shared_ptr<const tbtr::TransferSet>;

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

    // The TBTR engine layout of the masks' day timetable (taken from this
    // cache), laid out when none is kept; the same rules as above.
    SharedEngineLayout find_or_build_engine_layout(const Timetable& timetable,
                                                   const std::vector<bool>& services_today,
                                                   const std::vector<bool>& services_previous_day) const;
    // The same-stop transfer set of the masks' date (what a TBTR engine
    // runs on without a precomputed set), generated when none is kept.
    SharedTransferSet find_or_build_transfer_set(const Timetable& timetable,
                                                 const std::vector<bool>& services_today,
                                                 const std::vector<bool>& services_previous_day) const;

    void clear() const noexcept {
        days_.clear();
        layouts_.clear();
        sets_.clear();
    }

    // Day timetables kept, and the bytes they hold.
    std::size_t size() const { return days_.size(); }
    std::size_t bytes() const;
    // TBTR engine layouts and transfer sets kept, and the bytes of their own
    // tables (the day timetables they share are counted above while this
    // cache keeps them).
    std::size_t engine_layout_count() const { return layouts_.size(); }
    std::size_t transfer_set_count() const { return sets_.size(); }
    std::size_t tbtr_bytes() const;

private:
    KeptEntries<SharedDayTimetable, CAPACITY> days_;
    KeptEntries<SharedEngineLayout, CAPACITY> layouts_;
    // Each set with the day timetable whose masks it was generated for.
    KeptEntries<std::pair<SharedDayTimetable, SharedTransferSet>, CAPACITY> sets_;
};

}  // namespace tarnio::network
