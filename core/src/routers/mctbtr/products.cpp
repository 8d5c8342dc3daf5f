// The batched McTBTR products: frontier and least-emissions matrices, one
// origin request per worker task, each task reusing one pass state. The
// destination slots, egress triples and journey steps are McRAPTOR's.
#include <algorithm>

#include "routers/cost_row/ride_costs.h"
#include "routers/drivers/batch.h"
#include "routers/mc_bounds/resolved_bounds.h"
#include "routers/mcraptor/product_steps.h"
#include "routers/mctbtr/engine.h"
#include "routers/raptor/matrices.h"
#include "routers/time_sums.h"
#include "support/errors.h"

namespace tarnio::mctbtr {

using mcraptor::products::FrontierLayout;
using tbtr::ViewTrip;

namespace {

// What a finished origin's passes hold: the segments its journeys are
// assembled from (each with its state and overstatement), its labels and
// its destinations' lists.
std::uint64_t held_search_bytes(const PassState& state, const DestinationSlots& slots) {
    // Sizes come from element counts, not from what the vectors have reserved, so storage kept
    // from a larger earlier origin is not counted. The labels of the state and those of the slot
    // lists are separate copies and are both added.
    std::uint64_t entries = state.labels().size();
    for (const std::vector<scan::Arrived>& list : slots.lists) entries += list.size();
    return state.segments().size() * (sizeof(Segment) + sizeof(SegmentState) + sizeof(double)) +
           entries * sizeof(scan::Arrived);
}

// The optional starts empty and is filled on the worker's first origin, so a worker that gets no
// origin builds no state. Later origins get the same object back.
PassState& worker_state(std::optional<PassState>& slot, const McTbtrEngine& engine) {
    if (!slot) slot.emplace(engine.new_state());
    return *slot;
}

}  // namespace

void McTbtrEngine::frontier_matrix_into(std::span<const Request> requests,
                                        const mcraptor::products::Destinations& destinations, double bucket,
                                        std::uint32_t window, std::optional<std::uint32_t> max_slower,
                                        mcraptor::products::FrontierSink& sink, ProgressSink* progress) const {
    const FrontierLayout layout =
        mcraptor::products::frontier_layout(timetable().stop_count(), destinations, max_slower.has_value());

    // One origin's passes, then its journeys handed over destination by
    // destination, each list assembled from its slot's labels as it goes.
    const auto origin = [&](PassState& state, const Request& request, std::size_t index) {
        // Index i means the same departure in `departures`, `bounds`, `fastest` and
        // `slot_fastest`, so none of them may be reordered or filtered alone. passes needs the
        // latest departure first.
        const std::vector<std::uint32_t> departures =
            raptor::matrices::departure_candidates(timetable(), request, window);
        std::vector<std::vector<std::uint32_t>> bounds;
        std::vector<std::vector<std::uint32_t>> fastest;
        // Without a limit both tables stay empty, and passes takes empty bounds to mean none.
        if (max_slower) {
            bounds = mc_bounds::resolved_bounds(*day_, timetable(), *footpaths_, factors_, request, departures);
            // Has to be read from the bounds before the loop below overwrites them with cutoffs;
            // the label filter further down still needs these arrivals.
            fastest = mcraptor::products::fastest_slot_arrivals(layout.triples, layout.slot_count, bounds);
            std::vector<std::uint32_t> cutoffs;
            for (std::size_t i = 0; i < bounds.size(); ++i) {
                // One row of cutoffs serves all destinations of a departure, so it is built from a
                // single figure drawn over the slots. It does not replace the limit of each
                // destination, which is applied to the finished labels.
                mcraptor::products::fill_arrival_cutoffs(bounds[i], *max_slower,
                                                         mcraptor::products::latest_reachable(fastest[i]), cutoffs);
                // The row is read while the cutoffs are written, hence the second buffer. The swap
                // puts the cutoffs in place and leaves the old row as storage for the next
                // departure.
                bounds[i].swap(cutoffs);
            }
        }
        DestinationSlots slots;
        slots.egress_mode = destinations.egress_mode;
        slots.slot_of_stop = layout.slots.slot_of_stop;
        slots.egress_by_stop = destinations.egress_by_stop;
        // One list per slot, not per destination: the loop below maps each destination to its slot
        // and only reads the list, so destinations that share a slot would each get the full set
        // of journeys.
        slots.lists.resize(layout.slot_count);
        SearchStats stats;
        // The labels land in `slots.lists`, while the segments they point into stay in `state`.
        // Both are needed until the last journey is assembled.
        passes(state, request, departures, PassInputs{bounds, bucket, nullptr, &slots, nullptr}, stats);

        std::vector<std::uint32_t> slot_fastest(departures.size());
        for (std::uint32_t k = 0; k < destinations.count; ++k) {
            const std::uint32_t j = mcraptor::products::destination_slot(destinations, layout, k);
            std::span<const scan::Arrived> labels = slots.lists[j];
            std::vector<scan::Arrived> kept;
            if (max_slower) {
                // `fastest` is laid out by departure, then slot; the filter wants one slot over
                // all departures. For three departures this gathers fastest[0][j], fastest[1][j]
                // and fastest[2][j].
                for (std::size_t i = 0; i < departures.size(); ++i) slot_fastest[i] = fastest[i][j];
                kept = mcraptor::products::within_max_slower(labels, std::span<const std::uint32_t>(departures),
                                                             std::span<const std::uint32_t>(slot_fastest),
                                                             *max_slower, "every frontier entry comes from a pass");
                // `labels` now views `kept`, which is declared outside this block so that it is
                // still alive when the journeys are assembled.
                labels = kept;
            }
            std::vector<Journey> journeys;
            journeys.reserve(labels.size());
            // Labels refer to segments by index, and the worker's next origin reuses the state, so
            // assembly cannot be put off until after this task.
            for (const scan::Arrived& label : labels) journeys.push_back(assemble(label, state.segments()));
            mcraptor::products::sort_journeys(journeys);
            // Called for an empty list too, so the sink hears of each destination of the origin,
            // in ascending k.
            sink.cell(index, k, journeys);
        }
        // Comes after the origin's last cell, and while the state still holds this origin's
        // segments and labels to be measured.
        sink.origin_done(index, held_search_bytes(state, slots));
        return stats;
    };

    const std::vector<SearchStats> origins = drivers::mapped_rows(
        requests.size(), progress, [] { return std::optional<PassState>(); },
        [&](std::optional<PassState>& state, std::size_t i) {
            return origin(worker_state(state, *this), requests[i], i);
        });

    // Each task returns its own counters and they are joined here, after the tasks, so workers
    // share no statistics.
    SearchStats merged;
    for (const SearchStats& stats : origins) merged.absorb(stats);
    merged.report("frontier_matrix");
}

mcraptor::products::FrontierRows McTbtrEngine::frontier_matrix_with_progress(
    std::span<const Request> requests, const mcraptor::products::Destinations& destinations, double bucket,
    std::uint32_t window, std::optional<std::uint32_t> max_slower, ProgressSink* progress) const {
    // Sized up front by requests and destinations, because cells arrive by index from the worker
    // tasks.
    mcraptor::products::CollectedFrontiers collected(requests.size(), destinations.count);
    frontier_matrix_into(requests, destinations, bucket, window, max_slower, collected, progress);
    return std::move(collected).take();
}

mcraptor::products::CostRows McTbtrEngine::least_emissions_matrix_with_progress(
    const costs::CostInputs& inputs, std::span<const Request> requests, std::span<const std::uint32_t> destinations,
    double bucket, std::uint32_t window, std::optional<std::uint32_t> budget, ProgressSink* progress) const {
    // Computed once and only read by the tasks; the fold records use the same slot numbers as
    // `slot_of_destination`.
    const mcraptor::products::DestinationSlots numbering =
        mcraptor::products::number_slots(timetable().stop_count(), destinations);

    const auto origin = [&](PassState& state, const Request& request) {
        const std::vector<std::uint32_t> departures =
            raptor::matrices::departure_candidates(timetable(), request, window);
        LeastEmissionsFold fold;
        fold.budget = budget;
        fold.slot_of_stop = numbering.slot_of_stop;
        // Fresh records for each origin: only the pass state is carried from one origin to the
        // next.
        fold.records.assign(numbering.slot_count, FoldRecord{});
        fold.rides = request.max_rides();
        // The engine prices a ride from cumulative kilometres, a cost row from the difference of
        // two stored distances. This is the most grams by which the two may differ for one ride.
        fold.ride_slack = ride_slack();
        SearchStats stats;  // never reported
        passes(state, request, departures, PassInputs{{}, bucket, &fold, nullptr, nullptr}, stats);
        std::vector<costs::CostRow> rows;
        // A destination without a journey is skipped, so a row's position does not tell its
        // destination; `row.target` does.
        for (std::size_t k = 0; k < destinations.size(); ++k)
            if (std::optional<costs::CostRow> row = fold_cost_row(inputs, state.segments(), fold.records,
                                                                  destinations[k], numbering.slot_of_destination[k]))
                rows.push_back(std::move(*row));
        return rows;
    };

    return drivers::mapped_rows(
        requests.size(), progress, [] { return std::optional<PassState>(); },
        [&](std::optional<PassState>& state, std::size_t i) { return origin(worker_state(state, *this), requests[i]); });
}

std::optional<costs::CostRow> McTbtrEngine::fold_cost_row(const costs::CostInputs& inputs,
                                                          std::span<const Segment> segments,
                                                          std::span<const FoldRecord> records, std::uint32_t stop,
                                                          std::uint32_t slot) const {
    const FoldRecord& record = records[slot];
    if (record.kind == FoldRecord::Empty) return std::nullopt;
    const tbtr::SlotTable& slots = day_->slots();
    const Timetable& tt = timetable();
    // A pair of stops without a footpath adds 0 metres instead of failing.
    const auto footpath_metres = [&](StopIdx from, StopIdx to) {
        const Transfer* edge = footpaths_->find(from, to);
        return edge == nullptr ? 0.0 : edge->meters;
    };
    costs::CostRow row;
    row.target = stop;
    row.egress_stop = stop;
    // Provisional: this stands only when the record has no ride. Otherwise the end of the chain
    // below replaces it with the first segment's access stop.
    row.access_stop = stop;
    row.travel_time = record.elapsed;
    costs::RideCosts rides;
    if (record.segment != NONE) {
        std::uint32_t index = record.segment;
        StopPosition alight = record.alight_position;
        // The last walk belongs to the record and not to any segment, so the loop below would miss
        // its metres.
        if (record.kind == FoldRecord::ByWalk)
            row.walk_distance += footpath_metres(slots.stop(ViewTrip(segments[index].slot), alight), StopIdx(stop));
        // Goes from the last ride back to the first. A segment knows where it was boarded; where
        // it was left is known only to its successor. If the record names segment 7 left at
        // position 5, and segment 7 has from 3 and parent_position 4, the next turn prices segment
        // 3 up to position 4.
        while (true) {
            const Segment& segment = segments[index];
            const ViewTrip ride(segment.slot);
            const TripIdx trip = day_->view().slot_trip()[ride.index()];
            const StopIdx board_stop = slots.stop(ride, segment.board_position);
            // A departure before the service date's midnight is negative. It becomes 0, where a
            // bare cast would turn -300 into 4294966996.
            const auto boarding = static_cast<std::uint32_t>(
                std::max<std::int64_t>(0, slots.signed_departure(ride, segment.board_position)));
            rides.add_ride(inputs, trip, segment.board_position, alight, tt.route_of(tt.pattern_of(trip)), board_stop,
                           slots.stop(ride, alight), boarding);
            // `from` is a stop for an access segment and a segment index otherwise, so the origin
            // must be tested before it is used.
            if (segment.origin == Segment::Origin::Access) {
                row.access_stop = segment.from;
                break;
            }
            const StopIdx parent_stop = slots.stop(ViewTrip(segments[segment.from].slot), segment.parent_position);
            // Only a change between different stops has a footpath to measure.
            if (parent_stop != board_stop) row.walk_distance += footpath_metres(parent_stop, board_stop);
            index = segment.from;
            alight = segment.parent_position;
        }
    }
    // Also run without rides. The record's grams are assigned afterwards so that they are the
    // figure the row ends up with.
    costs::complete_row(row, std::move(rides), inputs);
    // The record's grams, rounded ride by ride; the plain sum stays beside
    // them for the least-cost rule.
    row.emissions = record.grams;
    return row;
}

}  // namespace tarnio::mctbtr
