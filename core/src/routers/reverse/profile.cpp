#include "routers/reverse/profile.h"

#include <algorithm>
#include <optional>

#include "routers/raptor/matrix_steps.h"
#include "routers/raptor/search.h"
#include "routers/reverse/mark_sweep.h"
#include "support/errors.h"

namespace tarnio::reverse::search {

namespace {

std::vector<StopState> states_at(const ReverseState& state, StopIdx stop) {
    std::vector<StopState> states;
    BoardingStates(state).for_each_at(stop, [&](const StopState& at) { states.push_back(at); });
    return states;
}

// One mark's filter (see mark_candidates) in one pass: the best candidate
// of each ride count (the latest departure, then the earliest arrival),
// then, rides ascending, those departing later than every kept one with
// fewer rides. A candidate with fewer rides departing no earlier beats any
// other, so these are exactly the ones nothing beats.
class MarkStaircase {
public:
    void offer(const Candidate& candidate) {
        if (candidate.rounds >= best_.size()) best_.resize(candidate.rounds + 1);
        std::optional<Candidate>& best = best_[candidate.rounds];
        if (!best || candidate.departure > best->departure ||
            (candidate.departure == best->departure && candidate.arrival < best->arrival))
            best = candidate;
    }

    // Appends the kept candidates, rides ascending, and starts afresh.
    void drain_into(std::vector<Candidate>& kept) {
        std::optional<std::uint32_t> latest;
        for (std::optional<Candidate>& best : best_) {
            if (best && (!latest || best->departure > *latest)) {
                kept.push_back(*best);
                latest = best->departure;
            }
            best.reset();
        }
    }

private:
    std::vector<std::optional<Candidate>> best_;
};

// The union of the marks' kept candidates; offer_states(m, offer) offers
// the access candidates of mark m, marks ascending. Memory stays that of
// the union, however many marks the window holds.
template <class OfferStates>
std::vector<Candidate> unite_marks(std::span<const std::uint32_t> marks, bool direct_walk,
                                   std::uint32_t direct_walk_seconds, OfferStates&& offer_states) {
    std::vector<Candidate> united;
    MarkStaircase staircase;
    const auto offer = [&](const Candidate& candidate) { staircase.offer(candidate); };
    for (std::size_t m = 0; m < marks.size(); ++m) {
        offer_states(m, offer);
        if (direct_walk && marks[m] >= direct_walk_seconds) offer({marks[m] - direct_walk_seconds, 0, marks[m]});
        staircase.drain_into(united);
    }
    // Candidate order is total on the whole triple, so sorting first and
    // dropping neighbours removes exactly the repeated candidates.
    std::sort(united.begin(), united.end(), candidate_before);
    united.erase(std::unique(united.begin(), united.end()), united.end());
    return united;
}

// An access entry's states less its walk, as candidates of the origin.
template <class Offer>
void offer_access_state(std::uint32_t walk, const StopState& state, Offer&& offer) {
    if (state.time >= walk) offer(Candidate{state.time - walk, state.round, state.arrival});
}

}  // namespace

bool candidate_before(const Candidate& a, const Candidate& b) noexcept {
    if (a.departure != b.departure) return a.departure > b.departure;
    if (a.rounds != b.rounds) return a.rounds < b.rounds;
    return a.arrival < b.arrival;
}

std::vector<Candidate> mark_candidates(std::vector<Candidate> candidates) {
    MarkStaircase staircase;
    for (const Candidate& candidate : candidates) staircase.offer(candidate);
    std::vector<Candidate> kept;
    staircase.drain_into(kept);
    // The staircase comes out rides ascending, which is departure ascending.
    std::reverse(kept.begin(), kept.end());
    return kept;
}

std::vector<Journey> replay(const Timetable& timetable, const Transfers& transfers, const Request& request,
                            std::span<const Candidate> candidates, std::shared_ptr<const tbtr::DayTimetable> day) {
    std::vector<Journey> journeys;
    Request at_departure = request;
    // One search, built on the first candidate and reset for the others.
    raptor::matrices::SearchSlot slot;
    for (const Candidate& candidate : candidates) {
        at_departure.departure = candidate.departure;
        raptor::search::Search& search =
            raptor::matrices::prepare_slot(slot, timetable, transfers, at_departure, day);
        const std::uint32_t departures[] = {candidate.departure};
        auto found = search.profile(departures);
        const auto match = std::find_if(found.begin(), found.end(), [&](const Journey& journey) {
            return journey.arrival == candidate.arrival && journey.rides() == candidate.rounds;
        });
        if (match != found.end()) journeys.push_back(std::move(*match));
    }
    return journeys;
}

std::vector<Journey> reverse_route(const Timetable& timetable, const Transfers& transfers,
                                   const ReversedTransfers& reversed, const Request& request,
                                   std::shared_ptr<const tbtr::DayTimetable> day) {
    ReverseState state;
    // The departures kept below are those no other beats by leaving no
    // earlier with no more rides, each with its earliest arrival: a label
    // the search for winners drops is beaten that way by one it keeps at
    // the same stop, through the same access walk, and the two searches
    // cover each other's labels, so they keep the same departures.
    ReverseSearch search(timetable, reversed, request, std::move(day));
    search.keep(Keep::winners).run(state);
    const std::uint32_t deadline = request.departure;
    std::vector<Candidate> candidates;
    for (const StopWalk& entry : request.access) {
        require(entry.stop.value() < timetable.stop_count(), "access stop outside the timetable");
        BoardingStates(state).for_each_at(entry.stop, [&](const StopState& at) {
            if (at.arrival <= deadline && at.time >= entry.seconds)
                candidates.push_back({at.time - entry.seconds, at.round, at.arrival});
        });
    }
    // The replays board on the day timetable the backward search built.
    return replay(timetable, transfers, request, mark_candidates(std::move(candidates)), search.day());
}

std::vector<std::vector<StopState>> BoardingStates::lists() const {
    std::vector<std::vector<StopState>> per_stop(stop_count());
    for (std::uint32_t stop = 0; stop < stop_count(); ++stop)
        for_each_at(StopIdx(stop), [&](const StopState& at) { per_stop[stop].push_back(at); });
    return per_stop;
}

void FlatBoardingStates::gather(const BoardingStates& states) {
    offsets_.clear();
    states_.clear();
    for (std::uint32_t stop = 0; stop < states.stop_count(); ++stop) {
        offsets_.push_back(static_cast<std::uint32_t>(states_.size()));
        states.for_each_at(StopIdx(stop), [&](const StopState& at) { states_.push_back(at); });
    }
    require(states_.size() <= UNREACHED, "boarding states beyond 32-bit offsets");
    offsets_.push_back(static_cast<std::uint32_t>(states_.size()));
}

std::span<const StopState> FlatBoardingStates::at(StopIdx stop) const {
    require(stop.index() < stop_count(), "stop outside the search");
    return std::span(states_).subspan(offsets_[stop.index()], offsets_[stop.index() + 1] - offsets_[stop.index()]);
}

std::vector<std::vector<StopState>> collect_states(const Timetable& timetable, const ReverseState& state) {
    require(state.stop_count() == timetable.stop_count(), "reverse state of another timetable");
    return BoardingStates(state).lists();
}

std::vector<std::vector<StopState>> reverse_profile_states(std::span<const StopState> states,
                                                           std::span<const std::uint32_t> marks) {
    MarkSweep sweep(states);
    std::vector<std::vector<StopState>> per_mark(marks.size());
    for (std::size_t m = 0; m < marks.size(); ++m)
        sweep.advance(marks[m], [&](const StopState& best) { per_mark[m].push_back(best); });
    return per_mark;
}

std::vector<Candidate> profile_union(std::span<const AccessProfile> accesses, std::span<const std::uint32_t> marks,
                                     bool direct_walk, std::uint32_t direct_walk_seconds) {
    for (const AccessProfile& access : accesses)
        require(access.per_mark.size() >= marks.size(), "access profile shorter than the arrival marks");
    return unite_marks(marks, direct_walk, direct_walk_seconds, [&](std::size_t m, const auto& offer) {
        for (const AccessProfile& access : accesses)
            for (const StopState& state : access.per_mark[m]) offer_access_state(access.walk, state, offer);
    });
}

RouteProfile reverse_route_profile(const Timetable& timetable, const Transfers& transfers,
                                   const ReversedTransfers& reversed, const Request& request,
                                   std::span<const std::uint32_t> marks, bool direct_walk,
                                   std::uint32_t direct_walk_seconds,
                                   std::shared_ptr<const tbtr::DayTimetable> day) {
    ReverseState state;
    // Each mark keeps, as reverse_route does, the departures no other
    // beats, with their earliest arrivals, among the states arriving by
    // it: a label the search for winners by arrival drops is beaten that
    // way at every mark it arrives by, and the two searches cover each
    // other's labels, so every mark keeps the same departures.
    ReverseSearch search(timetable, reversed, request, std::move(day));
    // No deadline before the earliest mark is read.
    const auto earliest = std::min_element(marks.begin(), marks.end());
    search.keep(Keep::winners_by_arrival).first_deadline(earliest == marks.end() ? 0 : *earliest).run(state);
    // Each access entry sweeps its stop's states mark by mark, so a long
    // window never lists every mark's states of every entry.
    std::vector<std::pair<std::uint32_t, MarkSweep>> sweeps;
    sweeps.reserve(request.access.size());
    for (const StopWalk& entry : request.access) {
        require(entry.stop.value() < timetable.stop_count(), "access stop outside the timetable");
        sweeps.emplace_back(entry.seconds, MarkSweep(states_at(state, entry.stop)));
    }
    const auto offer_states = [&](std::size_t m, const auto& offer) {
        for (auto& [walk, sweep] : sweeps)
            sweep.advance(marks[m], [&](const StopState& best) { offer_access_state(walk, best, offer); });
    };
    RouteProfile profile;
    std::vector<Candidate> to_replay;
    for (const Candidate& candidate : unite_marks(marks, direct_walk, direct_walk_seconds, offer_states)) {
        if (candidate.rounds == 0)
            profile.walk_only.emplace_back(candidate.departure, candidate.arrival);
        else
            to_replay.push_back(candidate);
    }
    profile.journeys = replay(timetable, transfers, request, to_replay, search.day());
    return profile;
}

std::vector<std::vector<TaggedStopState>> reverse_one_to_all_tagged(
    const Timetable& timetable, const ReversedTransfers& reversed, const Request& request,
    std::span<const std::uint32_t> tags, Keep kept, std::shared_ptr<const tbtr::DayTimetable> day) {
    ReverseState state;
    ReverseSearch(timetable, reversed, request, std::move(day), tags, true).keep(kept).run(state);
    std::vector<std::vector<TaggedStopState>> per_stop(timetable.stop_count());
    for (std::uint32_t round = 0; round < state.rounds(); ++round) {
        for (std::uint32_t stop = 0; stop < state.stop_count(); ++stop) {
            for (const RLabel& label : state.labels(round, StopIdx(stop)))
                if (label.by_ride && label.has_arrival())
                    per_stop[stop].push_back(
                        {static_cast<std::uint16_t>(round), label.time, label.arrival, label.tag});
        }
    }
    return per_stop;
}

}  // namespace tarnio::reverse::search
