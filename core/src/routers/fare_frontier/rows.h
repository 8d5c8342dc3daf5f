#pragma once
// The result cells of a fare frontier, one per destination and fare cutoff,
// and the stop bookkeeping both frontier searches share: the stops marked
// in a round, the destinations egressing from each stop, and the patterns
// scheduled for a round.
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "routers/time_sums.h"
#include "streets/walked_stop.h"
#include "transfers/transfers.h"
#include "timetable/timetable.h"

namespace tarnio::fare_frontier {

// One (destination, cutoff) cell: the fastest journey whose fare is within
// the cutoff, with that fare and its rides.
struct FrontierRow {
    double cutoff = 0.0;
    double fare = 0.0;
    std::uint32_t travel_time = 0;
    std::uint8_t rides = 0;
    friend bool operator==(const FrontierRow&, const FrontierRow&) = default;
};

// Per destination, one optional cell per cutoff.
using FrontierRows = std::vector<std::vector<std::optional<FrontierRow>>>;

// Offers a journey to every cutoff column its fare meets (within 1e-9): a
// cell takes it when empty, on a shorter travel time, on an equal time and
// a lower fare, or on both equal and fewer rides. Fares compared exactly.
void offer_to_cutoffs(std::span<std::optional<FrontierRow>> cells, std::span<const double> cutoffs, double fare,
                      std::uint32_t travel_time, std::uint8_t rides);

// The travel time of a journey reaching the destination at arrival +
// egress from departure `departure`; none when the sum overflows or is the
// unreached marker, or when it exceeds max_duration.
std::optional<std::uint32_t> travel_time(std::uint32_t arrival, std::uint32_t egress, std::uint32_t departure,
                                         std::optional<std::uint32_t> max_duration);

// Per stop, (destination index, egress seconds) for every destination
// egressing from it, in destination order. With `owners` (per pair, the
// destination it leads to) a destination may have several pairs, and the
// index is the owner's.
class EgressByStop {
public:
    EgressByStop(std::uint32_t stop_count, std::span<const StopWalk> destinations,
                 std::span<const std::uint32_t> owners = {});
    std::span<const std::pair<std::uint32_t, std::uint32_t>> at(StopIdx stop) const noexcept {
        return by_stop_[stop.index()];
    }

private:
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> by_stop_;
};

// The stops marked since the last round, each listed once.
class MarkedStops {
public:
    explicit MarkedStops(std::uint32_t stop_count) : flags_(stop_count, 0) {}
    void mark(StopIdx stop) {
        if (flags_[stop.index()] != 0) return;
        flags_[stop.index()] = 1;
        stops_.push_back(stop);
    }
    // Moves the list into `into` (cleared first) and clears the flags.
    void take(std::vector<StopIdx>& into);
    std::span<const StopIdx> stops() const noexcept { return stops_; }

private:
    std::vector<std::uint8_t> flags_;
    std::vector<StopIdx> stops_;
};

// The patterns through a round's marked stops, each from the earliest
// position at which it serves one of them; a per-pattern array instead of
// a hash map.
class PatternSchedule {
public:
    explicit PatternSchedule(std::size_t pattern_count) : start_(pattern_count, NOT_SCHEDULED) {}
    // (pattern, position) pairs ascending; the array is left reset.
    void schedule(const Timetable& timetable, std::span<const StopIdx> stops,
                  std::vector<std::pair<PatternIdx, StopPosition>>& into);
    // Takes the marked stops into `taken` and schedules their patterns;
    // false when nothing was marked (the pass is over).
    bool next_round(const Timetable& timetable, MarkedStops& marked, std::vector<StopIdx>& taken,
                    std::vector<std::pair<PatternIdx, StopPosition>>& into) {
        marked.take(taken);
        if (taken.empty()) return false;
        schedule(timetable, taken, into);
        return true;
    }

private:
    static constexpr StopPosition NOT_SCHEDULED = 65535;
    std::vector<StopPosition> start_;
    std::vector<PatternIdx> scheduled_;
};

// The latest arrival a pass at `departure` keeps.
inline std::uint32_t latest_arrival(std::uint32_t departure, std::optional<std::uint32_t> max_duration) noexcept {
    return max_duration ? saturating_sum(departure, *max_duration) : 0xFFFFFFFFu;
}

// Rounds 1 .. rounds of a pass: each takes the marked stops and calls
// round(number) with their patterns scheduled in `patterns`; the pass ends
// early after a round that marks nothing.
template <class Round>
void run_rounds(const Timetable& timetable, std::uint32_t rounds, MarkedStops& marked, PatternSchedule& schedule,
                std::vector<StopIdx>& taken, std::vector<std::pair<PatternIdx, StopPosition>>& patterns,
                Round&& round) {
    for (std::uint32_t k = 1; k <= rounds; ++k) {
        if (!schedule.next_round(timetable, marked, taken, patterns)) return;
        round(k);
    }
}

// The footpaths of a round, walked one hop and only after rides. With a
// transitive set, from the stops marked so far this round, the labels that
// rode this round; otherwise from the stops a ride reached this round
// (`ride_touched`, left empty) with every label of their ride bags, which
// are emptied. walked(source, walk, label, arrival) for each walk within
// max_arrival, footpath by footpath, label by label.
template <class Bag, class Walked>
void gather_walks(const Transfers& transfers, bool non_transitive, std::span<const StopIdx> marked,
                  std::vector<StopIdx>& ride_touched, std::vector<StopIdx>& sources, std::span<const Bag> bags,
                  std::span<Bag> ride_bags, std::uint32_t round, std::uint32_t max_arrival, Walked&& walked) {
    const auto walk_from = [&](StopIdx source, const Bag& bag, bool every_label) {
        for (const Walk& walk : transfers.walks_from(source))
            for (const auto& label : bag.entries()) {
                if (!every_label && label.rides != round) continue;
                const std::optional<std::uint32_t> at = arrival_sum(label.arrival, walk.seconds);
                if (at && *at <= max_arrival) walked(source, walk, label, *at);
            }
    };
    if (!non_transitive) {
        for (const StopIdx source : marked) walk_from(source, bags[source.index()], false);
        return;
    }
    sources.clear();
    std::swap(sources, ride_touched);
    for (const StopIdx source : sources) {
        walk_from(source, ride_bags[source.index()], true);
        ride_bags[source.index()].clear();
    }
}

}  // namespace tarnio::fare_frontier
