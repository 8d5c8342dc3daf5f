#pragma once
// The walking closure's batch: a round's ride arrivals at stops with
// footpaths, kept per stop only while no other arrival of the round at the
// stop is as early in no higher bucket (grams break an exact tie, the
// first offered keeping a full one). Each stop's survivors then walk its
// footpaths together, the footpaths read once per stop.
#include <cstdint>
#include <span>
#include <vector>

#include "timetable/ids.h"

namespace tarnio::mctbtr {

struct ClosurePoint {
    double grams = 0.0;
    std::int64_t key = 0;
    std::uint32_t segment = 0;
    std::uint32_t arrival = 0;
    std::uint32_t next = 0xFFFFFFFF;  // the stop's next point
    StopPosition alight_position = 0;
    std::uint8_t live = 1;
};

struct ActiveClosurePoint {
    double grams = 0.0;
    std::int64_t key = 0;
    std::uint32_t segment = 0;
    std::uint32_t arrival = 0;
    StopPosition alight_position = 0;
};

// A walk arrival to board from in the next ride.
struct WalkBoard {
    double grams = 0.0;
    std::uint32_t segment = 0;
    std::uint32_t stop = 0;
    std::uint32_t arrival = 0;
    std::uint32_t seconds = 0;
    StopPosition alight_position = 0;
};

class ClosureBatch {
public:
    explicit ClosureBatch(std::uint32_t stop_count);

    // Adds a ride arrival at `stop` unless a live point of the stop beats
    // or ties it; evicts the live points it beats.
    bool offer(std::uint32_t stop, std::uint32_t segment, StopPosition alight_position, std::uint32_t arrival,
               std::int64_t key, double grams);

    // The stops in the order of their first offer.
    std::span<const std::uint32_t> sources() const noexcept { return sources_; }
    // The stop's live points in offer order, copied into the scratch list.
    std::span<const ActiveClosurePoint> live_points(std::uint32_t stop);
    std::uint64_t evicted() const noexcept { return evicted_; }

    // Back to empty; returns the round's eviction count.
    std::uint64_t reset();

private:
    std::vector<std::uint32_t> sources_;
    std::vector<ClosurePoint> points_;
    std::vector<ActiveClosurePoint> active_;
    std::vector<std::uint32_t> first_;
    std::vector<std::uint32_t> last_;
    std::uint64_t evicted_ = 0;
};

}  // namespace tarnio::mctbtr
