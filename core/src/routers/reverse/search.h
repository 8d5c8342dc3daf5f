#pragma once
// The backward round-based search behind arrive-by queries.
//
// Round 0 walks back from the targets (and one footpath further); round k
// then rides k trips backwards: each pattern is scanned from its later
// stops towards its earlier ones, a trip is "alighted" at a stop the round
// before reached in time and "boarded" at an earlier stop of the same scan,
// and each boarding is followed by one backward footpath. Every (round,
// stop) keeps a small Pareto list of labels instead of one time, since a
// stop can be left later by a journey that reaches the destination later.
//
// Labels say when one must be at a stop, not which trips to take; the
// arrive-by profiles (reverse/profile.h) replay chosen departures forward.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "routers/reverse/tag_floors.h"
#include "routers/reverse/winner_floors.h"
#include "routers/router/request.h"
#include "routers/tbtr/day_timetable.h"
#include "timetable/ids.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio::reverse::search {

// No destination arrival yet: the label was made by walking from a target.
// A ride whose destination arrival would land on it (a deadline at the end
// of the router clock) is no journey and makes no label.
inline constexpr std::uint32_t NO_ARRIVAL = UNREACHED;

struct RLabel {
    StopIdx stop;
    // The latest time to be at `stop` and still make the journey.
    std::uint32_t time = 0;
    // The destination arrival; NO_ARRIVAL until a trip is ridden.
    std::uint32_t arrival = NO_ARRIVAL;
    // Walking seconds from `stop` to the destination while there is no
    // arrival; 0 afterwards.
    std::uint32_t walk = 0;
    // The target served: the caller's tag or the target's egress index.
    std::uint32_t tag = 0;
    // Made by boarding a trip at `stop` (not by a walk).
    bool by_ride = false;

    bool has_arrival() const noexcept { return arrival != NO_ARRIVAL; }
    friend bool operator==(const RLabel&, const RLabel&) = default;
};

// A trip ridden backwards while one pattern is scanned in one round.
struct RidingTrip {
    TripIdx trip;
    std::uint32_t day_offset = 0;  // 0 today, 86400 for the previous service day
    std::uint32_t arrival = 0;     // destination arrival of journeys riding it
    StopPosition alight_position = 0;
    std::uint32_t tag = 0;  // of the label that created or last improved it
    friend bool operator==(const RidingTrip&, const RidingTrip&) = default;
};

// A label as the staircases of its list order it: by tag (0 for all labels
// unless targets compete apart), then `order`, its kind (with or without
// an arrival, by ride or not) above its time; `second` is the arrival, or
// the walk of a label without one.
struct StairKey {
    std::uint64_t order = 0;
    std::uint32_t tag = 0;
    std::uint32_t second = 0;
};

// A label of an earlier round as the covers by arrival read it.
struct CoverEntry {
    std::uint32_t time = 0;
    std::uint32_t arrival = 0;
};

// Per-worker scratch state, reused across runs. Every buffer keeps its
// capacity between runs; a run overwrites the whole state, and once a
// state has served a request, serving it again allocates nothing.
//
// The label lists of all (round, stop) cells live in one flat arena: each
// cell owns a chunk of it (moved to a chunk twice the size at the arena's
// end when full) holding its labels in insertion order, and beside them,
// in a parallel arena, the same labels as sort keys. Labels of one tag and
// kind (with or without an arrival, by ride or not) that no other label of
// the list dominates form a staircase: sorted by time, their arrivals (or
// walks) rise strictly too. So whether a new label is dominated is one
// bisection per staircase, and the labels it dominates are one run of it.
//
// A tagged run keeps the staircases of the round it builds per (stop, tag)
// instead, so that an offer meets only its own target's labels however
// many targets share the stop: a removed label leaves a gap in its cell's
// list, and once the round is built each cell it touched closes its gaps
// (and sorts its staircases, where a later round reads them).
class ReverseState {
public:
    ReverseState() = default;

    // Rounds of the last run: max_transfers + 2 (round 0 is walking).
    std::uint32_t rounds() const noexcept { return rounds_; }
    std::uint32_t stop_count() const noexcept { return stop_count_; }
    // The surviving labels of (round, stop), in insertion order.
    std::span<const RLabel> labels(std::uint32_t round, StopIdx stop) const;

private:
    friend class ReverseSearch;

    // A cell's chunk of the arenas: the labels at [offset, offset + size).
    struct Cell {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
        std::uint32_t capacity = 0;
    };

    std::size_t cell_index(std::uint32_t round, StopIdx stop) const noexcept {
        return static_cast<std::size_t>(round) * stop_count_ + stop.index();
    }
    void reset(std::uint32_t rounds, std::uint32_t stop_count, std::size_t pattern_count);
    Cell& cell(std::uint32_t round, StopIdx stop);
    // Room for one more label in the cell, moving its chunk when full.
    void reserve_one(Cell& cell);
    // Moves a full cell's entries to a chunk of twice its room (four at
    // first) at the end of its arenas, which grow alike; `overflow` says
    // which arenas would pass 32-bit offsets.
    template <class FirstArena, class... OtherArenas>
    static void grow_chunk(Cell& at, const char* overflow, FirstArena& first, OtherArenas&... others);
    void mark(StopIdx stop);
    // The front of the stop's boarding labels, or of all its labels.
    Cell& cover_cell(bool by_ride, StopIdx stop) noexcept {
        return cover_cells_[(by_ride ? 0 : std::size_t{stop_count_}) + stop.index()];
    }
    const Cell& cover_cell(bool by_ride, StopIdx stop) const noexcept {
        return cover_cells_[(by_ride ? 0 : std::size_t{stop_count_}) + stop.index()];
    }
    std::span<const CoverEntry> cover_front(bool by_ride, StopIdx stop) const noexcept {
        const Cell& at = cover_cell(by_ride, stop);
        return {cover_arena_.data() + at.offset, at.size};
    }
    void add_cover(bool by_ride, StopIdx stop, CoverEntry entry);
    // Tagged runs: the staircases of (stop, tag) in the round being built,
    // made empty when there are none yet; and the end of that round.
    Cell& tag_cell(StopIdx stop, std::uint32_t tag);
    const Cell* find_tag_cell(StopIdx stop, std::uint32_t tag) const noexcept;
    void finish_tagged_round(std::uint32_t round, bool sorted_stairs);
    // The table and the staircases of the round, but not the rows.
    void clear_tag_table() noexcept;
    // Rows of `tags` tags per stop for the chunks of a tagged run, or the
    // table (0).
    void use_tag_rows(std::uint32_t tags);

    std::uint32_t rounds_ = 0;
    std::uint32_t stop_count_ = 0;
    std::vector<Cell> cells_;                // [round][stop]
    std::vector<RLabel> arena_;              // the cells' labels
    std::vector<StairKey> stairs_;           // the same, as staircase keys
    std::vector<std::size_t> filled_cells_;  // cells with a chunk, cleared by the next run

    // Tagged runs, the round being built: per (stop, tag) a chunk of the
    // staircase keys and, beside them, each key's label's place in its
    // cell's chunk, the chunks found by (stop, tag) in an open-addressing
    // table.
    struct TagCell {
        std::uint64_t key = ~std::uint64_t{0};  // (stop, tag); all ones while the slot is free
        Cell chunk;
    };
    std::vector<TagCell> tag_table_;
    std::size_t tag_cell_count_ = 0;
    // Or, when every stop's row of tags fits (dense_tags_ tags a row, 0
    // otherwise), the chunks in rows by stop: the offers of one stop, many
    // targets' at once, stay close together.
    std::vector<Cell> tag_rows_;
    std::uint32_t dense_tags_ = 0;
    std::vector<StairKey> tag_stairs_;
    std::vector<std::uint32_t> tag_places_;
    // Whether the cells keep their staircases (stairs_): all but tagged
    // runs that never read a finished round's.
    bool keeps_stairs_ = true;

    std::vector<std::uint32_t> marked_;  // stops marked this round, in order of first marking
    std::vector<std::uint8_t> is_marked_;
    std::vector<RLabel> ride_labels_;  // boarding labels inserted this round

    // The pattern queue of a round: the latest queued position per pattern
    // (NO_POSITION when not queued) and the queued patterns.
    std::vector<StopPosition> queue_position_;
    std::vector<PatternIdx> queued_patterns_;
    std::vector<std::uint32_t> round_stops_;

    // The riding trips of one pattern scan, and their index. Untagged: per
    // (pattern-relative trip, day) the record of that trip. Tagged: an
    // open-addressing table of the records by (trip, day, tag), and per
    // record its slot there.
    std::vector<RidingTrip> riding_;
    std::vector<std::uint32_t> riding_slots_;
    std::vector<std::uint32_t> riding_first_;
    std::vector<std::uint32_t> riding_table_;

    // Pruning searches: per stop (and tag, of a tagged search), one more
    // than the latest time of a label (of a boarding label) that survived
    // an earlier round; 0 when there is none.
    std::vector<std::uint64_t> beyond_any_;
    std::vector<std::uint64_t> beyond_ride_;
    // Searches for winners by arrival: the same over the labels that
    // arrive by the first deadline read.
    std::vector<std::uint64_t> beyond_early_any_;
    std::vector<std::uint64_t> beyond_early_ride_;
    std::uint32_t beyond_tags_ = 1;  // tags per stop in the lists above
    // Untagged searches for winners by arrival over a window of deadlines
    // (ReverseSearch::keeps_cover_fronts): per stop, the labels with
    // an arrival of the finished rounds from 1 on (but those too late to
    // move back a day) as two fronts, of the boarding labels and of all,
    // each kept in a chunk of one arena like the cells' lists. A front
    // holds what no other of its labels leaves no earlier than and arrives
    // no later than, by time, arrivals then rising strictly too: whether
    // any earlier round covers a label is one look into one front (a walk
    // down from its latest entry, bisecting the rest of a long one) rather
    // than one bisection per earlier round (see cannot_win).
    std::vector<Cell> cover_cells_;  // [boarding labels, all labels][stop], sized by such searches alone
    std::vector<CoverEntry> cover_arena_;
    std::vector<std::size_t> filled_covers_;  // cover cells with a chunk, cleared by the next run
    // Searches with walk tags: per tag its span limit (ReverseSearch::walk_tags).
    std::vector<std::uint32_t> span_limits_;
    // Searches for the winners of given stops: the floors of the run, per
    // tag for a tagged one (with the entries' tags, when the search was
    // given none).
    WinnerFloors floors_;
    TagFloors tag_floors_;
    std::vector<std::uint32_t> entry_tags_;
    bool floored_ = false;
    // Of the pattern being scanned, per position the lowest floor of a
    // boarding label at the positions before it (of a tagged search, per
    // position and tag).
    std::vector<std::uint32_t> floor_before_;
    // Walk steps over a footpath set with walk groups: per group a bound on
    // how late its members' walk labels must leave to survive, the walks
    // found worth offering, and the groups these were sized for.
    std::vector<std::uint32_t> group_bounds_;
    FoundWalks found_walks_;
    const WalkGroups* sized_for_ = nullptr;
};

// A walk that starts a search: from `from` to `target` (the target's own
// walk, or one footpath of `footpath` seconds into it) and on to the
// destination, `walk` seconds in all; `tag` is the target's.
struct TargetWalk {
    StopIdx from;
    StopIdx target;
    std::optional<std::uint32_t> footpath;
    std::uint32_t walk = 0;
    std::uint32_t tag = 0;
};

// The tag of the labels a walk that starts a search gives, and how long
// the journeys through them may take: a label of the tag whose arrival is
// `span_limit` seconds or more after its time is dropped (every label a
// journey through it passes would be), 4294967295 for no limit.
struct WalkTag {
    std::uint32_t tag = 0;
    std::uint32_t span_limit = UNREACHED;
};

// The tag of each label walking from a target, by its walk.
using WalkTags = std::function<WalkTag(const TargetWalk&)>;

// Which labels a backward search keeps (ReverseSearch::keep).
enum class Keep : std::uint8_t { all, winners, winners_by_arrival };

// One backward search: borrowed inputs, built per request. Trips are
// alighted from the day timetable of the request's service masks (the
// trips that run, per pattern and day, in no-overtaking order).
class ReverseSearch {
public:
    // `tags`, when given, holds one tag per egress entry; `tagged` makes
    // labels of different tags never dominate each other. The search builds
    // the day timetable of the request's masks.
    ReverseSearch(const Timetable& timetable, const ReversedTransfers& transfers, const Request& request,
                  std::optional<std::span<const std::uint32_t>> tags = std::nullopt, bool tagged = false);
    // The same, on `day` (shared with other searches, read-only) when it was
    // built from the request's service masks; on a day timetable of its own
    // otherwise.
    ReverseSearch(const Timetable& timetable, const ReversedTransfers& transfers, const Request& request,
                  std::shared_ptr<const tbtr::DayTimetable> day,
                  std::optional<std::span<const std::uint32_t>> tags = std::nullopt, bool tagged = false);

    // Which labels the search keeps (all by default). For `winners` it
    // drops every label that cannot lead to an arrive-by winner (the
    // boarding state that leaves an origin stop latest, then with the
    // fewest rides, then arriving earliest), so that the winner of every
    // stop, and of every access table through the stops, is the full
    // search's, while the other labels may differ: for the matrices that
    // read one winner per origin. For `winners_by_arrival` it keeps every
    // label that can lead to the winner among the states arriving by some
    // deadline up to the search's: for a window of deadlines. A tagged
    // search applies either rule per tag, so each target keeps what a
    // search for it alone keeps; either rule holds two 8-byte values per
    // stop and tag.
    ReverseSearch& keep(Keep kept) noexcept {
        keep_ = kept;
        return *this;
    }
    // For `winners_by_arrival`: no deadline before `first` is read (a
    // window's first mark), which lets the search keep fewer labels. 0 (the
    // default) serves every deadline up to the search's.
    ReverseSearch& first_deadline(std::uint32_t first) noexcept {
        first_deadline_ = first;
        return *this;
    }

    // For `winners`: only the winners of `reads`' stops are read
    // (nullptr: any stop's may be), which lets the search drop the labels
    // below floors no ancestor of those winners, or of a tie with them,
    // falls below (reverse/winner_floors.h). The same for `winners_by_arrival`,
    // with floors under every ride count's latest state of those stops at
    // every deadline read (the search's alone when the first deadline is no
    // earlier). A tagged search takes each tag's floors apart, as a search
    // for its targets alone would, while they fit (TagFloors::fit).
    // Built over the search's reversed footpaths; it must outlive the runs.
    ReverseSearch& read_winners(const WinnerReads* reads) noexcept {
        reads_ = reads;
        return *this;
    }

    // For a tagged search keeping every label: each label walking from a
    // target takes the tag `tags` gives its walk instead of the target's, so
    // that labels of walks with different tags never compete, and the
    // search keeps only the labels of a tag within its span limit (the
    // largest one given for the tag). It must outlive the runs.
    ReverseSearch& walk_tags(const WalkTags* tags) noexcept {
        walk_tags_ = tags;
        return *this;
    }

    // The day timetable the search alights from.
    const std::shared_ptr<const tbtr::DayTimetable>& day() const noexcept { return day_; }

    // Clears the state and runs to completion; the state then holds every
    // surviving label. The deadline is the request's departure.
    void run(ReverseState& state) const;

    // Offers a label to its (round, stop) list; true when it was inserted.
    // A label is rejected when an entry of the list dominates it (an equal
    // one included); otherwise the entries it dominates are removed, it is
    // appended and its stop is marked.
    static bool insert(bool tagged, ReverseState& state, std::uint32_t round, const RLabel& label);

private:
    // insert, as a tagged run offers labels to the round it builds.
    static bool insert_tagged(ReverseState& state, std::uint32_t round, const RLabel& label);
    // The offer of a run: insert, or insert_tagged for a tagged run.
    bool offer(ReverseState& state, std::uint32_t round, const RLabel& label) const {
        return tagged_ ? insert_tagged(state, round, label) : insert(false, state, round, label);
    }
    // One more than the largest tag of the targets (0 without targets).
    std::uint64_t tag_count() const;
    // Closes the round a run has built: a tagged run's cells close their gaps.
    void finish_round(ReverseState& state, std::uint32_t round) const;

    struct PatternScan;
    // What decides whether an untagged search for winners by arrival drops
    // a label with an arrival of one round, stop and kind (see cannot_win):
    // none of it changes while the round runs, so a pattern scan reads it
    // once per stop for all the trips it boards there.
    struct ArrivalCovers {
        std::uint32_t floor = 0;
        std::uint64_t beyond = 0;
        std::uint64_t early = 0;
        std::uint32_t first_deadline = 0;
        std::span<const CoverEntry> front;
        bool drop(std::uint32_t time, std::uint32_t arrival) const noexcept;
    };
    // Untagged, by arrival, reading a deadline before the search's own. At
    // the search's deadline alone every label arrives by the first deadline
    // read, and such a label is never looked up in a front: none is kept.
    bool keeps_cover_fronts() const noexcept {
        return keep_ == Keep::winners_by_arrival && !tagged_ && first_deadline_ < request_->departure;
    }
    ArrivalCovers arrival_covers(const ReverseState& state, std::uint32_t round, StopIdx stop,
                                 bool by_ride) const noexcept;

    bool stop_excluded(StopIdx stop) const noexcept { return request_->excludes_stop(stop); }
    void run_targets(ReverseState& state) const;
    void queue_marked_patterns(ReverseState& state) const;
    void scan_pattern(ReverseState& state, std::uint32_t round, PatternIdx pattern) const;
    void board(ReverseState& state, std::uint32_t round, const PatternScan& scan, StopPosition position) const;
    void alight(ReverseState& state, std::uint32_t round, const PatternScan& scan, StopPosition position) const;
    void alight_lane(ReverseState& state, const PatternScan& scan, StopPosition position, const RLabel& label,
                     std::uint32_t lane, std::uint32_t floor_before) const;
    void ride(ReverseState& state, const PatternScan& scan, const RidingTrip& candidate) const;
    void ride_tagged(ReverseState& state, const PatternScan& scan, const RidingTrip& candidate) const;
    void walk_back_from_rides(ReverseState& state, std::uint32_t round) const;
    // The footpath set's walk groups, their bounds taken for the round's
    // walk step, when the step may pass over groups; null otherwise.
    const WalkGroups* bound_walk_groups(ReverseState& state, std::uint32_t round) const;
    bool still_listed(const ReverseState& state, std::uint32_t round, const RLabel& label) const noexcept;
    void note_latest_times(ReverseState& state, std::uint32_t finished_round) const;
    bool cannot_win(const ReverseState& state, std::uint32_t round, const RLabel& label) const noexcept;
    static bool beyond_span_limit(const ReverseState& state, const RLabel& label) noexcept;
    // Floors: whether the run takes them, and a label's.
    bool takes_floors() const;
    void compute_floors(ReverseState& state) const;
    std::uint32_t floor(const ReverseState& state, std::uint32_t round, bool by_ride, StopIdx stop,
                        std::uint32_t tag) const noexcept {
        return tagged_ ? state.tag_floors_.floor(round, by_ride, stop, tag) : state.floors_.floor(round, by_ride, stop);
    }
    // Of the pattern being scanned, floor_before_ for the round.
    void floors_before(ReverseState& state, std::uint32_t round, const PatternScan& scan, StopPosition start) const;
    // A label's entry in the searches for winners' per-stop lists.
    std::size_t beyond_index(const ReverseState& state, const RLabel& label) const noexcept;

    const Timetable* timetable_;
    const ReversedTransfers* transfers_;
    const Request* request_;
    std::optional<std::span<const std::uint32_t>> tags_;
    bool tagged_;
    Keep keep_ = Keep::all;
    std::uint32_t first_deadline_ = 0;
    const WinnerReads* reads_ = nullptr;
    const WalkTags* walk_tags_ = nullptr;
    // When false no label looks for a previous-day trip.
    bool previous_day_active_;
    std::shared_ptr<const tbtr::DayTimetable> day_;
    const tbtr::SlotTable* slots_;
    std::span<const tbtr::PatternLanes> pattern_lanes_;
    std::span<const TripIdx> slot_trip_;
    const tbtr::StopBoardings* boardings_;
};

}  // namespace tarnio::reverse::search
