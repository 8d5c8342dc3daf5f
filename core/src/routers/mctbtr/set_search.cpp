#include "routers/mctbtr/set_search.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "emissions/grams.h"
#include "routers/time_sums.h"
#include "support/errors.h"
#include "support/parallel.h"

namespace tarnio::mctbtr {
namespace {

using tbtr::ViewTrip;

// Pareto insertion over (arrival, cost): a label no worse on both that is
// better on one rejects the new label, and the new label drops what it beats
// that way. Full ties go to tie_rejects(kept, new) and tie_drops(new, kept).
template <class Label, class TieRejects, class TieDrops>
bool insert_label(std::vector<Label>& kept, const Label& label, TieRejects&& tie_rejects, TieDrops&& tie_drops) {
    for (const Label& e : kept)
        if (e.arrival <= label.arrival && e.cost <= label.cost &&
            (e.arrival < label.arrival || e.cost < label.cost || tie_rejects(e, label)))
            return false;
    std::erase_if(kept, [&](const Label& e) {
        return label.arrival <= e.arrival && label.cost <= e.cost &&
               (label.arrival < e.arrival || label.cost < e.cost || tie_drops(label, e));
    });
    kept.push_back(label);
    return true;
}

// After one ride a full tie keeps the smaller context: both rides end at the
// same stop at the same time with the same grams, so the second rides
// searched from the kept one reach what the other's would.
bool one_tie_rejects(const OneCtx& kept, const OneCtx& label) { return kept.context <= label.context; }
bool one_tie_drops(const OneCtx& label, const OneCtx& kept) { return label.context < kept.context; }

// After two rides a full tie between two changes keeps the one whose first
// ride reached the change stop earlier, then with fewer grams, then the
// smaller context, whatever departure either comes from. A journey that
// needs the dropped change can then take the kept one instead and arrive
// at every stop from the change on no later with no more grams, with its
// first ride's arrival no later either, so the change it needs into that
// first ride is not dropped in turn for reaching the next stop later than
// another. (Preferring the later departure, as a profile otherwise would,
// dropped the change from the faster of two tied lines while the change
// into the slower one was dropped for being slower: neither survived.) A
// single ride (or the seed) still beats a change it ties.
auto change_order(const TwoCtx& label) {
    return std::tie(label.change_arrival, label.change_cost, label.context);
}
bool two_tie_rejects(const TwoCtx& kept, const TwoCtx& label) {
    return !kept.context || (label.context && change_order(kept) <= change_order(label));
}
bool two_tie_drops(const TwoCtx& label, const TwoCtx& kept) {
    return kept.context && (!label.context || change_order(label) < change_order(kept));
}

// Calls visit(lane) for the pattern's lanes present in the view, the
// date's first.
template <class Visit>
void for_each_lane(const tbtr::DayView& view, PatternIdx pattern, Visit&& visit) {
    const tbtr::PatternLanes& lanes = view.pattern_lanes()[pattern.index()];
    if (lanes.today) visit(*lanes.today);
    if (lanes.overnight) visit(*lanes.overnight);
}

}  // namespace

SetSearch::SetSearch(const tbtr::SlotTable& slots, const geometry::TripGeometry& geometry,
                     std::span<const double> factors, const CleanerChains& chains)
    : slots_(&slots),
      geometry_(&geometry),
      factors_(factors),
      chains_(&chains),
      ones_(slots.timetable().stop_count()),
      twos_(slots.timetable().stop_count()),
      touched_flag_(slots.timetable().stop_count(), 0) {}

bool SetSearch::insert_one(StopIdx stop, const OneCtx& label) {
    if (!insert_label(ones_[stop.index()], label, one_tie_rejects, one_tie_drops)) return false;
    touch(stop);
    return true;
}

bool SetSearch::insert_two(StopIdx stop, const TwoCtx& label) {
    if (!insert_label(twos_[stop.index()], label, two_tie_rejects, two_tie_drops)) return false;
    touch(stop);
    return true;
}

void SetSearch::touch(StopIdx stop) {
    if (touched_flag_[stop.index()] != 0) return;
    touched_flag_[stop.index()] = 1;
    touched_.push_back(stop.value());
}

void SetSearch::clear() {
    for (const std::uint32_t stop : touched_) {
        ones_[stop].clear();
        twos_[stop].clear();
        touched_flag_[stop] = 0;
    }
    touched_.clear();
    found_.clear();
}

std::vector<std::uint32_t> SetSearch::departures_at(StopIdx stop) const {
    const tbtr::SlotTable& slots = *slots_;
    std::vector<std::uint32_t> times;
    for (const PatternStop& at : slots.timetable().occurrences_of(stop))
        for_each_lane(slots.view(), at.pattern, [&](std::uint32_t lane) {
            if (std::uint32_t{at.position} + 1 >= slots.lane_stop_count(lane)) return;
            const std::uint32_t* row = slots.lane_departures(lane, at.position);
            const std::uint32_t offset = slots.lane_offset(lane);
            for (std::uint32_t k = 0; k < slots.lane_size(lane); ++k)
                if (row[k] >= offset) times.push_back(row[k] - offset);
        });
    std::sort(times.begin(), times.end(), std::greater<>());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

double SetSearch::kilometres(ViewTrip slot, StopPosition position) const {
    const std::span<const float> d = geometry_->distances_of(slots_->view().slot_trip()[slot.index()]);
    return emissions::ride_kilometres(d[0], d[position]);
}

const std::vector<FoundTransfer>& SetSearch::search_stop(StopIdx origin) {
    clear();
    for (const std::uint32_t departure : departures_at(origin)) {
        // The origin's own label bars one-ride returns to it (boarding there
        // is no worse), but not two-ride ones: a journey may come back to
        // its origin and walk a footpath from there, which standing at the
        // origin may not, so a change is kept when its second ride reaches
        // the origin before any one ride does.
        insert_one(origin, OneCtx{0.0, std::nullopt, departure});
        first_rides(origin, departure);
        second_rides();
        confirm();
    }
    return found_;
}

void SetSearch::first_rides(StopIdx origin, std::uint32_t departure) {
    const tbtr::SlotTable& slots = *slots_;
    first_rides_.clear();
    for (const PatternStop& at : slots.timetable().occurrences_of(origin))
        for_each_lane(slots.view(), at.pattern, [&](std::uint32_t lane) {
            const ViewTrip boardable = slots.earliest_boardable(lane, at.position, departure);
            if (boardable == tbtr::NO_SLOT) return;
            chains_->walk(boardable, [&](ViewTrip a) {
                const double factor = slot_factor(slots.view(), factors_, a);
                const double base = kilometres(a, at.position) * factor;
                const tbtr::SlotTable::Run run = slots.run(a);
                for (std::uint32_t j = std::uint32_t{at.position} + 1; j < run.stop_count; ++j) {
                    const auto position = static_cast<StopPosition>(j);
                    const double cost = emissions::round6(kilometres(a, position) * factor - base);
                    const std::uint32_t arrival = run.arrival(position);
                    const StopIdx stop = run.stop(position);
                    if (insert_one(stop, OneCtx{cost, std::tuple(a.value(), position), arrival})) {
                        first_rides_.push_back({stop, cost, a.value(), position, arrival});
                        insert_two(stop, TwoCtx{cost, std::nullopt, arrival});
                    }
                }
            });
        });
}

void SetSearch::second_rides() {
    const tbtr::SlotTable& slots = *slots_;
    second_rides_.clear();
    for (const FirstRide& first : first_rides_) {
        const ViewTrip a(first.slot);
        const double factor_a = slot_factor(slots.view(), factors_, a);
        for (const PatternStop& at : slots.timetable().occurrences_of(first.stop))
            for_each_lane(slots.view(), at.pattern, [&](std::uint32_t lane) {
                const ViewTrip boardable = slots.earliest_boardable(lane, at.position, first.arrival);
                if (boardable == tbtr::NO_SLOT) return;
                chains_->walk(boardable, [&](ViewTrip b) {
                    const double factor_b = slot_factor(slots.view(), factors_, b);
                    // Staying on A (or boarding it again further on) is no
                    // change: only a strictly cleaner run of A's lane is, or
                    // any later run where the lane's trips differ in distance.
                    const bool used = b.value() < a.value() || slots.lane(b) != slots.lane(a) ||
                                      at.position < first.position || factor_b < factor_a ||
                                      (b.value() != a.value() && !chains_->boards_by_factor(slots.lane(a)));
                    if (!used) return;
                    const double base = factor_b * kilometres(b, at.position);
                    const tbtr::SlotTable::Run run = slots.run(b);
                    for (std::uint32_t j = std::uint32_t{at.position} + 1; j < run.stop_count; ++j) {
                        const auto position = static_cast<StopPosition>(j);
                        const double cost =
                            emissions::round6((kilometres(b, position) * factor_b - base) + first.cost);
                        const TwoCtx label{cost, std::tuple(a.value(), first.position, b.value(), at.position),
                                           run.arrival(position), first.arrival, first.cost};
                        if (insert_two(run.stop(position), label)) second_rides_.push_back({run.stop(position), label});
                    }
                });
            });
    }
}

void SetSearch::confirm() {
    for (const SecondRide& ride : second_rides_) {
        const std::vector<TwoCtx>& kept = twos_[ride.stop.index()];
        const bool still_kept = std::any_of(kept.begin(), kept.end(), [&](const TwoCtx& e) {
            return e.arrival == ride.label.arrival && e.context == ride.label.context &&
                   std::bit_cast<std::uint64_t>(e.cost) == std::bit_cast<std::uint64_t>(ride.label.cost);
        });
        if (!still_kept) continue;
        const auto& [a, ja, b, ib] = *ride.label.context;
        const FoundTransfer transfer{a, ja, b, ib};
        if (std::find(found_.begin(), found_.end(), transfer) == found_.end()) found_.push_back(transfer);
    }
}

namespace set {

tbtr::TransferSet transfer_set(const tbtr::DayView& view, const Timetable& timetable,
                               const geometry::TripGeometry& geometry, std::span<const double> factors) {
    return transfer_set(view, timetable, geometry, factors, CleanerChains::build(view, factors, &geometry));
}

tbtr::TransferSet transfer_set(const tbtr::DayView& view, const Timetable& timetable,
                               const geometry::TripGeometry& geometry, std::span<const double> factors,
                               const CleanerChains& chains) {
    const tbtr::SlotTable slots(view, timetable);
    const auto per_stop = map_with_state(
        timetable.stop_count(), [&] { return std::optional<SetSearch>(); },
        [&](std::optional<SetSearch>& search, std::size_t stop) {
            if (!search) search.emplace(slots, geometry, factors, chains);
            return search->search_stop(StopIdx(static_cast<std::uint32_t>(stop)));
        });
    std::vector<FoundTransfer> all;
    for (const std::vector<FoundTransfer>& found : per_stop) all.insert(all.end(), found.begin(), found.end());
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());

    std::vector<tbtr::TransferSet::SlotLists> lists(view.slot_count());
    for (std::uint32_t slot = 0; slot < view.slot_count(); ++slot)
        lists[slot].resize(slots.stop_count(ViewTrip(slot)));
    for (const FoundTransfer& t : all)
        lists[t.from_slot][t.from_position].push_back({ViewTrip(t.to_slot), t.to_position});
    return tbtr::TransferSet::assemble(lists);
}

}  // namespace set
}  // namespace tarnio::mctbtr
