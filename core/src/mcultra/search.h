#pragma once
// The per-worker state of the emissions-aware shortcut search: per stop a
// Pareto bag over (arrival, emissions) for journeys with at most one trip
// and one for at most two, searched departure by departure for the two-trip
// journeys that need a walk between their rides.
//
// A bag is materialised at its first touch in a departure, holding the
// stop's walking label (departure time plus walk) first, as if every stop
// had been seeded; untouched bags cost nothing (search_scaffold.h).
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "geometry/trip_geometry.h"
#include "mcultra/beaten_rides.h"
#include "mcultra/cleaner_slots.h"
#include "mcultra/labels.h"
#include "mcultra/onward_steps.h"
#include "mcultra/open_candidates.h"
#include "mcultra/walk_deadlines.h"
#include "transfers/transfers.h"
#include "ultra/departures.h"
#include "ultra/search_scaffold.h"
#include "ultra/stations.h"
#include "ultra/walk_steps.h"

namespace tarnio::mcultra {

class Search {
public:
    // Builds its own slot table and trip chains.
    Search(const tbtr::DayView& view, const Timetable& timetable, const Transfers& footpaths,
           const geometry::TripGeometry& distances, std::span<const double> factors,
           std::span<const StopIdx> stations, std::uint32_t stop_count);
    // Shares the chains the caller keeps alive; builds its own footpath
    // steps.
    Search(const CleanerSlots& cleaner, const Transfers& footpaths, const geometry::TripGeometry& distances,
           std::span<const StopIdx> stations, std::uint32_t stop_count);
    // Shares the chains and the footpath steps forward and back (built
    // from `footpaths`) the caller keeps alive.
    Search(const CleanerSlots& cleaner, const OnwardSteps& steps, const WalkBackSteps& back,
           const Transfers& footpaths, const geometry::TripGeometry& distances, std::span<const StopIdx> stations,
           std::uint32_t stop_count);

    // The shortcuts of one source (empty unless it represents its station),
    // in emission order.
    std::vector<Shortcut> run(StopIdx source, std::uint32_t min_departure, std::uint32_t max_departure);

private:
    Search(std::unique_ptr<CleanerSlots> owned, const Transfers& footpaths, const geometry::TripGeometry& distances,
           std::span<const StopIdx> stations, std::uint32_t stop_count);
    // The footpath steps of a search that shares no steps.
    struct OwnedSteps {
        explicit OwnedSteps(const Transfers& footpaths) : steps(footpaths), onward(steps, footpaths), back(footpaths) {}
        ultra::WalkSteps steps;
        OnwardSteps onward;
        WalkBackSteps back;
    };
    Search(const CleanerSlots& cleaner, std::unique_ptr<OwnedSteps> owned_steps, const Transfers& footpaths,
           const geometry::TripGeometry& distances, std::span<const StopIdx> stations, std::uint32_t stop_count);

    enum Stamp : std::size_t { ONE_BAG, TWO_BAG, SETTLED, QUEUED, STAMP_KINDS };

    void search_departure(std::span<const ultra::Boarding> boardings);
    void first_trip(std::span<const ultra::Boarding> boardings);
    void intermediate_walks();
    template <class StepRecord>
    void walk_one_trip_labels();
    void second_trip();
    bool grams_stay_finite() const;
    void final_walks();
    template <class StepRecord>
    void walk_two_trip_labels();

    std::vector<OneLabel>& one_bag(StopIdx stop);
    std::vector<IndexedTwoLabel>& two_bag(StopIdx stop);
    // A trip boarded at a stop, as its rides' grams read it: read once per
    // boarding, not per stop alighted at.
    struct Ride {
        std::span<const float> distances;  // cumulative metres along the trip
        double factor = 0.0;
        float boarded_at = 0.0f;           // the distance at the boarding stop
    };
    Ride ride(tbtr::ViewTrip slot, StopPosition board) const;
    // Grams of the ride to `alight`, added to `before` and rounded; notes
    // NaN grams.
    double ride_emissions(const Ride& ride, StopPosition alight, double before);
    bool holds_candidate(StopIdx stop, const IndexedTwoLabel& label);
    bool any_new_walk();
    void queue_final_labels();
    void lose_candidates_beaten_over_one_footpath();
    bool beaten_over_one_footpath(StopIdx stop, const IndexedTwoLabel& candidate);
    void refresh_deadlines(std::uint32_t floor);
    void choose_grams_levels();
    std::size_t grams_level(double emissions) const noexcept;
    bool offer_one(StopIdx stop, const OneLabel& label);
    bool one_trip_label_beaten(StopIdx stop, const OneLabel& label);
    bool offer_final(StopIdx stop, const IndexedTwoLabel& walked);

    std::unique_ptr<CleanerSlots> owned_;
    std::unique_ptr<OwnedSteps> owned_steps_;
    const CleanerSlots& cleaner_;
    const OnwardSteps& onward_;
    const ultra::WalkSteps& steps_;
    ultra::SearchScaffold scaffold_;
    const tbtr::SlotTable& slots_;
    const geometry::TripGeometry& distances_;

    std::vector<std::vector<OneLabel>> one_trip_bags_;
    // Per stop, the figures of its one-trip bag in arrival order, kept
    // while every ride gives finite grams (offer_one).
    std::vector<std::vector<Figures>> one_trip_by_arrival_;
    std::vector<std::vector<IndexedTwoLabel>> two_trip_bags_;
    LabelQueue<OneLabel> one_queue_;
    LabelQueue<IndexedTwoLabel> two_queue_;
    std::vector<Shortcut> walks_;            // the candidates' walks of the departure's second rides
    std::vector<std::uint32_t> bag_walks_;   // per label of one bag, its walk or NO_WALK
    // Per label of one bag, at one lane and position: the earliest trip it
    // boards (a slot, or NO_SLOT's value), and the first slot from which
    // another label of the bag boards every trip it boards and beats its
    // rides there (NO_SLOT's value: none).
    std::vector<std::uint32_t> first_slots_;
    std::vector<std::uint32_t> beaten_from_;
    RidersBeating riders_beating_;
    // Whether every ride gives finite grams (grams_stay_finite): the second
    // rides skip beaten trips only then.
    bool rides_stay_finite_ = false;
    // The candidates of the final walks (their labels in the queue name them
    // instead of their walks) and each one's walk.
    OpenCandidates open_;
    std::vector<std::uint32_t> candidate_walk_;
    // How late a label may arrive at a stop and still walk to a candidate's
    // stop by the candidate's arrival.
    WalkDeadlines deadlines_;
    // Deadlines in levels by grams: level 0 walks back from every open
    // candidate, level k >= 1 only from those with at least
    // level_grams_[k - 1] grams. A label can push out only a candidate
    // whose grams it does not exceed, by walking to its stop by its
    // arrival, so a label whose grams reach level k and that misses that
    // level's deadline can change no open candidate's fate; nor can the
    // labels it would beat (more grams: the same level or a higher one,
    // whose deadlines are no later; later arrivals). Any rising levels are
    // valid; they are chosen once per departure, when the final walks
    // start, and kept through its refreshes, so that a label's deadline
    // never rises while the walks run (walk_two_trip_labels). Rising;
    // levels_ of them in use.
    static constexpr std::size_t GRAMS_LEVELS = 16;
    std::array<double, GRAMS_LEVELS - 1> level_grams_{};
    std::size_t levels_ = 1;
    std::vector<double> open_grams_;
    std::size_t open_at_deadlines_ = 0;  // open candidates when they were last computed
    // Per stop and bag, the label that last rejected one there in this
    // departure (labels.h), and the departure's number.
    std::vector<Rejecter> one_rejecters_;
    std::vector<Rejecter> two_rejecters_;
    std::uint32_t departure_number_ = 0;
    // Whether a ride of this departure gave NaN grams (huge factors of both
    // signs can). NaN compares with nothing and makes dominance
    // intransitive, so the rules that lean on transitivity or on grams
    // ordering labels (rejecters, lost candidates, the grams bound) stay off
    // for the departure; the walking deadlines read arrivals only.
    bool nan_grams_ = false;
    // Arrivals below it stay below 4294967295 after any one footpath.
    std::uint32_t arrival_limit_;
};

}  // namespace tarnio::mcultra
