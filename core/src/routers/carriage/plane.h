#pragma once
// One possession plane of the carriage search: per round and stop the
// arrival written in that round, the best arrival up to that round and the
// label saying how the arrival was reached, with the stops improved since
// the plane's last route scan.
//
// A plane is reused across searches: reset() clears only the cells written
// since the last reset.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "routers/raptor/search.h"
#include "routers/time_sums.h"
#include "timetable/ids.h"

namespace tarnio::carriage {

inline constexpr std::uint32_t UNREACHED_TIME = 0xFFFFFFFFu;

// The two possession states: the vehicle is with the traveller, or not
// (parked, or never taken). There is no way back from Free to Carrying.
enum class PlaneIndex : std::uint8_t { Carrying = 0, Free = 1 };

// A ride: the trip, where it was boarded and left, and its day offset (0,
// or 86400 for a trip of the previous service day), as RAPTOR records it.
using PriorRide = raptor::search::RideStep;

// How a stop was reached in one round of one plane.
struct CarriageLabel {
    enum class Kind : std::uint8_t { Unreached = 0, Access = 1, Ride = 2, Transfer = 3, Park = 4 };

    Kind kind = Kind::Unreached;
    // Transfer: whether `ride` holds the ride that brought the traveller to
    // `from` in the same round; Ride: always true.
    bool has_ride = false;
    // Transfer: the edge was a ride in the carried mode; the vehicle was
    // parked at `from` right before the edge.
    bool ridden = false;
    bool parked = false;
    PriorRide ride;
    StopIdx from;
    std::uint32_t seconds = 0;

    static CarriageLabel of_kind(Kind kind) noexcept {
        CarriageLabel label;
        label.kind = kind;
        return label;
    }
    static CarriageLabel access() noexcept { return of_kind(Kind::Access); }
    static CarriageLabel park() noexcept { return of_kind(Kind::Park); }
    static CarriageLabel ride_to(const PriorRide& ride) noexcept {
        CarriageLabel label = of_kind(Kind::Ride);
        label.has_ride = true;
        label.ride = ride;
        return label;
    }
    static CarriageLabel transfer(const std::optional<PriorRide>& prior, StopIdx from, std::uint32_t seconds,
                                  bool ridden, bool parked) noexcept {
        CarriageLabel label = of_kind(Kind::Transfer);
        label.has_ride = prior.has_value();
        label.ridden = ridden;
        label.parked = parked;
        label.ride = prior.value_or(PriorRide{});
        label.from = from;
        label.seconds = seconds;
        return label;
    }
    friend bool operator==(const CarriageLabel&, const CarriageLabel&) = default;
};

class Plane {
public:
    // A plane with rounds + 1 rows, every cell unreached.
    Plane(std::uint32_t stop_count, std::uint32_t rounds);

    // Writes `time` and `label` into (round, stop) when `time` is strictly
    // below the best arrival up to that round, lowering that best and
    // marking the stop; equal times never replace. Rounds are improved in
    // order: round k only after open_round(k).
    bool improve(std::uint32_t round, StopIdx stop, std::uint32_t time, const CarriageLabel& label) {
        const std::size_t here = cell(round, stop);
        if (time >= best_[here]) return false;
        if (arrivals_[here] == UNREACHED_TIME) written_.push_back(here);
        arrivals_[here] = time;
        best_[here] = time;
        labels_[here] = label;
        if (marked_flags_[stop.index()] == 0) {
            marked_flags_[stop.index()] = 1;
            marked_.push_back(stop);
        }
        return true;
    }
    // Starts round `round` (from 1) from the bests of the round before: one
    // row copy instead of lowering every later row per improvement.
    void open_round(std::uint32_t round);
    // Carries the last opened round's bests into the rows a search that
    // ended early did not run, so that every row is the best up to it.
    void close_rounds();

    // Back to the state of a new plane, through the cells written since.
    void reset();

    std::uint32_t stop_count() const noexcept { return stop_count_; }
    std::uint32_t row_count() const noexcept { return row_count_; }
    std::uint32_t arrival(std::uint32_t round, StopIdx stop) const noexcept { return arrivals_[cell(round, stop)]; }
    std::uint32_t best(std::uint32_t round, StopIdx stop) const noexcept { return best_[cell(round, stop)]; }
    const CarriageLabel& label(std::uint32_t round, StopIdx stop) const noexcept { return labels_[cell(round, stop)]; }
    std::span<const std::uint32_t> best_row(std::uint32_t round) const noexcept {
        return std::span(best_).subspan(static_cast<std::size_t>(round) * stop_count_, stop_count_);
    }
    // A checked read of a label, for walking chains (InternalError outside).
    const CarriageLabel& label_at(std::uint32_t round, StopIdx stop) const;

    const std::vector<StopIdx>& marked() const noexcept { return marked_; }
    // Hands the marked stops to `into` (cleared first) and clears the marks.
    void take_marked(std::vector<StopIdx>& into);

private:
    std::size_t cell(std::uint32_t round, StopIdx stop) const noexcept {
        return static_cast<std::size_t>(round) * stop_count_ + stop.index();
    }

    std::uint32_t stop_count_;
    std::uint32_t row_count_;
    std::vector<std::uint32_t> arrivals_;  // [round][stop]
    std::vector<std::uint32_t> best_;      // [round][stop]
    std::vector<CarriageLabel> labels_;    // [round][stop]
    std::vector<StopIdx> marked_;
    std::vector<std::uint8_t> marked_flags_;
    // Arrival cells written since the last reset.
    std::vector<std::size_t> written_;
    // Best rows 0 .. opened_ hold values since the last reset.
    std::uint32_t opened_ = 0;
};

}  // namespace tarnio::carriage
