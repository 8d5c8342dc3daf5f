#pragma once
// The footpath sources of one round of an exact-mode McRAPTOR search,
// gathered per stop before any edge is relaxed: a source that another
// source at the same stop beats on (arrival, bucket, grams) is dropped, so
// each footpath edge of a stop is relaxed once per surviving source rather
// than once per ride label.
//
// All stops share one point list, linked per stop in offer order; the
// per-stop heads and tails are flat arrays reset only at the stops a round
// touched. Empty between rounds; nothing is allocated once warm.
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace tarnio::mcraptor::search {

inline constexpr std::uint32_t NO_POINT = std::numeric_limits<std::uint32_t>::max();

struct FootpathPoint {
    double grams = 0.0;
    std::int64_t key = 0;
    std::uint32_t label = 0;  // the source label
    std::uint32_t arrival = 0;
    std::uint32_t next = NO_POINT;  // next point of the same stop
    std::uint8_t live = 1;          // 0 once a later point beats it
};

struct ActiveFootpathPoint {
    double grams = 0.0;
    std::int64_t key = 0;
    std::uint32_t label = 0;
    std::uint32_t arrival = 0;
};

class FootpathBatch {
public:
    explicit FootpathBatch(std::uint32_t stop_count);

    // Adds a source point at the stop, unless a live point there arrives no
    // later in no higher bucket (an exact tie of arrival and bucket is
    // refused unless the newcomer has strictly fewer grams). A point the
    // newcomer arrives no later than in no higher bucket is killed.
    void offer(std::uint32_t stop, std::uint32_t label, std::uint32_t arrival, std::int64_t key, double grams);

    // The stops that received a point this round, in order of their first.
    std::span<const std::uint32_t> touched_stops() const noexcept { return touched_stops_; }
    // The live points of a touched stop, in offer order (valid until the
    // next call).
    std::span<const ActiveFootpathPoint> live_points(std::uint32_t stop);

    std::uint64_t rejected() const noexcept { return rejected_; }
    std::uint64_t evicted() const noexcept { return evicted_; }
    // Empties the batch for the next round.
    void clear() noexcept;

    // Whether the batch is empty, as it is between rounds.
    bool is_clear() const noexcept;

private:
    std::vector<std::uint32_t> touched_stops_;
    std::vector<FootpathPoint> points_;
    std::vector<ActiveFootpathPoint> active_;
    std::vector<std::uint32_t> heads_;
    std::vector<std::uint32_t> tails_;
    std::uint64_t rejected_ = 0;
    std::uint64_t evicted_ = 0;
};

}  // namespace tarnio::mcraptor::search
