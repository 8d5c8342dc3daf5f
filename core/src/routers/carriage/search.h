#pragma once
// The carriage router: one round-based search over two possession planes,
// Carrying (the vehicle is with the traveller) and Free (parked, or never
// taken). Carrying rides only trips that let the vehicle board and relaxes
// the carriage transfer set; at a park stop the vehicle can be left, which
// moves the traveller into Free at the same time and stop, where every trip
// may be ridden and transfers follow the walking footpaths.
//
// Footpaths never chain: a transfer starts only from a stop a ride reached
// in the same round, or right after parking there. The Carrying plane gets
// no transfers in round 0: its seeds arrive already reduced by the caller.
//
// A CarriageSearch owns its planes and scratch and can be run again for
// another origin with the same number of rounds: the planes are reset
// through the cells they wrote, so a batched call keeps one per worker.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "routers/carriage/plane.h"
#include "routers/carriage/query.h"
#include "routers/tbtr/view.h"

namespace tarnio::carriage {

// One element of a reconstructed journey, in travel order.
struct CarriageStep {
    enum class Kind : std::uint8_t { Access, Ride, Transfer, Park };

    Kind kind = Kind::Access;
    // Access: the seeded plane.
    PlaneIndex plane = PlaneIndex::Carrying;
    // Ride: the vehicle rode along.
    bool bike_aboard = false;
    // Transfer: the edge was a ride in the carried mode.
    bool ride = false;
    StopPosition board = 0;
    StopPosition alight = 0;
    TripIdx trip;
    // Access and Park: `from_stop` is the stop; Ride: board and alight stop.
    StopIdx from_stop;
    StopIdx to_stop;
    // Access and Park: both the step's time.
    std::uint32_t departure = 0;
    std::uint32_t arrival = 0;
    friend bool operator==(const CarriageStep&, const CarriageStep&) = default;
};

class CarriageSearch {
public:
    // Planes for `stop_count` stops and rounds 0 .. max_transfers + 1.
    CarriageSearch(std::uint32_t stop_count, std::uint8_t max_transfers);

    // One search from the request's seeds, replacing the previous one's
    // rows. The request's max_transfers and the timetable's stop count must
    // be the ones the search was built for (InternalError otherwise).
    void run(const CarriageQuery& query, const CarriageRequest& request);

    std::uint8_t max_transfers() const noexcept { return max_transfers_; }
    std::uint32_t last_round() const noexcept { return std::uint32_t{max_transfers_} + 1; }
    const Plane& plane(PlaneIndex which) const noexcept { return planes_[static_cast<std::size_t>(which)]; }

    // The plane's best arrival per stop after the last round.
    std::vector<std::optional<std::uint32_t>> arrivals(PlaneIndex which) const;
    // The same row as it is stored (4294967295 where unreached).
    std::span<const std::uint32_t> last_best_row(PlaneIndex which) const;
    // The first round up to `round` whose own arrival at the stop is the
    // best up to `round`; none when the stop is unreached there.
    std::optional<std::uint32_t> achieving_round(PlaneIndex which, std::uint32_t round, StopIdx stop) const;
    // The journey ending at `stop` with the label of (plane, round).
    std::vector<CarriageStep> reconstruct(const Timetable& timetable, PlaneIndex which, std::uint32_t round,
                                          StopIdx stop) const;

private:
    struct RoundRides {
        std::vector<std::uint32_t> arrival;  // per stop, this round's earliest ride arrival
        std::vector<PriorRide> ride;         // the ride behind it
        std::vector<StopIdx> touched;        // stops set this round, in order
        void clear();
    };
    struct HeldTrip;
    class Run;

    std::uint8_t max_transfers_;
    Plane planes_[2];
    RoundRides rides_[2];
    std::vector<std::uint8_t> seed_flag_;
    std::vector<StopIdx> seeded_;
    std::vector<StopIdx> sources_;
    std::vector<StopPosition> queue_position_;
    std::vector<PatternIdx> queue_;
    // Park stops whose footpaths a round relaxes after parking, by index.
    std::vector<StopIdx> park_stops_;
};

// A single search: a new CarriageSearch run once.
CarriageSearch search(const CarriageQuery& query, const CarriageRequest& request);

}  // namespace tarnio::carriage
