#pragma once
// How RAPTOR's search joins the batched drivers: the reusable search slot
// of a worker task, its adapter for the time drivers, and the departures an
// arrive-by row must search.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "routers/drivers/samples.h"
#include "routers/raptor/costs.h"
#include "routers/raptor/search.h"
#include "routers/router/request.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio::raptor::matrices {

// A worker task's search, built on first use and reset in place for later
// requests of the same shape.
using SearchSlot = std::optional<search::Search>;

// Points the slot at the request: a new search when the slot is empty or
// was built for another number of rounds, otherwise an in-place reset. A
// new search boards on `day` when that serves the request's masks.
search::Search& prepare_slot(SearchSlot& slot, const Timetable& timetable, const Transfers& transfers,
                             const Request& request, std::shared_ptr<const tbtr::DayTimetable> day = nullptr);

// The running trips of the first request's date, built once before a
// batched call's parallel phase and shared read-only by its workers (a
// request of another date gets its own): `kept` when it serves that date's
// masks, else laid out here; null without requests.
std::shared_ptr<const tbtr::DayTimetable> shared_day(const Timetable& timetable, std::span<const Request> requests,
                                                     std::shared_ptr<const tbtr::DayTimetable> kept = nullptr);

// The search as the time drivers (routers/drivers/time_rows.h) run it: its
// arrivals are the bests with every round of riding.
struct SearchTimes {
    using State = SearchSlot;

    const Timetable& timetable;
    const Transfers& transfers;
    std::shared_ptr<const tbtr::DayTimetable> day = nullptr;

    State make_state() const { return State(); }
    void reset(State& slot, const Request& request) const { prepare_slot(slot, timetable, transfers, request, day); }
    void run(State& slot, std::uint32_t departure) const { slot->run(departure); }
    std::span<const std::uint32_t> arrivals(const State& slot) const { return slot->bests(slot->rounds()); }
    std::span<const std::uint32_t> egress_arrivals(const State& slot) const { return slot->egress_bests(); }
};

// The search as the cost drivers (routers/drivers/cost_matrices.h) run it:
// columns are rounds.
struct SearchCosts {
    // The search and the priced steps of its last run.
    struct Slot {
        SearchSlot search;
        costs::PricedLabels priced;
    };

    SearchTimes times;
    const costs::CostInputs& inputs;
    // Search::board_until for every request's runs.
    std::uint32_t ceiling = UNREACHED;
    // Whether the first run of a request lists the stops it reached, as
    // the point folds read only what each run changed (the other drivers
    // read no such list, so their first runs list nothing).
    bool lists_first_run = false;

    const Timetable& timetable() const noexcept { return times.timetable; }
    void prepare(Slot& slot, const Request& request) const {
        times.reset(slot.search, request);
        if (lists_first_run) slot.search->list_runs_on_clean_rows();
        slot.search->board_until(ceiling);
        // The slot's search may be a new one: nothing priced is kept.
        slot.priced.start(*slot.search);
    }
    void run(Slot& slot, const Request&, std::uint32_t departure) const {
        times.run(slot.search, departure);
        slot.priced.start(*slot.search);
    }
    costs::SearchLabels labels(Slot& slot) const { return {*slot.search, inputs, &slot.priced}; }
};

// The search as the arrive-by cost drivers run it: bounded by the deadline
// as SearchCosts' ceiling says, and stopped after the most rides its
// request's states still read.
struct ArriveByCosts {
    using Slot = SearchCosts::Slot;

    SearchCosts costs;
    std::span<const Request> requests;
    // Per request, one state list per target.
    std::span<const std::vector<std::vector<costs::ArriveByState>>> states;

    const Timetable& timetable() const noexcept { return costs.timetable(); }
    void prepare(Slot& slot, const Request& request) const { costs.prepare(slot, request); }
    // `request` is an element of `requests`.
    void run(Slot& slot, const Request& request, std::uint32_t departure) const;
    costs::SearchLabels labels(Slot& slot) const { return costs.labels(slot); }

private:
    // The request's state lists; `request` is an element of `requests`.
    std::span<const std::vector<costs::ArriveByState>> states_of(const Request& request) const;
};

// The window samples of one request on the slot's search (see
// tarnio::drivers::window_samples).
std::vector<tarnio::drivers::WindowSample> window_samples(SearchSlot& slot, const Timetable& timetable,
                                                  const Transfers& transfers, const Request& request,
                                                  std::uint32_t window);

// Every state's departure, distinct and descending.
std::vector<std::uint32_t> candidate_departures(std::span<const std::vector<costs::ArriveByState>> states);

}  // namespace tarnio::raptor::matrices
