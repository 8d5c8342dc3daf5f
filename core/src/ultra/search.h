#pragma once
// The per-worker state of the time-only shortcut search: for one source
// station, every departure is searched on its own for the two-trip journeys
// that need a walk between their rides and are fastest to where their
// second trip takes them.
//
// Per-stop arrivals are seeded implicitly: a stop's arrival is its stored
// label when that was written at the current departure (its stamp equals
// the departure's epoch), and otherwise the departure time plus the walk to
// it. So a departure costs what it touches, not the stop count.
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_set>
#include <vector>

#include "routers/tbtr/slots.h"
#include "routers/tbtr/view.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"
#include "ultra/departures.h"
#include "ultra/shortcut.h"
#include "ultra/stations.h"

namespace tarnio::ultra {

class Search {
public:
    // Builds its own slot table over the view.
    Search(const tbtr::DayView& view, const Timetable& timetable, const Transfers& footpaths,
           std::span<const StopIdx> stations, std::uint32_t stop_count);
    // Shares a slot table the caller keeps alive.
    Search(const tbtr::SlotTable& slots, const Transfers& footpaths, std::span<const StopIdx> stations,
           std::uint32_t stop_count);

    // The shortcuts of one source (empty unless it represents its station),
    // in emission order.
    std::vector<Shortcut> run(StopIdx source, std::uint32_t min_departure, std::uint32_t max_departure);

private:
    Search(std::unique_ptr<tbtr::SlotTable> owned, const Transfers& footpaths, std::span<const StopIdx> stations,
           std::uint32_t stop_count);

    struct QueueEntry {
        std::uint32_t arrival;
        std::uint32_t stop;
    };
    static constexpr std::uint32_t NONE = 0xFFFFFFFF;

    void next_epoch();
    void search_departure(std::uint32_t time, std::span<const Boarding> boardings);
    void first_trip(std::span<const Boarding> boardings);
    void intermediate_walks();
    void second_trip();
    void final_walks();
    void emit(std::uint32_t end);

    // Stamped per-stop reads and writes.
    std::uint32_t seed(std::uint32_t stop) const noexcept;
    std::uint32_t one_trip(std::uint32_t stop) const noexcept;
    std::uint32_t best(std::uint32_t stop) const noexcept;
    void set_one_trip(std::uint32_t stop, std::uint32_t arrival, std::uint32_t origin) noexcept;
    void lower_best(std::uint32_t stop, std::uint32_t arrival) noexcept;
    std::uint32_t origin(std::uint32_t stop) const noexcept;  // valid where one_trip is stamped
    std::uint32_t end_of(std::uint32_t stop) const noexcept;
    void set_end(std::uint32_t stop, std::uint32_t end) noexcept;
    bool already_emitted(std::uint32_t from, std::uint32_t to) const;

    void push(std::uint32_t arrival, std::uint32_t stop);
    QueueEntry pop();

    std::unique_ptr<tbtr::SlotTable> owned_slots_;
    const tbtr::SlotTable* slots_;
    const Transfers* footpaths_;
    std::span<const StopIdx> stations_;
    std::uint32_t stop_count_;

    std::uint32_t source_ = 0;
    std::uint32_t departure_ = 0;
    std::uint32_t epoch_ = 0;
    std::vector<std::uint32_t> walk_;
    std::vector<WalkHeapEntry> walk_heap_;
    DepartureScratch departure_scratch_;
    DepartureList departures_;

    std::vector<std::uint32_t> one_trip_arrival_;
    std::vector<std::uint32_t> one_trip_stamp_;
    std::vector<std::uint32_t> shortcut_origin_;
    std::vector<double> transfer_meters_;
    std::vector<std::uint32_t> best_arrival_;
    std::vector<std::uint32_t> best_stamp_;
    std::vector<std::uint32_t> shortcut_end_;
    std::vector<std::uint32_t> end_stamp_;
    // Pending candidate destinations per shortcut end: how many stops still
    // rely on it, and whether it was settled and dropped at this departure.
    std::vector<std::uint32_t> pending_count_;
    std::vector<std::uint32_t> pending_stamp_;
    std::vector<std::uint32_t> dropped_stamp_;
    std::uint32_t pending_entries_ = 0;

    std::vector<std::uint32_t> marked_;
    std::vector<std::uint32_t> settled_;
    std::vector<QueueEntry> queue_;
    std::unordered_set<std::uint64_t> emitted_;
    std::vector<Shortcut> shortcuts_;
};

}  // namespace tarnio::ultra
