#include "routers/reverse/profile.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <utility>

#include "routers/raptor/matrix_steps.h"
#include "routers/raptor/search.h"
#include "routers/reverse/mark_sweep.h"
#include "support/errors.h"

namespace tarnio::reverse::search {

namespace {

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

// An access entry's state less its walk, as a candidate of the origin.
std::optional<Candidate> access_candidate(std::uint32_t walk, const StopState& state) {
    if (state.time < walk) return std::nullopt;
    return Candidate{state.time - walk, state.round, state.arrival};
}

template <class Offer>
void offer_access_state(std::uint32_t walk, const StopState& state, Offer&& offer) {
    if (const std::optional<Candidate> candidate = access_candidate(walk, state)) offer(*candidate);
}

// Which journeys the forward search reports, by the walk from a target
// they end with. It keeps each stop's earliest time, and its access walk
// is at an access stop at the departure plus the walk's seconds: a ride
// into an access stop, or a footpath into one, counts only when it gets
// there sooner (over a transitive set a footpath also leaves only a stop a
// ride got to sooner). So a journey that ends through an access stop is
// reported only when it takes less time than the walk-only journey
// through that stop: a bound on its duration, which depends on its own
// departure and so escapes the backward search, where such a journey may
// hide one the forward search does report. Walks with one bound (or none)
// share a tag: among the labels of one tag, the one leaving later and
// arriving earlier is reported whenever the other is. A label already as
// long before its arrival as the bound less the shortest access walk
// leads to no journey the forward search reports.
class WalkBounds {
public:
    WalkBounds(const Transfers& transfers, const Request& request, std::uint32_t stop_count)
        : access_(stop_count, NO_BOUND), transitive_(transfers.transitive()) {
        for (const StopWalk& entry : request.access) {
            if (request.excludes_stop(entry.stop)) continue;
            access_[entry.stop.index()] = std::min<std::uint64_t>(access_[entry.stop.index()], entry.seconds);
            shortest_access_ = std::min<std::uint64_t>(shortest_access_, entry.seconds);
        }
    }

    // Tag 0 for walks without a bound, then one per bound, in the order met.
    WalkTag tag(const TargetWalk& walk) {
        const std::uint64_t bound = bound_of(walk);
        if (bound == NO_BOUND) return {};
        const auto [at, added] = tags_.try_emplace(bound, static_cast<std::uint32_t>(bounds_.size()) + 1);
        if (added) bounds_.push_back(bound);
        const std::uint64_t span = bound > shortest_access_ ? bound - shortest_access_ : 0;
        return {at->second, static_cast<std::uint32_t>(std::min<std::uint64_t>(span, UNREACHED))};
    }

    // Whether the forward search may report a journey that ends with a
    // walk of `tag`, leaving at `departure` and arriving at `arrival`.
    bool reportable(std::uint32_t tag, std::uint32_t departure, std::uint32_t arrival) const {
        require(tag <= bounds_.size() && departure <= arrival, "walk bound of another search");
        return tag == 0 || arrival - departure < bounds_[tag - 1];
    }

private:
    static constexpr std::uint64_t NO_BOUND = std::numeric_limits<std::uint64_t>::max();

    std::uint64_t bound_of(const TargetWalk& walk) const noexcept {
        const std::uint64_t at_target = access_[walk.target.index()];
        if (!walk.footpath) return at_target == NO_BOUND ? NO_BOUND : at_target + walk.walk;
        // A footpath from a stop to itself follows a ride there no later.
        if (walk.from == walk.target) return 0;
        std::uint64_t bound = NO_BOUND;
        if (at_target != NO_BOUND) bound = at_target + (walk.walk - *walk.footpath);
        const std::uint64_t at_from = access_[walk.from.index()];
        if (transitive_ && at_from != NO_BOUND) bound = std::min(bound, at_from + walk.walk);
        return bound;
    }

    std::vector<std::uint64_t> access_;  // per stop its shortest access walk, NO_BOUND for none
    std::uint64_t shortest_access_ = NO_BOUND;
    bool transitive_;
    std::map<std::uint64_t, std::uint32_t> tags_;
    std::vector<std::uint64_t> bounds_;  // of tag k + 1
};

// The search again, keeping every label, the walks of different bounds
// apart: what a replay's failure calls for.
void run_bounds_apart(const Timetable& timetable, const ReversedTransfers& reversed, const Request& request,
                      std::shared_ptr<const tbtr::DayTimetable> day, WalkBounds& bounds, ReverseState& state) {
    const std::vector<std::uint32_t> one_tag(request.egress.size(), 0);
    const WalkTags tags = [&](const TargetWalk& walk) { return bounds.tag(walk); };
    ReverseSearch(timetable, reversed, request, std::move(day), one_tag, true)
        .keep(Keep::all)
        .walk_tags(&tags)
        .run(state);
}

// visit(StopState) for each boarding state of the access entry's stop, in
// BoardingStates order, but those of a search whose walks have `bounds`
// that the forward search would not report through the entry.
template <class Visit>
void for_each_reportable_at(const ReverseState& state, const StopWalk& entry, const WalkBounds* bounds,
                            Visit&& visit) {
    if (bounds == nullptr) return BoardingStates(state).for_each_at(entry.stop, visit);
    for (std::uint32_t round = 0; round < state.rounds(); ++round)
        for (const RLabel& label : state.labels(round, entry.stop))
            if (label.by_ride && label.has_arrival() &&
                (label.time < entry.seconds ||
                 bounds->reportable(label.tag, label.time - entry.seconds, label.arrival)))
                visit(StopState{static_cast<std::uint16_t>(round), label.time, label.arrival});
}

// Candidates whose replay found no journey, in candidate order.
class FailedCandidates {
public:
    bool empty() const noexcept { return failed_.empty(); }
    bool holds(const Candidate& candidate) const {
        return std::binary_search(failed_.begin(), failed_.end(), candidate, candidate_before);
    }
    // Whether an access entry's state gives a failed candidate.
    bool holds(std::uint32_t walk, const StopState& state) const {
        const std::optional<Candidate> candidate = access_candidate(walk, state);
        return candidate && holds(*candidate);
    }
    void add(const Candidate& candidate) {
        failed_.insert(std::upper_bound(failed_.begin(), failed_.end(), candidate, candidate_before), candidate);
    }

private:
    std::vector<Candidate> failed_;
};

// What the replays taught so far: the candidates that failed, and the
// journeys the forward profiles at their departures found by the deadline,
// as candidates of their own.
struct ReplayLessons {
    FailedCandidates failed;
    std::vector<Candidate> found;
};

// One forward profile per departure, on one search reset from departure to
// departure.
class Replayer {
public:
    Replayer(const Timetable& timetable, const Transfers& transfers, const Request& request,
             std::shared_ptr<const tbtr::DayTimetable> day)
        : timetable_(timetable), transfers_(transfers), at_departure_(request), day_(std::move(day)) {}

    std::vector<Journey> journeys_at(std::uint32_t departure) {
        at_departure_.departure = departure;
        raptor::search::Search& search =
            raptor::matrices::prepare_slot(slot_, timetable_, transfers_, at_departure_, day_);
        const std::uint32_t departures[] = {departure};
        return search.profile(departures);
    }

private:
    const Timetable& timetable_;
    const Transfers& transfers_;
    Request at_departure_;
    std::shared_ptr<const tbtr::DayTimetable> day_;
    raptor::matrices::SearchSlot slot_;
};

// The first of a profile's journeys with the candidate's arrival and rides.
std::vector<Journey>::iterator matching_journey(std::vector<Journey>& found, const Candidate& candidate) {
    return std::find_if(found.begin(), found.end(), [&](const Journey& journey) {
        return journey.arrival == candidate.arrival && journey.rides() == candidate.rounds;
    });
}

// Journeys by candidate, in candidate order.
class ReplayedJourneys {
public:
    Journey* find(const Candidate& candidate) {
        const auto at = position(candidate);
        return at != held_.end() && at->first == candidate ? &at->second : nullptr;
    }
    // False when the candidate was held already.
    bool add(const Candidate& candidate, Journey&& journey) {
        const auto at = position(candidate);
        if (at != held_.end() && at->first == candidate) return false;
        held_.emplace(at, candidate, std::move(journey));
        return true;
    }

private:
    std::vector<std::pair<Candidate, Journey>>::iterator position(const Candidate& candidate) {
        return std::lower_bound(held_.begin(), held_.end(), candidate,
                                [](const auto& held, const Candidate& c) { return candidate_before(held.first, c); });
    }

    std::vector<std::pair<Candidate, Journey>> held_;
};

// The journeys of the candidates mark(lessons) chooses, in its order. The
// backward search offers a few journeys the forward search never reports:
// a ride into a stop the access walk reaches sooner (the forward search
// waits there, or walks on from there with no ride at all), such as a ride
// out of an access stop and a walk back to it. Such a candidate may have
// pushed out of the choice a departure that does arrive by the deadline,
// or hidden, in the backward search's lists, the journey the forward
// profile at its own departure finds. So a candidate whose replay fails
// is added to the lessons, with the journeys that profile found by the
// deadline, and the choice is made again, until every chosen candidate
// replays. mark(lessons) returns candidates in candidate order, none that
// failed, the found ones among those it chooses from; only candidates
// chosen anew are replayed.
template <class Mark>
std::vector<Journey> replay_choice(Replayer& replayer, std::uint32_t deadline, Mark&& mark) {
    ReplayLessons lessons;
    ReplayedJourneys replayed;
    for (;;) {
        const std::vector<Candidate> chosen = mark(std::as_const(lessons));
        bool failures = false;
        for (const Candidate& candidate : chosen) {
            if (replayed.find(candidate) != nullptr) continue;
            std::vector<Journey> found = replayer.journeys_at(candidate.departure);
            if (const auto match = matching_journey(found, candidate); match != found.end()) {
                replayed.add(candidate, std::move(*match));
                continue;
            }
            lessons.failed.add(candidate);
            failures = true;
            for (Journey& journey : found) {
                const Candidate own{candidate.departure, journey.rides(), journey.arrival};
                if (journey.arrival <= deadline && replayed.add(own, std::move(journey)))
                    lessons.found.push_back(own);
            }
        }
        if (failures) continue;
        std::vector<Journey> journeys;
        journeys.reserve(chosen.size());
        for (const Candidate& candidate : chosen) journeys.push_back(std::move(*replayed.find(candidate)));
        return journeys;
    }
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
    Replayer replayer(timetable, transfers, request, std::move(day));
    for (const Candidate& candidate : candidates) {
        std::vector<Journey> found = replayer.journeys_at(candidate.departure);
        if (const auto match = matching_journey(found, candidate); match != found.end())
            journeys.push_back(std::move(*match));
    }
    return journeys;
}

std::vector<Journey> reverse_route(const Timetable& timetable, const Transfers& transfers,
                                   const ReversedTransfers& reversed, const Request& request,
                                   std::shared_ptr<const tbtr::DayTimetable> day) {
    for (const StopWalk& entry : request.access)
        require(entry.stop.value() < timetable.stop_count(), "access stop outside the timetable");
    ReverseState state;
    // The departures kept below are those no other beats by leaving no
    // earlier with no more rides, each with its earliest arrival: a label
    // the search for winners drops is beaten that way by one it keeps at
    // the same stop, through the same access walk, and the two searches
    // cover each other's labels, so they keep the same departures. Once a
    // chosen departure fails its replay, the ones it beat are needed: the
    // search runs again keeping every label, the walks of different bounds
    // apart, and the states the forward search would not report leave.
    ReverseSearch search(timetable, reversed, request, std::move(day));
    search.keep(Keep::winners).run(state);
    std::optional<WalkBounds> bounds;
    const std::uint32_t deadline = request.departure;
    const auto mark = [&](const ReplayLessons& lessons) {
        if (!lessons.failed.empty() && !bounds) {
            bounds.emplace(transfers, request, timetable.stop_count());
            run_bounds_apart(timetable, reversed, request, search.day(), *bounds, state);
        }
        std::vector<Candidate> candidates = lessons.found;
        for (const StopWalk& entry : request.access) {
            for_each_reportable_at(state, entry, bounds ? &*bounds : nullptr, [&](const StopState& at) {
                if (at.arrival > deadline) return;
                const std::optional<Candidate> candidate = access_candidate(entry.seconds, at);
                if (candidate && !lessons.failed.holds(*candidate)) candidates.push_back(*candidate);
            });
        }
        return mark_candidates(std::move(candidates));
    };
    // The replays board on the day timetable the backward search built.
    Replayer replayer(timetable, transfers, request, search.day());
    return replay_choice(replayer, deadline, mark);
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

std::vector<Candidate> swept_profile_union(std::span<const AccessStates> accesses,
                                           std::span<const std::uint32_t> marks, bool direct_walk,
                                           std::uint32_t direct_walk_seconds, std::vector<MarkSweep>& sweeps) {
    if (sweeps.size() < accesses.size()) sweeps.resize(accesses.size());
    for (std::size_t a = 0; a < accesses.size(); ++a) sweeps[a].restart(accesses[a].states);
    return unite_marks(marks, direct_walk, direct_walk_seconds, [&](std::size_t m, const auto& offer) {
        for (std::size_t a = 0; a < accesses.size(); ++a)
            sweeps[a].advance(marks[m],
                              [&](const StopState& best) { offer_access_state(accesses[a].walk, best, offer); });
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
    // (Once a chosen departure fails its replay, as in reverse_route, the
    // search runs again, and the states the forward search would not report
    // or that give a failed candidate leave the sweeps.)
    ReverseSearch search(timetable, reversed, request, std::move(day));
    // No deadline before the earliest mark is read.
    const auto earliest = std::min_element(marks.begin(), marks.end());
    search.keep(Keep::winners_by_arrival).first_deadline(earliest == marks.end() ? 0 : *earliest).run(state);
    std::optional<WalkBounds> bounds;
    for (const StopWalk& entry : request.access)
        require(entry.stop.value() < timetable.stop_count(), "access stop outside the timetable");
    RouteProfile profile;
    const auto mark = [&](const ReplayLessons& lessons) {
        const FailedCandidates& failed = lessons.failed;
        if (!failed.empty() && !bounds) {
            bounds.emplace(transfers, request, timetable.stop_count());
            run_bounds_apart(timetable, reversed, request, search.day(), *bounds, state);
        }
        // Each access entry sweeps its stop's states mark by mark, so a long
        // window never lists every mark's states of every entry.
        std::vector<std::pair<std::uint32_t, MarkSweep>> sweeps;
        sweeps.reserve(request.access.size());
        for (const StopWalk& entry : request.access) {
            std::vector<StopState> states;
            for_each_reportable_at(state, entry, bounds ? &*bounds : nullptr,
                                   [&](const StopState& at) { states.push_back(at); });
            if (!failed.empty())
                std::erase_if(states, [&](const StopState& at) { return failed.holds(entry.seconds, at); });
            sweeps.emplace_back(entry.seconds, MarkSweep(states));
        }
        const auto offer_states = [&](std::size_t m, const auto& offer) {
            for (auto& [walk, sweep] : sweeps)
                sweep.advance(marks[m], [&](const StopState& best) { offer_access_state(walk, best, offer); });
            for (const Candidate& found : lessons.found)
                if (found.arrival <= marks[m]) offer(found);
        };
        profile.walk_only.clear();
        std::vector<Candidate> to_replay;
        for (const Candidate& candidate : unite_marks(marks, direct_walk, direct_walk_seconds, offer_states)) {
            if (candidate.rounds == 0)
                profile.walk_only.emplace_back(candidate.departure, candidate.arrival);
            else
                to_replay.push_back(candidate);
        }
        return to_replay;
    };
    Replayer replayer(timetable, transfers, request, search.day());
    profile.journeys = replay_choice(replayer, request.departure, mark);
    return profile;
}

std::vector<std::vector<TaggedStopState>> reverse_one_to_all_tagged(
    const Timetable& timetable, const ReversedTransfers& reversed, const Request& request,
    std::span<const std::uint32_t> tags, Keep kept, std::shared_ptr<const tbtr::DayTimetable> day,
    const WinnerReads* reads) {
    ReverseState state;
    ReverseSearch(timetable, reversed, request, std::move(day), tags, true).keep(kept).read_winners(reads).run(state);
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
