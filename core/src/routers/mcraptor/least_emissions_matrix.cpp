// Per origin request, the least-emissions row of every reachable
// destination: one search per origin folds its labels per destination slot.
#include "routers/drivers/batch.h"
#include "routers/mcraptor/matrix_profiling.h"
#include "routers/mcraptor/product_steps.h"
#include "routers/mcraptor/products.h"
#include "routers/mcraptor/slots.h"
#include "routers/raptor/matrices.h"
#include "support/errors.h"

namespace tarnio::mcraptor::products {

namespace {

// One origin's result. Unreached destinations leave no row, so `rows` can be shorter than the
// destination list and a row is identified by its target value, not its position.
struct OriginRows {
    std::vector<costs::CostRow> rows;
    McRaptorStats stats;
};

// What every origin of one call shares, read-only.
struct LeastEmissionsCall {
    const tbtr::DayTimetable& day;
    const Transfers& transfers;
    const costs::CostInputs& inputs;
    double bucket;
    std::span<const std::uint32_t> values;
    std::span<const std::vector<search::SlotEgress>> egress_by_stop;
    bool egress_mode;
    const DestinationSlots& slots;
    std::uint32_t slot_count;
    std::uint32_t window;
    std::optional<std::uint32_t> budget;
};

// Runs one pass per candidate departure into a shared fold, then turns each destination's best
// into a cost row. Nothing per departure is kept, so memory for results grows with the slots and
// not with the window.
OriginRows least_emissions_origin(const LeastEmissionsCall& call, const Request& request,
                                  std::span<const search::AccessStopMetres> access_metres,
                                  std::optional<search::Search>& worker) {
    const std::vector<std::uint32_t> departures =
        raptor::matrices::departure_candidates(call.day.slots().timetable(), request, call.window);
    // Replaces the worker's previous search. The reference must stay valid until the rows are
    // built, since cost_row is called on the search that filled the fold.
    search::Search& search =
        worker.emplace(search::Search::start(call.day, call.transfers, call.inputs.trip_geometry,
                                             call.inputs.trip_factors, call.bucket, 0, {}, request.exclusions));
    search::MatrixFold fold;
    fold.budget = call.budget;
    fold.mode = call.egress_mode ? search::TargetMode::Egress : search::TargetMode::Stops;
    // Both the stop map and the egress map are handed over; `mode` tells the search how
    // destinations are reached.
    fold.slot_of_stop = call.slots.slot_of_stop;
    fold.egress_by_stop = call.egress_by_stop;
    // One best per slot, so the size must be the slot count of the chosen mode: the number of
    // destinations with egress, the number of distinct stops without.
    fold.bests.resize(call.slot_count);
    fold.rides = request.max_rides();
    // The fold lives across all passes, which lets a later pass improve on the best of an earlier
    // one. The null argument means no frontier bags are collected.
    for (const std::uint32_t departure : departures) search.pass(request, departure, &fold, nullptr);

    OriginRows result;
    const auto add_row = [&](std::uint32_t slot, std::uint32_t value) {
        const search::FoldBest& best = fold.bests[slot];
        // A slot no pass reached has `set` false and is skipped, so there is no placeholder row
        // for it.
        if (best.set) result.rows.push_back(search.cost_row(call.inputs, best, value, access_metres));
    };
    // In egress mode destination k owns slot k; in stop mode it uses the slot of its stop. For
    // stops 7, 9, 7 the first and third share a slot, and both still get a row, in destination
    // order.
    for (std::size_t k = 0; k < call.values.size(); ++k)
        add_row(call.egress_mode ? static_cast<std::uint32_t>(k) : call.slots.slot_of_destination[k], call.values[k]);
    result.stats = search.counters();
    return result;
}

}  // namespace

CostRows least_emissions_matrix_with_progress(const tbtr::DayTimetable& day, const Transfers& transfers,
                                              const costs::CostInputs& inputs, double bucket,
                                              std::span<const Request> requests,
                                              std::span<const std::uint32_t> values,
                                              std::span<const std::vector<search::SlotEgress>> egress_by_stop,
                                              std::span<const std::vector<search::AccessStopMetres>> access_metres,
                                              bool egress_mode, std::uint32_t window,
                                              std::optional<std::uint32_t> budget, ProgressSink* progress) {
    require_bucket(bucket);
    const std::uint32_t stop_count = day.slots().timetable().stop_count();
    // Checked in stop mode too, so a caller without egress walks must still pass one list,
    // possibly empty, per stop.
    require(egress_by_stop.size() == stop_count, "the egress map must be per stop");
    // The worker reads access_metres[i] for request i, so a shorter list would be indexed past its
    // end.
    require(access_metres.size() == requests.size(), "the access-meter map must be per request");
    // Numbered in both modes, because the fold takes its stop map from here even when the slot
    // count comes from the destinations. This is why `values` must lie below the stop count.
    const DestinationSlots slots = number_slots(stop_count, values);
    const std::uint32_t slot_count = egress_mode ? static_cast<std::uint32_t>(values.size()) : slots.slot_count;
    // The record refers to `slots` and the caller's inputs without owning them; they must stay
    // alive until mapped_rows returns.
    const LeastEmissionsCall call{day,         transfers, inputs, bucket, values, egress_by_stop,
                                  egress_mode, slots,     slot_count, window, budget};

    // A worker task holds the search of its current request; each request
    // starts its own, its bags and statistics fresh.
    std::vector<OriginRows> origins = drivers::mapped_rows(
        requests.size(), progress, [] { return std::optional<search::Search>(); },
        [&](std::optional<search::Search>& worker, std::size_t i) {
            return least_emissions_origin(call, requests[i], access_metres[i], worker);
        });

    CostRows rows;
    rows.reserve(origins.size());
    std::vector<McRaptorStats> records;
    records.reserve(origins.size());
    // mapped_rows returns results by request position, so rows[i] answers requests[i] whichever
    // worker finished first. The rows are moved and only the statistics are copied.
    for (OriginRows& origin : origins) {
        rows.push_back(std::move(origin.rows));
        records.push_back(origin.stats);
    }
    if (profiling_enabled()) merged_stats(records).report("least_emissions_matrix");
    return rows;
}

}  // namespace tarnio::mcraptor::products
