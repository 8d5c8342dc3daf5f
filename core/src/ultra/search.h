#pragma once
// The per-worker state of the time-only shortcut search: for one source
// station, every departure is searched on its own for the two-trip journeys
// that need a walk between their rides and are fastest to where their
// second trip takes them.
//
// Per-stop arrivals start each departure at its time plus the walk to the
// stop (search_scaffold.h), written for every stop in one pass: a
// departure's walks read several hundred thousand footpaths, so plain
// array reads in their relaxations pay for the pass many times over.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "routers/tbtr/slots.h"
#include "routers/tbtr/view.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"
#include "ultra/departures.h"
#include "ultra/pending_destinations.h"
#include "ultra/ridden_slots.h"
#include "ultra/search_scaffold.h"
#include "ultra/shortcut.h"
#include "ultra/stations.h"
#include "ultra/stop_queue.h"
#include "ultra/walk_steps.h"

namespace tarnio::ultra {

class Search {
public:
    // Builds its own slot table over the view.
    Search(const tbtr::DayView& view, const Timetable& timetable, const Transfers& footpaths,
           std::span<const StopIdx> stations, std::uint32_t stop_count);
    // Shares a slot table and the footpaths' walk steps the caller keeps
    // alive.
    Search(const tbtr::SlotTable& slots, const WalkSteps& steps, const Transfers& footpaths,
           std::span<const StopIdx> stations, std::uint32_t stop_count);

    // The shortcuts of one source (empty unless it represents its station),
    // in emission order.
    std::vector<Shortcut> run(StopIdx source, std::uint32_t min_departure, std::uint32_t max_departure);

private:
    Search(std::unique_ptr<tbtr::SlotTable> owned_slots, std::unique_ptr<WalkSteps> owned_steps,
           const Transfers& footpaths, std::span<const StopIdx> stations, std::uint32_t stop_count);

    using QueueEntry = StopQueue::Entry;
    static constexpr std::uint32_t NONE = 0xFFFFFFFF;

    void search_departure(std::span<const Boarding> boardings);
    void first_trip(std::span<const Boarding> boardings);
    void intermediate_walks();
    void second_trip();
    void final_walks();
    void emit(StopIdx end);
    double walked_meters(StopIdx stop);
    // Relaxes the footpaths of x, arrived at `arrival`, that the step which
    // set its label does not cover, and queues each target they improve:
    // label(y) reads the label compared with, improve(y, reached, position)
    // writes it.
    template <class Label, class Improve>
    void relax_from(StopIdx x, std::uint32_t arrival, Label&& label, Improve&& improve);
    template <class StepRecord, class Label, class Improve>
    void relax_steps(StopIdx x, std::uint32_t arrival, Label&& label, Improve&& improve);

    // Per-departure stamps of the stops the first and the second rides
    // marked.
    enum Mark : std::size_t { RIDDEN_ONCE, RIDDEN_TWICE, MARK_KINDS };

    void seed_labels();

    // Per-stop reads and writes of the departure's labels. A shortcut's
    // origin and end are stops, held raw with NONE for "no shortcut".
    std::uint32_t one_trip(StopIdx stop) const noexcept { return one_trip_arrival_[stop.index()]; }
    std::uint32_t best(StopIdx stop) const noexcept { return best_arrival_[stop.index()]; }
    std::uint32_t origin(StopIdx stop) const noexcept { return shortcut_origin_[stop.index()]; }
    void set_one_trip(StopIdx stop, std::uint32_t arrival, std::uint32_t origin) noexcept;
    void set_best(StopIdx stop, std::uint32_t arrival) noexcept { best_arrival_[stop.index()] = arrival; }
    void lower_best(StopIdx stop, std::uint32_t arrival) noexcept;
    std::uint32_t end_of(StopIdx stop) const noexcept;
    void set_end(StopIdx stop, std::uint32_t end) noexcept { shortcut_end_[stop.index()] = end; }

    std::unique_ptr<tbtr::SlotTable> owned_slots_;
    std::unique_ptr<WalkSteps> owned_steps_;
    SearchScaffold scaffold_;
    const tbtr::SlotTable& slots_;
    const WalkSteps& steps_;

    std::vector<std::uint32_t> one_trip_arrival_;
    std::vector<std::uint32_t> shortcut_origin_;
    // Per stop, the position of the step whose walk set its one-trip
    // label (NONE when a ride did): the walk's metres are summed only for
    // the shortcuts emitted, in the order the walk took them.
    std::vector<std::uint32_t> walked_over_;
    std::vector<double> chain_meters_;
    std::vector<std::uint32_t> best_arrival_;
    std::vector<std::uint32_t> shortcut_end_;
    // Per stop, the leading edges of its list that the step which set its
    // label in the current walk covers (0 for a label set by a ride).
    std::vector<std::uint32_t> covered_edges_;
    PendingDestinations pending_;
    RiddenSlots ridden_;
    StopQueue queue_;
};

}  // namespace tarnio::ultra
