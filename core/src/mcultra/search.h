#pragma once
// The per-worker state of the emissions-aware shortcut search: per stop a
// Pareto bag over (arrival, emissions) for journeys with at most one trip
// and one for at most two, searched departure by departure for the two-trip
// journeys that need a walk between their rides.
//
// A bag is materialised at its first touch in a departure, holding the
// stop's walking label (departure time plus walk) first, as if every stop
// had been seeded; untouched bags cost nothing (search_scaffold.h).
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "geometry/trip_geometry.h"
#include "mcultra/cleaner_slots.h"
#include "mcultra/labels.h"
#include "transfers/transfers.h"
#include "ultra/departures.h"
#include "ultra/search_scaffold.h"
#include "ultra/stations.h"

namespace tarnio::mcultra {

class Search {
public:
    // Builds its own slot table and trip chains.
    Search(const tbtr::DayView& view, const Timetable& timetable, const Transfers& footpaths,
           const geometry::TripGeometry& distances, std::span<const double> factors,
           std::span<const StopIdx> stations, std::uint32_t stop_count);
    // Shares the chains the caller keeps alive.
    Search(const CleanerSlots& cleaner, const Transfers& footpaths, const geometry::TripGeometry& distances,
           std::span<const StopIdx> stations, std::uint32_t stop_count);

    // The shortcuts of one source (empty unless it represents its station),
    // in emission order.
    std::vector<Shortcut> run(StopIdx source, std::uint32_t min_departure, std::uint32_t max_departure);

private:
    Search(std::unique_ptr<CleanerSlots> owned, const Transfers& footpaths, const geometry::TripGeometry& distances,
           std::span<const StopIdx> stations, std::uint32_t stop_count);

    enum Stamp : std::size_t { ONE_BAG, TWO_BAG, SETTLED, STAMP_KINDS };

    void search_departure(std::span<const ultra::Boarding> boardings);
    void first_trip(std::span<const ultra::Boarding> boardings);
    void intermediate_walks();
    void second_trip();
    void final_walks();

    std::vector<OneLabel>& one_bag(StopIdx stop);
    std::vector<TwoLabel>& two_bag(StopIdx stop);
    // Grams of the ride on `slot` from `board` to `alight`, added to `before`
    // and rounded.
    double ride_emissions(tbtr::ViewTrip slot, StopPosition board, StopPosition alight, double before) const;
    bool holds_candidate(StopIdx stop, const TwoLabel& label);
    bool any_new_walk();
    void open_walks();
    void close_walk(const Shortcut& shortcut, bool emitted);

    std::unique_ptr<CleanerSlots> owned_;
    const CleanerSlots& cleaner_;
    ultra::SearchScaffold scaffold_;
    const tbtr::SlotTable& slots_;
    const Transfers& footpaths_;
    const geometry::TripGeometry& distances_;

    std::vector<std::vector<OneLabel>> one_trip_bags_;
    std::vector<std::vector<TwoLabel>> two_trip_bags_;
    LabelQueue<OneLabel> one_queue_;
    LabelQueue<TwoLabel> two_queue_;
    struct OpenWalk {
        std::uint64_t pair;      // (from, to) of a walk not yet emitted
        std::uint32_t queued;    // candidates in the queue that carry it
    };
    std::vector<OpenWalk> open_;
    std::size_t live_walks_ = 0;  // open walks with a queued candidate
    // Arrivals below it stay below 4294967295 after any one footpath.
    std::uint32_t arrival_limit_;
};

}  // namespace tarnio::mcultra
