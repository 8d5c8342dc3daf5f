/*
 * Finds the Pareto set of arrival time and grams by exhaustive rounds, one ride per round. In each
 * round ride_everything extends the labels of `prev` into a fresh bag, and those that `best`,
 * shared by all rounds, accepts go into `next`. Transfer walks are then added to `next`, egress
 * walks offer its labels to the Front with the round number, and `next` becomes `prev`. Labels
 * thus board again only in the round after they improved a stop.
 */
#include "exhaustive/pareto_oracle.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "emissions/grams.h"
#include "support/cancellation.h"
#include "routers/time_sums.h"
#include "support/errors.h"

namespace tarnio::exhaustive {

namespace {

// Equality counts as no worse, so a caller that tests the held labels first turns duplicates away
// and keeps the earlier one. NaN grams make this false in both directions.
bool no_worse(std::uint32_t arrival, double grams, std::uint32_t other_arrival, double other_grams) noexcept {
    return arrival <= other_arrival && grams <= other_grams;
}

// The front at the destination and, beside it, the round each of its
// points was first reached in.
class Front {
public:
    // Rounds arrive in ascending order and an equal point is turned away, so the stored round is
    // the smallest that reaches it: (600, 250 g) from round 1 stays when round 3 offers the same
    // pair. Both lists drop entries by the same test and so hold the same pairs.
    void offer(std::uint32_t arrival, double grams, std::uint32_t round) {
        for (const Label& point : points_)
            if (no_worse(point.arrival, point.grams, arrival, grams)) return;
        std::erase_if(points_, [&](const Label& p) { return no_worse(arrival, grams, p.arrival, p.grams); });
        points_.push_back({arrival, Label::NO_RIDE, grams});
        std::erase_if(rides_, [&](const ParetoPoint& p) { return no_worse(arrival, grams, p.arrival, p.grams); });
        rides_.push_back({arrival, grams, round});
    }

    std::vector<ParetoPoint> points() const {
        std::vector<ParetoPoint> out;
        out.reserve(points_.size());
        for (const Label& point : points_) {
            const ParetoPoint* fewest = nullptr;
            for (const ParetoPoint& recorded : rides_)
                if (recorded.arrival == point.arrival && recorded.grams == point.grams &&
                    (fewest == nullptr || recorded.rides < fewest->rides))
                    fewest = &recorded;
            require(fewest != nullptr, "every frontier point was recorded with its rides");
            out.push_back(*fewest);
        }
        // For finite grams no two points share an arrival, since the one with fewer grams removes
        // the other; in the sorted result grams therefore fall strictly as arrivals rise.
        std::stable_sort(out.begin(), out.end(), [](const ParetoPoint& a, const ParetoPoint& b) {
            require(std::isfinite(a.grams) && std::isfinite(b.grams), "grams are finite");
            return a.arrival != b.arrival ? a.arrival < b.arrival : a.grams < b.grams;
        });
        return out;
    }

private:
    std::vector<Label> points_;
    std::vector<ParetoPoint> rides_;
};

// Every label of `prev` boards every trip it can catch on every lane through
// its stop and alights at every later stop, into `ride`. A round over a
// large network takes seconds, so it stops between stops once `stop` is
// raised.
void ride_everything(const tbtr::DayTimetable& day, const geometry::TripGeometry& geometry,
                     std::span<const double> factors, const Bag& prev, Bag& ride, const std::atomic<bool>* stop) {
    const tbtr::SlotTable& slots = day.slots();
    const auto slot_trip = day.view().slot_trip();
    const auto pattern_lanes = day.view().pattern_lanes();
    for (std::uint32_t s = 0; s < prev.stop_count(); ++s) {
        const std::span<const Label> labels = prev.at(StopIdx(s));
        if (labels.empty()) continue;
        stop_if_raised(stop);
        for (const PatternStop& occurrence : day.boardings().at(StopIdx(s))) {
            const tbtr::PatternLanes& lanes = pattern_lanes[occurrence.pattern.index()];
            for (const std::optional<std::uint32_t>& lane : {lanes.today, lanes.overnight}) {
                if (!lane) continue;
                const StopPosition p = occurrence.position;
                // Nobody boards at the last stop of a lane, as there is no later stop to alight
                // at.
                if (std::uint32_t{p} + 1 >= slots.lane_stop_count(*lane)) continue;
                const std::uint32_t first = slots.lane_first_slot(*lane).value();
                // Every trip of the lane is tried, not just the earliest one that can be caught:
                // factors differ by trip, so a later departure may cost fewer grams.
                for (std::uint32_t slot = first; slot < first + slots.lane_size(*lane); ++slot) {
                    const TripIdx trip = slot_trip[slot];
                    const double factor = factors[trip.index()];
                    if (!std::isfinite(factor)) continue;
                    const tbtr::SlotTable::Run run = slots.run(tbtr::ViewTrip(slot));
                    const std::uint32_t departure = run.times[p].departure;
                    // Run times are ahead of the labels' clock by the offset: with an offset of
                    // 86400, a departure at 90000 is boarded at 3600. One at 80000 would make the
                    // unsigned subtraction wrap to a huge time that every label could catch, so it
                    // is skipped.
                    if (departure < run.offset) continue;
                    const std::uint32_t boarding = departure - run.offset;
                    const std::span<const float> metres = geometry.distances_of(trip);
                    const std::uint32_t here = run.arrival(p);
                    for (const Label& label : labels) {
                        if (label.arrival > boarding) continue;
                        // Got off this trip right here: staying on is the
                        // same journey, already counted. (A label of the
                        // trip from before a loop arrived earlier.)
                        if (label.slot == slot && label.arrival == here) continue;
                        for (std::uint32_t j = std::uint32_t{p} + 1; j < run.stop_count; ++j) {
                            const auto to = static_cast<StopPosition>(j);
                            // The factor is grams per kilometre: 2500 metres at 100 add 250 g to
                            // what the label already carries. The sum is rounded as a whole, which
                            // makes each label's grams the rounded total so far.
                            const double grams = emissions::round6(
                                emissions::ride_kilometres(metres[p], metres[j]) * factor + label.grams);
                            // Writing to `ride` and not to `prev` keeps the label spans valid
                            // during the loops and stops a label from taking two rides in one
                            // round.
                            ride.insert(run.stop(to), {run.arrival(to), slot, grams});
                        }
                    }
                }
            }
        }
    }
}

}  // namespace

// Returns whether the label was kept. The slot is not compared, so of two labels with equal
// arrival and grams the first one inserted stays, with its own slot. Inserting may move the stop's
// labels, so a span from at() for that stop must not be in use.
bool Bag::insert(StopIdx stop, Label label) {
    std::vector<Label>& labels = labels_[stop.index()];
    for (const Label& held : labels)
        if (no_worse(held.arrival, held.grams, label.arrival, label.grams)) return false;
    std::erase_if(labels, [&](const Label& held) { return no_worse(label.arrival, label.grams, held.arrival, held.grams); });
    labels.push_back(label);
    return true;
}

std::vector<ParetoPoint> pareto_oracle(const tbtr::DayTimetable& day, const Transfers& transfers,
                                       const geometry::TripGeometry& geometry, std::span<const double> factors,
                                       std::uint32_t departure, std::span<const StopWalk> access,
                                       std::span<const StopWalk> egress, std::uint8_t max_transfers) {
    const std::atomic<bool>* const stop = current_stop_flag();
    const std::uint32_t stop_count = day.slots().timetable().stop_count();
    Bag prev(stop_count);
    Bag best(stop_count);
    // Every walk that would end at or past the router clock arrives nowhere.
    for (const StopWalk& seed : access) {
        const std::optional<std::uint32_t> arrival = arrival_sum(departure, seed.seconds);
        if (!arrival) continue;
        const Label label{*arrival, Label::NO_RIDE, 0.0};
        prev.insert(seed.stop, label);
        best.insert(seed.stop, label);
    }
    Front front;
    struct Walked {
        StopIdx target;
        Label label;
    };
    std::vector<Walked> walked;
    // Over a set that is not transitively closed, the ride arrivals kept
    // apart (all rounds together): a ride arrival walks unless another ride
    // arrival beats it, whatever an arrival on foot (or the origin's
    // access) does, since neither of those may walk.
    const bool walks_apart = transfers.walks_apart();
    // Both bags are empty when walks are not kept apart, and must then not be indexed.
    Bag best_ride(walks_apart ? stop_count : 0);
    Bag walkers(walks_apart ? stop_count : 0);
    // Widened before adding, so 255 transfers give 256 rounds instead of wrapping to 0; 0
    // transfers still allow one ride.
    const std::uint32_t rounds = std::uint32_t{max_transfers} + 1;
    for (std::uint32_t round = 1; round <= rounds; ++round) {
        Bag ride(stop_count);
        ride_everything(day, geometry, factors, prev, ride, stop);

        Bag next(stop_count);
        if (walks_apart) walkers = Bag(stop_count);
        for (std::uint32_t s = 0; s < stop_count; ++s)
            for (const Label& label : ride.at(StopIdx(s))) {
                Label rounded = label;
                rounded.grams = emissions::round6(label.grams);
                if (walks_apart) {
                    // A refused label can skip `best` as well: the ride arrival that beats or
                    // equals it was offered there before, so `best` already holds something at
                    // least as good.
                    if (!best_ride.insert(StopIdx(s), rounded)) continue;
                    // Done before `best` is asked. If an arrival on foot at 600 with 10 g is held,
                    // a ride arriving at 610 with 12 g is refused by `best` but must still walk
                    // onward.
                    walkers.insert(StopIdx(s), rounded);
                }
                if (best.insert(StopIdx(s), rounded)) next.insert(StopIdx(s), rounded);
            }

        // Walks are gathered first and inserted afterwards. `sources` may be `next` itself, so
        // inserting here would change the labels being iterated and let an arrival on foot walk a
        // second time.
        walked.clear();
        const Bag& sources = walks_apart ? walkers : next;
        for (std::uint32_t s = 0; s < stop_count; ++s)
            for (const Label& label : sources.at(StopIdx(s)))
                for (const Walk& walk : transfers.walks_from(StopIdx(s)))
                    if (const std::optional<std::uint32_t> arrival = arrival_sum(label.arrival, walk.seconds))
                        walked.push_back({walk.target, {*arrival, Label::NO_RIDE, label.grams}});
        for (const Walked& w : walked) {
            const Label rounded{w.label.arrival, Label::NO_RIDE, emissions::round6(w.label.grams)};
            if (best.insert(w.target, rounded)) next.insert(w.target, rounded);
        }

        // Reading only `next` is enough: labels it lacks were beaten or equalled at the stop by
        // ones that had the same egress walks. It runs after the transfer walks so that their
        // arrivals can leave too.
        for (const StopWalk& exit : egress)
            for (const Label& label : next.at(exit.stop))
                if (const std::optional<std::uint32_t> arrival = arrival_sum(label.arrival, exit.seconds))
                    front.offer(*arrival, emissions::round6(label.grams), round);

        // Labels from older rounds need not board again, since they already tried every trip in
        // the round after they were found.
        prev = std::move(next);
    }
    return front.points();
}

}  // namespace tarnio::exhaustive
