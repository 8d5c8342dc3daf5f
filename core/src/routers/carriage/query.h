#pragma once
// What a carriage search is asked: the parts every origin of a call shares
// (CarriageQuery, borrowed views) and one origin's seeds (CarriageRequest).
#include <cstdint>
#include <memory>
#include <vector>

#include "routers/tbtr/day_timetable.h"
#include "timetable/ids.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio::carriage {

struct CarryingSeed {
    StopIdx stop;
    std::uint32_t seconds = 0;
    // Parking at this stop in round 0 opens no walking footpaths from it.
    bool no_park_walk = false;
};

struct FreeSeed {
    StopIdx stop;
    std::uint32_t seconds = 0;
};

struct CarriageRequest {
    std::vector<CarryingSeed> carrying_access;
    std::vector<FreeSeed> free_access;
    std::uint32_t departure = 0;
    // Rounds 1 .. max_transfers + 1 run.
    std::uint8_t max_transfers = 0;
};

// Borrowed: everything pointed to must outlive the searches.
struct CarriageQuery {
    const Timetable* timetable = nullptr;
    // Relaxed in the Free plane.
    const Transfers* walking_transfers = nullptr;
    // Relaxed in the Carrying plane, with per edge whether it is a ride in
    // the carried mode.
    const Transfers* carrying_transfers = nullptr;
    const std::vector<bool>* edge_ride = nullptr;
    // Per timetable trip: the vehicle may board it.
    const std::vector<bool>* vehicle_allowed = nullptr;
    // Per stop: the vehicle may be parked there.
    const std::vector<bool>* park_mask = nullptr;
    // Per service; an index beyond a mask does not run.
    const std::vector<bool>* active_today = nullptr;
    const std::vector<bool>* active_previous = nullptr;
    // The trips running on the date, built from the two masks; a search
    // lays one out itself when this is null.
    std::shared_ptr<const tbtr::DayTimetable> day;
};

}  // namespace tarnio::carriage
