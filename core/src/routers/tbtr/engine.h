#pragma once
// Trip-based earliest-arrival search over one service date.
//
// A search advances in rounds of trip segments: round k scans the runs
// boarded with k transfers, position by position, and queues for round
// k + 1 the runs the transfer set names at each position and the runs
// boardable after a single footpath from a stop where a ride arrives. A
// horizon table per (slot, round) makes every run scanned at most once per
// round from any position: a run boarded later, or further along, than an
// already queued run of its lane adds nothing.
//
// The engine is built per query call, over a layout of its date that it may
// share with other engines (engine_layout.h), and shared read-only by the
// workers; every search runs on a SearchState owned by one worker task and
// reset in place (through the entries it touched) between searches.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "routers/drivers/flat_rows.h"
#include "routers/drivers/samples.h"
#include "routers/path_key/path_key.h"
#include "routers/cost_row/cost_row.h"
#include "routers/cost_row/ride_costs.h"
#include "routers/drivers/cost_matrices.h"
#include "routers/router/request.h"
#include "routers/tbtr/set.h"
#include "routers/tbtr/day_timetable.h"
#include "routers/tbtr/engine_layout.h"
#include "routers/tbtr/select_list.h"
#include "routers/tbtr/slots.h"
#include "routers/tbtr/view.h"
#include "support/progress.h"
#include "timetable/timetable.h"
#include "transfers/found_walks.h"
#include "transfers/transfers.h"

namespace tarnio::tbtr {

// A segment's index among the segments of one search: how a label or a
// child segment names the ride it came from. (A slot, the trip on a day
// the segment rides, is a ViewTrip.)
using SegmentIdx = StrongIndex<struct SegmentIdxTag>;

// How a segment was boarded: from the origin after the access walk, or
// after leaving a parent segment (at the same stop, or after one footpath).
class SegmentOrigin {
public:
    enum class Kind : std::uint8_t { Access = 0, Transfer = 1 };

    static constexpr SegmentOrigin access(StopIdx stop, std::uint32_t walk, std::uint32_t departure) noexcept {
        return SegmentOrigin(Kind::Access, stop.value(), walk, departure, 0);
    }
    static constexpr SegmentOrigin transfer(StopPosition alight_position, SegmentIdx parent) noexcept {
        return SegmentOrigin(Kind::Transfer, parent.value(), 0, 0, alight_position);
    }

    constexpr Kind kind() const noexcept { return kind_; }
    // Access: the access stop, its walking seconds and the search departure.
    constexpr StopIdx stop() const noexcept { return StopIdx(a_); }
    constexpr std::uint32_t walk() const noexcept { return b_; }
    constexpr std::uint32_t departure() const noexcept { return c_; }
    // Transfer: where the parent segment is left, and its index.
    constexpr StopPosition alight_position() const noexcept { return position_; }
    constexpr SegmentIdx parent() const noexcept { return SegmentIdx(a_); }

    friend constexpr bool operator==(const SegmentOrigin&, const SegmentOrigin&) noexcept = default;

private:
    constexpr SegmentOrigin(Kind kind, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                            StopPosition position) noexcept
        : kind_(kind), position_(position), a_(a), b_(b), c_(c) {}

    Kind kind_;
    StopPosition position_;
    std::uint32_t a_;
    std::uint32_t b_;
    std::uint32_t c_;
};

// One boarded run: the slot, where it was boarded and how.
struct Segment {
    SegmentOrigin origin = SegmentOrigin::access(StopIdx(0), 0, 0);
    ViewTrip trip;
    StopPosition position = 0;
    friend bool operator==(const Segment&, const Segment&) = default;
};
// Segments are written for every queued boarding of every search: a field
// added here grows each of them.
static_assert(sizeof(SegmentOrigin) == 16, "SegmentOrigin is a hot-path record; keep its size a conscious choice");
static_assert(sizeof(Segment) == 24, "Segment is a hot-path record; keep its size a conscious choice");

// A queued scan: the segment, and the position where an earlier-queued
// segment of the same run takes over (the scan ends there, inclusively).
struct QueueEntry {
    std::uint32_t segment = 0;
    StopPosition end = 0;
    friend bool operator==(const QueueEntry&, const QueueEntry&) = default;
};
using RoundQueue = std::vector<QueueEntry>;

// Per (round, slot), the lowest position at which the slot or an earlier
// slot of its lane has been queued in that round or an earlier one; starts
// at the slot's stop count (nothing covers it). Reset through the slots it
// lowered. A matrix pass lowers only the round being queued (cover_round)
// and brings each later round down to the round before as that round is
// about to be queued (carry_down), so a round's entries hold from then on.
//
// A single search queues its rounds in order, so what covers a slot in the
// round being queued is simply everything queued so far: one entry per
// slot serves it (per_round false). Window samples and matrix passes run
// one search after another over the same table, a later one starting again
// at round 0, and keep one entry per round, laid out slot by slot (a slot's
// rounds side by side: what window samples read fastest) or round by round
// (a round's slots side by side, 2 bytes a slot: a matrix pass checks every
// transfer target against one round's entries).
class HorizonTable {
public:
    enum class Layout : std::uint8_t { by_slot, by_round };

    HorizonTable(const SlotTable& slots, std::uint32_t rows, bool per_round = true, Layout layout = Layout::by_slot);

    std::uint32_t rows() const noexcept { return rows_; }
    bool per_round() const noexcept { return per_round_; }
    StopPosition at(ViewTrip slot, std::uint32_t round) const noexcept {
        return entries_[cell(slot.index(), column(round))];
    }
    // The entries of one round, read by slot without going through the
    // table: what a scan holds on to (the storage never moves).
    struct Column {
        const StopPosition* entries;
        std::size_t stride;  // between slots
        StopPosition at(ViewTrip slot) const noexcept { return entries[slot.index() * stride]; }
    };
    Column round_column(std::uint32_t round) const noexcept {
        return {entries_.data() + cell(0, column(round)), slot_stride_};
    }
    // Lowers to `position` the entries of `slot` and the later slots of its
    // lane, in `round` and every later round.
    void cover(ViewTrip slot, std::uint32_t round, StopPosition position);
    // The same in `round` alone, for a table laid out by round whose later
    // rounds are lowered by carry_down before they are read: one entry a
    // slot instead of one a round.
    void cover_round(ViewTrip slot, std::uint32_t round, StopPosition position);
    // Lowers every entry of `round` (> 0) to its slot's entry in round - 1,
    // as cover would have (laid out by round).
    void carry_down(std::uint32_t round);
    // Back to the freshly built table.
    void reset();
    // The bytes its tables hold.
    std::size_t bytes() const noexcept {
        return (entries_.capacity() + fresh_.capacity()) * sizeof(StopPosition) + lowered_.capacity() +
               lowered_slots_.capacity() * sizeof(std::uint32_t);
    }

private:
    std::uint32_t column(std::uint32_t round) const noexcept { return columns_ == 1 ? 0 : round; }
    std::size_t cell(std::size_t slot, std::size_t column) const noexcept {
        return slot * slot_stride_ + column * column_stride_;
    }
    // Every entry of slot `s` back to its stop count.
    void refill(std::uint32_t s);
    // Laid out by round, with most slots lowered: every round's entries
    // copied back from the fresh row, a sweep instead of a write a round
    // apart per slot.
    bool refills_whole() const noexcept {
        return !fresh_.empty() && lowered_slots_.size() > fresh_.size() / 4;
    }

    const SlotTable* slots_;
    std::uint32_t rows_;
    bool per_round_;
    std::uint32_t columns_;  // rows_, or 1 for a single search
    std::size_t slot_stride_;    // 1 by round, columns_ by slot
    std::size_t column_stride_;  // the slot count by round, 1 by slot
    std::vector<StopPosition> entries_;
    std::vector<std::uint8_t> lowered_;
    std::vector<std::uint32_t> lowered_slots_;
    std::vector<StopPosition> fresh_;  // by round: every slot's stop count, by slot
};

namespace set {

// Queues the candidate into `round` unless the horizon says a queued run
// already covers it; the new queue entry ends at the old horizon.
void enqueue(HorizonTable& horizons, std::uint32_t round, std::vector<Segment>& segments, RoundQueue& queue,
             const Segment& candidate);

}  // namespace set

// A window sample: a departure and the earliest arrival at every stop
// (UNREACHED where none), the type every router's samples have.
using WindowSample = drivers::WindowSample;

class TbtrEngine;
class MatrixState;

// Which labels a matrix pass keeps exact: every column's (the least-cost
// rows weigh them all), or only each stop's fastest label, the first
// column holding its least arrival (the fastest rows price no other).
enum class MatrixScope : std::uint8_t { every_column, fastest_labels };

// The reusable state of one worker's searches: horizons, segments, round
// queues, the walked and ride scratch, and the arrival labels. Bound to the
// engine that made it, which must stay in place (not be moved) meanwhile.
// Every search resets only what the previous one touched, so a state reused
// across requests answers exactly like a fresh one.
class SearchState {
public:
    explicit SearchState(const TbtrEngine& engine);

    // The segments of the last search, by index.
    std::span<const Segment> segments() const noexcept { return segments_; }
    // After a run of the time drivers (TbtrEngine::start_runs, run_at): the
    // best arrival at every stop over every round, UNREACHED where none.
    std::span<const std::uint32_t> arrivals() const noexcept { return round_best_; }
    // After a one-to-all search: the best arrival at every stop.
    std::span<const std::uint32_t> best_arrivals() const noexcept { return best_; }
    // Whether a journey's last walk starts only where a ride alights: over a
    // set of shortcuts (Transfers::walks_between_rides) with a walk.
    bool egress_by_ride() const noexcept { return egress_by_ride_; }
    // Then, after the runs of a request: the earliest ride arrival at every
    // stop over them (a later departure's ride serves an earlier one too),
    // UNREACHED where none.
    std::span<const std::uint32_t> ride_bests() const noexcept { return ride_bests_; }

private:
    friend class TbtrEngine;

    struct Walked {
        std::uint32_t arrival = UNREACHED;
        std::uint32_t segment = 0;
        StopPosition alight_position = 0;
    };

    // Clears what the previous search left, keeping the storage; horizons
    // per round only for window samples.
    void prepare(std::uint32_t rows, bool per_round);
    void reset_best();
    void reset_labels(std::uint32_t rows);
    void clear_walked();
    void clear_rides();
    // Lowers ride_bests_ by the rides of the run just ended.
    void keep_ride_bests();

    const TbtrEngine* engine_;
    std::optional<HorizonTable> horizons_;
    std::vector<Segment> segments_;
    std::vector<RoundQueue> queues_;

    std::vector<Walked> walked_;
    SelectList<std::uint32_t> walked_stops_;
    // Per stop, the earliest ride of the search so far: a later ride no
    // earlier walks on to nothing the earlier one did not reach. Listed in
    // pending_stops_ when it improved in the round being scanned: such a
    // stop walks on at the round's end, once, whatever the number of
    // rides that improved it.
    struct Ride {
        std::uint32_t arrival = UNREACHED;
        std::uint32_t segment = 0;
        StopPosition alight_position = 0;
        bool pending = false;
    };
    std::vector<Ride> rides_;
    SelectList<std::uint32_t> ride_stops_;
    SelectList<std::uint32_t> pending_stops_;
    // The round's rides that improved a stop, whose transfers are examined
    // at the round's end if nothing reached the stop earlier meanwhile.
    struct TransferPoint {
        std::uint32_t segment;
        std::uint32_t slot;
        std::uint32_t stop;
        std::uint32_t arrival;
        std::uint32_t position;
    };
    SelectList<TransferPoint> transfer_points_;
    // Per slot, the earliest position at which a walk of the round boards
    // it (NO_POSITION when none), and from which walked stop: one segment
    // per run and round instead of one per walked stop it passes.
    static constexpr StopPosition NO_POSITION = 0xFFFF;
    struct WalkBoarding {
        std::uint32_t stop = 0;
        StopPosition position = NO_POSITION;
    };
    std::vector<WalkBoarding> walk_boardings_;
    // The round's listed slots, written in place (slot_count + 1 places).
    std::vector<std::uint32_t> walk_boarded_slots_;

    // One-to-all: the best arrival per stop over all rounds.
    std::vector<std::uint32_t> best_;
    // Over a footpath set with walk groups: per group a bound on its
    // members' arrivals, the groups one stop's walks improved (one-to-all)
    // and the walks one stop may still improve (windows).
    std::vector<std::uint32_t> group_bounds_;
    std::vector<std::uint32_t> improved_groups_;
    FoundWalks found_walks_;
    // Windows: the best arrival per (stop, round) with at most that many
    // transfers, [stop][round], and per stop the last round's.
    std::vector<std::uint32_t> labels_;
    std::vector<std::uint32_t> round_best_;
    const Request* request_ = nullptr;  // the runs' request, from start_runs
    std::uint32_t label_rows_ = 0;
    SelectList<std::uint32_t> best_touched_;
    std::vector<std::uint32_t> label_touched_;
    // Over a set of shortcuts: ride_bests() and the stops it reached since
    // the request's start.
    bool egress_by_ride_ = false;
    std::vector<std::uint32_t> ride_bests_;
    std::vector<std::uint32_t> ride_bests_touched_;
};

class TbtrEngine {
public:
    // An engine owning its transfer set. A footpath set over fewer stops
    // than the timetable reads as having no edges beyond them; one with an
    // edge leading outside the timetable, or a set generated for another
    // view, is an InternalError.
    static TbtrEngine build_engine(const Timetable& timetable, const Transfers& footpaths, DayView view,
                                   TransferSet&& owned_set);
    // An engine borrowing a cached set, which must outlive it.
    static TbtrEngine build_engine(const Timetable& timetable, const Transfers& footpaths, DayView view,
                                   const TransferSet& cached_set);
    // The same over a layout of the date that other engines may share
    // (routers/tbtr/engine_layout.h), with a set it shares with its caller
    // or one it borrows. Nothing of the date is laid out again.
    static TbtrEngine build_engine(const Transfers& footpaths, std::shared_ptr<const EngineLayout> layout,
                                   std::shared_ptr<const TransferSet> shared_set);
    static TbtrEngine build_engine(const Transfers& footpaths, std::shared_ptr<const EngineLayout> layout,
                                   const TransferSet& cached_set);

    // The set of a date: the view of the two service masks (by service
    // row) and same-stop transfers only; walks are added at query time.
    // Runs on the calling thread's task arena.
    static TransferSet transfers_for_date(const Timetable& timetable, const std::vector<bool>& services_today,
                                          const std::vector<bool>& services_previous_day);
    // The same for a view already laid out.
    static TransferSet transfers_for_view(const DayView& view, const Timetable& timetable);

    // An engine with a set generated for this call alone.
    static TbtrEngine for_date(const Timetable& timetable, const Transfers& footpaths,
                               const std::vector<bool>& services_today,
                               const std::vector<bool>& services_previous_day);

    // The earliest arrival at every stop with at most max_transfers + 1
    // rides (the access walk alone included); absent when unreached.
    std::vector<std::optional<std::uint32_t>> one_to_all(std::uint32_t departure, std::span<const StopWalk> access,
                                                         std::uint8_t max_transfers) const;
    std::vector<std::optional<std::uint32_t>> one_to_all(SearchState& state, std::uint32_t departure,
                                                         std::span<const StopWalk> access,
                                                         std::uint8_t max_transfers) const;

    // Per request, the arrival clock at every stop (UNREACHED where none)
    // from one search at its departure with its access walks, on the
    // batched driver layer: one search state per worker task, rows in
    // request order, the sink ticked once per request. Width: stop_count().
    drivers::FlatRows one_to_all_many_with_progress(std::span<const Request> requests,
                                                    ProgressSink* progress) const;

    // The same folded per request into points reached through links (stop,
    // walking seconds): the travel time to every point. Width: points.
    drivers::FlatRows one_to_points_many_with_progress(std::span<const Request> requests,
                                                       std::span<const std::vector<StopWalk>> points,
                                                       ProgressSink* progress) const;

    // The searches as the time drivers run them (routers/drivers/
    // time_rows.h): start_runs points the state at a request, then each
    // run_at (latest departure first) keeps per-round labels across runs,
    // and SearchState::arrivals() reads the result.
    void start_runs(SearchState& state, const Request& request) const;
    void run_at(SearchState& state, std::uint32_t departure) const;
    // The same for one run per request (one-to-all rows), on the cheaper
    // one-to-all state: one best per stop and no per-round horizons;
    // SearchState::best_arrivals() reads the result. A second run_once
    // without start_one_run is an InternalError.
    void start_one_run(SearchState& state, const Request& request) const;
    void run_once(SearchState& state, std::uint32_t departure) const;

    // One search per departure every 60 seconds over [departure,
    // departure + window) (one sample for a window of 0), run latest first
    // on one state so that later departures' arrivals and horizons carry
    // over; ascending by departure. A departure past 4294967295 is skipped.
    std::vector<WindowSample> window_samples(const Request& request, std::uint32_t window) const;
    std::vector<WindowSample> window_samples(SearchState& state, const Request& request, std::uint32_t window) const;

    // Per request, per stop and per percentile, the travel time over the
    // request's window samples, bounded by the stop's access walk (the same
    // rule as RAPTOR's percentile matrix): stop_count × percentiles values
    // per row, stop-major, rows in request order. One search state per
    // worker task; the sink, when given, ticks once per request.
    drivers::FlatRows percentile_matrix_with_progress(std::span<const Request> requests, std::uint32_t window,
                                                      std::size_t stop_count, std::span<const double> percentiles,
                                                      ProgressSink* progress) const;
    // The same for points reached through links (stop, walking seconds):
    // points × percentiles values per row, point-major.
    drivers::FlatRows percentile_matrix_to_points_with_progress(
        std::span<const Request> requests, std::uint32_t window, std::size_t stop_count,
        std::span<const std::vector<StopWalk>> points, std::span<const double> percentiles,
        ProgressSink* progress) const;

    // Building blocks of the searches and the matrix passes.
    HorizonTable horizons(std::uint32_t rows) const { return HorizonTable(slots_, rows); }
    // Queues into round 0 the earliest boardable run of every lane at every
    // access stop, at departure + walk.
    void seed(std::uint32_t departure, std::span<const StopWalk> access, HorizonTable& horizons,
              std::vector<Segment>& segments, RoundQueue& round_queue) const;
    // Queues into `round` the earliest run of every lane boardable at `stop`
    // after a walk arriving at `arrival` from segment `parent`, left at
    // `alight_position`.
    void board_walked(StopIdx stop, std::uint32_t arrival, SegmentIdx parent, StopPosition alight_position,
                      HorizonTable& horizons, std::uint32_t round, std::vector<Segment>& segments,
                      RoundQueue& queue) const;

    // Path keys. The time the traveller is ready to board `slot` at
    // `position`, coming from `origin`.
    std::uint32_t origin_ready(std::span<const Segment> segments, const SegmentOrigin& origin,
                               StopPosition position, ViewTrip slot) const;
    // Appends, newest first, the tokens of riding segment `segment` to
    // `alight_position` and of everything before it; returns the origin
    // departure.
    std::uint32_t segment_tokens_into(std::span<const Segment> segments, SegmentIdx segment,
                                      StopPosition alight_position, std::vector<PathToken>& tokens) const;
    // The tokens of reaching the boarding of `slot` at `position` from
    // `origin`, without the ride itself; returns the origin departure.
    std::uint32_t origin_tokens_into(std::span<const Segment> segments, const SegmentOrigin& origin,
                                     StopPosition position, ViewTrip slot, std::vector<PathToken>& tokens) const;

    // Matrix passes (routers/tbtr/matrix.h). One pass at `departure` from
    // the access list, added to what the state already holds; one keeping
    // only the fastest labels exact is the only one since the state's
    // reset (its segments and horizons are not those a later pass builds on).
    // The access walks arrive at their stops (column 0) as the fastest
    // labels and the rounds' bests see them only with `access_arrives`
    // (Request::access_arrives, the same for every pass since the reset);
    // they label column 0 and board either way.
    void matrix_pass(std::uint32_t departure, std::span<const StopWalk> access, MatrixState& state,
                     MatrixScope scope = MatrixScope::every_column, bool access_arrives = true) const;
    // The scope of the passes behind the fastest rows: only the fastest
    // labels over a set whose transfers board where they alight, every
    // column otherwise.
    MatrixScope fastest_rows_scope() const;
    // Offers the segment to the state's queue of `round`: dropped past the
    // slot's horizon, merged into the slot's queued segment when there is
    // one, settled by ready time and path key at an equal position.
    void enqueue_matrix(MatrixState& state, std::uint32_t round, const Segment& segment) const;
    // Appends, newest first, the tokens of the label the state holds for
    // (stop, column); returns its origin departure.
    std::uint32_t winner_tokens_into(const MatrixState& state, StopIdx stop, std::uint32_t column,
                                     std::vector<PathToken>& tokens) const;

    // Cost rows of matrix winners (routers/tbtr/costs.cpp). The row of the
    // label of (stop, column), which must be reached: target = the stop,
    // egress_stop NO_STOP, travel_time 0 (the callers fill them in). TBTR
    // rows carry no pieces and no rental fields. Without fares and
    // geometries it keeps the steps it priced and the chains of their
    // segments in the state's scratch (both found anew after the state's
    // reset), so one state is priced by one thread at a time, as its
    // worker does.
    costs::CostRow matrix_cost_row(const MatrixState& state, StopIdx stop, std::uint32_t column,
                                   const costs::CostInputs& inputs, const costs::AccessMetres* access_metres) const;
    // Completes a row from the priced rides and the walked metres.
    static costs::CostRow finish_cost_row(StopIdx target, StopIdx access_stop, costs::RideCosts&& rides,
                                          double walk_metres, const costs::CostInputs& inputs);

    // The cost drivers (routers/drivers/cost_matrices.h), with the rules
    // and row lists RAPTOR's have: one MatrixState per worker task, rows in
    // request order, the sink ticked once per request.
    using CostRows = drivers::CostRows;
    using EgressLists = drivers::EgressLists;
    CostRows cost_matrix_with_progress(std::span<const Request> requests, std::span<const StopIdx> targets,
                                       const costs::CostInputs& inputs, ProgressSink* progress) const;
    drivers::CellRows cost_cells_with_progress(std::span<const Request> requests, std::span<const StopIdx> targets,
                                               const costs::CostInputs& inputs, ProgressSink* progress) const;
    CostRows cost_matrix_to_points_with_progress(std::span<const Request> requests,
                                                 std::span<const costs::AccessMetres> access_metres,
                                                 EgressLists points, const costs::CostInputs& inputs,
                                                 ProgressSink* progress) const;
    CostRows least_cost_matrix_with_progress(std::span<const Request> requests, std::uint32_t window,
                                             std::span<const StopIdx> targets, std::optional<std::uint32_t> budget,
                                             const costs::CostInputs& inputs,
                                             costs::Objective objective, ProgressSink* progress) const;
    CostRows least_cost_matrix_to_points_with_progress(const costs::CostInputs& inputs,
                                                       std::span<const Request> requests,
                                                       std::span<const costs::AccessMetres> access_metres,
                                                       EgressLists points, std::uint32_t window,
                                                       std::optional<std::uint32_t> budget,
                                                       costs::Objective objective,
                                                       ProgressSink* progress) const;

    const DayView& view() const noexcept { return *view_; }
    const EngineLayout& layout() const noexcept { return *layout_; }
    const SlotTable& slots() const noexcept { return slots_; }
    const TransferSet& transfer_set() const noexcept { return *set_; }
    const Transfers& footpaths() const noexcept { return *footpaths_; }
    const Timetable& timetable() const noexcept { return *timetable_; }
    std::uint32_t stop_count() const noexcept { return timetable_->stop_count(); }

private:
    // The rounds of one search (or one window sample) from the queued
    // round-0 segments; Arrivals decides what counts as an improvement.
    template <class Arrivals>
    void run_rounds(SearchState& state, Arrivals& arrivals) const;
    // Scans one queued segment: rides, walks and the next round's boardings.
    template <class Arrivals>
    void scan_segment(SearchState& state, Arrivals& arrivals, QueueEntry entry, std::uint32_t round) const;
    // The same scan for one-to-all searches on an open footpath set (or
    // none), its decisions made by selects (Arrivals: one best per stop).
    template <class Arrivals>
    void scan_in_batch(SearchState& state, Arrivals& arrivals, std::uint32_t segment, ViewTrip slot,
                       const SlotTable::Run& run, const std::uint32_t* arrival_at, std::uint32_t first,
                       std::uint32_t last, bool boards_next) const;
    template <class Arrivals>
    void walk_from(SearchState& state, Arrivals& arrivals, StopIdx stop, std::uint32_t time, SegmentIdx segment,
                   StopPosition position, std::uint32_t round) const;
    // Over a footpath set with walk groups: per group the latest arrival of
    // its members that a walk of `round` must beat (one-to-all: the best;
    // windows: the round's label), which bounds them while the run only
    // lowers them.
    template <class Arrivals>
    void bound_walk_groups(SearchState& state, const Arrivals& arrivals, std::uint32_t round) const;
    // The walks of the round's pending rides, then the transfers of its
    // improving rides and the boardings after the walks into the next round.
    template <class Arrivals>
    void walk_and_board(SearchState& state, Arrivals& arrivals, std::uint32_t round) const;
    // On an open footpath set: the boardings after the round's walks, each
    // run boarded once, at the earliest position a walk reaches it.
    template <class Arrivals>
    void board_after_walks(SearchState& state, const Arrivals& arrivals, std::uint32_t round) const;
    // Queues into round + 1 the transfers of leaving `segment` (riding
    // `slot`) at `position` that the horizons let through.
    void transfer_from(SearchState& state, std::uint32_t round, SegmentIdx segment, ViewTrip slot,
                       StopPosition position) const;
    template <class Arrivals>
    void transfer_from_points(SearchState& state, const Arrivals& arrivals, std::uint32_t round) const;

    TbtrEngine(const Transfers& footpaths, std::shared_ptr<const EngineLayout> layout,
               std::shared_ptr<const TransferSet> owned_set, const TransferSet* set);

    // The steps of a matrix pass: one queued segment's scan, the footpaths
    // from a stop a ride just reached whose label it set (over a set
    // flagged transitive), the footpaths from each stop's earliest ride of
    // the pass, once a round at its end (over a set whose flag is cleared),
    // and the boardings after the round's walks.
    void scan_matrix_segment(MatrixState& state, QueueEntry entry, std::uint32_t round) const;
    void walk_matrix_footpaths(MatrixState& state, StopIdx stop, std::uint32_t arrival, SegmentIdx segment,
                               StopPosition position, std::uint32_t round) const;
    void walk_from_round_rides(MatrixState& state, std::uint32_t round) const;
    void board_matrix_walks(MatrixState& state, std::uint32_t round) const;
    // segment_tokens_into with the chain's root read from the state's
    // current access label (see matrix.cpp).
    std::uint32_t matrix_segment_tokens_into(const MatrixState& state, SegmentIdx segment,
                                             StopPosition alight_position, std::vector<PathToken>& tokens) const;
    // What a queued segment's scan visits: its slot's run, from the
    // position after its boarding to its end (inclusive, within the run).
    struct ScanRange {
        ViewTrip slot;
        SlotTable::Run run;
        std::uint32_t first;
        std::uint32_t last;
    };
    ScanRange scan_range(std::span<const Segment> segments, QueueEntry entry) const {
        const Segment& segment = segments[entry.segment];
        const SlotTable::Run run = slots_.run(segment.trip);
        return {segment.trip, run, std::uint32_t{segment.position} + 1,
                std::min<std::uint32_t>(entry.end, run.stop_count - 1)};
    }
    // One-to-all searches: the state prepared for `rows` rounds with one
    // best per stop, then one search at `departure`.
    void start_one_to_all(SearchState& state, std::span<const StopWalk> access, std::uint32_t rows) const;
    // The access walks arrive at their stops only with `access_arrives`
    // (Request::access_arrives); they board either way.
    void search_one_to_all(SearchState& state, std::uint32_t departure, std::span<const StopWalk> access,
                           bool access_arrives) const;
    // Calls offer(slot, position) for the earliest slot of every lane of
    // every pattern at `stop` that is boardable at `time` (date clock).
    template <class Offer>
    void for_each_boarding(StopIdx stop, std::uint32_t time, Offer&& offer) const;
    void board_at_stop(StopIdx stop, std::uint32_t time, SegmentOrigin origin, HorizonTable& horizons,
                       std::uint32_t round, std::vector<Segment>& segments, RoundQueue& queue) const;
    // Seconds of the first footpath from `from` to `to`, if any.
    std::optional<std::uint32_t> footpath_seconds(StopIdx from, StopIdx to) const;
    void append_walk_token(StopIdx from, StopIdx to, std::vector<PathToken>& tokens) const;

    // The arrivals of `slot` on the date's clock, by stop position.
    const std::uint32_t* slot_arrivals(ViewTrip slot) const noexcept {
        return slot_arrivals_.data() + slot_arrival_begin_[slot.index()];
    }
    // Queues an accepted candidate (one the horizon let through).
    void queue_segment(HorizonTable& horizons, std::uint32_t round, std::vector<Segment>& segments,
                       RoundQueue& queue, const Segment& candidate, StopPosition horizon) const;

    // The date's layout, possibly shared with other engines, and the
    // pieces of it the searches read, bound once here. The layout lives on
    // the heap, so a moved engine's references stay valid.
    std::shared_ptr<const EngineLayout> layout_;
    std::shared_ptr<const TransferSet> owned_set_;  // null when the set is borrowed
    const TransferSet* set_;
    const DayView* view_;
    const Timetable* timetable_;
    const Transfers* footpaths_;
    const SlotTable& slots_;
    const StopBoardings& boardings_;
    const StopLanes& stop_lanes_;
    bool has_walks_;  // whether the footpath set has an edge
    // Each slot's arrivals, as the scans read them.
    const std::vector<std::uint32_t>& slot_arrival_begin_;
    const std::vector<std::uint32_t>& slot_arrivals_;
};

template <class Offer>
void TbtrEngine::for_each_boarding(StopIdx stop, std::uint32_t time, Offer&& offer) const {
    const std::uint32_t* rows = slots_.departure_rows();
    const std::uint16_t* packed = stop_lanes_.packed_rows();
    for (const StopLanes::Entry& lane : stop_lanes_.at(stop)) {
        const ViewTrip slot = lane.earliest_boardable(rows, packed, time);
        if (slot != NO_SLOT) offer(slot, lane.position);
    }
}

// The engine's one-to-all searches as the time drivers run them, one run
// per request.
struct OneToAllTimes {
    using State = SearchState;

    const TbtrEngine& engine;

    State make_state() const { return State(engine); }
    void reset(State& state, const Request& request) const { engine.start_one_run(state, request); }
    void run(State& state, std::uint32_t departure) const { engine.run_once(state, departure); }
    std::span<const std::uint32_t> arrivals(const State& state) const { return state.best_arrivals(); }
    std::span<const std::uint32_t> egress_arrivals(const State& state) const {
        return state.egress_by_ride() ? state.ride_bests() : state.best_arrivals();
    }
};

// The engine's window searches as the time drivers run them.
struct SearchTimes {
    using State = SearchState;

    const TbtrEngine& engine;

    State make_state() const { return State(engine); }
    void reset(State& state, const Request& request) const { engine.start_runs(state, request); }
    void run(State& state, std::uint32_t departure) const { engine.run_at(state, departure); }
    std::span<const std::uint32_t> arrivals(const State& state) const { return state.arrivals(); }
    std::span<const std::uint32_t> egress_arrivals(const State& state) const {
        return state.egress_by_ride() ? state.ride_bests() : state.arrivals();
    }
};

}  // namespace tarnio::tbtr
