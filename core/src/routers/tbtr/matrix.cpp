// Matrix passes: TBTR's earliest-arrival rounds keeping, per stop and
// number of rides, the canonical winner as a label that can be walked back.
#include "routers/tbtr/matrix.h"

#include <algorithm>

#include "routers/drivers/flat_rows.h"
#include "routers/time_sums.h"
#include "support/errors.h"

namespace tarnio::tbtr {
namespace {

// No segment queued for a (slot, round).
constexpr std::uint32_t NO_SEGMENT = 0xFFFFFFFF;

// Entries of a [row][column] table, in 64 bits; past the address space is
// an allocation failure.
std::size_t cells(std::size_t rows, std::size_t columns) { return drivers::buffer_product(rows, columns); }

}  // namespace

// ----------------------------------------------------------------------------
// State

MatrixState::MatrixState(const TbtrEngine& engine, std::uint8_t max_transfers)
    : engine_(&engine),
      rounds_(std::uint32_t{max_transfers} + 1),
      stop_count_(engine.stop_count()),
      horizon_(engine.horizons(rounds_)),
      queues_(rounds_),
      bests_(cells(stop_count_, rounds_), UNREACHED),
      walked_(stop_count_, 0),
      label_arrivals_(cells(stop_count_, columns()), UNREACHED),
      labels_(cells(stop_count_, columns())),
      queued_(cells(engine.slots().slot_count(), rounds_), NO_SEGMENT),
      touched_(stop_count_, 0) {}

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
    priced_steps_.clear();
    clear_walked();
    for (const std::uint32_t touched : touched_stops_) {
        const StopIdx stop(touched);
        std::fill_n(bests_.begin() + static_cast<std::ptrdiff_t>(round_cell(stop, 0)), rounds_, UNREACHED);
        std::fill_n(label_arrivals_.begin() + static_cast<std::ptrdiff_t>(column_cell(stop, 0)), columns(),
                    UNREACHED);
        std::fill_n(labels_.begin() + static_cast<std::ptrdiff_t>(column_cell(stop, 0)), columns(), MatrixLabel());
        touched_[stop.index()] = 0;
    }
    touched_stops_.clear();
}

const MatrixLabel& MatrixState::label(StopIdx stop, std::uint32_t column) const {
    require(stop.value() < stop_count_ && column < columns(), "internal error: matrix label outside the tables");
    return labels_[column_cell(stop, column)];
}

std::uint32_t MatrixState::label_arrival(StopIdx stop, std::uint32_t column) const {
    require(stop.value() < stop_count_ && column < columns(), "internal error: matrix label outside the tables");
    return label_arrivals_[column_cell(stop, column)];
}

std::uint32_t MatrixState::least_arrival(StopIdx stop) const {
    require(stop.value() < stop_count_, "internal error: matrix label outside the tables");
    const auto first = label_arrivals_.begin() + static_cast<std::ptrdiff_t>(column_cell(stop, 0));
    return *std::min_element(first, first + columns());
}

std::size_t MatrixState::table_bytes() const noexcept {
    return horizon_.bytes() + segments_.capacity() * sizeof(Segment) + bests_.capacity() * sizeof(std::uint32_t) +
           walked_.capacity() + walked_stops_.capacity() * sizeof(std::uint32_t) +
           label_arrivals_.capacity() * sizeof(std::uint32_t) + labels_.capacity() * sizeof(MatrixLabel) +
           queued_.capacity() * sizeof(std::uint32_t) + priced_steps_.capacity() * sizeof(PricedStep) +
           touched_.capacity() +
           touched_stops_.capacity() * sizeof(std::uint32_t);
}

void MatrixState::touch(StopIdx stop) {
    if (touched_[stop.index()] != 0) return;
    touched_[stop.index()] = 1;
    touched_stops_.push_back(stop.value());
}

void MatrixState::lower_bests(StopIdx stop, std::uint32_t round, std::uint32_t time) {
    touch(stop);
    std::uint32_t* row = bests_.data() + round_cell(stop, 0);
    for (std::uint32_t c = round; c < rounds_ && time < row[c]; ++c) row[c] = time;
}

void MatrixState::set_label(StopIdx stop, std::uint32_t column, MatrixLabel label, std::uint32_t arrival) {
    touch(stop);
    labels_[column_cell(stop, column)] = label;
    label_arrivals_[column_cell(stop, column)] = arrival;
}

void MatrixState::mark_walked(StopIdx stop) {
    if (walked_[stop.index()] != 0) return;
    walked_[stop.index()] = 1;
    walked_stops_.push_back(stop.value());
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
    require(slot.value() < slots_.slot_count() && segment.position < slots_.stop_count(slot) &&
                round < state.rounds_,
            "internal error: matrix segment outside the day view");
    const StopPosition horizon = state.horizon_.at(slot, round);
    std::uint32_t& queued = state.queued_[state.slot_cell(slot, round)];
    if (segment.position > horizon) return;
    if (segment.position < horizon) {
        if (queued != NO_SEGMENT) {
            // The queued scan starts earlier and keeps its end.
            Segment& held = state.segments_[queued];
            held.position = segment.position;
            held.origin = segment.origin;
        } else {
            queued = static_cast<std::uint32_t>(state.segments_.size());
            state.queues_[round].push_back(QueueEntry{queued, horizon});
            state.segments_.push_back(segment);
        }
        state.horizon_.cover(slot, round, segment.position);
        return;
    }
    if (queued == NO_SEGMENT) return;
    Segment& held = state.segments_[queued];
    if (held.position != segment.position) return;
    const std::uint32_t ready = origin_ready(state.segments_, segment.origin, segment.position, segment.trip);
    const std::uint32_t held_ready = origin_ready(state.segments_, held.origin, held.position, held.trip);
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
}

// ----------------------------------------------------------------------------
// The pass

void TbtrEngine::matrix_pass(std::uint32_t departure, std::span<const StopWalk> access, MatrixState& state) const {
    require(state.engine_ == this, "internal error: matrix state of another engine");
    for (const StopWalk& entry : access)
        require(entry.stop.value() < state.stop_count_, "internal error: access stop outside the timetable");

    // Access labels.
    for (const StopWalk& entry : access) {
        const StopIdx stop = entry.stop;
        const std::uint32_t time = saturating_sum(departure, entry.seconds);
        state.lower_bests(stop, 0, time);
        const std::uint32_t current = state.label_arrivals_[state.column_cell(stop, 0)];
        bool wins = time < current;
        if (!wins && time == current && time != UNREACHED) {
            state.challenger_tokens_.assign(1, PathToken::access(stop, entry.seconds));
            wins = challenger_wins_label(*this, state, state.challenger_tokens_, state.incumbent_tokens_, departure,
                                         entry.stop, 0);
        }
        if (wins) state.set_label(stop, 0, MatrixLabel::access(departure, entry.seconds), time);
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
        if (state.scanning_.empty()) return;
        for (const QueueEntry& entry : state.scanning_)
            state.queued_[state.slot_cell(state.segments_[entry.segment].trip, round)] = NO_SEGMENT;
        state.clear_walked();
        for (const QueueEntry& entry : state.scanning_) scan_matrix_segment(state, entry, round);
        state.scanning_.clear();
        if (round + 1 < state.rounds_) board_matrix_walks(state, round);
    }
}

void TbtrEngine::scan_matrix_segment(MatrixState& state, QueueEntry entry, std::uint32_t round) const {
    const std::uint32_t column = round + 1;
    const bool boards_next = column < state.rounds_;
    const auto [slot, run, first, last] = scan_range(state.segments_, entry);
    // The next round's horizons, read in place: nearly every transfer
    // target lies past its horizon, where enqueue_matrix would drop it.
    const HorizonTable::Column next_horizons = state.horizon_.round_column(boards_next ? column : round);
    for (std::uint32_t i = first; i <= last; ++i) {
        const auto position = static_cast<StopPosition>(i);
        const std::uint32_t arrival = run.arrival(position);
        const StopIdx stop = run.stop(position);
        bool set = arrival < state.bests_[state.round_cell(stop, round)];
        if (set) {
            state.lower_bests(stop, round, arrival);
        } else if (arrival != UNREACHED && arrival == state.label_arrivals_[state.column_cell(stop, column)]) {
            auto& challenger = state.challenger_tokens_;
            challenger.clear();
            const std::uint32_t key =
                matrix_segment_tokens_into(state, SegmentIdx(entry.segment), position, challenger);
            set = challenger_wins_label(*this, state, challenger, state.incumbent_tokens_, key, stop, column);
        }
        if (set) {
            state.set_label(stop, column, MatrixLabel::ride(position, SegmentIdx(entry.segment)), arrival);
            walk_matrix_footpaths(state, stop, arrival, SegmentIdx(entry.segment), position, round);
        }
        if (!boards_next) continue;
        for (const TripTransfer& target : set_->targets(slot, position)) {
            if (target.position > next_horizons.at(target.trip)) continue;
            enqueue_matrix(state, column,
                           Segment{SegmentOrigin::transfer(position, SegmentIdx(entry.segment)), target.trip,
                                   target.position});
        }
    }
}

void TbtrEngine::walk_matrix_footpaths(MatrixState& state, StopIdx stop, std::uint32_t arrival,
                                       SegmentIdx segment, StopPosition position, std::uint32_t round) const {
    const std::uint32_t column = round + 1;
    for (const Walk& walk : footpaths_->walks_from(stop)) {
        const StopIdx target = walk.target;
        const std::uint32_t time = saturating_sum(arrival, walk.seconds);
        bool set = time < state.bests_[state.round_cell(target, round)];
        if (set) {
            state.lower_bests(target, round, time);
        } else if (time != UNREACHED && time == state.label_arrivals_[state.column_cell(target, column)]) {
            auto& challenger = state.challenger_tokens_;
            challenger.assign(1, PathToken::walk(stop, target, walk.seconds));
            const std::uint32_t key = matrix_segment_tokens_into(state, segment, position, challenger);
            set = challenger_wins_label(*this, state, challenger, state.incumbent_tokens_, key, walk.target, column);
        }
        if (!set) continue;
        state.set_label(target, column, MatrixLabel::ride_then_walk(position, segment, stop), time);
        state.mark_walked(target);
    }
}

void TbtrEngine::board_matrix_walks(MatrixState& state, std::uint32_t round) const {
    const std::uint32_t column = round + 1;
    for (const std::uint32_t walked : state.walked_stops_) {
        const StopIdx stop(walked);
        const MatrixLabel label = state.labels_[state.column_cell(stop, column)];
        if (label.kind() != MatrixLabel::Kind::RideThenWalk) continue;
        const SegmentOrigin origin = SegmentOrigin::transfer(label.alight_position(), label.segment());
        for_each_boarding(stop, state.label_arrivals_[state.column_cell(stop, column)],
                          [&](ViewTrip slot, StopPosition position) {
                              enqueue_matrix(state, column, Segment{origin, slot, position});
                          });
    }
}

}  // namespace tarnio::tbtr
