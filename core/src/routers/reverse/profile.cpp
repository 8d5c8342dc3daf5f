#include "routers/reverse/profile.h"

#include <algorithm>
#include <optional>

#include "routers/raptor/matrix_steps.h"
#include "routers/raptor/search.h"
#include "support/errors.h"

namespace tarnio::reverse::search {

namespace {

// Appends the boarding labels with an arrival at one stop, rounds
// ascending, each round in list order.
template <class Append>
void for_each_state_at(const ReverseState& state, StopIdx stop, Append&& append) {
    for (std::uint32_t round = 0; round < state.rounds(); ++round)
        for (const RLabel& label : state.labels(round, stop))
            if (label.by_ride && label.has_arrival()) append(round, label);
}

std::vector<StopState> states_at(const ReverseState& state, StopIdx stop) {
    std::vector<StopState> states;
    for_each_state_at(state, stop, [&](std::uint32_t round, const RLabel& label) {
        states.push_back({static_cast<std::uint16_t>(round), label.time, label.arrival});
    });
    return states;
}

}  // namespace

bool candidate_before(const Candidate& a, const Candidate& b) noexcept {
    if (a.departure != b.departure) return a.departure > b.departure;
    if (a.rounds != b.rounds) return a.rounds < b.rounds;
    return a.arrival < b.arrival;
}

std::vector<Candidate> mark_candidates(std::vector<Candidate> candidates) {
    std::sort(candidates.begin(), candidates.end(), candidate_before);
    // Every kept candidate departs no earlier than the one at hand, so it is
    // beaten exactly when some kept candidate has no more rides (of equal
    // departure and rides the first, earliest arrival, is kept).
    std::vector<Candidate> kept;
    std::optional<std::size_t> fewest_kept_rounds;
    for (const Candidate& candidate : candidates) {
        if (fewest_kept_rounds && *fewest_kept_rounds <= candidate.rounds) continue;
        kept.push_back(candidate);
        fewest_kept_rounds = candidate.rounds;
    }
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
                                   const ReversedTransfers& reversed, const Request& request) {
    ReverseState state;
    // The departures kept below are those no other beats by leaving no
    // earlier with no more rides, each with its earliest arrival: a label
    // the search for winners drops is beaten that way by one it keeps at
    // the same stop, through the same access walk, and the two searches
    // cover each other's labels, so they keep the same departures.
    ReverseSearch search(timetable, reversed, request);
    search.keep(Keep::winners).run(state);
    const std::uint32_t deadline = request.departure;
    std::vector<Candidate> candidates;
    for (const StopWalk& entry : request.access) {
        require(entry.stop.value() < timetable.stop_count(), "access stop outside the timetable");
        for_each_state_at(state, entry.stop, [&](std::uint32_t round, const RLabel& label) {
            if (label.arrival <= deadline && label.time >= entry.seconds)
                candidates.push_back({label.time - entry.seconds, round, label.arrival});
        });
    }
    // The replays board on the day timetable the backward search built.
    return replay(timetable, transfers, request, mark_candidates(std::move(candidates)), search.day());
}

std::vector<std::vector<StopState>> collect_states(const Timetable& timetable, const ReverseState& state) {
    require(state.stop_count() == timetable.stop_count(), "reverse state of another timetable");
    std::vector<std::vector<StopState>> per_stop(timetable.stop_count());
    for (std::uint32_t round = 0; round < state.rounds(); ++round) {
        for (std::uint32_t stop = 0; stop < state.stop_count(); ++stop) {
            for (const RLabel& label : state.labels(round, StopIdx(stop)))
                if (label.by_ride && label.has_arrival())
                    per_stop[stop].push_back({static_cast<std::uint16_t>(round), label.time, label.arrival});
        }
    }
    return per_stop;
}

std::vector<std::vector<StopState>> reverse_profile_states(std::span<const StopState> states,
                                                           std::span<const std::uint32_t> marks) {
    require(std::is_sorted(marks.begin(), marks.end()), "arrival marks out of order");
    std::vector<StopState> sorted(states.begin(), states.end());
    std::sort(sorted.begin(), sorted.end(), [](const StopState& a, const StopState& b) {
        if (a.round != b.round) return a.round < b.round;
        if (a.arrival != b.arrival) return a.arrival < b.arrival;
        return a.time < b.time;
    });
    // One sweep per round group: a cursor over its arrival-sorted states and
    // the best state seen so far, which later marks inherit.
    struct Group {
        std::size_t cursor = 0;
        std::size_t end = 0;
        std::optional<StopState> best;
    };
    std::vector<Group> groups;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i == 0 || sorted[i].round != sorted[i - 1].round) groups.push_back({i, i, std::nullopt});
        groups.back().end = i + 1;
    }
    std::vector<std::vector<StopState>> per_mark(marks.size());
    for (std::size_t m = 0; m < marks.size(); ++m) {
        for (Group& group : groups) {
            for (; group.cursor < group.end && sorted[group.cursor].arrival <= marks[m]; ++group.cursor) {
                const StopState& state = sorted[group.cursor];
                const bool better = !group.best || state.time > group.best->time ||
                                    (state.time == group.best->time && state.arrival < group.best->arrival);
                if (better) group.best = state;
            }
            if (group.best) per_mark[m].push_back(*group.best);
        }
    }
    return per_mark;
}

std::vector<Candidate> profile_union(std::span<const AccessProfile> accesses, std::span<const std::uint32_t> marks,
                                     bool direct_walk, std::uint32_t direct_walk_seconds) {
    for (const AccessProfile& access : accesses)
        require(access.per_mark.size() >= marks.size(), "access profile shorter than the arrival marks");
    std::vector<Candidate> united;
    std::vector<Candidate> of_mark;
    for (std::size_t m = 0; m < marks.size(); ++m) {
        of_mark.clear();
        for (const AccessProfile& access : accesses)
            for (const StopState& state : access.per_mark[m])
                if (state.time >= access.walk) of_mark.push_back({state.time - access.walk, state.round, state.arrival});
        if (direct_walk && marks[m] >= direct_walk_seconds)
            of_mark.push_back({marks[m] - direct_walk_seconds, 0, marks[m]});
        const auto kept = mark_candidates(std::move(of_mark));
        united.insert(united.end(), kept.begin(), kept.end());
    }
    // Candidate order is total on the whole triple, so sorting first and
    // dropping neighbours removes exactly the repeated candidates.
    std::sort(united.begin(), united.end(), candidate_before);
    united.erase(std::unique(united.begin(), united.end()), united.end());
    return united;
}

RouteProfile reverse_route_profile(const Timetable& timetable, const Transfers& transfers,
                                   const ReversedTransfers& reversed, const Request& request,
                                   std::span<const std::uint32_t> marks, bool direct_walk,
                                   std::uint32_t direct_walk_seconds) {
    ReverseState state;
    // Each mark keeps, as reverse_route does, the departures no other
    // beats, with their earliest arrivals, among the states arriving by
    // it: a label the search for winners by arrival drops is beaten that
    // way at every mark it arrives by, and the two searches cover each
    // other's labels, so every mark keeps the same departures.
    ReverseSearch search(timetable, reversed, request);
    search.keep(Keep::winners_by_arrival).run(state);
    std::vector<AccessProfile> accesses;
    accesses.reserve(request.access.size());
    for (const StopWalk& entry : request.access) {
        require(entry.stop.value() < timetable.stop_count(), "access stop outside the timetable");
        accesses.push_back({entry.seconds, reverse_profile_states(states_at(state, entry.stop), marks)});
    }
    RouteProfile profile;
    std::vector<Candidate> to_replay;
    for (const Candidate& candidate : profile_union(accesses, marks, direct_walk, direct_walk_seconds)) {
        if (candidate.rounds == 0)
            profile.walk_only.emplace_back(candidate.departure, candidate.arrival);
        else
            to_replay.push_back(candidate);
    }
    profile.journeys = replay(timetable, transfers, request, to_replay, search.day());
    return profile;
}

std::vector<std::vector<TaggedStopState>> reverse_one_to_all_tagged(const Timetable& timetable,
                                                                    const ReversedTransfers& reversed,
                                                                    const Request& request,
                                                                    std::span<const std::uint32_t> tags,
                                                                    Keep kept) {
    ReverseState state;
    ReverseSearch(timetable, reversed, request, tags, true).keep(kept).run(state);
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
