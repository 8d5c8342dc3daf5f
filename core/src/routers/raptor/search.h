#pragma once
// The round-based earliest-arrival search (RAPTOR).
//
// Round k finds the arrivals that need exactly k rides: it scans the
// patterns served by the stops improved in round k - 1, then relaxes
// footpaths once. Per round and stop the search keeps the arrival found in
// that round, the best arrival with at most that many rides and a label
// saying how the arrival was reached; journeys and cost rows are rebuilt
// from the labels.
//
// A search is built once and reused. Successive runs without a reset must
// come in non-increasing departure order: the rows of a later departure are
// valid upper bounds for an earlier one, so a departure window costs one
// incremental run per departure. Equal arrivals within a round go through
// the canonical path key, so that every router keeps the same journey.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "journey/journey.h"
#include "routers/path_key/path_key.h"
#include "routers/router/request.h"
#include "routers/tbtr/day_timetable.h"
#include "routers/time_sums.h"
#include "support/bounded_list.h"
#include "support/inline.h"
#include "timetable/ids.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio::raptor::search {

// Which services run, by service index; an index beyond the list does not.
using ServiceMask = std::vector<bool>;

// Previous-day trips run on a clock 86400 seconds ahead of the query day's.
using tarnio::PREVIOUS_DAY_OFFSET;

// A ride: which trip, where it was boarded and left, and its day offset
// (0 for the query date, 86400 for the previous service day).
struct RideStep {
    TripIdx trip;
    StopPosition board_position = 0;
    StopPosition alight_position = 0;
    std::uint32_t day_offset = 0;
    friend bool operator==(const RideStep&, const RideStep&) = default;
};

// A ride's step of a path key.
inline PathToken ride_token(const RideStep& ride) noexcept {
    return PathToken::ride(ride.trip.value(), ride.day_offset, ride.board_position, ride.alight_position);
}

// How the arrival of one round at one stop was reached.
struct Label {
    enum class Kind : std::uint8_t { Unreached = 0, Access = 1, Ride = 2, Transfer = 3, RideThenWalk = 4 };

    Kind kind = Kind::Unreached;
    // Ride and RideThenWalk: the ride that reached here (or reached `from`).
    RideStep ride;
    // Transfer and RideThenWalk: the stop walked from and the walk's seconds.
    StopIdx from;
    std::uint32_t seconds = 0;
    // Access: the run's departure and the walk to this stop.
    std::uint32_t departure = 0;
    std::uint32_t walk = 0;

    static Label access(std::uint32_t departure, std::uint32_t walk) noexcept {
        Label label;
        label.kind = Kind::Access;
        label.departure = departure;
        label.walk = walk;
        return label;
    }
    static Label ride_to(RideStep ride) noexcept {
        Label label;
        label.kind = Kind::Ride;
        label.ride = ride;
        return label;
    }
    static Label transfer(StopIdx from, std::uint32_t seconds) noexcept {
        Label label;
        label.kind = Kind::Transfer;
        label.from = from;
        label.seconds = seconds;
        return label;
    }
    static Label ride_then_walk(RideStep ride, StopIdx from, std::uint32_t seconds) noexcept {
        Label label;
        label.kind = Kind::RideThenWalk;
        label.ride = ride;
        label.from = from;
        label.seconds = seconds;
        return label;
    }

    friend bool operator==(const Label&, const Label&) = default;
};
// Labels fill rounds × stops cells that every run writes: a field added
// here grows each of them.
static_assert(sizeof(Label) == 32, "Label is a hot-path record; keep its size a conscious choice");

// A ride as the search writes it down, in 8 bytes: the trip with the
// previous-day flag above it, and the positions.
struct PackedRide {
    static constexpr std::uint32_t TRIP_MASK = (std::uint32_t{1} << 28) - 1;
    static constexpr std::uint32_t PREVIOUS_DAY_BIT = std::uint32_t{1} << 28;
    // Trip indexes must fit below the flag.
    static constexpr std::size_t TRIP_LIMIT = std::size_t{TRIP_MASK} + 1;

    std::uint32_t head = 0;  // the trip, the previous-day flag and, in a label, the kind
    StopPosition board_position = 0;
    StopPosition alight_position = 0;

    // The day offset of a search's ride is 0 or PREVIOUS_DAY_OFFSET.
    static PackedRide pack(const RideStep& ride) noexcept {
        return PackedRide{ride.trip.value() | (ride.day_offset != 0 ? PREVIOUS_DAY_BIT : 0), ride.board_position,
                          ride.alight_position};
    }
    RideStep unpack() const noexcept {
        return RideStep{TripIdx(head & TRIP_MASK), board_position, alight_position,
                        (head & PREVIOUS_DAY_BIT) != 0 ? PREVIOUS_DAY_OFFSET : 0};
    }
    // Another trip on the same day.
    void set_trip(TripIdx trip) noexcept { head = trip.value() | (head & PREVIOUS_DAY_BIT); }
    friend bool operator==(const PackedRide&, const PackedRide&) = default;
};
static_assert(sizeof(PackedRide) == 8);

// A label as the search writes it, in half a Label's 16 bytes: the rows
// of rounds x stops it fills then stay twice as long in the caches. The
// kind sits in the ride's head above the trip and its day; `first` and
// `second` hold the walk's source stop and seconds, or the access step's
// departure and walk. unpack() gives the Label it stands for, field for
// field.
struct PackedLabel {
    static constexpr unsigned KIND_SHIFT = 29;
    static constexpr std::uint32_t RIDE_BITS = (std::uint32_t{1} << KIND_SHIFT) - 1;

    PackedRide ride;
    std::uint32_t first = 0;
    std::uint32_t second = 0;

    Label::Kind kind() const noexcept { return static_cast<Label::Kind>(ride.head >> KIND_SHIFT); }

    static PackedLabel access(std::uint32_t departure, std::uint32_t walk) noexcept {
        return PackedLabel{with_kind(PackedRide{}, Label::Kind::Access), departure, walk};
    }
    static PackedLabel ride_to(PackedRide ride) noexcept {
        return PackedLabel{with_kind(ride, Label::Kind::Ride), 0, 0};
    }
    static PackedLabel transfer(StopIdx from, std::uint32_t seconds) noexcept {
        return PackedLabel{with_kind(PackedRide{}, Label::Kind::Transfer), from.value(), seconds};
    }
    static PackedLabel ride_then_walk(PackedRide ride, StopIdx from, std::uint32_t seconds) noexcept {
        return PackedLabel{with_kind(ride, Label::Kind::RideThenWalk), from.value(), seconds};
    }

    Label unpack() const noexcept {
        switch (kind()) {
            case Label::Kind::Access:
                return Label::access(first, second);
            case Label::Kind::Ride:
                return Label::ride_to(ride.unpack());
            case Label::Kind::Transfer:
                return Label::transfer(StopIdx(first), second);
            case Label::Kind::RideThenWalk:
                return Label::ride_then_walk(ride.unpack(), StopIdx(first), second);
            case Label::Kind::Unreached:
                break;
        }
        return Label{};
    }
    friend bool operator==(const PackedLabel&, const PackedLabel&) = default;

private:
    static PackedRide with_kind(PackedRide ride, Label::Kind kind) noexcept {
        ride.head = (ride.head & RIDE_BITS) | (static_cast<std::uint32_t>(kind) << KIND_SHIFT);
        return ride;
    }
};
static_assert(sizeof(PackedLabel) == 16, "PackedLabel is the hot-path record; keep its size a conscious choice");

// A read-only view of label rows laid out [round][stop].
struct LabelRows {
    std::span<const Label> cells;
    std::uint32_t stop_count = 0;

    std::uint32_t row_count() const noexcept {
        return stop_count == 0 ? 0 : static_cast<std::uint32_t>(cells.size() / stop_count);
    }
    // InternalError outside the rows.
    const Label& at(StopIdx stop, std::uint32_t round) const;
};

// The same over the search's packed labels, unpacking the one asked for.
struct PackedLabelRows {
    std::span<const PackedLabel> cells;
    std::uint32_t stop_count = 0;

    std::uint32_t row_count() const noexcept {
        return stop_count == 0 ? 0 : static_cast<std::uint32_t>(cells.size() / stop_count);
    }
    // InternalError outside the rows.
    Label at(StopIdx stop, std::uint32_t round) const;
};

// The same with one cell, (stop, round), read as `label`: the label a
// journey's last walk from that stop goes back through. A chain goes on to
// earlier rounds after a ride, so it meets that cell once, first.
struct EgressLabelRows {
    PackedLabelRows rows;
    StopIdx stop;
    std::uint32_t round = 0;
    Label label;
    std::uint32_t stop_count = 0;

    Label at(StopIdx at_stop, std::uint32_t at_round) const {
        return at_stop == stop && at_round == round ? label : rows.at(at_stop, at_round);
    }
};

// True when `candidate` reaches some position after `position` strictly
// before `held` does (rows of `stop_count` stop times on one clock): a trip
// leaving at the same second is only worth switching to then. Every
// round-based search holding a trip while it scans a pattern uses this rule.
bool arrives_earlier_after(const StopTime* candidate, const StopTime* held, StopPosition position,
                           std::size_t stop_count);

// The first trip of the pattern, in no-overtaking order, that departs at
// `position` at or after `time`, runs on `services` and is not excluded.
std::optional<TripIdx> earliest_active_trip(const Timetable& timetable, const ServiceMask& services,
                                            const Exclusions* exclusions, PatternIdx pattern,
                                            StopPosition position, std::uint32_t time);

// The last trip of the pattern that arrives at `position` at or before
// `time`, runs on `services` and is not excluded.
std::optional<TripIdx> latest_active_trip(const Timetable& timetable, const ServiceMask& services,
                                          const Exclusions* exclusions, PatternIdx pattern,
                                          StopPosition position, std::uint32_t time);

// Appends the path key tokens of the label chain that ends at (stop,
// round), newest first, and returns its origin key (the departure of the
// access step at its root).
std::uint32_t chain_tokens_into(LabelRows labels, const Timetable& timetable, StopIdx stop, std::uint32_t round,
                                std::vector<PathToken>& tokens);

class Search {
public:
    // Allocates everything the runs need. The timetable, transfers and
    // request are borrowed and must outlive the search. Throws
    // InternalError when an access or egress stop, or a footpath's target,
    // lies outside the timetable.
    Search(const Timetable& timetable, const Transfers& transfers, const Request& request);
    // The request is borrowed for the search's lifetime, so no temporaries.
    Search(const Timetable&, const Transfers&, Request&&) = delete;
    // The same, boarding on `day` (shared with other searches) when it was
    // built from the request's service masks; a search builds its own day
    // timetable otherwise, and again whenever a reset brings other masks.
    Search(const Timetable& timetable, const Transfers& transfers, const Request& request,
           std::shared_ptr<const tbtr::DayTimetable> day);
    Search(const Timetable&, const Transfers&, Request&&, std::shared_ptr<const tbtr::DayTimetable>) = delete;

    // One search at `departure`. Results stay in the rows until the next
    // run or reset.
    void run(std::uint32_t departure);
    // Until the next reset, runs board no trip at a stop they reached later
    // than `ceiling` and alight none later than it, for callers that read
    // nothing later; set it before the first run after a reset. Over a
    // footpath set without walks or an installed (not transitive) one,
    // every arrival no later than the ceiling is then the unbounded runs',
    // and so is the label chain of every such arrival a run improves (see
    // search.cpp); the labels of arrivals it only kept may differ. Not
    // exact over a transitive set with walks.
    void board_until(std::uint32_t ceiling) noexcept;
    // Until the next reset, runs stop after round `last_round` (at most
    // rounds()), for callers that read no later round: a round's rows
    // depend on the rounds before it alone, so rounds 0 .. last_round are
    // those of runs going on. The rows of later rounds are left as the
    // last run through them did, so a run may not go further than the run
    // before it since the reset (InternalError).
    void stop_after_round(std::uint32_t last_round);
    // Lifts the ceiling until the next reset: the departures run since the
    // reset are run again without it, leaving the rows an unbounded search
    // leaves (up to the round the last run stopped after, which the reruns
    // and later runs go no further than; see stop_after_round).
    void lift_ceiling();

    // Points the search at a new request with the same max_transfers and
    // clears every row, as if newly built.
    void reset(const Request& request);
    void reset(Request&&) = delete;

    // Runs every departure (non-increasing, latest first) and returns the
    // journeys that are Pareto-optimal over (departure, arrival, rides),
    // sorted by departure, then rides. Departures out of order are an
    // InternalError.
    std::vector<Journey> profile(std::span<const std::uint32_t> departures);

    // The stops whose arrival in `round` the last run may have changed,
    // each once, when it ran on rows an earlier run left: the stops it
    // marked in that round (each arrival it writes marks its stop). None
    // after a run on fresh rows, which may have changed any stop's, unless
    // list_runs_on_clean_rows() asked for those on clean rows (every
    // arrival unreached, as after a reset): then every stop the run reached
    // in the round is listed, and last_run_on_clean_rows() says so.
    std::optional<std::span<const std::uint32_t>> stops_changed_by_last_run(std::uint32_t round) const noexcept;
    // From now on (resets included), runs on clean rows list their marks
    // too, for callers that read every stop a run reached.
    void list_runs_on_clean_rows() noexcept { lists_clean_runs_ = true; }
    // (A run derives its bests rows exactly when it starts on clean rows.)
    bool last_run_on_clean_rows() const noexcept { return derives_bests_rows_; }
    // Runs since the search was built, those lift_ceiling makes included.
    std::uint64_t run_count() const noexcept { return run_count_; }

    // Rounds of riding: max_transfers + 1. The rows are 0 .. rounds().
    std::uint32_t rounds() const noexcept { return rounds_; }
    // Whether the request's access walk arrives (Request::access_arrives).
    bool access_arrives() const noexcept { return request_->access_arrives; }
    std::uint32_t stop_count() const noexcept { return stop_count_; }

    std::span<const std::uint32_t> arrivals(std::uint32_t round) const;
    // The bests of the last round are the run's own; those of the earlier
    // rounds, after a run on fresh rows, are derived from the arrivals when
    // first read (see bests_), which like the label views is not for two
    // threads at once. Without Request::access_arrives they count rides
    // only: round 0's arrivals (the access walks) board, but arrive nowhere.
    // The access walk's arrival then bounds no ride, so round k + 1 may board
    // again at an access stop a ride reached in round k; what it boards
    // there arrives no earlier than what round 1 boarded from the walk. So
    // elsewhere only the walks on from such a ride can arrive sooner than a
    // search counting the walk finds: journeys that search loses.
    std::span<const std::uint32_t> bests(std::uint32_t round) const;
    // Where a journey's last walk may start. Over a set of shortcuts
    // (Transfers::walks_between_rides) only where a ride alights, so these
    // read the rides alone: per round, each stop's earliest ride of the
    // round where it beats the run's rides of the earlier rounds (kept over
    // the runs since the reset, a later run's lowering it), and per stop the
    // earliest ride of any round. Over any other set they are arrivals(round)
    // and bests(rounds()).
    bool egress_by_ride() const noexcept { return !ride_rows_.empty(); }
    std::span<const std::uint32_t> egress_arrivals(std::uint32_t round) const;
    std::span<const std::uint32_t> egress_bests() const;
    // The label a journey whose last walk starts at (stop, round) goes back
    // through: over a set of shortcuts the ride behind egress_arrivals(round)
    // there (reached), else the cell's own label.
    Label egress_label(StopIdx stop, std::uint32_t round) const;
    // The labels as the current run writes them (run_label_rows), with
    // (stop, round) read as its egress label.
    EgressLabelRows egress_label_rows(StopIdx stop, std::uint32_t round) const {
        return {run_label_rows(), stop, round, egress_label(stop, round), stop_count_};
    }
    // The label views first settle the labels written since the last view
    // or left behind by a reset (see labels_): like the rest of a search,
    // not for two threads at once.
    std::span<const Label> labels(std::uint32_t round) const;
    LabelRows label_rows() const;
    // The labels as the current run writes them, stale cells included: the
    // chains of reached cells lead through reached cells only, so a walk
    // back from a reached cell reads them one at a time without settling
    // the views first.
    PackedLabelRows run_label_rows() const noexcept { return {packed_labels_, stop_count_}; }

    const Timetable& timetable() const noexcept { return *timetable_; }
    // The footpath set the search relaxes (installed footpaths, or a
    // shortcut or rental set in their place).
    const Transfers& transfers() const noexcept { return *transfers_; }

private:
    // A trip held on one lane while a pattern is scanned: its row of stop
    // times (null while none is held), the row of the running trip before
    // it in its lane (null for the lane's first), its slot in the day
    // timetable and the ride so far (trip, day, where it was boarded).
    struct HeldTrip {
        const StopTime* row = nullptr;
        const StopTime* previous_row = nullptr;
        tbtr::ViewTrip slot;
        PackedRide ride;  // alight_position is filled in where it is left

        PackedRide ride_to(StopPosition position) const noexcept {
            PackedRide left = ride;
            left.alight_position = position;
            return left;
        }
    };

    // Per stop, for non-transitive sets: the earliest ride arrival of the
    // current round and of the run's earlier rounds, side by side as every
    // ride compares with the one and records its ride only when it beats
    // the other (a ride no earlier than an earlier round's walks on to
    // nothing that one did not reach).
    struct RideArrivals {
        std::uint32_t round = UNREACHED;
        std::uint32_t earlier = UNREACHED;
    };

    // The rows one round's pattern scans read and write, fixed per round.
    struct RoundRows {
        std::uint32_t round = 0;
        const std::uint32_t* earlier_arrivals = nullptr;  // round - 1
        std::uint32_t* arrivals = nullptr;
        std::uint32_t* bests = nullptr;
        std::size_t start = 0;  // where the round's row starts
        // Per stop: its ride tracking (null for transitive sets) and its mark.
        RideArrivals* ride_arrivals = nullptr;
        PackedRide* ride_record = nullptr;
        const std::uint8_t* marked = nullptr;
    };

    // A stop whose footpaths a round relaxes under a transitive set, with
    // the time they start from and the ride that reached it.
    struct FootpathSource {
        StopIdx stop;
        std::uint32_t time = 0;
        PackedRide ride;
    };

    // Where row `round` of the per-round arrays starts, and one stop's cell in it.
    std::size_t row_start(std::uint32_t round) const noexcept { return static_cast<std::size_t>(round) * stop_count_; }
    std::size_t cell(std::uint32_t round, StopIdx stop) const noexcept { return row_start(round) + stop.index(); }
    void check_request(const Request& request) const;
    // Brings the labels the views hand out up to date: unpacks those written
    // since the last view and blanks the stale ones the current rows leave
    // unreached.
    void settle_labels() const;
    // Lists a cell whose view label is out of date, once.
    TARNIO_ALWAYS_INLINE void list_for_views(std::size_t here) {
        std::uint64_t& bits = unsettled_label_bits_[here / 64];
        const std::uint64_t bit = std::uint64_t{1} << (here % 64);
        if ((bits & bit) != 0) return;
        bits |= bit;
        unsettled_labels_.push_back(here);
    }
    // On fresh rows every reached cell was reached by the current run and
    // is one of its written cells, which the views settle from that list;
    // on rows an earlier run left, a cell may be written again after a view
    // and is listed.
    TARNIO_ALWAYS_INLINE void write_label(std::size_t here, PackedLabel label) {
        packed_labels_[here] = label;
        if (rows_from_earlier_run_) list_for_views(here);
    }
    void settle_label(std::size_t here) const noexcept {
        labels_[here] = arrivals_[here] == UNREACHED ? Label{} : packed_labels_[here].unpack();
    }
    // Boards on `day` when it serves the request's masks, else on a new one.
    void bind_day(std::shared_ptr<const tbtr::DayTimetable> day, const Request& request);
    bool stop_excluded(StopIdx stop) const noexcept {
        return exclusions_ != nullptr && exclusions_->excludes_stop(stop);
    }
    // (Whether a stop or cell is new is a coin toss: listed by selects.)
    TARNIO_ALWAYS_INLINE void mark(StopIdx stop) {
        std::uint8_t& marked = marked_[stop.index()];
        marked_stops_.push_back_if(stop.value(), marked == 0);
        marked = 1;
    }
    // Sets the arrival of a cell, remembering the cells a reset must clear.
    TARNIO_ALWAYS_INLINE void set_arrival(std::size_t here, std::uint32_t time) {
        std::uint32_t& arrival = arrivals_[here];
        written_cells_.push_back_if(static_cast<std::uint32_t>(here), arrival == UNREACHED);
        arrival = time;
    }
    // The bests a run lowers in round `round`. On rows an earlier run left,
    // the round's own row, opened from the row before it; on fresh rows the
    // last row serves every round as the running best (the only bests a
    // round compares with then) and each round's row is a copy of it taken
    // when the round ends: the comparisons read one row, not one per round.
    std::uint32_t* working_bests(std::uint32_t round) noexcept;
    // On rows from an earlier run, lowers row `round`'s entries by row
    // round - 1's, where this run may have lowered those.
    void open_bests_row(std::uint32_t round);
    // On fresh rows the run does not derive by itself, copies the running
    // best into row `round`.
    void close_bests_row(std::uint32_t round);
    // Derives rows 0 .. rounds() - 1 of the bests when a run on fresh rows
    // left them pending: row k is the least of the arrivals of rounds 0 .. k.
    void settle_bests_rows() const;

    void run_access_round(std::uint32_t departure);
    void queue_marked_patterns();
    void note_round_marks();
    RoundRows round_rows(std::uint32_t round) noexcept;
    // Scans the round's queued patterns. Whether rides are written down for
    // walks (installed footpaths) and whether the rows are fresh hold for
    // the whole round, so the scans are compiled for each.
    void scan_queued_patterns(const RoundRows& rows);
    template <bool TRACK_RIDES, bool FRESH_ROWS>
    void scan_queued_patterns(const RoundRows& rows);
    // Scans one pattern from `start`. Most patterns board on their today
    // lane only and most requests exclude nothing: such a scan holds one
    // trip and checks nothing else per stop, its rows kept in locals rather
    // than reloaded from the search at every stop. ANY_LANE scans also
    // board the previous day's lane and skip excluded stops and trips.
    template <bool TRACK_RIDES, bool FRESH_ROWS, bool ANY_LANE>
    void scan_pattern(RoundRows rows, std::span<const StopIdx> stops, StopPosition start,
                      const tbtr::PatternLanes& lanes);
    // Leaves `held` at `position`: the ride's arrival, written down for
    // walks when it is the round's earliest at the stop, with the rarer
    // improvement and tie handled out of line.
    template <bool TRACK_RIDES, bool FRESH_ROWS, bool ANY_LANE>
    TARNIO_ALWAYS_INLINE void alight(const RoundRows& rows, std::span<const StopIdx> stops, const HeldTrip& held,
                                     std::uint32_t day_offset, StopPosition position, StopIdx stop);
    [[gnu::noinline]] void improve_by_ride(std::uint32_t round, StopIdx stop, std::uint32_t time, PackedRide ride);
    // A ride arriving with the round's earliest ride at a stop that walks
    // on: the walks name the one the canonical key prefers.
    [[gnu::noinline]] void tie_ride_record(StopIdx stop, PackedRide ride);
    // A walk arriving at its target's best of the round: when that is the
    // round's own arrival there, the canonical key settles the tie.
    [[gnu::noinline]] void tie_by_walk(const RoundRows& rows, StopIdx source, const Walk& edge,
                                       std::uint32_t arrival);
    [[gnu::noinline]] void tie_by_ride(std::uint32_t round, StopIdx board_stop, StopIdx stop, PackedRide ride);
    // Whether boarding at `position` at `time` (the lane's clock) needs a
    // look-up: the held trip stays unless an earlier running trip is still
    // catchable, which the trip before it in the lane tells without one.
    TARNIO_ALWAYS_INLINE static bool may_board_earlier(const HeldTrip& held, StopPosition position,
                                                       std::uint32_t time) noexcept {
        return held.row == nullptr ||
               (held.row[position].departure >= time && held.previous_row != nullptr &&
                held.previous_row[position].departure >= time);
    }
    // Boards the lane at `position` at `time`: holds the earliest running
    // trip still catchable unless `held` is no later. Updated in place: a
    // held trip passed and returned by value goes through memory on every
    // look-up.
    [[gnu::noinline]] void search_boarding(std::uint32_t lane, HeldTrip& held, StopPosition position,
                                           std::uint32_t time) const;
    void relax_footpaths(const RoundRows& rows);
    void relax_ride_footpaths(const RoundRows& rows);
    // Over a set of shortcuts, writes the round's rides that walk on (the
    // walk sources) into the rows egress_arrivals reads.
    void keep_egress_rides(std::uint32_t round);
    void relax_every_ride_footpath(const RoundRows& rows);
    void relax_grouped_ride_footpaths(const RoundRows& rows, const WalkGroups& groups);
    // A walk from the ride that reached `source` at `time`: it labels its
    // target when it beats the target's best, or ties the target's arrival
    // of the round and wins on the canonical key.
    TARNIO_ALWAYS_INLINE void relax_ride_walk(const RoundRows& rows, StopIdx source, std::uint32_t time,
                                              const Walk& edge);
    // Whether a walk arriving at `arrival` may improve or tie a target
    // whose best is `best`.
    static bool walk_may_take(std::uint64_t arrival, std::uint32_t best) noexcept { return arrival <= best; }
    void improve_by_walk(const RoundRows& rows, StopIdx source, const Walk& edge, std::uint32_t arrival);
    void relax_transitive_footpaths(std::uint32_t round);
    // Relaxes the source's walks: all of them, or with `groups` those that
    // may still improve or tie.
    void relax_source(std::uint32_t round, const FootpathSource& source, const WalkGroups* groups);
    std::span<const Walk> walks_reaching_bests(const WalkGroups& groups, StopIdx stop, std::uint32_t time,
                                               const std::uint32_t* bests, FoundWalks& found);
    void relabel_walks_from(std::uint32_t round, StopIdx stop, const WalkGroups* groups);

    // True when the challenger's newest step followed by the chain at
    // (source stop, source round) beats the incumbent chain at (stop, round).
    bool challenger_beats_incumbent(std::span<const PathToken> steps, StopIdx source_stop,
                                    std::uint32_t source_round, StopIdx stop, std::uint32_t round);
    bool challenger_beats_incumbent(PathToken step, StopIdx source_stop, std::uint32_t source_round, StopIdx stop,
                                    std::uint32_t round) {
        return challenger_beats_incumbent(std::span(&step, 1), source_stop, source_round, stop, round);
    }
    // The newest token of the chain at (stop, round) of a later round than
    // 0, read from its own label; none for a label without a ride or walk.
    std::optional<PathToken> newest_token(StopIdx stop, std::uint32_t round) const noexcept;
    bool access_beats_incumbent(PathToken step, std::uint32_t departure, StopIdx stop);

    Journey rebuild_journey(StopIdx egress_stop, std::uint32_t round, std::uint32_t departure,
                            std::uint32_t arrival) const;
    Leg ride_leg(const RideStep& ride, StopIdx alight_stop) const;

    const Timetable* timetable_;
    const Transfers* transfers_;
    const Request* request_;
    const Exclusions* exclusions_;  // the request's, or null
    std::uint32_t stop_count_;
    std::uint32_t rounds_;
    // The last round runs go to (stop_after_round), rounds_ without a limit.
    std::uint32_t last_round_;
    bool transitive_;
    // The request's, read once: when false no previous-day trip is boarded.
    bool previous_day_active_;
    // No boarding from an arrival later than this (board_until).
    std::uint32_t boarding_limit_ = UNREACHED - 1;
    // Under a ceiling: the departures run since the reset, and a second
    // list they move to when they are run again (lift_ceiling).
    std::vector<std::uint32_t> ceiling_departures_;
    std::vector<std::uint32_t> departures_to_rerun_;
    // The trips that run, for boarding; rebuilt when a request brings other
    // service masks.
    std::shared_ptr<const tbtr::DayTimetable> day_;
    const tbtr::SlotTable* slots_;
    std::span<const tbtr::PatternLanes> pattern_lanes_;
    const tbtr::StopBoardings* boardings_;
    std::span<const TripIdx> slot_trip_;

    // Arrivals and labels are written only where a round improves (or wins
    // a tie); a reset clears the arrivals written since the last one.
    std::vector<std::uint32_t> arrivals_;  // [round][stop]
    // The search writes and reads packed labels only. A reached cell's
    // label is written whole by the run that reached it, so a reset leaves
    // the labels as they are.
    std::vector<PackedLabel> packed_labels_;  // [round][stop]
    // The labels the views hand out, allocated by the first view: the cells
    // written since the last view, and those a reset left stale, are listed
    // and settled there (unpacked, or blanked where the rows leave them
    // unreached). Searches read for arrivals only never touch them.
    mutable std::vector<Label> labels_;  // [round][stop]
    // Cell indexes in 32 bits (the constructor checks they fit): the list
    // grows with every cell a run reaches.
    BoundedList<std::uint32_t> written_cells_;
    // Each cell listed once (its bit set) until the labels are settled.
    mutable BoundedList<std::size_t> unsettled_labels_;
    mutable std::vector<std::uint64_t> unsettled_label_bits_;
    // The written cells before this one are settled.
    mutable std::size_t settled_written_ = 0;
    // Row k holds the best arrival with at most k rides: each run opens a
    // round's row from the row before it, so improvements write one entry.
    // Until the first run after a reset every row reads as unreached. For a
    // request whose access walk does not arrive (Request::access_arrives)
    // the rows leave round 0 out: row 0 stays unreached, and a ride into a
    // stop first reached on foot is an arrival like any other.
    mutable std::vector<std::uint32_t> bests_;  // [round][stop]
    bool bests_fresh_ = true;
    // A run on fresh rows writes an arrival only below the running best, so
    // the best with at most k rides is the least arrival of rounds 0 .. k
    // (1 .. k when the access walk does not arrive):
    // such a run keeps its running best in the last row only and leaves the
    // others pending, derived when a view or a later run first reads them
    // (most searches read the last row alone). Not after a run cut short,
    // whose cells may still hold arrivals.
    bool derives_bests_rows_ = false;
    mutable bool bests_rows_pending_ = false;
    // Whether the current run started on rows an earlier run left. Without
    // them a cell's arrival, once reached, is the best of its row, so only
    // an arrival equal to the best can tie with it.
    bool rows_from_earlier_run_ = false;
    std::vector<std::uint32_t> unreached_row_;

    // Over a set of shortcuts: the rows egress_arrivals reads, [round][stop]
    // and per stop over every round, the ride behind each cell, and the
    // cells written since the reset. Empty over any other set.
    std::vector<std::uint32_t> ride_rows_;
    std::vector<std::uint32_t> ride_bests_;
    std::vector<PackedRide> ride_rides_;
    BoundedList<std::uint32_t> ride_cells_;

    std::vector<std::uint8_t> marked_;
    BoundedList<std::uint32_t> marked_stops_;
    // On rows an earlier run left: the stops the current run marked in the
    // rounds opened so far, once each, and their flags. Only their bests
    // can have fallen this run, so only they are carried into the next
    // round's row (see open_bests_row).
    std::vector<std::uint8_t> run_marked_;
    BoundedList<std::uint32_t> run_marked_stops_;
    std::uint64_t run_count_ = 0;
    // Whether runs on clean rows list their marks (list_runs_on_clean_rows),
    // and whether the last run did.
    bool lists_clean_runs_ = false;
    bool lists_round_marks_ = false;
    // On rows an earlier run left: the marks of each round of the run, in
    // round order, and where each round's end (stops_changed_by_last_run).
    BoundedList<std::uint32_t> round_marks_;
    std::vector<std::size_t> round_marks_ends_;
    BoundedList<std::uint32_t> round_sources_;  // the marks a round's scan starts from
    std::vector<StopPosition> queue_position_;
    BoundedList<PatternIdx> queued_patterns_;

    // Ride tracking, allocated only for non-transitive sets, per stop (see
    // RideArrivals).
    std::vector<RideArrivals> ride_arrivals_;
    // The ride behind the round's arrival where it beats the earlier rounds'
    // (of the rides arriving then, the one the canonical key prefers).
    std::vector<PackedRide> ride_record_;
    BoundedList<std::uint32_t> ride_stops_;
    BoundedList<std::uint32_t> earlier_ride_stops_;
    // The stops whose rides walk on in the current round.
    BoundedList<std::uint32_t> walk_sources_;
    // Over a set with walk groups: per group a bound on its members' bests
    // as the walk step starts, and the walks of one source that may
    // improve their targets (room for any stop's walks).
    std::vector<std::uint32_t> group_bounds_;
    FoundWalks found_walks_;
    FoundWalks relabelled_walks_;  // a relabelling's, found amid a source's walks

    // Footpath sources of the current round under a transitive set, with
    // their times taken before any footpath is relaxed (one footpath per
    // round).
    BoundedList<FootpathSource> footpath_sources_;
    // Per stop, for transitive sets: where it stands as a footpath source
    // of the current round.
    enum class SourceState : std::uint8_t {
        None,      // not a source this round
        Pending,   // a source not yet relaxed
        Relaxed,   // relaxed from its ride
        Walked,    // its own label was replaced by a footpath: it relaxes as the ride it was reached by
    };
    std::vector<SourceState> walked_source_;

    std::vector<PathToken> challenger_tokens_;
    std::vector<PathToken> incumbent_tokens_;
};

}  // namespace tarnio::raptor::search
