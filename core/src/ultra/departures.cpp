/*
 * Finds the times within a window at which a journey from a source stop can set off, and the lane
 * positions to board for each. Positions reachable on foot are read off lane by lane and thinned
 * by walking time, and each one kept turns its slots into events timed at departure less walk. The
 * events are then sorted latest first and cut into groups at the departures from the source's own
 * station. Occurrences and events live in the caller's scratch, which each call refills.
 */
#include "ultra/departures.h"

#include <algorithm>
#include <limits>

#include "ultra/search_support.h"

namespace tarnio::ultra {
namespace {

// Stands for a stop with no walk to it, and for "none yet" where a lane, a nearest walk or a
// group's time is tracked.
constexpr std::uint32_t UNREACHED = std::numeric_limits<std::uint32_t>::max();

using Occurrence = DepartureScratch::Occurrence;
using Event = DepartureScratch::Event;

// Every (lane, position) of a stop reachable on foot, except a pattern's
// last position, by lane then position: read off the lanes in order, so a
// source costs the lanes' positions, with no sort.
void gather_occurrences(const tbtr::SlotTable& slots, std::span<const std::uint32_t> walk,
                        std::vector<Occurrence>& occurrences) {
    occurrences.clear();
    for_each_boarding_position(slots, [&](std::uint32_t lane, StopPosition position, StopIdx stop) {
        const std::uint32_t seconds = walk[stop.index()];
        if (seconds != UNREACHED) occurrences.push_back({lane, position, seconds, stop});
    });
}

// Puts the slot's own offset back onto its signed departure; callers set the result against the
// lane's offset.
std::uint32_t raw_departure(const tbtr::SlotTable& slots, tbtr::ViewTrip slot, StopPosition position) {
    return static_cast<std::uint32_t>(slots.signed_departure(slot, position) + slots.offset(slot));
}

// The events of one accepted position: the lane's slots whose departure
// there, less the walk, lies within the window.
void position_events(const tbtr::SlotTable& slots, const Occurrence& at, bool in_station, std::uint32_t min_departure,
                     std::uint32_t max_departure, std::vector<Event>& events) {
    const std::uint32_t offset = slots.view().lane_offset()[at.lane];
    const SlotRange within = slots_departing_within(slots, at.lane, at.position, at.walk, min_departure, max_departure);
    for (std::uint32_t slot = within.begin; slot < within.end; ++slot) {
        const std::uint32_t d = floored_difference(raw_departure(slots, tbtr::ViewTrip(slot), at.position), offset);
        // Cannot wrap: the slot range admits only d of at least min_departure + walk.
        const std::uint32_t time = d - at.walk;
        // An event that boards nothing marks a time at which a group may close; positions outside
        // the source's station add boardings but no times of their own.
        if (in_station) events.push_back({time, false, {}});
        events.push_back({time, true, {at.lane, at.position}});
    }
}

// Going back in time, boardings pile up until a station event closes the group. With boardings A
// at 950, B at 900 and C at 870 and a single station event at 900, the result is one group at 900
// holding A and B.
void group_events(std::vector<Event>& events, DepartureList& out) {
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        if (a.time != b.time) return a.time > b.time;
        // Boardings come before the station event of the same time, so that they fall into the
        // group it closes.
        if (a.boards != b.boards) return a.boards;
        return a.boarding < b.boarding;
    });
    out.times.clear();
    out.offsets.assign(1, 0);
    out.boardings.clear();
    std::uint32_t current = UNREACHED;
    for (const Event& event : events) {
        if (event.boards) {
            out.boardings.push_back(event.boarding);
        } else if (event.time != current) {
            // Closes the open group at this time; the next group starts here.
            const auto begin = out.boardings.begin() + out.offsets.back();
            // Two slots of a lane can add the same boarding at different times within one group,
            // so duplicates need not be adjacent until sorted. Starting at the open group leaves
            // the closed ones and their offsets untouched.
            std::sort(begin, out.boardings.end());
            out.boardings.erase(std::unique(begin, out.boardings.end()), out.boardings.end());
            out.times.push_back(event.time);
            out.offsets.push_back(static_cast<std::uint32_t>(out.boardings.size()));
            current = event.time;
        }
    }
    out.boardings.resize(out.offsets.back());  // the last open group is dropped
}

}  // namespace

SlotRange slots_departing_within(const tbtr::SlotTable& slots, std::uint32_t lane, StopPosition position,
                                 std::uint32_t walk, std::uint32_t min_departure, std::uint32_t max_departure) {
    const auto lane_slots = slots.view().lane_slot_offsets();
    const std::uint32_t offset = slots.view().lane_offset()[lane];
    // Summed in 64 bits so that a window reaching up to the largest 32-bit value does not wrap
    // once the walk and the offset are added.
    const std::uint64_t lowest = std::uint64_t{min_departure} + walk;   // least d
    const std::uint64_t highest = std::uint64_t{max_departure} + walk;  // greatest d
    std::uint32_t low = lane_slots[lane];
    std::uint32_t high = lane_slots[lane + 1];
    // d = departure - offset floored at 0; departures never decrease along
    // the lane, so both bounds cut one contiguous run of slots.
    const auto first_not_below = [&](std::uint64_t bound, std::uint32_t from, std::uint32_t to) {
        while (from < to) {
            const std::uint32_t middle = from + (to - from) / 2;
            if (raw_departure(slots, tbtr::ViewTrip(middle), position) < bound)
                from = middle + 1;
            else
                to = middle;
        }
        return from;
    };
    // A lowest of 0 admits every slot from the lane's start, also those departing before the
    // offset, whose d is floored to 0; a search for the offset itself would cut them off.
    if (lowest > 0) low = first_not_below(lowest + offset, low, high);
    // The first slot past the window is the exclusive end: with max_departure 900, walk 60 and
    // offset 100, the first departing at 1061 or later. Searching from `low` keeps the range from
    // turning negative, and it is empty if nothing fits.
    high = first_not_below(highest + offset + 1, low, high);
    return {low, high};
}

void collect_departures_into(const tbtr::SlotTable& slots, std::span<const std::uint32_t> walk, StopIdx source,
                             std::span<const StopIdx> stations, std::uint32_t min_departure,
                             std::uint32_t max_departure, DepartureScratch& scratch, DepartureList& out) {
    gather_occurrences(slots, walk, scratch.occurrences);
    scratch.events.clear();
    std::uint32_t lane = UNREACHED;
    std::uint32_t nearest = UNREACHED;  // walk of the lane's last accepted position
    for (const Occurrence& at : scratch.occurrences) {
        // Relies on the occurrences of a lane being adjacent and in position order, as gathered.
        if (at.lane != lane) {
            lane = at.lane;
            nearest = UNREACHED;
        }
        // Walks of 300, 120, 200 and 120 along a lane keep the first, second and fourth position:
        // an equal walk is still accepted.
        if (at.walk > nearest) continue;
        position_events(slots, at, stations[at.stop.index()] == source, min_departure, max_departure, scratch.events);
        nearest = at.walk;
    }
    group_events(scratch.events, out);
}

// Builds a slot table and scratch for this one call; a caller with many sources can hold both and
// use collect_departures_into.
std::vector<Departure> collect_departures(const tbtr::DayView& view, const Timetable& timetable,
                                          std::span<const std::uint32_t> walk, StopIdx source,
                                          std::span<const StopIdx> stations, std::uint32_t min_departure,
                                          std::uint32_t max_departure) {
    const tbtr::SlotTable slots(view, timetable);
    DepartureScratch scratch;
    DepartureList list;
    collect_departures_into(slots, walk, source, stations, min_departure, max_departure, scratch, list);
    std::vector<Departure> result;
    for (std::size_t k = 0; k < list.size(); ++k) {
        const auto boardings = list.boardings_of(k);
        result.push_back({list.times[k], {boardings.begin(), boardings.end()}});
    }
    return result;
}

}  // namespace tarnio::ultra
