#pragma once
// The state of TBTR matrix passes: the earliest-arrival search that the
// cost matrices run, keeping per stop and number of rides the canonical
// winning journey as a label that can be walked back and priced.
//
// Rounds 0 .. r - 1 (r = max_transfers + 1): a segment queued in round k is
// the (k + 1)-th ride of its journey. Labels have r + 1 columns: column 0
// holds access walks, column k + 1 the journeys whose last ride was scanned
// in round k. A pass never resets the state: the drivers reset it once per
// request and run one pass per departure, latest first, so that journeys
// found from a later departure stay open to earlier ones.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "routers/cost_row/ride_costs.h"
#include "routers/drivers/cost_rows.h"
#include "routers/path_key/path_key.h"
#include "routers/tbtr/engine.h"
#include "support/errors.h"
#include "timetable/ids.h"
#include "transfers/found_walks.h"

namespace tarnio::tbtr {

// The winner of one (stop, column).
class MatrixLabel {
public:
    enum class Kind : std::uint16_t { Unreached = 0, Access = 1, Ride = 2, RideThenWalk = 3 };

    constexpr MatrixLabel() noexcept = default;
    // The origin's access walk, started at `departure`.
    static constexpr MatrixLabel access(std::uint32_t departure, std::uint32_t walk) noexcept {
        return MatrixLabel(Kind::Access, 0, departure, walk);
    }
    // Alighting from the segment's trip at `alight_position`, which is this stop.
    static constexpr MatrixLabel ride(StopPosition alight_position, SegmentIdx segment) noexcept {
        return MatrixLabel(Kind::Ride, alight_position, segment.value(), 0);
    }
    // Alighting at `alight_position` (stop `from`) and walking one footpath here.
    static constexpr MatrixLabel ride_then_walk(StopPosition alight_position, SegmentIdx segment,
                                                StopIdx from) noexcept {
        return MatrixLabel(Kind::RideThenWalk, alight_position, segment.value(), from.value());
    }

    constexpr Kind kind() const noexcept { return kind_; }
    // Access.
    constexpr std::uint32_t departure() const noexcept { return a_; }
    constexpr std::uint32_t walk() const noexcept { return b_; }
    // Ride and RideThenWalk.
    constexpr StopPosition alight_position() const noexcept { return position_; }
    constexpr SegmentIdx segment() const noexcept { return SegmentIdx(a_); }
    // RideThenWalk.
    constexpr StopIdx from() const noexcept { return StopIdx(b_); }

    friend constexpr bool operator==(const MatrixLabel&, const MatrixLabel&) noexcept = default;

private:
    constexpr MatrixLabel(Kind kind, StopPosition position, std::uint32_t a, std::uint32_t b) noexcept
        : kind_(kind), position_(position), a_(a), b_(b) {}

    Kind kind_ = Kind::Unreached;
    StopPosition position_ = 0;
    std::uint32_t a_ = 0;
    std::uint32_t b_ = 0;
};
// One per (stop, column) of every worker's state.
static_assert(sizeof(MatrixLabel) == 12, "MatrixLabel is a hot-path record; keep its size a conscious choice");

// What a walk back from a winner books for the step behind one segment,
// the same for every row whose chain passes through it: the walk to the
// segment's board stop (from its parent's alight stop, or from the access
// stop) and, behind a transfer, the parent's ride up to where it was left;
// with where the chain goes on (the parent, or the access stop at its
// root) and the segment's own trip (its cumulative distances and factor)
// and board position, for the rows that leave it. A scanned segment never
// changes, so the step is found once per request, and a walk back reads
// the steps alone.
//
// One cache line a step: a walk back visits steps scattered over the
// request's segments, and a step straddling two lines cost two misses.
struct alignas(64) PricedStep {
    static constexpr std::uint32_t NO_PARENT = 0xFFFFFFFF;

    bool priced = false;
    bool walks = false;                // walk_metres is booked (the walk joins two stops)
    bool parent_factor_finite = true;  // a transfer's parent ride, as RideTally has it
    StopPosition board_position = 0;
    std::uint32_t parent = NO_PARENT;  // a transfer's parent segment
    StopIdx access_stop;               // the root's, behind an access walk
    double walk_metres = 0.0;
    double parent_metres = 0.0;
    double parent_emissions = 0.0;
    std::span<const float> trip_distances;  // the segment's own trip's
    double trip_factor = 0.0;

    costs::RideCosts::RideTally parent_ride() const noexcept {
        return {parent_metres, parent_emissions, parent_factor_finite};
    }
    void set_parent_ride(const costs::RideCosts::RideTally& ride) noexcept {
        parent_metres = ride.metres;
        parent_emissions = ride.emissions;
        parent_factor_finite = ride.factor_finite;
    }
};
static_assert(sizeof(PricedStep) == 64, "PricedStep is read one cache line a step; keep its size a conscious choice");

// What every winner through one segment books besides its own ride and its
// last walk, found once per segment: the walks and the parents' rides of
// its walk back over the priced steps, each list in SegmentPricer's order
// (newest first), and the access stop at the root; with the segment's own
// trip, which the winner's alighting prices.
struct SegmentChain {
    bool built = false;
    StopPosition board_position = 0;
    StopIdx access_stop;
    std::uint32_t walks_begin = 0, walks_end = 0;
    std::uint32_t rides_begin = 0, rides_end = 0;
    std::span<const float> trip_distances;
    double trip_factor = 0.0;
};

// The segment chains of one worker's matrix state, by segment: scratch of
// its pricing, valid while the state's priced steps are (from one reset to
// the next, as the state's reset clears both).
class WinnerChains {
public:
    void clear() noexcept {
        chains_.clear();
        walks_.clear();
        rides_.clear();
    }
    // The bytes the lists hold (their capacity).
    std::size_t bytes() const noexcept {
        return chains_.capacity() * sizeof(SegmentChain) + walks_.capacity() * sizeof(double) +
               rides_.capacity() * sizeof(costs::RideCosts::RideTally);
    }
    // The chain behind `segment`, found on first use.
    const SegmentChain& chain(const TbtrEngine& engine, const MatrixState& state, SegmentIdx segment,
                              const costs::CostInputs& inputs) {
        if (segment.index() < chains_.size() && chains_[segment.index()].built) [[likely]]
            return chains_[segment.index()];
        return build(engine, state, segment, inputs);
    }
    std::span<const double> walks(const SegmentChain& chain) const noexcept {
        return std::span(walks_).subspan(chain.walks_begin, chain.walks_end - chain.walks_begin);
    }
    std::span<const costs::RideCosts::RideTally> rides(const SegmentChain& chain) const noexcept {
        return std::span(rides_).subspan(chain.rides_begin, chain.rides_end - chain.rides_begin);
    }

private:
    const SegmentChain& build(const TbtrEngine& engine, const MatrixState& state, SegmentIdx segment,
                              const costs::CostInputs& inputs);

    std::vector<SegmentChain> chains_;
    std::vector<double> walks_;
    std::vector<costs::RideCosts::RideTally> rides_;
};

// One worker's reusable matrix state. Bound to the engine that made it,
// which must stay in place meanwhile. Tables are sized for the engine's
// stops and slots and r rounds in 64-bit arithmetic; one that cannot be
// allocated is std::bad_alloc.
class MatrixState {
public:
    MatrixState(const TbtrEngine& engine, std::uint8_t max_transfers);

    // Back to the state a new one has for the same engine and rounds, going
    // through the stops the last request reached.
    void reset(const TbtrEngine& engine);

    std::uint32_t rounds() const noexcept { return rounds_; }
    std::uint32_t columns() const noexcept { return rounds_ + 1; }
    std::uint32_t stop_count() const noexcept { return stop_count_; }

    // The label and its arrival at (stop, column); InternalError outside
    // the tables. A cell is reached exactly when its arrival is below
    // UNREACHED (no label is ever set at UNREACHED), so a reset clears the
    // arrivals only and an unreached cell reads as the empty label, whatever
    // an earlier request left in the label table.
    // (Inline: the cost rows read every target's columns.)
    const MatrixLabel& label(StopIdx stop, std::uint32_t column) const {
        require(stop.value() < stop_count_ && column < columns(), "internal error: matrix label outside the tables");
        static constexpr MatrixLabel UNREACHED_LABEL;
        return label_arrivals_[arrival_cell(stop, column)] == UNREACHED ? UNREACHED_LABEL
                                                                         : labels_[column_cell(stop, column)];
    }
    std::uint32_t label_arrival(StopIdx stop, std::uint32_t column) const {
        require(stop.value() < stop_count_ && column < columns(), "internal error: matrix label outside the tables");
        return label_arrivals_[arrival_cell(stop, column)];
    }
    // The first column holding the stop's least arrival, and that arrival
    // (column 0 and UNREACHED when none). Kept by stop as labels are set:
    // the labels lie column by column, so one stop's columns are far apart.
    // When the access walks do not arrive (see matrix_pass) column 0 is
    // left out: the least arrival by ride.
    using FastestLabel = drivers::ColumnChoice;
    // (Inline: the cost rows read it per target.)
    FastestLabel fastest_label(StopIdx stop) const {
        require(stop.value() < stop_count_, "internal error: matrix label outside the tables");
        return {fastest_columns_[stop.index()], fastest_arrivals_[stop.index()]};
    }
    // The least label arrival of the stop over every column (the least
    // arrival with any number of rides up to r): the fastest label's, as a
    // label's arrival never rises once set.
    std::uint32_t least_arrival(StopIdx stop) const { return fastest_label(stop).arrival; }
    std::span<const Segment> segments() const noexcept { return segments_; }
    // The scans waiting in a round (empty between passes).
    std::span<const QueueEntry> queue(std::uint32_t round) const { return queues_.at(round); }

    // The cost rows' steps priced so far, by segment (emptied by reset).
    std::vector<PricedStep>& priced_steps() const noexcept { return priced_steps_; }
    // The chains of the priced steps' segments found so far (emptied by reset).
    WinnerChains& winner_chains() const noexcept { return winner_chains_; }

    // The bytes the tables hold (their capacity), for sizing workers.
    std::size_t table_bytes() const noexcept;

private:
    friend class TbtrEngine;

    // Labels and their arrivals are kept column by column: a round writes
    // one column, and scans and walks check one column's arrivals for ties.
    std::size_t column_cell(StopIdx stop, std::uint32_t column) const noexcept {
        return std::size_t{column} * stop_count_ + stop.index();
    }
    std::size_t arrival_cell(StopIdx stop, std::uint32_t column) const noexcept { return column_cell(stop, column); }
    // Queued segments are kept round by round: a round's queueing reads one.
    std::size_t slot_cell(ViewTrip slot, std::uint32_t round) const noexcept {
        return std::size_t{round} * slot_count_ + slot.index();
    }
    // The round's bests from the labels: round 0 takes the least of
    // columns 0 and 1 (column 1 alone when the access walks do not arrive),
    // a later round lowers the last round's by its column.
    void start_round(std::uint32_t round);
    // One column's labels and arrivals, held by a loop that labels many
    // stops in it.
    struct ColumnTables {
        std::uint32_t column;
        MatrixLabel* labels;
        std::uint32_t* arrivals;
    };
    ColumnTables column_tables(std::uint32_t column) noexcept {
        return {column, labels_.data() + column_cell(StopIdx(0), column),
                label_arrivals_.data() + arrival_cell(StopIdx(0), column)};
    }
    // Labels a stop in the round being scanned. A label is set when its
    // arrival beats the round's best (which it then is) or wins a tie
    // with the column's label (which leaves the best as it was).
    [[gnu::always_inline]] void set_label(const ColumnTables& tables, StopIdx stop, MatrixLabel label,
                                          std::uint32_t arrival) {
        tables.labels[stop.index()] = label;
        tables.arrivals[stop.index()] = arrival;
        round_best_[stop.index()] = std::min(round_best_[stop.index()], arrival);
        note_fastest(stop, tables.column, arrival);
    }
    [[gnu::always_inline]] void set_label(StopIdx stop, std::uint32_t column, MatrixLabel label,
                                          std::uint32_t arrival) {
        set_label(column_tables(column), stop, label, arrival);
    }
    // An access label that does not arrive: column 0 holds it (chains go
    // back to it, and ties are settled against it) while the fastest table
    // and the bests leave it out; the stop is listed for the reset.
    void set_boarding_label(StopIdx stop, MatrixLabel label, std::uint32_t arrival) {
        const std::size_t here = column_cell(stop, 0);
        if (label_arrivals_[here] == UNREACHED) boarding_stops_.push_back(stop.value());
        labels_[here] = label;
        label_arrivals_[here] = arrival;
    }
    // Keeps fastest_label's table as a label is set. Within a request a
    // cell's arrival never rises (a label is set below the round's best,
    // or on a tie with the cell's own), so the stop's least arrival and the
    // first column holding it follow from the new label alone: it takes
    // the stop when earlier, or as early and in an earlier column.
    [[gnu::always_inline]] void note_fastest(StopIdx stop, std::uint32_t column, std::uint32_t arrival) {
        std::uint32_t& fastest = fastest_arrivals_[stop.index()];
        std::uint32_t& fastest_column = fastest_columns_[stop.index()];
        const bool takes = arrival < fastest || (arrival == fastest && column < fastest_column);
        fastest_column = takes ? column : fastest_column;
        fastest = takes ? arrival : fastest;
    }
    // With the flag cleared: records a ride into the stop when it is the
    // earliest of the running pass there, to walk on from at the round's
    // end. Of the round's rides arriving together the walks follow the one
    // the canonical key prefers, whatever order they are scanned in: the
    // walk is the same and the chains' roots are the pass's own, so the
    // ride tokens decide. A ride tying an earlier round's walks on only
    // when it set the stop's label.
    void note_ride(StopIdx stop, std::uint32_t arrival, SegmentIdx segment, StopPosition position, bool set) {
        Ride& held = rides_[stop.index()];
        if (arrival > held.arrival) return;
        if (arrival == held.arrival && (held.pending ? !ride_token_below(segment, position, held) : !set)) return;
        if (held.arrival == UNREACHED) ride_stops_.push_back(stop.value());
        if (!held.pending) pending_stops_.push_back(stop.value());
        held = Ride{arrival, segment.value(), position, true};
    }
    void clear_rides();
    void mark_walked(StopIdx stop) {
        if (walked_[stop.index()] != 0) return;
        walked_[stop.index()] = 1;
        walked_stops_.push_back(stop.value());
    }
    void clear_walked();

    const TbtrEngine* engine_;
    std::uint32_t rounds_;
    std::uint32_t stop_count_;
    std::uint32_t slot_count_;
    // Laid out by round: a round's entries are read as one array by slot.
    HorizonTable horizon_;
    std::vector<Segment> segments_;
    // By segment: the time its traveller is ready to board it, once a
    // queueing contest needed it (READY_UNKNOWN before).
    std::vector<std::uint32_t> ready_;
    std::vector<RoundQueue> queues_;          // per round
    RoundQueue scanning_;                     // the round being scanned, taken from queues_
    // Per stop, the least label arrival over columns 0 .. round + 1 of the
    // round being scanned (journeys with at most round + 1 rides): what a
    // ride or walk must beat to be labelled. Derived from the labels at
    // each round's start, so no request leaves it behind.
    std::vector<std::uint32_t> round_best_;
    // How many rounds some pass of the request has started: the columns
    // after them are still empty.
    std::uint32_t rounds_started_ = 0;
    // What the running pass keeps exact, and whether a pass has run since
    // the reset (a pass keeping only the fastest labels must be the only one).
    MatrixScope scope_ = MatrixScope::every_column;
    bool passed_ = false;
    // Whether the passes' access walks arrive (see matrix_pass), and the
    // stops whose column 0 holds a walk that does not, for the reset.
    bool access_arrives_ = true;
    std::vector<std::uint32_t> boarding_stops_;
    // Keeping only the fastest labels: per stop, the least label arrival
    // over columns 0 .. round of the round being scanned (journeys with
    // fewer rides than its rides), what a ride must beat to offer its
    // transfers; and the scanned positions whose rides do, in scan order
    // (room for the longest run).
    std::vector<std::uint32_t> fewer_rides_best_;
    std::vector<StopPosition> offering_positions_;
    // Over a footpath set with walk groups: per group a bound on its
    // members' round bests, taken as each round starts (they only fall
    // within a round) and lowered after each ride's walks, and the walks
    // one ride may still label (room for any stop's walks).
    std::vector<std::uint32_t> group_bounds_;
    FoundWalks found_walks_;
    // Over a footpath set whose transitive flag is cleared, where a walk
    // never follows a walk: per stop the earliest ride of the running pass,
    // and the stops listed, for the pass's reset. A ride walks on from every
    // stop where it is the pass's earliest so far, whether or not it sets
    // the stop's label: a stop reached sooner on foot, or by a later
    // departure's pass, cannot walk on from there for it. (Empty over a set
    // flagged transitive, or none, where only rides that set a label walk,
    // as they are scanned.)
    // Walking from each stop's earliest ride of the round once, at its
    // end, reaches every stop as early as walking from each ride would.
    struct Ride {
        std::uint32_t arrival = UNREACHED;
        std::uint32_t segment = 0;
        StopPosition position = 0;
        bool pending = false;  // to walk on from at the round's end
    };
    // Whether the ride of `segment` left at `position` has a smaller path
    // key token than `held`'s (out of line: ties are rare).
    [[gnu::noinline]] bool ride_token_below(SegmentIdx segment, StopPosition position, const Ride& held) const;
    bool walks_from_rides_ = false;
    std::vector<Ride> rides_;
    std::vector<std::uint32_t> ride_stops_;     // with a ride in the pass
    std::vector<std::uint32_t> pending_stops_;  // with a ride to walk on from
    std::vector<std::uint8_t> walked_;        // per stop: a walk after a ride set its label this round
    std::vector<std::uint32_t> walked_stops_;
    // [column][stop]. Written only through set_label, which keeps the
    // fastest table beside them: a reset finds the rows to clear there.
    std::vector<std::uint32_t> label_arrivals_;
    std::vector<MatrixLabel> labels_;  // [column][stop]
    std::vector<std::uint32_t> queued_;          // [round][slot]: queued segment, or NO_SEGMENT
    // Steps the cost rows priced, by segment: scratch of the worker's
    // pricing, which reads the state as const.
    mutable std::vector<PricedStep> priced_steps_;
    mutable WinnerChains winner_chains_;
    // fastest_label's table by stop. A stop's arrival falls below
    // UNREACHED with the first label set there, and nothing else writes
    // the label tables: the stops it lists as reached are the rows a
    // reset clears.
    std::vector<std::uint32_t> fastest_columns_;
    std::vector<std::uint32_t> fastest_arrivals_;
    std::vector<PathToken> challenger_tokens_;
    std::vector<PathToken> incumbent_tokens_;
};

}  // namespace tarnio::tbtr
