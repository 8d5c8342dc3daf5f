#pragma once
// The exact (arrival, grams) Pareto set between stops for one departure, by
// brute force: every round, every label boards every trip it can catch on
// every pattern through its stop, and grams are carried to the microgram
// instead of in buckets. Orders of magnitude slower than the multicriteria
// routers; it is the reference their fronts are checked against and a way to
// inspect true Pareto sets for sampled pairs.
#include <cstdint>
#include <span>
#include <vector>

#include "geometry/trip_geometry.h"
#include "routers/tbtr/day_timetable.h"
#include "streets/walked_stop.h"
#include "transfers/transfers.h"

namespace tarnio::exhaustive {

// One point of the front: the arrival, the grams rounded to the microgram
// and the fewest rides that reach it.
struct ParetoPoint {
    std::uint32_t arrival = 0;
    double grams = 0.0;
    std::uint32_t rides = 0;
    friend bool operator==(const ParetoPoint&, const ParetoPoint&) = default;
};

// A partial journey at a stop. A label its last ride left at the stop also
// names that ride's DayView slot: the label does not board that trip again
// where it got off, as staying on is the same journey, and pricing it as two
// rides, each rounded, could make it look a microgram cleaner. Only arrival
// and grams are compared.
struct Label {
    static constexpr std::uint32_t NO_RIDE = 0xFFFFFFFFu;

    std::uint32_t arrival = 0;
    std::uint32_t slot = NO_RIDE;
    double grams = 0.0;
};

// One list of labels per stop, in insertion order, none dominating another.
class Bag {
public:
    explicit Bag(std::uint32_t stop_count) : labels_(stop_count) {}

    // Adds the label unless one no later and no dirtier is there (an equal
    // one included), dropping the labels it is no worse than; whether it
    // was added.
    bool insert(StopIdx stop, Label label);
    std::span<const Label> at(StopIdx stop) const noexcept { return labels_[stop.index()]; }
    std::uint32_t stop_count() const noexcept { return static_cast<std::uint32_t>(labels_.size()); }

private:
    std::vector<std::vector<Label>> labels_;
};

// The points sorted by arrival, then grams. Trips without a finite factor
// are never ridden; a point comes only from a label that rode, so an origin
// equal to the destination, or a destination reached only on foot, gives
// none. Runs max_transfers + 1 rounds; footpaths are walked only right after
// a ride. Over a set that is not transitively closed an arrival on foot
// never stands in for a ride arrival at the same stop, as only the latter
// may walk. The geometry covers every trip of the day's timetable. Throws
// Cancelled between stops of a round once this thread's stop flag is raised
// (support/cancellation.h).
std::vector<ParetoPoint> pareto_oracle(const tbtr::DayTimetable& day, const Transfers& transfers,
                                       const geometry::TripGeometry& geometry, std::span<const double> factors,
                                       std::uint32_t departure, std::span<const StopWalk> access,
                                       std::span<const StopWalk> egress, std::uint8_t max_transfers);

}  // namespace tarnio::exhaustive
