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

#include "streets/walked_stop.h"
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
// egressing from it, in destination order.
class EgressByStop {
public:
    EgressByStop(std::uint32_t stop_count, std::span<const StopWalk> destinations);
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

private:
    static constexpr StopPosition NOT_SCHEDULED = 65535;
    std::vector<StopPosition> start_;
    std::vector<PatternIdx> scheduled_;
};

}  // namespace tarnio::fare_frontier
