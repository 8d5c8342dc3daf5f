#pragma once
// The departures a shortcut search handles for one source station: the
// distinct times at which trips leave the station's own stops, latest
// first, each with the boarding points that became reachable since the
// next later one.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "routers/tbtr/slots.h"
#include "routers/tbtr/view.h"
#include "timetable/ids.h"
#include "timetable/timetable.h"

namespace tarnio::ultra {

// A place to board: a lane of the view and a position of its pattern.
struct Boarding {
    std::uint32_t lane = 0;
    StopPosition position = 0;
    friend auto operator<=>(const Boarding&, const Boarding&) = default;
};

struct Departure {
    std::uint32_t time = 0;           // source departure on the view's trip clock
    std::vector<Boarding> boardings;  // by lane, then position, no duplicates
    friend bool operator==(const Departure&, const Departure&) = default;
};

// The departures in flat form, as the searches keep them between sources:
// departure k has time times[k] and boardings [offsets[k], offsets[k + 1]).
struct DepartureList {
    std::vector<std::uint32_t> times;
    std::vector<std::uint32_t> offsets{0};
    std::vector<Boarding> boardings;

    std::size_t size() const noexcept { return times.size(); }
    std::span<const Boarding> boardings_of(std::size_t k) const noexcept {
        return std::span(boardings).subspan(offsets[k], offsets[k + 1] - offsets[k]);
    }
};

// Reusable storage of the departure collection.
struct DepartureScratch {
    struct Occurrence {
        std::uint32_t lane;
        StopPosition position;
        std::uint32_t walk;
        StopIdx stop;
    };
    struct Event {
        std::uint32_t time;
        bool boards;
        Boarding boarding;
    };
    std::vector<Occurrence> occurrences;
    std::vector<Event> events;
};

// A run of slots, [begin, end).
struct SlotRange {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

// The slots of a lane whose departure at `position`, less `walk`, lies in
// [min_departure, max_departure] on the view's trip clock: what a source
// `walk` seconds away on foot may board there within the window.
SlotRange slots_departing_within(const tbtr::SlotTable& slots, std::uint32_t lane, StopPosition position,
                                 std::uint32_t walk, std::uint32_t min_departure, std::uint32_t max_departure);

// The departures of `source` whose time lies in [min_departure,
// max_departure]. A pattern position is a boarding point only when its stop
// is reachable on foot and no earlier position of the same lane is closer;
// a slot boarded there at d counts for the source departure d - walk.
// Boarding points later than the latest station departure join the first
// departure; those earlier than the earliest one are dropped.
std::vector<Departure> collect_departures(const tbtr::DayView& view, const Timetable& timetable,
                                          std::span<const std::uint32_t> walk, StopIdx source,
                                          std::span<const StopIdx> stations, std::uint32_t min_departure,
                                          std::uint32_t max_departure);

// The same on a prepared slot table into reusable storage.
void collect_departures_into(const tbtr::SlotTable& slots, std::span<const std::uint32_t> walk, StopIdx source,
                             std::span<const StopIdx> stations, std::uint32_t min_departure,
                             std::uint32_t max_departure, DepartureScratch& scratch, DepartureList& out);

}  // namespace tarnio::ultra
