/*
 * Turns the boarding states left by a backward search into what an origin reads from them: one
 * duration at a deadline, percentiles of durations over several deadlines (the marks), or the
 * winning journey with the stop it boards through. Each state becomes a candidate of departure,
 * ride count and arrival, an access walk being taken off its boarding time, and a Winner keeps the
 * best candidate. Small templates hide whether states come from per-stop lists, a BoardingStates
 * or a FlatBoardingStates. The percentile code searches the marks by bisection, so they must be in
 * ascending order.
 */
#include "routers/reverse/winners.h"

#include <algorithm>

#include "routers/drivers/percentiles.h"
#include "routers/reverse/mark_sweep.h"
#include "support/errors.h"

namespace tarnio::reverse::winners {

namespace {

// The arrive-by order extended by the access stop: of two equal journeys
// the one through the smaller stop wins.
bool access_before(const AccessWinner& a, const AccessWinner& b) noexcept {
    // The stop decides only between fully equal journeys, so the winner does not depend on the
    // order of the access table.
    if (a.journey != b.journey) return search::candidate_before(a.journey, b.journey);
    return a.access_stop < b.access_stop;
}

void offer(std::optional<AccessWinner>& winner, const AccessWinner& candidate) noexcept {
    if (!winner || access_before(candidate, *winner)) winner = candidate;
}

// A stop's states, from per-stop lists or read in place from a search, in
// the same order; a stop outside them is an internal error.
template <class Visit>
void for_each_state(std::span<const std::vector<StopState>> lists, StopIdx stop, Visit&& visit) {
    // Checked before indexing, because the span's own operator[] does not promise to catch an
    // index past the end.
    require(stop.index() < lists.size(), "access stop outside the timetable");
    for (const StopState& state : lists[stop.index()]) visit(state);
}

template <class Visit>
void for_each_state(const BoardingStates& states, StopIdx stop, Visit&& visit) {
    require(stop.index() < states.stop_count(), "access stop outside the timetable");
    states.for_each_at(stop, visit);
}

template <class Visit>
void for_each_state(const FlatBoardingStates& states, StopIdx stop, Visit&& visit) {
    require(stop.index() < states.stop_count(), "access stop outside the timetable");
    for (const StopState& state : states.at(stop)) visit(state);
}

// The cell of one origin stop over its states, offered by offer_states(offer).
template <class OfferStates>
std::uint32_t stop_cell_of(OfferStates&& offer_states, std::optional<std::uint32_t> own_deadline) {
    // States are offered without comparing their arrival with a deadline, so the caller must pass
    // states that already belong to the wanted one. The optional deadline serves only to build the
    // destination's own candidate.
    Winner winner;
    offer_states([&](const StopState& state) { winner.offer(boarding_candidate(state)); });
    if (own_deadline) winner.offer(own_candidate(*own_deadline));
    return winner.duration();
}

// stop_percentiles_into over a sweep started on the origin's states.
void sweep_percentiles_into(search::MarkSweep& sweep, std::span<const std::uint32_t> marks, bool own,
                            std::span<const double> percentiles, std::vector<std::uint32_t>& durations,
                            std::span<std::uint32_t> out) {
    // The caller's buffer is resized and overwritten with one duration per mark, so a buffer
    // reused across origins keeps its capacity.
    durations.resize(marks.size());
    for (std::size_t m = 0; m < marks.size(); ++m) {
        // A new Winner for each mark keeps the own candidate of an earlier mark out of later ones;
        // what carries over between marks is held in the sweep, which is why the marks are visited
        // in order.
        Winner winner;
        sweep.advance(marks[m], [&](const StopState& best) { winner.offer(boarding_candidate(best)); });
        if (own) winner.offer(own_candidate(marks[m]));
        durations[m] = winner.duration();
    }
    drivers::percentile_values_into(durations, percentiles, out);
}

}  // namespace

std::uint32_t stop_cell(std::span<const StopState> states, std::optional<std::uint32_t> own_deadline) noexcept {
    return stop_cell_of(
        [&](const auto& offer) {
            for (const StopState& state : states) offer(state);
        },
        own_deadline);
}

std::uint32_t stop_cell(const BoardingStates& states, StopIdx origin, std::optional<std::uint32_t> own_deadline) {
    return stop_cell_of([&](const auto& offer) { for_each_state(states, origin, offer); }, own_deadline);
}

void stop_percentiles_into(std::span<const StopState> states, std::span<const std::uint32_t> marks, bool own,
                           std::span<const double> percentiles, std::vector<std::uint32_t>& durations,
                           std::span<std::uint32_t> out) {
    search::MarkSweep sweep(states);
    sweep_percentiles_into(sweep, marks, own, percentiles, durations, out);
}

void StopPercentiles::fill(const BoardingStates& states, StopIdx origin, bool own, std::span<std::uint32_t> out) {
    // With an own candidate the winner can change at every mark, which breaks the runs of equal
    // durations that fill_from_runs relies on, so this case computes each mark separately.
    if (own) {
        // The destination's own candidate differs from mark to mark.
        gathered_.clear();
        for_each_state(states, origin, [&](const StopState& state) { gathered_.push_back(state); });
        sweep_.restart(gathered_);
        sweep_percentiles_into(sweep_, marks_, own, percentiles_, durations_, out);
        return;
    }
    arriving_.clear();
    for_each_state(states, origin, [&](const StopState& state) {
        // Finds the first mark no earlier than the arrival, so arriving exactly on a mark counts.
        // With marks 100, 200 and 300, an arrival at 200 gives index 1, one at 201 gives index 2,
        // and one at 301 meets no mark and is dropped.
        const auto first = std::lower_bound(marks_.begin(), marks_.end(), state.arrival);
        if (first != marks_.end()) arriving_.push_back({static_cast<std::uint32_t>(first - marks_.begin()), state});
    });
    fill_from_runs(out);
}

void StopPercentiles::fill_from_runs(std::span<std::uint32_t> out) {
    // Without marks there would be no run for a percentile's rank to fall in, so an empty list is
    // refused along with a wrong output width.
    require(out.size() == percentiles_.size() && !marks_.empty(), "percentile output of another width");
    // Candidates of one first mark may come in any order: the arrive-by
    // order is total, so the winner is the same.
    std::sort(arriving_.begin(), arriving_.end(),
              [](const Arriving& a, const Arriving& b) { return a.first_mark < b.first_mark; });
    const auto mark_count = static_cast<std::uint32_t>(marks_.size());
    runs_.clear();
    // Marks before the first arrival have no journey and form an UNREACHED run; with no arrivals
    // at all that run covers every mark. For five marks and first marks 2 and 4, the runs hold 2,
    // 2 and 1 marks, and their sum is always the number of marks.
    if (arriving_.empty() || arriving_.front().first_mark > 0)
        runs_.push_back({UNREACHED, arriving_.empty() ? mark_count : arriving_.front().first_mark});
    // One Winner lives through the whole loop, since a journey that arrives by one mark also
    // arrives by all later ones. Between two first marks no candidate is added, so the duration
    // stays the same there.
    Winner winner;
    for (std::size_t i = 0; i < arriving_.size();) {
        const std::uint32_t mark = arriving_[i].first_mark;
        for (; i < arriving_.size() && arriving_[i].first_mark == mark; ++i)
            winner.offer(boarding_candidate(arriving_[i].state));
        const std::uint32_t next = i < arriving_.size() ? arriving_[i].first_mark : mark_count;
        runs_.push_back({winner.duration(), next - mark});
    }
    // The marks' durations in ascending order are the runs', each repeated
    // over its marks; a percentile's rank falls in one run.
    std::sort(runs_.begin(), runs_.end(),
              [](const DurationRun& a, const DurationRun& b) { return a.duration < b.duration; });
    // The rank counts from zero, hence the strict comparison. With runs of 600 over 2 marks and
    // 900 over 3, rank 1 is below 2 and gives 600, while rank 2 passes the first run and gives
    // 900.
    for (std::size_t p = 0; p < percentiles_.size(); ++p) {
        const std::size_t rank = drivers::percentile_index(percentiles_[p], marks_.size());
        std::size_t below = 0;
        for (const DurationRun& run : runs_) {
            below += run.marks;
            if (rank < below) {
                out[p] = run.duration;
                break;
            }
        }
    }
}

EgressSeconds::EgressSeconds(std::span<const StopWalk> egress) : by_stop_(egress.begin(), egress.end()) {
    // By stop, then seconds: the first of a run of equal stops is the
    // shortest walk, whatever the table's order.
    std::sort(by_stop_.begin(), by_stop_.end(), [](const StopWalk& a, const StopWalk& b) {
        return a.stop != b.stop ? a.stop < b.stop : a.seconds < b.seconds;
    });
    // Dropping neighbours with an equal stop works only after the sort, and leaves one entry per
    // stop in ascending order, as find needs. A stop listed with 120 and 90 seconds keeps 90.
    by_stop_.erase(std::unique(by_stop_.begin(), by_stop_.end(),
                               [](const StopWalk& a, const StopWalk& b) { return a.stop == b.stop; }),
                   by_stop_.end());
}

std::optional<std::uint32_t> EgressSeconds::find(StopIdx stop) const noexcept {
    const auto found = std::lower_bound(by_stop_.begin(), by_stop_.end(), stop,
                                        [](const StopWalk& entry, StopIdx key) { return entry.stop < key; });
    // The search lands on the first entry not below the stop, which for an absent stop is the end
    // or a larger stop, so both are tested.
    if (found == by_stop_.end() || found->stop != stop) return std::nullopt;
    return found->seconds;
}

namespace {

// The transit candidates of one access table over a search's states.
template <class States>
void offer_access(Winner& winner, std::span<const StopWalk> access, const States& states) {
    for (const StopWalk& entry : access)
        for_each_state(states, entry.stop, [&](const StopState& state) {
            // The test keeps the unsigned subtraction from wrapping. Boarding at 28800 after a
            // walk of 300 departs at 28500, but boarding at 200 would come out near the top of the
            // 32-bit range and look like a very late departure.
            if (state.time >= entry.seconds) winner.offer({state.time - entry.seconds, state.round, state.arrival});
        });
}

template <class States>
std::uint32_t point_cell_of(const States& states, std::span<const StopWalk> access,
                            std::optional<std::uint32_t> direct_walk, std::uint32_t deadline) {
    // The deadline applies to the direct walk alone; transit states are taken as they are, so they
    // must come from a search for this same deadline.
    Winner winner;
    offer_access(winner, access, states);
    offer_direct_walk(winner, direct_walk, deadline);
    return winner.duration();
}

template <class States>
std::optional<AccessWinner> access_winner_of(const States& states, std::span<const StopWalk> access,
                                             const EgressSeconds& egress, std::uint32_t deadline) {
    // Stays empty when no access stop yields a journey, whether by transit or by walking through.
    std::optional<AccessWinner> winner;
    for (const StopWalk& entry : access) {
        const std::uint32_t walk = entry.seconds;
        for_each_state(states, entry.stop, [&](const StopState& state) {
            if (state.time >= walk)
                offer(winner, {{state.time - walk, state.round, state.arrival}, entry.stop.value()});
        });
        // Walking to the stop and on to the destination, timed to arrive
        // exactly at the deadline; exclusions do not stop a walk.
        if (const auto egress_walk = egress.find(entry.stop)) {
            // Added in 64 bits so that two long walks cannot wrap to a small sum; once the sum is
            // within the deadline, narrowing it loses nothing. Walks of 300 and 200 with a
            // deadline of 36000 depart at 35500 with no rides.
            const std::uint64_t both = std::uint64_t{walk} + *egress_walk;
            if (both <= deadline)
                offer(winner, {{deadline - static_cast<std::uint32_t>(both), 0, deadline}, entry.stop.value()});
        }
    }
    return winner;
}

}  // namespace

void offer_direct_walk(Winner& winner, std::optional<std::uint32_t> walk, std::uint32_t deadline) noexcept {
    // A walk longer than the deadline would have to start before time zero and is left out; one
    // exactly as long departs at 0.
    if (walk && *walk <= deadline) winner.offer({deadline - *walk, 0, deadline});
}

std::uint32_t point_cell(std::span<const std::vector<StopState>> states, std::span<const StopWalk> access,
                         std::optional<std::uint32_t> direct_walk, std::uint32_t deadline) {
    return point_cell_of(states, access, direct_walk, deadline);
}

std::uint32_t point_cell(const FlatBoardingStates& states, std::span<const StopWalk> access,
                         std::optional<std::uint32_t> direct_walk, std::uint32_t deadline) {
    return point_cell_of(states, access, direct_walk, deadline);
}

void PointPercentiles::fill(std::span<const std::vector<StopState>> states,
                            std::span<const std::vector<StopWalk>> access_tables,
                            std::span<const std::optional<std::uint32_t>> direct_walks, std::span<std::uint32_t> out) {
    fill_from(states, access_tables, direct_walks, out);
}

void PointPercentiles::fill(const FlatBoardingStates& states, std::span<const std::vector<StopWalk>> access_tables,
                            std::span<const std::optional<std::uint32_t>> direct_walks, std::span<std::uint32_t> out) {
    fill_from(states, access_tables, direct_walks, out);
}

template <class States>
void PointPercentiles::fill_from(const States& states, std::span<const std::vector<StopWalk>> access_tables,
                                 std::span<const std::optional<std::uint32_t>> direct_walks,
                                 std::span<std::uint32_t> out) {
    const std::size_t run = percentiles_.size();
    // The output is one flat block: table i owns the `run` values from i * run on, in the order of
    // the percentiles.
    require(direct_walks.size() == access_tables.size() && out.size() == access_tables.size() * run,
            "point percentiles of another shape");
    durations_.resize(marks_.size());
    for (std::size_t i = 0; i < access_tables.size(); ++i) {
        // Each candidate goes to the first mark it arrives by; the marks
        // then take the best of their own and all earlier ones.
        by_mark_.assign(marks_.size(), Winner());
        // Each state is read once per access entry instead of once per mark, and candidates
        // arriving after the last mark are dropped.
        for (const StopWalk& entry : access_tables[i]) {
            for_each_state(states, entry.stop, [&](const StopState& state) {
                if (state.time < entry.seconds) return;
                const auto first = std::lower_bound(marks_.begin(), marks_.end(), state.arrival);
                if (first != marks_.end())
                    by_mark_[static_cast<std::size_t>(first - marks_.begin())].offer(
                        {state.time - entry.seconds, state.round, state.arrival});
            });
        }
        Winner transit;
        for (std::size_t m = 0; m < marks_.size(); ++m) {
            if (by_mark_[m].best()) transit.offer(*by_mark_[m].best());
            // Works on a copy because the direct walk is timed to its own mark and must not stay
            // in the running transit winner. A walk of 600 departs at 400 for mark 1000 and at
            // 1400 for mark 2000.
            Winner winner = transit;
            offer_direct_walk(winner, direct_walks[i], marks_[m]);
            durations_[m] = winner.duration();
        }
        drivers::percentile_values_into(durations_, percentiles_, out.subspan(i * run, run));
    }
}

std::optional<AccessWinner> access_winner(std::span<const std::vector<StopState>> states,
                                          std::span<const StopWalk> access, const EgressSeconds& egress,
                                          std::uint32_t deadline) {
    return access_winner_of(states, access, egress, deadline);
}

std::optional<AccessWinner> access_winner(const FlatBoardingStates& states, std::span<const StopWalk> access,
                                          const EgressSeconds& egress, std::uint32_t deadline) {
    return access_winner_of(states, access, egress, deadline);
}

}  // namespace tarnio::reverse::winners
