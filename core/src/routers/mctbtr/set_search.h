#pragma once
// The multicriteria transfer set: the same-stop trip-to-trip changes that
// some journey needs to be Pareto-optimal on (arrival, grams).
//
// From every stop, a profile search over its departures, latest first,
// rides one trip, changes at the same stop with no change time, and rides
// a second trip, keeping per stop the Pareto sets of labels after one ride
// and after at most two. A change enters the set when its two-ride label is
// still kept once the departure's second rides are done. Labels persist
// from one departure to the next, so an earlier departure only counts where
// it beats every later one. A full tie after one ride keeps the label with
// the smaller context (the ride it took). A full tie between two changes
// keeps the one whose first ride reached its change stop earlier (then with
// fewer grams, then the smaller context), whichever departure it has.
//
// The origin's own label bars one-ride arrivals back at the origin but not
// two-ride ones: a change whose second ride returns to the origin before
// any single ride does is kept, as walking on from there is a journey the
// origin itself (which may not start with a walk) cannot make.
//
// Walking changes are not in the set: the engine walks at query time.
#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <vector>

#include "geometry/trip_geometry.h"
#include "routers/mctbtr/chains.h"
#include "routers/tbtr/set.h"
#include "routers/tbtr/slots.h"
#include "timetable/timetable.h"

namespace tarnio::mctbtr {

// A label after exactly one ride; context (first-ride slot, alighting
// position), none for the origin's seed.
struct OneCtx {
    double cost = 0.0;
    std::optional<std::tuple<std::uint32_t, StopPosition>> context;
    std::uint32_t arrival = 0;
    friend bool operator==(const OneCtx&, const OneCtx&) = default;
};

// A label after at most two rides; context (first slot, alighting position,
// second slot, boarding position), none for the seed and one-ride labels.
// A two-ride label also keeps when and with what grams its first ride
// reached the change stop (0 otherwise): full ties between changes go to
// the one that got there first.
struct TwoCtx {
    double cost = 0.0;
    std::optional<std::tuple<std::uint32_t, StopPosition, std::uint32_t, StopPosition>> context;
    std::uint32_t arrival = 0;
    std::uint32_t change_arrival = 0;
    double change_cost = 0.0;
    friend bool operator==(const TwoCtx&, const TwoCtx&) = default;
};

// One transfer found: alight from_slot at from_position, board to_slot at
// to_position.
struct FoundTransfer {
    std::uint32_t from_slot = 0;
    StopPosition from_position = 0;
    std::uint32_t to_slot = 0;
    StopPosition to_position = 0;
    friend auto operator<=>(const FoundTransfer&, const FoundTransfer&) = default;
};

// The scratch of one worker task, reused for every origin stop it takes.
class SetSearch {
public:
    // Borrows everything; all must outlive the search.
    SetSearch(const tbtr::SlotTable& slots, const geometry::TripGeometry& geometry, std::span<const double> factors,
              const CleanerChains& chains);

    // The transfers the profile search from `origin` proves necessary, each
    // once.
    const std::vector<FoundTransfer>& search_stop(StopIdx origin);

    bool insert_one(StopIdx stop, const OneCtx& label);
    bool insert_two(StopIdx stop, const TwoCtx& label);

    // The distinct departure times at the stop (lane offsets removed),
    // latest first.
    std::vector<std::uint32_t> departures_at(StopIdx stop) const;

private:
    struct FirstRide {
        StopIdx stop;
        double cost = 0.0;
        std::uint32_t slot = 0;
        StopPosition position = 0;
        std::uint32_t arrival = 0;
    };
    struct SecondRide {
        StopIdx stop;
        TwoCtx label;
    };

    void clear();
    void touch(StopIdx stop);
    void first_rides(StopIdx origin, std::uint32_t departure);
    void second_rides();
    void confirm();
    double kilometres(tbtr::ViewTrip slot, StopPosition position) const;

    const tbtr::SlotTable* slots_;
    const geometry::TripGeometry* geometry_;
    std::span<const double> factors_;
    const CleanerChains* chains_;

    std::vector<std::vector<OneCtx>> ones_;
    std::vector<std::vector<TwoCtx>> twos_;
    std::vector<std::uint32_t> touched_;
    std::vector<std::uint8_t> touched_flag_;
    std::vector<FoundTransfer> found_;
    std::vector<FirstRide> first_rides_;
    std::vector<SecondRide> second_rides_;
};

namespace set {

// The set of the view for the factors (per TripIdx), searched from every
// stop in parallel on the calling thread's task arena; the result does not
// depend on the number of workers.
tbtr::TransferSet transfer_set(const tbtr::DayView& view, const Timetable& timetable,
                               const geometry::TripGeometry& geometry, std::span<const double> factors);

// The same, with the view's cleaner-trip chains for the factors already
// built (an engine keeps them for its queries).
tbtr::TransferSet transfer_set(const tbtr::DayView& view, const Timetable& timetable,
                               const geometry::TripGeometry& geometry, std::span<const double> factors,
                               const CleanerChains& chains);

}  // namespace set
}  // namespace tarnio::mctbtr
