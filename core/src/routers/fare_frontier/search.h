#pragma once
// The rule-fare frontier of one origin: per destination and fare cutoff,
// the shortest travel time of any journey whose fare under the rule-based
// fares is within the cutoff, with that fare and its rides, over a window
// of departures.
//
// One pass per departure, latest first, over bags that persist from pass to
// pass, so that each pass only records what improves on the later
// departures already done. A label carries the fare state of its partial
// journey (product and route last boarded, when a fare was last paid, the
// discounts used), so that the next ride is priced exactly when boarded.
//
// Two disciplines: the exact one compares the whole fare state and, while
// discounts remain possible, also boards the later trips of a pattern (a
// later boarding pays later, which may keep a discount in reach); the fast
// one compares fewer fields and boards only the earliest trip.
//
//     FareFrontierSearch search(query, request, destinations);
//     for (std::uint32_t d : departures) search.pass(d);   // latest first
//     FrontierRows rows = std::move(search).into_rows();
//
// The exact discipline also drops every label that cannot improve a cell
// any more: with lower bounds on the seconds and the fare still needed to
// each destination, a label whose every continuation would arrive later
// than each cell it could enter (or at the same time, no cheaper), or
// would pay more than every cutoff, only adds work. The test is monotone
// in a label's arrival and fare, so a label it keeps is never one that a
// label it drops would have dominated.
#include <atomic>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "fares/fare_tables.h"
#include "routers/fare_frontier/boarding.h"
#include "routers/fare_frontier/bounds.h"
#include "routers/fare_frontier/label_bag.h"
#include "routers/fare_frontier/rows.h"
#include "routers/router/request.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio::fare_frontier {

struct FareFrontierQuery {
    std::optional<std::uint32_t> max_duration;
    std::optional<std::uint32_t> departure_step;
    const Timetable& timetable;
    const Transfers& transfers;
    const fares::RuleFares& fares;
    std::span<const double> cutoffs;  // ascending, finite, non-negative (the caller checks)
    bool exact = true;
    // Whether the exact discipline drops the labels that bounds show
    // cannot improve a cell; the cells are the same either way.
    bool bounded = true;
    // The bounds for these destinations when the caller built them once
    // for many origins; otherwise the search builds its own.
    const DestinationBounds* bounds = nullptr;
};

// Whether a search for this many destinations drops labels by bounds (the
// exact discipline, and few enough destinations to bound each).
bool drops_by_bounds(const FareFrontierQuery& query, std::size_t destinations) noexcept;

// A bag label: no state before the first ride.
struct Entry {
    std::optional<fares::FareState> state;
    std::uint32_t arrival = 0;
    std::uint8_t rides = 0;
};

// A label aboard a trip during one pattern scan.
struct Riding {
    fares::FareState state;
    TripIdx trip;
    std::uint32_t day_offset = 0;
    std::uint8_t rides = 0;
};

// The ridings of one pattern scan in the order they were offered. A
// riding is only ever compared with the ridings of its own trip and day
// slot, so each slot chains its own; a riding beaten later is marked
// dropped rather than erased, which keeps the order of the others.
class RidingList {
public:
    // Empties the list for a scan of a pattern with `trips` trips.
    void reset(std::size_t trips);
    // Offers the candidate of trip slot `slot` (trip within the pattern,
    // times two, plus one for the previous day); beats(a, b) says whether
    // riding a makes riding b useless.
    template <class Beats>
    void offer(const Riding& candidate, std::size_t slot, Beats&& beats);
    // visit(riding) for every riding not dropped, in order.
    template <class Visit>
    void for_each(Visit&& visit) const {
        for (std::size_t i = 0; i < ridings_.size(); ++i)
            if (!dropped_[i]) visit(ridings_[i]);
    }

private:
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;
    std::vector<Riding> ridings_;
    std::vector<std::uint8_t> dropped_;
    std::vector<std::uint32_t> next_in_slot_;
    std::vector<std::uint32_t> slot_head_;
    std::vector<std::size_t> used_slots_;
};

template <class Beats>
void RidingList::offer(const Riding& candidate, std::size_t slot, Beats&& beats) {
    for (std::uint32_t i = slot_head_[slot]; i != NONE; i = next_in_slot_[i])
        if (!dropped_[i] && beats(ridings_[i], candidate)) return;
    for (std::uint32_t i = slot_head_[slot]; i != NONE; i = next_in_slot_[i])
        if (!dropped_[i] && beats(candidate, ridings_[i])) dropped_[i] = 1;
    if (slot_head_[slot] == NONE) used_slots_.push_back(slot);
    next_in_slot_.push_back(slot_head_[slot]);
    slot_head_[slot] = static_cast<std::uint32_t>(ridings_.size());
    ridings_.push_back(candidate);
    dropped_.push_back(0);
}

class FareFrontierSearch;

// Whether label a dominates label b under the search's parameters.
bool dominates(const Entry& a, const Entry& b, const FareFrontierSearch& search);

// One stop's labels in insertion order, none dominating another.
class Bag {
public:
    // Adds the candidate unless an entry dominates it (an equal entry keeps
    // its place), removing the entries it dominates; whether it was added.
    bool insert(const Entry& candidate, const FareFrontierSearch& search);
    std::span<const Entry> entries() const noexcept { return labels_.entries(); }
    bool empty() const noexcept { return labels_.empty(); }
    void clear() noexcept { labels_.clear(); }

private:
    LabelBag<Entry> labels_;
};

class FareFrontierSearch {
public:
    // Destinations are (stop, egress seconds); indices are list positions.
    FareFrontierSearch(const FareFrontierQuery& query, const Request& request, std::span<const StopWalk> destinations);

    // One pass at `departure`; passes run latest first.
    void pass(std::uint32_t departure);
    // Records a label newly kept at a stop in the destinations' cells.
    void collect(StopIdx stop, const Entry& label, std::uint32_t departure);
    // Moves the cells out: per destination, per cutoff.
    FrontierRows into_rows() &&;

private:
    friend bool dominates(const Entry& a, const Entry& b, const FareFrontierSearch& search);
    struct Alighting {
        StopIdx stop;
        Entry label;
    };

    void seed(std::uint32_t departure, std::uint32_t max_arrival);
    void scan(PatternIdx pattern, StopPosition from, std::uint32_t round, std::uint32_t max_arrival);
    void board(PatternIdx pattern, StopPosition position, StopIdx stop, std::uint32_t round,
               std::uint32_t max_arrival);
    void offer_riding(const Riding& candidate);
    std::optional<fares::FareState> boarded_state(const Entry& label, std::uint32_t route,
                                                  std::uint32_t boarding_time) const;
    bool within_prune_ceiling(const fares::FareState& state) const noexcept;
    // Whether a label reaching `stop` at `time` after `rides` with fare
    // `total` may still improve a cell, given per destination the rides
    // and the fare still needed to reach it (no fares: fares unbounded).
    bool may_improve(StopIdx stop, std::uint32_t time, std::uint32_t rides, double total,
                     std::span<const std::uint8_t> rides_to_go, std::span<const double> fares_to_go) const;
    bool may_improve_at(StopIdx stop, const Entry& label);
    bool may_improve_aboard(PatternIdx pattern, StopPosition position, StopIdx stop, std::uint32_t boarding,
                            const Riding& riding) const;
    void land_alightings();
    void walk_footpaths(std::uint32_t round, std::uint32_t max_arrival);
    void insert_main(StopIdx stop, const Entry& label);

    const FareFrontierQuery& query_;
    const Request& request_;
    RunningDays days_;
    std::bitset<128> unlimited_products_;
    double margin_;
    std::uint32_t max_discounted_transfers_;
    bool monotone_;
    bool budget_never_binds_;
    bool any_unlimited_;
    double prune_ceiling_;
    bool non_transitive_;
    std::uint32_t rounds_;
    // The stop flag of the call this search runs in: a raised flag ends the
    // search within a stop of a scan or a label of a round (Cancelled).
    const std::atomic<bool>* stop_flag_;

    std::vector<Bag> bags_;
    MarkedStops marked_;
    EgressByStop egress_by_stop_;
    FrontierRows rows_;
    std::vector<Bag> ride_bags_;
    std::vector<StopIdx> ride_touched_;
    std::uint32_t departure_ = 0;
    // Set when labels are dropped by bounds: the caller's, or its own.
    std::optional<DestinationBounds> own_bounds_;
    const DestinationBounds* bounds_ = nullptr;
    bool fare_bound_by_type_ = true;
    std::vector<double> least_fares_;

    // Scratch reused by every round.
    PatternSchedule schedule_;
    std::vector<std::pair<PatternIdx, StopPosition>> patterns_;
    std::vector<StopIdx> taken_;
    RidingList ridings_;
    std::uint32_t scan_first_trip_ = 0;
    std::vector<Entry> boarders_;
    std::vector<Alighting> alightings_;
    std::vector<Alighting> walks_;
};

// Per destination, per cutoff: the fastest journey within the cutoff over
// the window's departures (a grid with departure_step, else the window's
// departure candidates).
FrontierRows frontier(const FareFrontierQuery& query, const Request& request, std::span<const StopWalk> destinations,
                      std::uint32_t window);

}  // namespace tarnio::fare_frontier
