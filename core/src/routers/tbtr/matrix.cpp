// Matrix passes: TBTR's earliest-arrival rounds keeping, per stop and
// number of rides, the canonical winner as a label that can be walked back.
#include "routers/tbtr/matrix.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "routers/drivers/flat_rows.h"
#include "routers/time_sums.h"
#include "support/errors.h"
#include "transfers/improving_walks.h"

namespace tarnio::tbtr {
namespace {

// No segment queued for a (slot, round).
constexpr std::uint32_t NO_SEGMENT = 0xFFFFFFFF;
// A queued segment's ready time not found yet (a ready time that saturates
// there is simply found again).
constexpr std::uint32_t READY_UNKNOWN = 0xFFFFFFFF;

// An offer at its run's horizon can only contest a segment already queued
// for the run in that round (one starting there); with none, it is lost.
// (Below the horizon an offer is always taken, above it never.)
bool dropped_at_horizon(StopPosition position, StopPosition horizon, std::uint32_t queued) {
    return position == horizon && queued == NO_SEGMENT;
}

// Where a scanned ride walks on from.
enum class WalksOn : std::uint8_t { nowhere, from_labels, from_rides };

// Entries of a [row][column] table, in 64 bits; past the address space is
// an allocation failure.
std::size_t cells(std::size_t rows, std::size_t columns) { return drivers::buffer_product(rows, columns); }

// Four 32-bit values at a time, for the sweeps over whole label columns:
// the build targets plain SSE2, where the compiler leaves them scalar.
using Lanes = std::uint32_t __attribute__((vector_size(16)));
constexpr std::uint32_t LANE_WIDTH = sizeof(Lanes) / sizeof(std::uint32_t);

Lanes load_lanes(const std::uint32_t* values) {
    Lanes lanes;
    std::memcpy(&lanes, values, sizeof(Lanes));
    return lanes;
}
void store_lanes(std::uint32_t* values, Lanes lanes) { std::memcpy(values, &lanes, sizeof(Lanes)); }
// Per lane, `chosen` where `mask` is set and `other` where it is clear.
Lanes select_lanes(Lanes mask, Lanes chosen, Lanes other) { return (chosen & mask) | (other & ~mask); }

// least[i] = min(first[i], second[i]) for i < count; `least` may be `first`.
void least_of(std::uint32_t* least, const std::uint32_t* first, const std::uint32_t* second, std::uint32_t count) {
    const std::uint32_t lane_count = count - count % LANE_WIDTH;
    for (std::uint32_t i = 0; i < lane_count; i += LANE_WIDTH) {
        const Lanes a = load_lanes(first + i);
        const Lanes b = load_lanes(second + i);
        store_lanes(least + i, select_lanes(reinterpret_cast<Lanes>(b < a), b, a));
    }
    for (std::uint32_t i = lane_count; i < count; ++i) least[i] = std::min(first[i], second[i]);
}

// The upper and lower 16 bits of a 32-bit word, each read from memory by
// itself.
std::uint16_t upper_half(const std::uint32_t* word) {
    std::uint16_t half;
    std::memcpy(&half, reinterpret_cast<const char*>(word) + (std::endian::native == std::endian::little ? 2 : 0),
                sizeof(half));
    return half;
}
std::uint16_t lower_half(const std::uint32_t* word) {
    std::uint16_t half;
    std::memcpy(&half, reinterpret_cast<const char*>(word) + (std::endian::native == std::endian::little ? 0 : 2),
                sizeof(half));
    return half;
}

// Asks for the cache lines of [begin, end). (Inlined by force, as are its
// callers: called, it counts as free of side effects, and the compiler
// dropped the calls whole.)
[[gnu::always_inline]] inline void prefetch_lines(const void* begin, const void* end) {
    constexpr std::size_t LINE = 64;
    for (const char* line = static_cast<const char*>(begin); line < end; line += LINE) __builtin_prefetch(line);
}
// Asks for the transfer targets of positions first .. last of a slot (in
// `all`, the set's records or its packed words), which a scan reads after
// its labels: they lie together, and the labels give the loads time to
// arrive.
template <class Target>
[[gnu::always_inline]] inline void prefetch_targets(const Target* all, const std::uint32_t* position_offsets,
                                                    std::uint32_t first, std::uint32_t last) {
    prefetch_lines(all + position_offsets[first], all + position_offsets[last + 1]);
}

}  // namespace

// ----------------------------------------------------------------------------
// State

MatrixState::MatrixState(const TbtrEngine& engine, std::uint8_t max_transfers)
    : engine_(&engine),
      rounds_(std::uint32_t{max_transfers} + 1),
      stop_count_(engine.stop_count()),
      slot_count_(engine.slots().slot_count()),
      horizon_(engine.slots(), rounds_, true, HorizonTable::Layout::by_round),
      queues_(rounds_),
      round_best_(stop_count_, UNREACHED),
      fewer_rides_best_(stop_count_, UNREACHED),
      offering_positions_(engine.transfer_set().most_positions()),
      walks_from_rides_(engine.footpaths().walks_apart()),
      rides_(walks_from_rides_ ? stop_count_ : 0),
      walked_(stop_count_, 0),
      label_arrivals_(cells(stop_count_, columns()), UNREACHED),
      labels_(cells(stop_count_, columns())),
      queued_(cells(rounds_, slot_count_), NO_SEGMENT),
      fastest_columns_(stop_count_, 0),
      fastest_arrivals_(stop_count_, UNREACHED) {
    if (const WalkGroups* groups = engine.footpaths().walk_groups()) {
        group_bounds_.assign(groups->group_count(), 0);
        groups->reserve_found(found_walks_);
    }
}

void MatrixState::reset(const TbtrEngine& engine) {
    require(&engine == engine_, "internal error: matrix state of another engine");
    horizon_.reset();
    // Queues and queued entries are empty after every finished pass; a pass
    // cut short by an internal error may have left some.
    for (std::uint32_t round = 0; round < rounds_; ++round) {
        for (const QueueEntry& entry : queues_[round])
            queued_[slot_cell(segments_[entry.segment].trip, round)] = NO_SEGMENT;
        queues_[round].clear();
    }
    scanning_.clear();
    segments_.clear();
    ready_.clear();
    priced_steps_.clear();
    winner_chains_.clear();
    rounds_started_ = 0;
    passed_ = false;
    access_arrives_ = true;
    // Stops whose access walk did not arrive are not in the fastest table.
    for (const std::uint32_t stop : boarding_stops_) label_arrivals_[arrival_cell(StopIdx(stop), 0)] = UNREACHED;
    boarding_stops_.clear();
    clear_walked();
    clear_rides();
    // Only the arrivals: a label counts where its arrival does (see
    // label()), and only the rows of the stops the request reached (see
    // fastest_arrivals_), found in one sweep instead of being listed as
    // every label is set. A request that reached most stops is cleared
    // whole: the arrivals lie column by column, a stop's a column apart.
    const auto reached = [this](std::uint32_t stop) { return fastest_arrivals_[stop] != UNREACHED; };
    std::uint32_t reached_count = 0;
    for (std::uint32_t stop = 0; stop < stop_count_; ++stop) reached_count += reached(stop) ? 1 : 0;
    if (reached_count > stop_count_ / 4) {
        std::fill(label_arrivals_.begin(), label_arrivals_.end(), UNREACHED);
        std::fill(fastest_columns_.begin(), fastest_columns_.end(), 0);
        std::fill(fastest_arrivals_.begin(), fastest_arrivals_.end(), UNREACHED);
        return;
    }
    for (std::uint32_t stop = 0; stop < stop_count_; ++stop) {
        if (!reached(stop)) continue;
        for (std::uint32_t column = 0; column < columns(); ++column)
            label_arrivals_[arrival_cell(StopIdx(stop), column)] = UNREACHED;
        fastest_columns_[stop] = 0;
        fastest_arrivals_[stop] = UNREACHED;
    }
}

std::size_t MatrixState::table_bytes() const noexcept {
    return horizon_.bytes() + segments_.capacity() * sizeof(Segment) + ready_.capacity() * sizeof(std::uint32_t) +
           (round_best_.capacity() + fewer_rides_best_.capacity()) * sizeof(std::uint32_t) +
           offering_positions_.capacity() * sizeof(StopPosition) +
           walked_.capacity() + walked_stops_.capacity() * sizeof(std::uint32_t) +
           label_arrivals_.capacity() * sizeof(std::uint32_t) + labels_.capacity() * sizeof(MatrixLabel) +
           queued_.capacity() * sizeof(std::uint32_t) + priced_steps_.capacity() * sizeof(PricedStep) +
           winner_chains_.bytes() +
           (fastest_columns_.capacity() + fastest_arrivals_.capacity()) * sizeof(std::uint32_t) +
           group_bounds_.capacity() * sizeof(std::uint32_t) + found_walks_.bytes() +
           rides_.capacity() * sizeof(Ride) +
           (ride_stops_.capacity() + pending_stops_.capacity() + boarding_stops_.capacity()) * sizeof(std::uint32_t);
}

void MatrixState::start_round(std::uint32_t round) {
    // Every label arrival is at or above the best of its stop and round:
    // a label is set only below it or tied with the column's label.
    std::uint32_t* best = round_best_.data();
    const std::uint32_t* column = label_arrivals_.data() + arrival_cell(StopIdx(0), round + 1);
    if (round == 0 && !access_arrives_) {
        // Column 0 boards without arriving: round 0's bests are column 1's
        // (empty before any pass of the request has scanned the round).
        if (rounds_started_ == 0) {
            rounds_started_ = 1;
            std::fill_n(best, stop_count_, UNREACHED);
        } else {
            std::copy_n(column, stop_count_, best);
        }
        return;
    }
    const std::uint32_t* lowered = round == 0 ? label_arrivals_.data() + arrival_cell(StopIdx(0), 0) : best;
    // Column round + 1 is written only while some pass scans this round:
    // before any pass of the request has, it is empty, and the least is
    // what the best holds already (a copy of column 0 in round 0).
    if (round >= rounds_started_) {
        rounds_started_ = round + 1;
        if (round == 0) std::copy(lowered, lowered + stop_count_, best);
        return;
    }
    least_of(best, lowered, column, stop_count_);
}

bool MatrixState::ride_token_below(SegmentIdx segment, StopPosition position, const Ride& held) const {
    const auto token = [this](const Segment& ridden, StopPosition alight_position) {
        return PathToken::ride(engine_->view().slot_trip()[ridden.trip.index()].value(),
                               engine_->slots().offset(ridden.trip), ridden.position, alight_position);
    };
    return token(segments_[segment.index()], position) < token(segments_[held.segment], held.position);
}

void MatrixState::clear_rides() {
    for (const std::uint32_t stop : ride_stops_) rides_[stop] = Ride{};
    ride_stops_.clear();
    pending_stops_.clear();
}

void MatrixState::clear_walked() {
    for (const std::uint32_t stop : walked_stops_) walked_[stop] = 0;
    walked_stops_.clear();
}

// ----------------------------------------------------------------------------
// Path keys of the labels

namespace {

// A chain's root read from the access label the state holds now for its
// stop. RAPTOR's chains end in the round-0 label of their stop, which an
// earlier departure of a window labels anew (the traveller leaves earlier
// and waits); reading the root here gives a segment kept from a later
// departure the key and access token RAPTOR's labels give the same ride.
std::uint32_t current_root(const MatrixState& state, std::vector<PathToken>& tokens, std::uint32_t key) {
    if (tokens.empty() || tokens.back().kind() != PathToken::Kind::Access) return key;
    const StopIdx stop(tokens.back().field(0));
    const MatrixLabel& root = state.label(stop, 0);
    if (root.kind() != MatrixLabel::Kind::Access) return key;
    tokens.back() = PathToken::access(stop, root.walk());
    return root.departure();
}

}  // namespace

std::uint32_t TbtrEngine::matrix_segment_tokens_into(const MatrixState& state, SegmentIdx segment,
                                                     StopPosition alight_position,
                                                     std::vector<PathToken>& tokens) const {
    return current_root(state, tokens, segment_tokens_into(state.segments_, segment, alight_position, tokens));
}

std::uint32_t TbtrEngine::winner_tokens_into(const MatrixState& state, StopIdx stop, std::uint32_t column,
                                             std::vector<PathToken>& tokens) const {
    const MatrixLabel& label = state.label(stop, column);
    switch (label.kind()) {
        case MatrixLabel::Kind::Unreached:
            unreachable("canonical key walked an unreached winner");
        case MatrixLabel::Kind::Access:
            tokens.push_back(PathToken::access(stop, label.walk()));
            return label.departure();
        case MatrixLabel::Kind::Ride:
            return matrix_segment_tokens_into(state, label.segment(), label.alight_position(), tokens);
        case MatrixLabel::Kind::RideThenWalk:
            tokens.push_back(PathToken::walk(label.from(), stop,
                                             footpath_seconds(label.from(), stop).value_or(0)));
            return matrix_segment_tokens_into(state, label.segment(), label.alight_position(), tokens);
    }
    unreachable("matrix label of an unknown kind");
}

namespace {

// The challenger's tokens are in the state's challenger list already.
bool challenger_wins_label(const TbtrEngine& engine, MatrixState& state, std::vector<PathToken>& challenger,
                           std::vector<PathToken>& incumbent, std::uint32_t challenger_key, StopIdx stop,
                           std::uint32_t column) {
    incumbent.clear();
    const std::uint32_t incumbent_key = engine.winner_tokens_into(state, stop, column, incumbent);
    return path_key::challenger_wins(challenger_key, challenger, incumbent_key, incumbent);
}

}  // namespace

// ----------------------------------------------------------------------------
// Queueing

void TbtrEngine::enqueue_matrix(MatrixState& state, std::uint32_t round, const Segment& segment) const {
    const ViewTrip slot = segment.trip;
    require(slot.value() < state.slot_count_ && round < state.rounds_,
            "internal error: matrix segment outside the day view");
    // The position needs no check of its own: a horizon never exceeds its
    // slot's stop count, so a position past the slot's stops is dropped
    // below, and one at the stop count is only ever compared with a queued
    // segment's (which lies within the slot).
    const StopPosition horizon = state.horizon_.at(slot, round);
    std::uint32_t& queued = state.queued_[state.slot_cell(slot, round)];
    if (segment.position > horizon) return;
    if (segment.position < horizon) {
        if (queued != NO_SEGMENT) {
            // The queued scan starts earlier and keeps its end.
            Segment& held = state.segments_[queued];
            held.position = segment.position;
            held.origin = segment.origin;
            state.ready_[queued] = READY_UNKNOWN;
        } else {
            queued = static_cast<std::uint32_t>(state.segments_.size());
            state.queues_[round].push_back(QueueEntry{queued, horizon});
            state.segments_.push_back(segment);
            state.ready_.push_back(READY_UNKNOWN);
        }
        state.horizon_.cover_round(slot, round, segment.position);
        return;
    }
    if (dropped_at_horizon(segment.position, horizon, queued)) return;
    Segment& held = state.segments_[queued];
    if (held.position != segment.position) return;
    const std::uint32_t ready = origin_ready(state.segments_, segment.origin, segment.position, segment.trip);
    // The held segment's ready time, found at its first contest and kept
    // while its origin and position stay (a parent's run never changes).
    std::uint32_t& held_ready = state.ready_[queued];
    if (held_ready == READY_UNKNOWN) held_ready = origin_ready(state.segments_, held.origin, held.position, held.trip);
    if (ready > held_ready) return;
    if (ready == held_ready) {
        auto& challenger = state.challenger_tokens_;
        auto& incumbent = state.incumbent_tokens_;
        challenger.clear();
        incumbent.clear();
        const std::uint32_t challenger_key = current_root(
            state, challenger,
            origin_tokens_into(state.segments_, segment.origin, segment.position, segment.trip, challenger));
        const std::uint32_t incumbent_key = current_root(
            state, incumbent, origin_tokens_into(state.segments_, held.origin, held.position, held.trip, incumbent));
        if (!path_key::challenger_wins(challenger_key, challenger, incumbent_key, incumbent)) return;
    }
    held.origin = segment.origin;
    held_ready = ready;
}

// ----------------------------------------------------------------------------
// The pass

void TbtrEngine::matrix_pass(std::uint32_t departure, std::span<const StopWalk> access, MatrixState& state,
                             MatrixScope scope, bool access_arrives) const {
    require(state.engine_ == this, "internal error: matrix state of another engine");
    require(!state.passed_ || (scope == MatrixScope::every_column && state.scope_ == MatrixScope::every_column),
            "internal error: a matrix pass keeping the fastest labels must be the only one since the reset");
    require(!state.passed_ || state.access_arrives_ == access_arrives,
            "internal error: matrix passes of one request disagree on whether the access walks arrive");
    state.scope_ = scope;
    state.passed_ = true;
    state.access_arrives_ = access_arrives;
    state.clear_rides();
    for (const StopWalk& entry : access)
        require(entry.stop.value() < state.stop_count_, "internal error: access stop outside the timetable");

    // Access labels.
    for (const StopWalk& entry : access) {
        const StopIdx stop = entry.stop;
        const std::uint32_t time = saturating_sum(departure, entry.seconds);
        const std::uint32_t current = state.label_arrivals_[state.arrival_cell(stop, 0)];
        bool wins = time < current;
        if (!wins && time == current && time != UNREACHED) {
            state.challenger_tokens_.assign(1, PathToken::access(stop, entry.seconds));
            wins = challenger_wins_label(*this, state, state.challenger_tokens_, state.incumbent_tokens_, departure,
                                         entry.stop, 0);
        }
        if (!wins) continue;
        if (access_arrives)
            state.set_label(stop, 0, MatrixLabel::access(departure, entry.seconds), time);
        else
            state.set_boarding_label(stop, MatrixLabel::access(departure, entry.seconds), time);
    }
    // Access boardings, whatever the labels did.
    for (const StopWalk& entry : access) {
        const SegmentOrigin origin = SegmentOrigin::access(entry.stop, entry.seconds, departure);
        for_each_boarding(entry.stop, saturating_sum(departure, entry.seconds),
                          [&](ViewTrip slot, StopPosition position) {
                              enqueue_matrix(state, 0, Segment{origin, slot, position});
                          });
    }
    for (std::uint32_t round = 0; round < state.rounds_; ++round) {
        std::swap(state.scanning_, state.queues_[round]);
        state.queues_[round].clear();
        if (state.scanning_.empty()) break;
        // A cover lowers the horizons of its own round alone: the next
        // round's are lowered to this round's before any offer reads them
        // (every offer into this round came before), in every pass, so they
        // read what covering every later round would have left.
        if (round + 1 < state.rounds_) state.horizon_.carry_down(round + 1);
        state.start_round(round);
        // With no earlier pass, column round + 1 is still empty: the round's
        // bests are those of fewer rides (the last round offers nothing).
        if (scope == MatrixScope::fastest_labels && round + 1 < state.rounds_)
            state.fewer_rides_best_ = state.round_best_;
        if (const WalkGroups* groups = footpaths_->walk_groups())
            groups->bound_groups(state.round_best_, state.group_bounds_);
        for (const QueueEntry& entry : state.scanning_)
            state.queued_[state.slot_cell(state.segments_[entry.segment].trip, round)] = NO_SEGMENT;
        state.clear_walked();
        for (const QueueEntry& entry : state.scanning_) scan_matrix_segment(state, entry, round);
        state.scanning_.clear();
        walk_from_round_rides(state, round);
        if (round + 1 < state.rounds_) board_matrix_walks(state, round);
    }
}

void TbtrEngine::scan_matrix_segment(MatrixState& state, QueueEntry entry, std::uint32_t round) const {
    const std::uint32_t column = round + 1;
    const bool boards_next = column < state.rounds_;
    const auto [slot, run, first, last] = scan_range(state.segments_, entry);
    const std::uint32_t* const arrival_at = slot_arrivals(slot);
    const TransferSet::SlotTargets targets = set_->slot_targets(slot);
    // The packed words where the set has them: the transfer loop below
    // reads every target of the scan (of its offering rides, keeping only
    // the fastest labels) and keeps few, so its speed is the bytes it reads.
    const TransferSet::PackedTargets packed = set_->packed_targets();
    const bool fastest_only = state.scope_ == MatrixScope::fastest_labels;
    if (boards_next && !fastest_only) {
        if (packed.words != nullptr)
            prefetch_targets(packed.words, targets.position_offsets, first, last);
        else
            prefetch_targets(targets.transfers, targets.position_offsets, first, last);
    }
    // Keeping only the fastest labels, a ride offers its transfers only
    // when it reaches its stop before every journey with fewer rides. One
    // that does not is beaten or tied there by such a journey, which can
    // board whatever the ride's transfers board (a transfer boards where
    // it alights, see joins_at_stops): every ride beyond is matched as
    // early with fewer rides, and no fastest label (the first column
    // holding a stop's least arrival) goes through it. What its offers
    // would change (a queued scan moved back, a ready-time contest won, a
    // horizon lowered) touches only rides beyond such boardings, which are
    // matched in the same way. Few rides offer then: instead of every
    // target of the scan up front, each ride's first line is asked for as
    // it is labelled, from the positions' offsets, asked for now.
    const char* const target_bytes = packed.words != nullptr ? reinterpret_cast<const char*>(packed.words)
                                                             : reinterpret_cast<const char*>(targets.transfers);
    const std::size_t target_size = packed.words != nullptr ? sizeof(std::uint32_t) : sizeof(TripTransfer);
    if (boards_next && fastest_only)
        prefetch_lines(targets.position_offsets + first, targets.position_offsets + last + 2);
    // The rides, position by position, in one loop per way of walking on
    // (none, from each ride that sets a label, or from each stop's earliest
    // ride at the round's end), with the column's tables held in locals.
    const std::uint32_t* const bests = state.round_best_.data();
    const MatrixState::ColumnTables tables = state.column_tables(column);
    const SegmentIdx segment(entry.segment);
    const std::uint32_t* const fewer_rides_bests = state.fewer_rides_best_.data();
    StopPosition* const offering = state.offering_positions_.data();
    std::uint32_t offering_count = 0;
    const auto label_rides = [&](auto walks, auto lists_offers) {
        for (std::uint32_t i = first; i <= last; ++i) {
            const auto position = static_cast<StopPosition>(i);
            const std::uint32_t arrival = arrival_at[i];
            const StopIdx stop = run.stop(position);
            bool set = arrival < bests[stop.index()];
            if (!set && arrival == tables.arrivals[stop.index()] && arrival != UNREACHED) [[unlikely]] {
                auto& challenger = state.challenger_tokens_;
                challenger.clear();
                const std::uint32_t key = matrix_segment_tokens_into(state, segment, position, challenger);
                set = challenger_wins_label(*this, state, challenger, state.incumbent_tokens_, key, stop, column);
            }
            if (set) state.set_label(tables, stop, MatrixLabel::ride(position, segment), arrival);
            if constexpr (decltype(walks)::value == WalksOn::from_rides)
                state.note_ride(stop, arrival, segment, position, set);
            else if constexpr (decltype(walks)::value == WalksOn::from_labels)
                if (set) walk_matrix_footpaths(state, stop, arrival, segment, position, round);
            if constexpr (decltype(lists_offers)::value) {
                const bool offers = arrival < fewer_rides_bests[stop.index()];
                offering[offering_count] = position;
                offering_count += offers ? 1 : 0;
                // (Whether it offers or not: the address then waits for no
                // label, and the lines are mostly shared with its neighbours.)
                __builtin_prefetch(target_bytes + std::size_t{targets.position_offsets[i]} * target_size);
            }
        }
    };
    const auto label_rides_walking = [&](auto lists_offers) {
        if (state.walks_from_rides_)
            label_rides(std::integral_constant<WalksOn, WalksOn::from_rides>{}, lists_offers);
        else if (has_walks_)
            label_rides(std::integral_constant<WalksOn, WalksOn::from_labels>{}, lists_offers);
        else
            // Without footpaths a labelled ride has nowhere to walk on to.
            label_rides(std::integral_constant<WalksOn, WalksOn::nowhere>{}, lists_offers);
    };
    if (fastest_only && boards_next)
        label_rides_walking(std::true_type{});
    else
        label_rides_walking(std::false_type{});
    if (!boards_next) return;
    // The next round's horizons, read in place: nearly every transfer
    // target lies past its horizon, where enqueue_matrix would drop it.
    // The targets of consecutive positions lie together, so one loop runs
    // over all of the scan's (or of a run of offering positions'; a loop
    // per position, ending after a different count each time, cost a
    // mispredicted branch per position); the position of a target that
    // passes is looked up then.
    const StopPosition* next_horizons = state.horizon_.round_column(column).entries;
    const std::uint32_t* const next_queued = state.queued_.data() + state.slot_cell(ViewTrip(0), column);
    const std::uint32_t* const offsets = targets.position_offsets;
    // (The slot and position are read apart: built into a TripTransfer
    // first, they cost the packed loop as many instructions as it saved.)
    const auto offer_passing_from = [&](const auto* all, const auto& slot_of, const auto& position_of,
                                        std::uint32_t from, std::uint32_t to) {
        const auto* const end = all + offsets[to + 1];
        std::uint32_t position = from;
        for (const auto* stored = all + offsets[from]; stored != end; ++stored) {
            const std::uint32_t slot = slot_of(stored);
            const StopPosition target_position = position_of(stored);
            const StopPosition horizon = next_horizons[slot];
            if (target_position > horizon) [[likely]]
                continue;
            // Half of the targets that reach this far lie at the horizon of
            // a run with nothing queued for the next round: dropped before
            // their position is looked up.
            if (dropped_at_horizon(target_position, horizon, next_queued[slot])) continue;
            const auto at = static_cast<std::uint32_t>(stored - all);
            while (offsets[position + 1] <= at) ++position;
            enqueue_matrix(
                state, column,
                Segment{SegmentOrigin::transfer(static_cast<StopPosition>(position), SegmentIdx(entry.segment)),
                        ViewTrip(slot), target_position});
        }
    };
    // Keeping only the fastest labels, the rides that offer lie in runs of
    // consecutive positions, each run's targets read in one loop.
    const auto offer_passing = [&](const auto* all, const auto& slot_of, const auto& position_of) {
        if (!fastest_only) {
            offer_passing_from(all, slot_of, position_of, first, last);
            return;
        }
        for (std::uint32_t k = 0; k < offering_count;) {
            const std::uint32_t from = offering[k];
            std::uint32_t to = from;
            for (++k; k < offering_count && offering[k] == to + 1; ++k) ++to;
            offer_passing_from(all, slot_of, position_of, from, to);
        }
    };
    constexpr std::uint32_t HALF = TransferSet::HALF_WORD_POSITION_BITS;
    if (packed.words != nullptr && packed.position_bits == HALF) {
        // Each half read on its own: two loads, where a shift cost two
        // register moves more per target.
        offer_passing(packed.words, [](const std::uint32_t* word) { return upper_half(word); },
                      [](const std::uint32_t* word) { return lower_half(word); });
    } else if (packed.words != nullptr) {
        const std::uint32_t bits = packed.position_bits;
        const std::uint32_t mask = packed.position_mask();
        offer_passing(
            packed.words, [bits](const std::uint32_t* word) { return *word >> bits; },
            [mask](const std::uint32_t* word) { return static_cast<StopPosition>(*word & mask); });
    } else {
        offer_passing(
            targets.transfers, [](const TripTransfer* target) { return target->trip.value(); },
            [](const TripTransfer* target) { return target->position; });
    }
}

void TbtrEngine::walk_matrix_footpaths(MatrixState& state, StopIdx stop, std::uint32_t arrival,
                                       SegmentIdx segment, StopPosition position, std::uint32_t round) const {
    const std::uint32_t column = round + 1;
    // A walk is labelled below the round's best or on a tie with the
    // column's label. A visit writes only its own target's entries, so it
    // changes what `may_label` says of another walk only where a decoded
    // slice names a target twice; a tie it makes then is with a walk of
    // the same seconds, whose path is the same, and which it so cannot win.
    const std::uint32_t* const bests = state.round_best_.data();
    const MatrixState::ColumnTables tables = state.column_tables(column);
    const std::uint32_t* const column_arrivals = tables.arrivals;
    const auto may_label = [&](const Walk& walk) {
        const std::uint64_t time = std::uint64_t{arrival} + walk.seconds;
        return (time < bests[walk.target.index()]) |
               ((time == column_arrivals[walk.target.index()]) & (time != UNREACHED));
    };
    const auto label_walk = [&](const Walk& walk) {
        const StopIdx target = walk.target;
        const std::uint32_t time = saturating_sum(arrival, walk.seconds);
        bool set = time < state.round_best_[target.index()];
        if (!set && time != UNREACHED && time == column_arrivals[target.index()]) {
            auto& challenger = state.challenger_tokens_;
            challenger.assign(1, PathToken::walk(stop, target, walk.seconds));
            const std::uint32_t key = matrix_segment_tokens_into(state, segment, position, challenger);
            set = challenger_wins_label(*this, state, challenger, state.incumbent_tokens_, key, walk.target, column);
        }
        if (!set) return;
        state.set_label(tables, target, MatrixLabel::ride_then_walk(position, segment, stop), time);
        state.mark_walked(target);
    };
    const WalkGroups* groups = footpaths_->walk_groups();
    if (groups == nullptr) {
        for_each_walk_passing(footpaths_->walks_from(stop), may_label, label_walk);
        return;
    }
    // Over a dense set only the runs whose fastest walk reaches their
    // group's bound (every walk that may label arrives no later than its
    // target's round best), their walks visited in the slice's order as
    // above; the groups where labels were set are bounded again.
    for (const Walk& walk : groups->walks_to_try(stop, arrival, state.group_bounds_.data(), true, may_label,
                                                 state.found_walks_))
        label_walk(walk);
    groups->rebound_groups(state.found_walks_.groups(), state.round_best_, state.group_bounds_.data());
}

void TbtrEngine::walk_from_round_rides(MatrixState& state, std::uint32_t round) const {
    if (state.pending_stops_.empty()) return;
    // The rides lowered the round's bests since the groups were bounded.
    if (const WalkGroups* groups = footpaths_->walk_groups())
        groups->bound_groups(state.round_best_, state.group_bounds_);
    for (std::size_t p = 0; p < state.pending_stops_.size(); ++p) {
        const StopIdx stop(state.pending_stops_[p]);
        MatrixState::Ride& ride = state.rides_[stop.index()];
        ride.pending = false;
        walk_matrix_footpaths(state, stop, ride.arrival, SegmentIdx(ride.segment), ride.position, round);
    }
    state.pending_stops_.clear();
}

void TbtrEngine::board_matrix_walks(MatrixState& state, std::uint32_t round) const {
    const std::uint32_t column = round + 1;
    const StopPosition* horizons = state.horizon_.round_column(column).entries;
    const std::uint32_t* rows = slots_.departure_rows();
    const std::uint16_t* packed = stop_lanes_.packed_rows();
    for (const std::uint32_t walked : state.walked_stops_) {
        const StopIdx stop(walked);
        // Labelled in this round, so the table holds this request's label.
        const MatrixLabel label = state.labels_[state.column_cell(stop, column)];
        if (label.kind() != MatrixLabel::Kind::RideThenWalk) continue;
        const SegmentOrigin origin = SegmentOrigin::transfer(label.alight_position(), label.segment());
        const std::uint32_t time = state.label_arrivals_[state.arrival_cell(stop, column)];
        for (const StopLanes::Entry& lane : stop_lanes_.at(stop)) {
            // The lane's earliest run boardable at `time`, offered only when
            // the horizon leaves it open: enqueue_matrix would drop it
            // unseen otherwise. A lane's horizons never increase along its
            // slots, so its open runs come first, and the earliest boardable
            // run is open exactly when some boardable run is.
            const std::uint32_t found = lane.first_departing(rows, packed, time);
            if (found == lane.size || horizons[lane.first_slot + found] < lane.position) continue;
            enqueue_matrix(state, column, Segment{origin, ViewTrip(lane.first_slot + found), lane.position});
        }
    }
}

}  // namespace tarnio::tbtr
