#pragma once
// Answers from a finished backward search: the departures at which an
// origin can leave and still arrive by the deadline, their union over a
// window of deadlines, per-stop state lists for the arrive-by matrices, and
// real journeys.
//
// A reverse label says when one must be at a stop, not which trips to
// take, so every chosen departure is replayed with the forward search at
// exactly that departure and the forward journey with the same arrival and
// ride count is kept.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "journey/journey.h"
#include "routers/drivers/folded_rows.h"
#include "routers/raptor/matrix_steps.h"
#include "routers/reverse/search.h"
#include "routers/router/request.h"
#include "support/progress.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio::reverse::search {

// Leaving the origin at `departure`, a journey with `rounds` rides reaches
// the destination at `arrival`; rounds 0 is a walk-only journey.
struct Candidate {
    std::uint32_t departure = 0;
    std::size_t rounds = 0;
    std::uint32_t arrival = 0;
    friend bool operator==(const Candidate&, const Candidate&) = default;
};

// Candidate order: departure descending, then rounds, then arrival ascending.
bool candidate_before(const Candidate& a, const Candidate& b) noexcept;

// From a boarding label with an arrival: the latest time at the stop with
// `round` rides, and the destination arrival.
struct StopState {
    std::uint16_t round = 0;
    std::uint32_t time = 0;
    std::uint32_t arrival = 0;
    friend bool operator==(const StopState&, const StopState&) = default;
};

struct TaggedStopState {
    std::uint16_t round = 0;
    std::uint32_t time = 0;
    std::uint32_t arrival = 0;
    std::uint32_t tag = 0;
    friend bool operator==(const TaggedStopState&, const TaggedStopState&) = default;
};

// One access entry of an arrive-by profile: its walking seconds and, per
// arrival mark, the states of its stop.
struct AccessProfile {
    std::uint32_t walk = 0;
    std::vector<std::vector<StopState>> per_mark;
};

struct RouteProfile {
    std::vector<Journey> journeys;
    // Walk-only candidates as (departure, arrival), never replayed.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> walk_only;
};

// Sorts the candidates and keeps those that no other departs no earlier
// with no more rides (of equal departure and rides, the earliest arrival).
std::vector<Candidate> mark_candidates(std::vector<Candidate> candidates);

// One forward profile per candidate at its departure; keeps the first
// journey with the candidate's arrival and ride count. At most one journey
// per candidate, in candidate order. The forward search boards on `day`
// when that serves the request's masks.
std::vector<Journey> replay(const Timetable& timetable, const Transfers& transfers, const Request& request,
                            std::span<const Candidate> candidates,
                            std::shared_ptr<const tbtr::DayTimetable> day = nullptr);

// Arrive-by journeys for the request's departure read as the deadline.
// The search and its replays board on `day` when it was built from the
// request's service masks (a caller's kept layout), on their own otherwise.
std::vector<Journey> reverse_route(const Timetable& timetable, const Transfers& transfers,
                                   const ReversedTransfers& reversed, const Request& request,
                                   std::shared_ptr<const tbtr::DayTimetable> day = nullptr);

// The boarding labels with an arrival that a finished search left, read
// in place: per stop, rounds ascending, each round in list order. A view of
// the state, valid until it runs again; reading a stop allocates nothing
// and costs its rounds and labels, so a fold over a few origins costs only
// what reaches them.
class BoardingStates {
public:
    explicit BoardingStates(const ReverseState& state) noexcept : state_(&state) {}

    std::uint32_t stop_count() const noexcept { return state_->stop_count(); }

    // visit(StopState) for each boarding state of `stop`, in the order above.
    template <class Visit>
    void for_each_at(StopIdx stop, Visit&& visit) const {
        for (std::uint32_t round = 0; round < state_->rounds(); ++round)
            for (const RLabel& label : state_->labels(round, stop))
                if (label.by_ride && label.has_arrival())
                    visit(StopState{static_cast<std::uint16_t>(round), label.time, label.arrival});
    }

    // The states of every stop as lists, one per stop.
    std::vector<std::vector<StopState>> lists() const;

private:
    const ReverseState* state_;
};

// The same states gathered stop by stop into one flat buffer, in the same
// order: for folds that read the same stops many times (access tables of
// hundreds of stops per origin), where one pass over the search pays for
// itself. Reused from search to search, it allocates nothing once warm.
class FlatBoardingStates {
public:
    void gather(const BoardingStates& states);

    std::uint32_t stop_count() const noexcept { return static_cast<std::uint32_t>(offsets_.size()) - 1; }
    // InternalError for a stop outside the search.
    std::span<const StopState> at(StopIdx stop) const;

private:
    std::vector<std::uint32_t> offsets_ = {0};  // per stop its first state, then the end
    std::vector<StopState> states_;
};

// Per stop, the boarding labels with an arrival, rounds ascending.
std::vector<std::vector<StopState>> collect_states(const Timetable& timetable, const ReverseState& state);

// Per ascending arrival mark, the best state of each round among the
// states arriving by that mark (latest time, then earliest arrival).
std::vector<std::vector<StopState>> reverse_profile_states(std::span<const StopState> states,
                                                           std::span<const std::uint32_t> marks);

// The candidates of every mark, each mark's filtered by mark_candidates,
// united without duplicates and sorted in candidate order. With the direct
// walk, each mark it fits before adds a walk-only candidate.
std::vector<Candidate> profile_union(std::span<const AccessProfile> accesses, std::span<const std::uint32_t> marks,
                                     bool direct_walk, std::uint32_t direct_walk_seconds);

class MarkSweep;

// One access entry's states read in place: its walk and its stop's states.
struct AccessStates {
    std::uint32_t walk = 0;
    std::span<const StopState> states;
};

// profile_union of the entries' reverse_profile_states, each entry's
// states swept mark by mark on one of `sweeps` (grown to the entries, each
// restarted over its entry's states) instead of listed per mark: the same
// candidates. Sweeps reused from call to call allocate nothing once warm.
std::vector<Candidate> swept_profile_union(std::span<const AccessStates> accesses,
                                           std::span<const std::uint32_t> marks, bool direct_walk,
                                           std::uint32_t direct_walk_seconds, std::vector<MarkSweep>& sweeps);

// Arrive-by journeys over a window of ascending deadlines from one search at
// the request's departure, which must be the latest mark; on `day` as
// reverse_route is.
RouteProfile reverse_route_profile(const Timetable& timetable, const Transfers& transfers,
                                   const ReversedTransfers& reversed, const Request& request,
                                   std::span<const std::uint32_t> marks, bool direct_walk,
                                   std::uint32_t direct_walk_seconds,
                                   std::shared_ptr<const tbtr::DayTimetable> day = nullptr);

// Per stop, the boarding states with an arrival of a tagged search, where
// targets with different tags never dominate each other. `kept` applies
// per tag (ReverseSearch::keep): every target keeps what a search for it
// alone keeps, and, with `reads` (ReverseSearch::read_winners), only what
// can lead to the winners of those stops. On `day` as reverse_route is.
std::vector<std::vector<TaggedStopState>> reverse_one_to_all_tagged(
    const Timetable& timetable, const ReversedTransfers& reversed, const Request& request,
    std::span<const std::uint32_t> tags, Keep kept = Keep::all,
    std::shared_ptr<const tbtr::DayTimetable> day = nullptr, const WinnerReads* reads = nullptr);

// The backward searches as the fold driver (routers/drivers/folded_rows.h)
// runs them: one ReverseState per worker task, boarding on the day
// timetable laid out once for the call; a search's result is a view of its
// boarding states, read in place by the fold on the same worker.
struct ReverseRuns {
    using State = ReverseState;

    const Timetable& timetable;
    const ReversedTransfers& reversed;
    std::shared_ptr<const tbtr::DayTimetable> day;
    Keep kept = Keep::all;  // which labels the searches keep (ReverseSearch::keep)
    std::uint32_t first_deadline = 0;  // the first deadline read (ReverseSearch::first_deadline)
    const WinnerReads* reads = nullptr;  // the winners read (ReverseSearch::read_winners)

    State make_state() const { return State(); }
    BoardingStates search(State& state, const Request& request) const {
        ReverseSearch(timetable, reversed, request, day)
            .keep(kept)
            .first_deadline(first_deadline)
            .read_winners(reads)
            .run(state);
        return BoardingStates(state);
    }
};

// A fold of per-stop lists reads a search through them; one of
// BoardingStates reads it in place.
template <class Fold>
auto fold_boarding_states(Fold& fold, std::size_t index, const BoardingStates& states) {
    if constexpr (std::is_invocable_v<Fold&, std::size_t, const BoardingStates&>)
        return fold(index, states);
    else
        return fold(index, states.lists());
}

// One backward search per request on the batched driver layer, one
// ReverseState per worker task; fold(request index, states) builds each
// row, where states are the search's BoardingStates, or its per-stop lists
// for a fold that takes those. The sink, when given, is ticked once per
// finished request. Rows come back in request order. The searches board on
// `day` when it serves the first request's service masks (a network's kept
// one), otherwise on the running trips of the requests' date laid out once,
// before the searches; either is shared by them read-only. `kept` says
// which labels the searches keep
// (ReverseSearch::keep): all, or only what the caller's fold can read;
// `first_deadline` the earliest deadline a fold of winners by arrival reads;
// `reads` the winners it reads, when only some.
template <class Fold>
auto reverse_one_to_all_fold_with_progress(const Timetable& timetable, const ReversedTransfers& reversed,
                                           std::span<const Request> requests, Fold&& fold, ProgressSink* progress,
                                           Keep kept = Keep::all, std::uint32_t first_deadline = 0,
                                           const WinnerReads* reads = nullptr,
                                           std::shared_ptr<const tbtr::DayTimetable> day = nullptr) {
    const ReverseRuns runs{timetable, reversed, raptor::matrices::shared_day(timetable, requests, std::move(day)),
                           kept, first_deadline, reads};
    return tarnio::drivers::folded_rows(
        runs, requests,
        [&](std::size_t index, const BoardingStates& states) { return fold_boarding_states(fold, index, states); },
        progress);
}

// The same for a fold that writes its row in place, into storage the
// caller sized before the searches: fold(request index, BoardingStates).
template <class Fold>
void reverse_one_to_all_fold_in_place(const Timetable& timetable, const ReversedTransfers& reversed,
                                      std::span<const Request> requests, Fold&& fold, ProgressSink* progress,
                                      Keep kept, std::uint32_t first_deadline = 0,
                                      const WinnerReads* reads = nullptr,
                                      std::shared_ptr<const tbtr::DayTimetable> day = nullptr) {
    const ReverseRuns runs{timetable, reversed, raptor::matrices::shared_day(timetable, requests, std::move(day)),
                           kept, first_deadline, reads};
    tarnio::drivers::folded_in_place(runs, requests, fold, progress);
}

}  // namespace tarnio::reverse::search
