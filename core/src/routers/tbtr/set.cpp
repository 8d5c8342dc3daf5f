/*
 * Builds, stores and checks the table of onward boardings kept for the slots and stop positions of
 * a day view. Each source slot goes through two passes: one proposes boardings position by
 * position, the next sweeps the same positions backwards and drops proposals that hold no best
 * arrival at a stop. The scratch of a worker is reused from slot to slot, so a pass depends on the
 * clearing done before it. The per-slot results are joined in slot order into two offset lists,
 * and the packed words are derived last. A decoded record must pass its structure checks before it
 * is packed, because later reads index by its contents.
 */
#include "routers/tbtr/set.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "routers/router/request.h"
#include "routers/time_sums.h"
#include "support/errors.h"
#include "support/memory.h"
#include "support/parallel.h"

namespace tarnio::tbtr {
namespace {

// Per-worker labels of the reduction, reset through the stops they touched.
class Labels {
public:
    explicit Labels(std::uint32_t stop_count)
        : best_(stop_count, UNREACHED), by_source_(stop_count, 0), winners_(stop_count) {}

    // by_source_ is left stale on purpose: the flag is consulted only once a stop has a label, and
    // the update that sets the first label also writes the flag.
    void reset() {
        for (std::uint32_t stop : touched_) {
            best_[stop] = UNREACHED;
            winners_[stop].clear();
        }
        touched_.clear();
    }

    // The source run (or a walk from one of its stops) reaches `stop` at
    // `time`: it takes the label, and a tie takes it from the transfers.
    void source_update(StopIdx stop, std::uint32_t time) {
        const std::size_t at = stop.index();
        if (time < best_[at]) {
            // A label leaves UNREACHED once between resets, so each stop enters touched_ a single
            // time.
            if (best_[at] == UNREACHED) touched_.push_back(stop.value());
            best_[at] = time;
        } else if (time != best_[at] || time == UNREACHED) {
            // A later arrival changes nothing, and a time of UNREACHED would otherwise count as a
            // tie with an untouched stop.
            return;
        }
        // Both the strict improvement and the tie arrive here, so earlier winners go even when
        // they were just as fast: a transfer has to beat the source run, not equal it.
        by_source_[at] = 1;
        winners_[at].clear();
    }

    // A candidate transfer reaches `stop` at `time`. Ties between runs all
    // stay winners; two boardings of one run keep the earlier position.
    void improve_transfer(StopIdx stop, std::uint32_t time, ViewTrip slot, StopPosition position) {
        const std::size_t at = stop.index();
        if (time < best_[at]) {
            if (best_[at] == UNREACHED) touched_.push_back(stop.value());
            best_[at] = time;
            // A strictly earlier arrival takes the stop from the source run as well, and all
            // former winners are replaced by this one.
            by_source_[at] = 0;
            winners_[at].assign(1, TripTransfer{slot, position});
            return;
        }
        // At an equal time the source run keeps its stop, so only a label already held by
        // transfers can gain a further winner.
        if (time != best_[at] || time == UNREACHED || by_source_[at] != 0) return;
        auto& winners = winners_[at];
        // If a run is proposed at position 4 and then at position 2 with the same arrival, the
        // entry becomes position 2, and the boarding at 4 no longer claims this stop.
        const auto same_run =
            std::find_if(winners.begin(), winners.end(), [&](const TripTransfer& w) { return w.trip == slot; });
        if (same_run == winners.end())
            winners.push_back(TripTransfer{slot, position});
        else
            same_run->position = std::min(same_run->position, position);
    }

    // Whether the candidate holds the label of `stop` at `time`.
    bool claims(StopIdx stop, std::uint32_t time, const TripTransfer& candidate) const {
        const std::size_t at = stop.index();
        // The time must equal the label exactly, so callers have to compute it the same way as for
        // improve_transfer.
        if (time == UNREACHED || best_[at] != time || by_source_[at] != 0) return false;
        const auto& winners = winners_[at];
        return std::find(winners.begin(), winners.end(), candidate) != winners.end();
    }

private:
    // Earliest arrival per stop index, UNREACHED where nothing has arrived since the last reset.
    std::vector<std::uint32_t> best_;
    std::vector<std::uint8_t> by_source_;
    // The transfers tied at best_, empty while the source run holds the stop.
    std::vector<std::vector<TripTransfer>> winners_;
    std::vector<std::uint32_t> touched_;
};

// The transfers of one slot, flat: targets in position order, and where
// each position's targets end.
struct SlotTransfers {
    // Ends are running totals: positions with 0, 2 and 1 targets give 0, 2, 3, and each list
    // begins where the one before ends.
    std::vector<std::uint32_t> position_ends;
    std::vector<TripTransfer> transfers;
};

// Generation and reduction for one source slot at a time, with the scratch
// of one worker.
class SlotReducer {
public:
    // Only pointers to the slot table and footpaths are kept, so both must outlive the reducer.
    SlotReducer(const SlotTable& slots, const Transfers& footpaths)
        : slots_(&slots),
          footpaths_(&footpaths),
          labels_(slots.timetable().stop_count()) {}

    SlotTransfers run(ViewTrip source) {
        const std::uint32_t stop_count = slots_->stop_count(source);
        // The outer vector only grows, which keeps the inner lists' storage for later slots. Lists
        // past stop_count may hold entries of a longer run, so every loop here stops at
        // stop_count.
        if (candidates_.size() < stop_count) candidates_.resize(stop_count);
        for (std::uint32_t i = 0; i < stop_count; ++i) candidates_[i].clear();
        generate_all(source);
        reduce_all(source);

        SlotTransfers result;
        result.position_ends.reserve(stop_count);
        // Positions up to the source's first one were given no candidates but still get an end, so
        // that the result has one entry per stop position.
        for (std::uint32_t i = 0; i < stop_count; ++i) {
            result.transfers.insert(result.transfers.end(), candidates_[i].begin(), candidates_[i].end());
            result.position_ends.push_back(static_cast<std::uint32_t>(result.transfers.size()));
        }
        return result;
    }

private:
    void generate_all(ViewTrip source) {
        const std::uint32_t stop_count = slots_->stop_count(source);
        // Alighting is possible only after the first position, which also guarantees that position
        // - 1 exists in is_walk_back.
        for (std::uint32_t i = std::uint32_t{slots_->first_position(source)} + 1; i < stop_count; ++i) {
            const auto position = static_cast<StopPosition>(i);
            const std::uint32_t arrival = slots_->arrival(source, position);
            const StopIdx stop = slots_->stop(source, position);
            generate(source, position, stop, arrival);
            for (const Transfer& walk : footpaths_->edges_from(stop))
                generate(source, position, walk.target, saturating_sum(arrival, walk.seconds));
        }
    }

    // Candidates from alighting `source` at `position`, boarding at `stop`
    // from `time` on.
    void generate(ViewTrip source, StopPosition position, StopIdx stop, std::uint32_t time) {
        const Timetable& timetable = slots_->timetable();
        const auto pattern_lanes = slots_->view().pattern_lanes();
        for (const PatternStop& occurrence : timetable.occurrences_of(stop)) {
            const PatternLanes& lanes = pattern_lanes[occurrence.pattern.index()];
            // A pattern can have two lanes in the view, and each that exists proposes its own
            // earliest run.
            for (const auto& lane : {lanes.today, lanes.overnight})
                if (lane) consider(source, position, *lane, occurrence.position, time);
        }
    }

    void consider(ViewTrip source, StopPosition position, std::uint32_t lane, StopPosition board,
                  std::uint32_t time) {
        const ViewTrip target = slots_->earliest_boardable(lane, board, time);
        // This test comes first because the checks below read the target as a real slot.
        if (target == NO_SLOT) return;
        // Within one lane only an earlier run, or an earlier position, can
        // beat staying on the source run.
        if (lane == slots_->lane(source) && target >= source && board >= position) return;
        if (is_walk_back(source, position, target, board)) return;
        candidates_[position].push_back(TripTransfer{target, board});
    }

    // The same boarding is reachable by alighting one stop earlier. The
    // source's arrival there may lie before the date's midnight, hence the
    // signed clock.
    bool is_walk_back(ViewTrip source, StopPosition position, ViewTrip target, StopPosition board) const {
        // Compares the leg target rides from board to board + 1 with the source's last leg. If
        // both join the same two stops and the source reaches the earlier one in time, the
        // candidate only rides back to where the source just was.
        const auto previous = static_cast<StopPosition>(position - 1);
        return slots_->stop(target, board) == slots_->stop(source, previous) &&
               slots_->stop(target, static_cast<StopPosition>(board + 1)) == slots_->stop(source, position) &&
               slots_->signed_arrival(source, previous) <= slots_->signed_departure(target, board);
    }

    void reduce_all(ViewTrip source) {
        labels_.reset();
        const std::uint32_t first = slots_->first_position(source);
        // Going from the last position down, the labels at each step cover arrivals of the source
        // at this or a later position, and candidates from those positions. An alighting is thus
        // never judged against one that comes earlier on the run.
        for (std::uint32_t i = slots_->stop_count(source) - 1; i > first; --i) {
            const auto position = static_cast<StopPosition>(i);
            const std::uint32_t arrival = slots_->arrival(source, position);
            const StopIdx stop = slots_->stop(source, position);
            labels_.source_update(stop, arrival);
            for (const Transfer& walk : footpaths_->edges_from(stop))
                labels_.source_update(walk.target, saturating_sum(arrival, walk.seconds));

            auto& candidates = candidates_[position];
            // All candidates of the position enter the labels before one is judged; filtering
            // along the way would make the outcome depend on their order. One that is kept is not
            // judged again when earlier positions improve the labels.
            for (const TripTransfer& candidate : candidates) propagate(candidate);
            std::erase_if(candidates, [&](const TripTransfer& candidate) { return !keeps(candidate); });
        }
    }

    void propagate(const TripTransfer& candidate) {
        const ViewTrip slot = candidate.trip;
        const std::uint32_t stop_count = slots_->stop_count(slot);
        // Starts one past the boarding position, since only stops reached by riding count as a
        // gain.
        for (std::uint32_t k = std::uint32_t{candidate.position} + 1; k < stop_count; ++k) {
            const auto position = static_cast<StopPosition>(k);
            const std::uint32_t arrival = slots_->arrival(slot, position);
            const StopIdx stop = slots_->stop(slot, position);
            labels_.improve_transfer(stop, arrival, candidate.trip, candidate.position);
            for (const Transfer& walk : footpaths_->edges_from(stop))
                labels_.improve_transfer(walk.target, saturating_sum(arrival, walk.seconds), candidate.trip,
                                         candidate.position);
        }
    }

    // Retraces the stops and walks of propagate with the same sums. The two loops must change
    // together, or a candidate could miss a label it set itself. A single claimed stop is enough
    // to keep it.
    bool keeps(const TripTransfer& candidate) const {
        const ViewTrip slot = candidate.trip;
        const std::uint32_t stop_count = slots_->stop_count(slot);
        if (std::uint32_t{candidate.position} + 1 >= stop_count) return false;
        for (std::uint32_t k = std::uint32_t{candidate.position} + 1; k < stop_count; ++k) {
            const auto position = static_cast<StopPosition>(k);
            const std::uint32_t arrival = slots_->arrival(slot, position);
            const StopIdx stop = slots_->stop(slot, position);
            if (labels_.claims(stop, arrival, candidate)) return true;
            for (const Transfer& walk : footpaths_->edges_from(stop))
                if (labels_.claims(walk.target, saturating_sum(arrival, walk.seconds), candidate)) return true;
        }
        return false;
    }

    const SlotTable* slots_;
    const Transfers* footpaths_;
    Labels labels_;
    // Filled by generate_all, thinned in place by reduce_all, then copied out by run.
    std::vector<std::vector<TripTransfer>> candidates_;  // per stop position of the source
};

// Raises a decode error rather than an internal one, as the fault lies in the data being read.
[[noreturn]] void inconsistent(const std::string& what) {
    throw codec::DecodeError::invalid_data("tbtr transfer set record is inconsistent: " + what);
}

// Requires offsets that can cut a list of cut_length entries: 0, 2, 3 passes for a length of 3,
// while 0, 3, 2 fails as decreasing. Emptiness is tested first because front and back need an
// element.
void check_offsets(std::span<const std::uint32_t> offsets, std::size_t cut_length, const char* name) {
    if (offsets.empty() || offsets.front() != 0) inconsistent(fmt::format("{} do not start at 0", name));
    if (!std::is_sorted(offsets.begin(), offsets.end())) inconsistent(fmt::format("{} decrease", name));
    if (offsets.back() != cut_length)
        inconsistent(fmt::format("{} end at {}, not at {}", name, offsets.back(), cut_length));
}

}  // namespace

// Concatenates per-slot results into the offset table.
class TransferSet::Builder {
public:
    void add_position(std::span<const TripTransfer> targets) {
        // Records the start before the targets are appended; the end is the start of the next
        // position, or the closing entry written by finish.
        set_.position_offsets_.push_back(static_cast<std::uint32_t>(set_.transfers_.size()));
        set_.transfers_.insert(set_.transfers_.end(), targets.begin(), targets.end());
    }
    // Must be called before the slot's add_position calls, since it notes where they will begin.
    void begin_slot() { set_.trip_offsets_.push_back(static_cast<std::uint32_t>(set_.position_offsets_.size())); }

    TransferSet finish() && {
        // The closing trip offset has to be taken before the closing position offset is added, so
        // that it counts positions alone. Slots with 2 and 3 positions give trip offsets 0, 2, 5
        // and six position offsets.
        set_.trip_offsets_.push_back(static_cast<std::uint32_t>(set_.position_offsets_.size()));
        set_.position_offsets_.push_back(static_cast<std::uint32_t>(set_.transfers_.size()));
        // Offsets were narrowed to 32 bits as they were written. The lists only grow, so checking
        // the final sizes covers each earlier offset too.
        require(set_.transfers_.size() < std::numeric_limits<std::uint32_t>::max() &&
                    set_.position_offsets_.size() < std::numeric_limits<std::uint32_t>::max(),
                "internal error: transfer set exceeds 32-bit offsets");
        set_.pack_targets();
        return std::move(set_);
    }

private:
    // A default set already holds a 0 in both offset lists. They are emptied here because the
    // first begin_slot and add_position write that 0 themselves.
    TransferSet set_ = empty_tables();

    static TransferSet empty_tables() {
        TransferSet set;
        set.trip_offsets_.clear();
        set.position_offsets_.clear();
        return set;
    }
};

TransferSet TransferSet::assemble(std::span<const SlotLists> slots) {
    Builder builder;
    for (const SlotLists& positions : slots) {
        builder.begin_slot();
        for (const auto& targets : positions) builder.add_position(targets);
    }
    return std::move(builder).finish();
}

TransferSet TransferSet::for_view(const DayView& view, const Timetable& timetable, const Transfers& footpaths) {
    // Labels are indexed by walk targets without a bounds check, so this has to precede the
    // reduction.
    require_targets_within(footpaths, timetable.stop_count());
    const SlotTable slots(view, timetable);
    // Reducers carry scratch but no results between slots, so it does not matter which one handles
    // a slot.
    const auto per_slot = map_with_state(
        slots.slot_count(), [&] { return SlotReducer(slots, footpaths); },
        [](SlotReducer& reducer, std::size_t slot) { return reducer.run(ViewTrip(static_cast<std::uint32_t>(slot))); });

    Builder builder;
    for (const SlotTransfers& slot : per_slot) {
        builder.begin_slot();
        // Turns the running ends back into one span per position; an empty position repeats the
        // previous end and gives an empty span.
        std::uint32_t begin = 0;
        for (std::uint32_t end : slot.position_ends) {
            builder.add_position(std::span(slot.transfers).subspan(begin, end - begin));
            begin = end;
        }
    }
    return std::move(builder).finish();
}

std::span<const TripTransfer> TransferSet::from_trip_position(ViewTrip slot, StopPosition position) const {
    require(slot.value() < slot_count(), "internal error: transfer source slot outside the set");
    // The slot check above makes the read at index + 1 valid. Without this one, a position past
    // the slot's end would return targets of the next slot.
    require(std::size_t{trip_offsets_[slot.index()]} + position < trip_offsets_[slot.index() + 1],
            "internal error: transfer source position outside the slot");
    return targets(slot, position);
}

std::size_t TransferSet::bytes() const noexcept {
    return held_bytes(trip_offsets_) + held_bytes(position_offsets_) + held_bytes(transfers_) +
           held_bytes(packed_targets_);
}

std::optional<std::uint32_t> TransferSet::packed_position_bits(std::uint32_t slot_count, std::uint32_t positions) {
    // A target's position lies below its slot's position count (and is a
    // 16-bit StopPosition), its slot below the slot count.
    const std::uint32_t position_count = std::clamp(positions, 1u, std::uint32_t{1} << 16);
    // The width of the largest position, not of the count: 40 positions need 6 bits for 39, and a
    // single position needs none. The clamp to at least 1 keeps the subtraction from wrapping.
    const auto position_bits = static_cast<std::uint32_t>(std::bit_width(position_count - 1));
    const auto slot_bits = static_cast<std::uint32_t>(std::bit_width(std::max(slot_count, 1u) - 1));
    // Half a word each where both fit: a scan then reads the halves with
    // constant shifts (HALF_WORD_POSITION_BITS).
    if (slot_bits <= 16) return HALF_WORD_POSITION_BITS;
    // 70000 slots need 17 bits, so with 40 positions the total is 23 and the split is 6. With
    // 1048576 slots and 5000 positions it would be 20 + 13 = 33, and the set goes without words.
    if (position_bits + slot_bits > 32) return std::nullopt;
    return position_bits;
}

std::uint32_t TransferSet::most_positions() const noexcept {
    std::uint32_t positions = 0;
    for (std::size_t s = 0; s + 1 < trip_offsets_.size(); ++s)
        positions = std::max(positions, trip_offsets_[s + 1] - trip_offsets_[s]);
    return positions;
}

void TransferSet::pack_targets(std::optional<std::uint32_t> position_bits) {
    packs_ = position_bits.has_value();
    packed_position_bits_ = position_bits.value_or(0);
    // Cleared before the early return, so a set that does not pack holds no old words.
    packed_targets_.clear();
    if (!packs_) return;
    packed_targets_.reserve(transfers_.size());
    // Slot 3 at position 5 with 6 position bits becomes 3 * 64 + 5 = 197. The position must fit
    // its bits, or it would spill into the slot.
    for (const TripTransfer& target : transfers_)
        packed_targets_.push_back(target.trip.value() << packed_position_bits_ | target.position);
}

// Reads slot and position counts from the offset lists, so these must be complete.
void TransferSet::pack_targets() { pack_targets(packed_position_bits(slot_count(), most_positions())); }

TransferSet TransferSet::repacked(std::optional<std::uint32_t> position_bits) const {
    if (position_bits.has_value()) {
        const std::uint32_t bits = *position_bits;
        // The bound of 16 is tested first and keeps the shifts in range. The slot side is computed
        // in 64 bits because a split at 0 bits shifts by 32.
        require(bits <= 16 && most_positions() <= (std::uint32_t{1} << bits) &&
                    std::uint64_t{slot_count()} <= (std::uint64_t{1} << (32 - bits)),
                "internal error: packed targets split where the set's slots or positions do not fit");
    }
    TransferSet set;
    set.trip_offsets_ = trip_offsets_;
    set.position_offsets_ = position_offsets_;
    set.transfers_ = transfers_;
    set.pack_targets(position_bits);
    return set;
}

bool TransferSet::fits(const SlotTable& slots) const noexcept {
    // Equal slot counts are what keep the offset reads below in range.
    if (slot_count() != slots.slot_count()) return false;
    for (std::uint32_t s = 0; s < slots.slot_count(); ++s)
        if (trip_offsets_[s + 1] - trip_offsets_[s] != slots.stop_count(ViewTrip(s))) return false;
    return true;
}

bool TransferSet::joins_at_stops(const SlotTable& slots) const noexcept {
    for (std::uint32_t s = 0; s < slot_count(); ++s) {
        const SlotTable::Run run = slots.run(ViewTrip(s));
        const SlotTargets targets = slot_targets(ViewTrip(s));
        // Reads targets and stops unchecked, which is why the set must already fit the slots.
        for (std::uint32_t position = 0; position < run.stop_count; ++position)
            for (const TripTransfer& target : targets.at(static_cast<StopPosition>(position)))
                if (slots.stop(target.trip, target.position) != run.stops[position]) return false;
    }
    return true;
}

// The packed words are left out, as decode derives them again. Field order and the 6-byte width (4
// for the slot, 2 for the position) must match decode.
void TransferSet::encode(codec::Encoder& out) const {
    out.write_values(trip_offsets_);
    out.write_values(position_offsets_);
    out.write_records<6>(transfers_, [](codec::RecordWriter& writer, const TripTransfer& target) {
        writer.put(target.trip.value());
        writer.put(target.position);
    });
}

TransferSet TransferSet::decode(codec::Decoder& in) {
    TransferSet set;
    set.trip_offsets_ = in.read_values<std::uint32_t>();
    set.position_offsets_ = in.read_values<std::uint32_t>();
    set.transfers_ = in.read_records<6>([](codec::RecordReader& reader) {
        const auto trip = reader.get<std::uint32_t>();
        const auto position = reader.get<std::uint16_t>();
        return TripTransfer{ViewTrip(trip), position};
    });
    // Has to come before packing, which takes the slot count from the trip offsets and relies on
    // each position lying within its slot.
    set.check_structure();
    set.pack_targets();
    return set;
}

void TransferSet::check_structure() const {
    // Position offsets go first: once they are known not to be empty, size() - 1 below cannot
    // wrap, and the trip offsets can be checked against it. slot_count() in turn needs non-empty
    // trip offsets.
    check_offsets(position_offsets_, transfers_.size(), "position offsets");
    check_offsets(trip_offsets_, position_offsets_.size() - 1, "trip offsets");
    const std::uint32_t slots = slot_count();
    for (std::size_t i = 0; i < transfers_.size(); ++i) {
        const TripTransfer& target = transfers_[i];
        // Must precede the position check, which uses the slot to index trip_offsets_.
        if (target.trip.value() >= slots)
            inconsistent(fmt::format("transfer {} boards slot {} of {}", i, target.trip, slots));
        const std::uint32_t positions = trip_offsets_[target.trip.index() + 1] - trip_offsets_[target.trip.index()];
        if (target.position >= positions)
            inconsistent(fmt::format("transfer {} boards position {} of a slot with {}", i, target.position, positions));
    }
}

namespace set {

std::optional<ViewTrip> earliest_boardable(const DayView& view, const Timetable& timetable, std::uint32_t lane,
                                           StopPosition position, std::uint32_t time) {
    require(lane < view.lane_count(), "internal error: lane outside the day view");
    const PatternIdx pattern = view.lane_pattern()[lane];
    // Nothing can be boarded at the last stop, and the widened sum also rejects positions past the
    // end before they index stop times.
    if (std::size_t{position} + 1 >= timetable.stops_of(pattern).size()) return std::nullopt;
    // Moves the time onto the clock of the lane's trips, in 64 bits so the sum cannot wrap. With
    // time 600 and an offset of 86400, the search is for a departure at 87000 or later.
    const std::uint64_t target = std::uint64_t{time} + view.lane_offset()[lane];
    const auto slot_trip = view.slot_trip();
    const auto begin = slot_trip.begin() + view.lane_slot_offsets()[lane];
    const auto end = slot_trip.begin() + view.lane_slot_offsets()[lane + 1];
    // The binary search relies on departures at this position not decreasing along the lane's
    // slots. A departure exactly at the target is boardable.
    const auto found = std::partition_point(begin, end, [&](TripIdx trip) {
        return timetable.trip_stop_times(trip)[position].departure < target;
    });
    if (found == end) return std::nullopt;
    // Slots are numbered across the whole view, so the index counts from the start of slot_trip
    // and not from the lane's first slot.
    return ViewTrip(static_cast<std::uint32_t>(found - slot_trip.begin()));
}

}  // namespace set
}  // namespace tarnio::tbtr
