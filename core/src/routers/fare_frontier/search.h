#pragma once
// The rule-fare frontier of one origin: per destination and fare cutoff,
// the shortest travel time of any journey whose fare under the rule-based
// fares is within the cutoff, with that fare and its rides, over a window
// of departures.
//
// One pass per departure, latest first, over bags that persist from pass to
// pass, so that each pass only records what improves on the later
// departures already done. A label carries the fare state of its partial
// journey (product and route last boarded, when a fare was last paid, the
// discounts used), so that the next ride is priced exactly when boarded.
//
// Two disciplines: the exact one compares the whole fare state and, while
// discounts remain possible, also boards the later trips of a pattern (a
// later boarding pays later, which may keep a discount in reach); the fast
// one compares fewer fields and boards only the earliest trip.
//
//     FareFrontierSearch search(query, request, destinations);
//     for (std::uint32_t d : departures) search.pass(d);   // latest first
//     FrontierRows rows = std::move(search).into_rows();
//
// The exact discipline also drops every label that cannot improve a cell
// any more: with lower bounds on the seconds and the fare still needed to
// each destination, a label whose every continuation would arrive later
// than each cell it could enter (or at the same time, no cheaper), or
// would pay more than every cutoff, only adds work. The test is monotone
// in a label's arrival and fare, so a label it keeps is never one that a
// label it drops would have dominated. `frontier` first runs the fast
// discipline and hands its cells to the exact search as cells to beat, so
// that no label is kept for a cell only because no pass has filled it yet.
#include <atomic>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "fares/fare_tables.h"
#include "routers/fare_frontier/boarding.h"
#include "routers/fare_frontier/bounds.h"
#include "routers/fare_frontier/departures.h"
#include "routers/fare_frontier/label_bag.h"
#include "routers/fare_frontier/rows.h"
#include "routers/router/request.h"
#include "routers/zone_frontier/riding_list.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio::fare_frontier {

struct FareFrontierQuery {
    std::optional<std::uint32_t> max_duration;
    std::optional<std::uint32_t> departure_step;
    const Timetable& timetable;
    const Transfers& transfers;
    const fares::RuleFares& fares;
    std::span<const double> cutoffs;  // ascending, finite, non-negative (the caller checks)
    bool exact = true;
    // Whether the exact discipline drops the labels that bounds show
    // cannot improve a cell; the cells are the same either way.
    bool bounded = true;
    // The bounds for these destinations when the caller built them once
    // for many origins; otherwise the search builds its own.
    const DestinationBounds* bounds = nullptr;
    // When several (stop, egress) pairs lead to one destination (a point
    // reached from many stops): how many destinations there are and, per
    // pair, the destination it leads to. The cells are then per
    // destination, the best of its pairs' journeys, and the bounds per
    // destination too. Unset: each pair is a destination of its own.
    std::optional<std::size_t> destination_count = std::nullopt;
    std::span<const std::uint32_t> pair_destinations = {};
    // Per destination, the walk straight there (UNREACHED: none) that the
    // caller joins to the cells afterwards as a ride-free journey at fare 0,
    // or empty. No journey the walk beats can last, so the bounded exact
    // discipline counts it among the cells a label has to beat; the cells
    // it returns are the same once the walk is joined.
    std::span<const std::uint32_t> walk_seconds = {};
};

// How many destinations the search of these pairs fills cells for.
std::size_t destination_count(const FareFrontierQuery& query, std::span<const StopWalk> pairs) noexcept;

// Whether a search for this many destinations drops labels by bounds (the
// exact discipline, and few enough destinations to bound each).
bool drops_by_bounds(const FareFrontierQuery& query, std::size_t destinations) noexcept;

// A bag label: no state before the first ride. `boarded` once it has been
// boarded on every pattern through its stop: what it boards never changes,
// so boarding it again would only find journeys already found.
struct Entry {
    std::optional<fares::FareState> state;
    std::uint32_t arrival = 0;
    std::uint8_t rides = 0;
    bool boarded = false;
};

// A label aboard a trip during one pattern scan.
struct Riding {
    fares::FareState state;
    TripIdx trip;
    std::uint32_t day_offset = 0;
    StopPosition board_pos = 0;
    std::uint8_t rides = 0;
    std::uint32_t slot = 0;  // its place among the ridings offered in its scan
};

class FareFrontierSearch;

// Whether label a dominates label b under the search's parameters. A label
// without a ride (an access seed) dominates one with a ride only when the
// request's access walk arrives (Request::access_arrives): from a point it
// only boards, so a ride into a stop first reached on foot still counts.
bool dominates(const Entry& a, const Entry& b, const FareFrontierSearch& search);

// One stop's labels in insertion order, none dominating another.
class Bag {
public:
    // Adds the candidate unless an entry dominates it (an equal entry keeps
    // its place), removing the entries it dominates; whether it was added.
    bool insert(const Entry& candidate, const FareFrontierSearch& search);
    std::span<const Entry> entries() const noexcept { return labels_.entries(); }
    // The entries from the first that may not be boarded yet: every label
    // not yet boarded is among them, in order.
    std::span<const Entry> unboarded_tail() const noexcept { return entries().subspan(first_unboarded_); }
    bool empty() const noexcept { return labels_.empty(); }
    // Whether some label not yet boarded has fewer rides than `round`: when
    // not, a round of that number boards nothing here.
    bool has_boarders(std::uint32_t round) const noexcept { return least_unboarded_rides_ < round; }
    // Flags the labels that boarded in `round` (fewer rides) as boarded.
    void settle_boarders(std::uint32_t round) noexcept;
    void clear() noexcept {
        labels_.clear();
        least_unboarded_rides_ = NO_RIDES;
        first_unboarded_ = 0;
    }

private:
    static constexpr std::uint32_t NO_RIDES = 256;
    LabelBag<Entry> labels_;
    // At most the fewest rides of a label not yet boarded (labels that
    // leave the bag are not counted out).
    std::uint32_t least_unboarded_rides_ = NO_RIDES;
    // No label before this place is still to be boarded: labels are boarded
    // in rounds and new ones join at the end, so on a long bag the ones to
    // board are a short tail.
    std::size_t first_unboarded_ = 0;
};

class FareFrontierSearch {
public:
    // Destinations are (stop, egress seconds); indices are list positions,
    // or the query's pair destinations.
    FareFrontierSearch(const FareFrontierQuery& query, const Request& request, std::span<const StopWalk> destinations);

    // Whether this search drops labels by bounds.
    bool bounded() const noexcept { return bounds_ != nullptr; }
    // The bounds per destination it drops labels by, if any.
    const DestinationBounds* destination_bounds() const noexcept {
        return bounds_by_cells_only_ ? nullptr : bounds_;
    }
    // Before the passes: cells that journeys of the window are known to
    // fill at least as well (per destination, per cutoff), so that a label
    // is kept for a cell still empty only when it may still beat them.
    void bound_cells_by(FrontierRows known);
    // One pass at `departure`; passes run latest first.
    void pass(std::uint32_t departure);
    // Records a label newly kept at a stop in the destinations' cells; an
    // access seed only when the request's access walk arrives.
    void collect(StopIdx stop, const Entry& label, std::uint32_t departure);
    // Moves the cells out: per destination, per cutoff.
    FrontierRows into_rows() &&;

private:
    friend bool dominates(const Entry& a, const Entry& b, const FareFrontierSearch& search);
    struct Alighting {
        StopIdx stop;
        Entry label;
    };

    void seed(std::uint32_t departure, std::uint32_t max_arrival);
    bool seed_rests(std::size_t entry, std::uint32_t arrival) const noexcept {
        return std::int64_t{arrival} > rests_above_[entry];
    }
    // After a scan of the entry's seed arriving at `scanned`: the arrivals
    // at which its later seeds rest.
    void rest_seeds_after(std::size_t entry, std::uint32_t scanned);
    Bag& bag_at(StopIdx stop);
    static std::uint32_t boarded_from(std::uint32_t scanned) noexcept;
    // The latest boarding time the stop's seed still needs to try.
    std::uint32_t seed_latest_boarding(StopIdx stop, std::uint32_t max_arrival) const noexcept;
    void scan(PatternIdx pattern, StopPosition from, std::uint32_t round, std::uint32_t max_arrival);
    // Boards the stop's labels on the pattern that `along` scans.
    void board(const PatternScan& along, PatternIdx pattern, StopPosition position, StopIdx stop,
               std::uint32_t round, std::uint32_t max_arrival);
    void offer_riding(const Riding& candidate);
    std::optional<fares::FareState> boarded_state(const Entry& label, std::uint32_t route,
                                                  std::uint32_t boarding_time) const;
    bool within_prune_ceiling(const fares::FareState& state) const noexcept;
    // Whether a label reaching `stop` at `time` after `rides` with fare
    // `total` may still improve a cell, given per destination the rides
    // and the fare still needed to reach it (no fares: fares unbounded).
    bool may_improve(StopIdx stop, std::uint32_t time, std::uint32_t rides, double total,
                     std::span<const std::uint8_t> rides_to_go, std::span<const double> fares_to_go) const;
    // The latest time at which a riding with `rides` boarding the pattern
    // at the position may still improve a cell at some fare, by the bounds'
    // seconds and rides alone (-1: at none): a riding boarding later is
    // dropped whatever its fare, the test being monotone in time.
    std::int64_t latest_in_time_aboard(PatternIdx pattern, StopPosition position, StopIdx stop,
                                       std::uint32_t rides) const;
    bool may_improve_at(StopIdx stop, const Entry& label) const;
    bool may_improve_aboard(PatternIdx pattern, StopPosition position, StopIdx stop, std::uint32_t boarding,
                            const Riding& riding) const;
    void land_alightings();
    void walk_footpaths(std::uint32_t round, std::uint32_t max_arrival);
    void insert_main(StopIdx stop, const Entry& label);

    const FareFrontierQuery& query_;
    const Request& request_;
    RunningDays days_;
    std::bitset<128> unlimited_products_;
    double margin_;
    std::uint32_t max_discounted_transfers_;
    bool monotone_;
    bool budget_never_binds_;
    bool any_unlimited_;
    double prune_ceiling_;
    bool non_transitive_;
    std::uint32_t rounds_;
    // The stop flag of the call this search runs in: a raised flag ends the
    // search within a stop of a scan or a label of a round (Cancelled).
    const std::atomic<bool>* stop_flag_;

    std::vector<Bag> bags_;
    MarkedStops marked_;
    // Per stop, whether the round took it (marked in the round before): no
    // other stop has a label to board. A label joins a bag only in a round
    // whose rides it has (a seed before round 1), and marks its stop, which
    // the next round takes; when there is no next round, its rides reach
    // the last round, so no round boards it (the stop, still marked, is
    // taken by the next pass's first round). A resting seed counts as
    // boarded. So a stop the round did not take never boards, and scans
    // look there without reading its bag.
    std::vector<std::uint8_t> boards_this_round_;
    EgressByStop egress_by_stop_;
    FrontierRows rows_;
    std::vector<Bag> ride_bags_;
    std::vector<StopIdx> ride_touched_;
    std::uint32_t departure_ = 0;
    // Set when labels are dropped by bounds: the caller's, or its own.
    std::optional<DestinationBounds> own_bounds_;
    const DestinationBounds* bounds_ = nullptr;
    bool fare_bound_by_type_ = true;
    // The cells known before the passes (empty: none).
    FrontierRows known_cells_;
    // Per destination, the slowest of the cells a label has to beat (the
    // tighter of the found and the known one, per cutoff; an empty cell
    // counts as slowest of all): a label that reaches the destination no
    // sooner than that beats none of them.
    std::vector<std::uint64_t> slowest_cell_;
    void measure_slowest_cell(std::size_t destination);

    // With too many destinations to bound each, the exact discipline still
    // drops a label that arrives, already, later after the departure than
    // the slowest cell of every cutoff its fare may yet meet, over every
    // destination a stop leads to: any journey it leads to takes at least
    // that long (trips run forward) and costs at least that (no ride
    // lowers a total), and such a cell is never worse at the end. `bounds_`
    // then bounds no destination and only says whether those two hold.
    bool bounds_by_cells_only_ = false;
    std::vector<std::uint8_t> has_exit_;             // per destination: some stop leads to it
    std::vector<std::uint64_t> slowest_by_cutoff_;  // measured when each pass starts; cells only improve
    void measure_slowest_by_cutoff();
    bool may_improve_somewhere(std::uint32_t time, double total) const;

    // Scratch reused by every round.
    PatternSchedule schedule_;
    std::vector<std::pair<PatternIdx, StopPosition>> patterns_;
    std::vector<StopIdx> taken_;
    zone_frontier::RidingList<Riding> ridings_;
    // Every riding offered in any round of any pass, per run. A riding that
    // one of them beats, boarded no later along the pattern, adds nothing:
    // the one held rode the same trip past every stop this one would alight
    // at, at the same times, on a fare state that dominates, in a pass that
    // left no earlier (so no later a latest arrival, and no longer travel
    // times), and what it landed or offered to the cells, or what beat
    // that, is there already; where bounds dropped its landing, they drop
    // this one's too, being monotone in the fare and the travel time.
    zone_frontier::RunLedger<Riding> ledger_;
    // Per riding offered in the current scan (by slot): bounds showed that
    // nothing it leads to from some stop on can improve a cell, so it is
    // read no further.
    std::vector<std::uint8_t> hopeless_;
    std::vector<Entry> boarders_;
    std::vector<Alighting> alightings_;
    std::vector<Alighting> walks_;

    // Access seeds that need no scan: a seed that reaches its stop earlier
    // than the last one scanned from there, with no boarding in between,
    // boards the trips that one boarded, at the same fares, so its journeys
    // were all found before and its egress offers the same travel times. It
    // rests: neither marked nor collected, it still joins its stop's bag,
    // where it dominates what it would have, but only when the bag is next
    // read or written (bag_at), since nothing tells the difference before;
    // a later resting seed at the stop replaces it, as it would have in the
    // bag. Only when each access stop is seeded once and marking a stop
    // walks nothing: with no footpaths, or with a set walked from the stops
    // a ride reached (a closed set is walked from every marked stop, a
    // seed's stop among them).
    bool seeds_may_rest_;
    AccessBoardings access_boardings_;
    std::vector<std::uint32_t> scanned_seeds_;  // per access entry, UNREACHED before its first scan
    std::vector<std::uint32_t> seed_egress_;    // per access entry, its stop's longest egress
    // Per access entry, the arrival above which its seed rests: the latest
    // boarding instant before the last scanned seed's arrival, since a
    // seed rests when none lies between (-1: every seed rests; the
    // largest value: none does, as before the first scan). Found once per
    // scan, so that a pass tells each resting seed by one comparison.
    std::vector<std::int64_t> rests_above_;
    std::vector<std::uint32_t> resting_seeds_;  // per stop, the arrival of a seed yet to join, else UNREACHED
    // Per stop, when its seed is not its first: the arrival of the one
    // scanned before, from which every trip leaving at or after it was
    // boarded already (UNREACHED: no such bound). The seed boards only the
    // trips that leave before.
    std::vector<std::uint32_t> seed_boards_before_;
};

// Per destination, per cutoff: the fastest journey within the cutoff over
// the window's departures (a grid with departure_step, else the window's
// departure candidates).
FrontierRows frontier(const FareFrontierQuery& query, const Request& request, std::span<const StopWalk> destinations,
                      std::uint32_t window);

}  // namespace tarnio::fare_frontier
