#pragma once
// Per destination, lower bounds on what any continuation of a frontier
// label still has to spend to reach it: seconds over the fastest hop of
// each pattern and the footpaths, and fare over the cheapest way to board
// each pattern after each fare type. A label whose bounds cannot improve
// any cell of any destination can be dropped without changing a cell.
//
// The seconds hold only when every trip runs forward in time, and the
// fares only when no ride can lower a total (no negative base fare, no
// pair fare below the dearest base fare of its first type); otherwise that
// half bounds nothing (`bounds_seconds`, `bounds_fares`).
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "fares/fare_tables.h"
#include "streets/walked_stop.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio::fare_frontier {

class DestinationBounds {
public:
    // Pairs are (stop, egress seconds); egress is counted at the end. A
    // destination may be reached from several stops (a point): per pair,
    // the destination it leads to (`owners`, each below
    // `destination_count`; empty when each pair is its own destination).
    // Its bounds are the least over its pairs, as its cells are the best
    // of theirs.
    DestinationBounds(const Timetable& timetable, const Transfers& transfers, const fares::RuleFares& fares,
                      std::span<const StopWalk> pairs, std::span<const std::uint32_t> owners,
                      std::size_t destination_count);

    bool bounds_seconds() const noexcept { return forward_in_time_; }
    bool bounds_fares() const noexcept { return fares_grow_; }

    std::size_t destination_count() const noexcept { return destinations_; }

    // What a label needs to reach each destination: the fewest seconds
    // (egress included; UNREACHABLE when no ride or footpath leads there),
    // the fewest rides (NO_RIDES likewise) and the least fare still to pay
    // (+inf likewise).
    // Per destination in order: from the stop (after a ride of `type`).
    std::span<const std::uint32_t> seconds_from(StopIdx stop) const noexcept {
        return std::span(seconds_).subspan(stop.index() * destinations_, destinations_);
    }
    std::span<const std::uint8_t> rides_from(StopIdx stop) const noexcept {
        return std::span(rides_).subspan(stop.index() * destinations_, destinations_);
    }
    std::span<const double> fares_from(StopIdx stop, std::uint32_t type) const noexcept {
        return std::span(fares_).subspan((stop.index() * type_count_ + type) * destinations_, destinations_);
    }
    // From the stop, whatever the type of the ride before: the least over
    // the types.
    std::span<const double> least_fares_from(StopIdx stop) const noexcept {
        return std::span(least_fares_).subspan(stop.index() * destinations_, destinations_);
    }
    // Aboard the pattern at the position.
    std::span<const std::uint8_t> rides_aboard(PatternIdx pattern, StopPosition position) const noexcept {
        return std::span(rides_).subspan(
            (stop_count_ + aboard_node(pattern, position) - stop_count_ * type_count_) * destinations_,
            destinations_);
    }
    std::span<const double> fares_aboard(PatternIdx pattern, StopPosition position) const noexcept {
        return std::span(fares_).subspan(aboard_node(pattern, position) * destinations_, destinations_);
    }

    static constexpr std::uint32_t UNREACHABLE = 0xFFFFFFFFu;
    static constexpr std::uint8_t NO_RIDES = 255;

private:
    std::size_t aboard_node(PatternIdx pattern, StopPosition position) const noexcept {
        return aboard_offset_[pattern.index()] + position;
    }
    // The pattern and position of an aboard node (numbered as aboard_node does).
    std::pair<PatternIdx, StopPosition> aboard_position(std::size_t node) const noexcept;
    void measure_hops(const Timetable& timetable, const fares::RuleFares& fares);
    void price_boardings(const Timetable& timetable, const fares::RuleFares& fares);
    // Each search starts from all of one destination's pairs at once.
    std::vector<std::uint32_t> seconds_to(const Timetable& timetable, std::span<const StopWalk> destination) const;
    std::vector<double> fares_to(const Timetable& timetable, std::span<const StopWalk> destination) const;
    std::vector<std::uint8_t> rides_to(const Timetable& timetable, std::span<const StopWalk> destination) const;

    std::size_t stop_count_;
    std::size_t type_count_;
    bool forward_in_time_ = true;
    bool fares_grow_ = true;
    // Per pattern, where its positions start among the aboard nodes, which
    // follow the stop × type nodes; whether a label may ride it at all.
    std::vector<std::size_t> aboard_offset_;
    std::vector<bool> rideable_;
    std::vector<std::uint32_t> pattern_type_;
    // Per pattern position, the fastest hop to the next position.
    std::vector<std::uint32_t> hop_;
    // Per pattern and fare type last ridden, the least a boarding adds.
    std::vector<double> boarding_fare_;
    // Footpaths reversed: per target, (source, seconds).
    std::vector<std::vector<Walk>> walks_into_;
    // Node by node, one value per destination side by side: seconds per
    // stop; rides per stop, then per aboard node; fares per stop × type,
    // then per aboard node.
    std::size_t destinations_ = 0;
    std::vector<std::uint32_t> seconds_;
    std::vector<std::uint8_t> rides_;
    std::vector<double> fares_;
    // Per stop, the least of its fares over the types.
    std::vector<double> least_fares_;
};

}  // namespace tarnio::fare_frontier
