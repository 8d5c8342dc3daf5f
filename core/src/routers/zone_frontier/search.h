#pragma once
// The zone-fare frontier of one origin over a window of departures. A label
// carries the ticket it travels on (the zone product bought, until when it
// may still be boarded, how many further rides it allows) and the fare paid
// so far; a boarding either continues the ticket or buys any product that
// covers the boarding stop's zone. One pass per departure, latest first,
// over bags that persist between passes, as in the rule-fare search.
//
// Two folds of the results:
// - the cutoff fold: per destination and fare cutoff, the fastest journey
//   within the cutoff (zone_frontier_cutoffs);
// - the cheapest fold: per destination the cheapest journey within the
//   duration, warm-started from a known one (zone_frontier_warm). It keeps
//   where every label came from in a node arena, so that chain() rebuilds
//   the winning journey, and prunes boardings with a staircase of fare
//   bounds once no destination can still gain at that fare and time.
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "fares/fare_tables.h"
#include "routers/fare_frontier/boarding.h"
#include "routers/fare_frontier/departures.h"
#include "routers/fare_frontier/label_bag.h"
#include "routers/fare_frontier/rows.h"
#include "routers/router/request.h"
#include "routers/zone_frontier/destination_seconds.h"
#include "routers/zone_frontier/grouped_steps.h"
#include "routers/zone_frontier/hopeless_offers.h"
#include "routers/zone_frontier/riding_list.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio::zone_frontier {

using fare_frontier::FrontierRow;
using fare_frontier::FrontierRows;

// No node recorded; in a cheapest row, the warm-start incumbent.
inline constexpr std::uint32_t NO_NODE = 0xFFFFFFFF;

// The products worth buying, in list order: those with a finite price that
// no other product matches at no higher price with at least its zones, its
// validity and its rides (of identical products, the first). Whatever a
// ticket of another product lets a journey do, one of these lets it do for
// no more.
std::vector<std::uint32_t> offered_products(const fares::ZoneFares& fares);

struct ZoneFrontierQuery {
    std::optional<std::uint32_t> max_duration;
    std::optional<std::uint32_t> departure_step;
    const Timetable& timetable;
    const Transfers& transfers;
    const fares::ZoneFares& fares;
    double fare_ceiling = 0.0;  // the largest total fare worth reaching
    bool seed_walks = false;    // the origin also starts one footpath away, and zero-ride journeys count
    // offered_products(fares), for a caller that runs many searches over
    // the same fares; null: each search finds them itself.
    const std::vector<std::uint32_t>* offered = nullptr;
    // The cheapest fold skips the ridings that can improve no row (see
    // HopelessOffers); off only to compare against the search without.
    bool skip_hopeless = true;
    // A buyer does not buy on the trips that a buyer at the same boarding,
    // who had paid no more on no more rides, bought on already (see
    // purchase_end); off only to compare against the search without.
    bool skip_bought_trips = true;
    // An access seed that would board nothing new is not seeded (see
    // seeds_may_rest_); off only to compare against the search without.
    bool rest_seeds = true;
    // When several (stop, egress) pairs lead to one destination (a point
    // reached from many stops): how many destinations there are and, per
    // pair, the destination it leads to. The cutoff fold's cells are then
    // per destination, the best of its pairs' journeys. Unset: each pair is
    // a destination of its own.
    std::optional<std::size_t> destination_count = std::nullopt;
    std::span<const std::uint32_t> pair_destinations = {};
    // Per destination of the cutoff fold, the seconds of a zero-fare walk
    // straight there that joins its cells of every cutoff from 0 up once
    // the search is done, replacing a journey no faster (UNREACHED or
    // empty: none). The search need not find what that walk replaces.
    std::span<const std::uint32_t> walk_seconds = {};
    // The cutoff fold drops the labels that no cell found so far, nor a
    // walk above, lets improve a cell; off only to compare against the
    // search without.
    bool drop_by_cells = true;
    // Lower bounds on the seconds from each stop to each destination of
    // the cutoff fold, built once for many origins: a label is then
    // dropped destination by destination. Null: only the time so far
    // counts.
    const DestinationSeconds* destination_seconds = nullptr;
    // Whether every trip of the timetable runs forward in time, when the
    // caller worked it out once for all of its searches (a pass over every
    // stop time); unset: each search works it out when it needs it.
    std::optional<bool> trips_run_forward;
};

// The ticket a label travels on.
struct Ticket {
    std::uint32_t product = 0;
    std::uint32_t valid_until = 0;  // the last boarding time it covers
    std::uint32_t legs_left = 0;    // further rides; fares::UNLIMITED_LEGS never runs out
};

struct Entry {
    std::optional<Ticket> ticket;
    double fare = 0.0;
    std::uint32_t arrival = 0;
    std::uint32_t node = NO_NODE;
    std::uint8_t rides = 0;
    // The round, counted over every pass, in which it joined its main bag,
    // or the walked bag of its stop (the seeds of a pass count as a round
    // of their own).
    std::uint32_t joined = 0;
};

// A label aboard a trip during one pattern scan.
struct Riding {
    double fare = 0.0;
    TripIdx trip;
    std::uint32_t day_offset = 0;
    Ticket ticket;
    std::uint32_t parent = NO_NODE;
    StopPosition board_pos = 0;
    std::uint8_t rides = 0;
};

// Where a label came from: the origin, a ride or a footpath.
struct RootNode {
    std::uint32_t stop = 0;
    std::uint32_t departure = 0;
};
struct RideNode {
    StopPosition board_pos = 0;
    StopPosition alight_pos = 0;
    std::uint32_t parent = NO_NODE;
    TripIdx trip;
    std::uint32_t day_offset = 0;
};
struct WalkNode {
    std::uint32_t parent = NO_NODE;
    std::uint32_t from = 0;
    std::uint32_t to = 0;
};
using Node = std::variant<RootNode, RideNode, WalkNode>;

// One step of a rebuilt journey.
struct RideStep {
    StopPosition board_pos = 0;
    StopPosition alight_pos = 0;
    TripIdx trip;
    std::uint32_t day_offset = 0;
    friend bool operator==(const RideStep&, const RideStep&) = default;
};
struct WalkStep {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    friend bool operator==(const WalkStep&, const WalkStep&) = default;
};
using ChainStep = std::variant<RideStep, WalkStep>;

struct Chain {
    std::uint32_t departure = 0;
    std::uint32_t stop = 0;
    std::vector<ChainStep> steps;  // from the root outward
};

// One cell of the cheapest fold.
struct ZoneRow {
    double fare = 0.0;
    std::uint32_t travel_time = 0;
    std::uint32_t node = NO_NODE;  // NO_NODE: the warm-start incumbent
    std::uint32_t egress = 0;      // the egress walk of the winning destination pair
    std::uint8_t rides = 0;
    friend bool operator==(const ZoneRow&, const ZoneRow&) = default;
};

struct CutoffFold {
    FrontierRows rows;  // per destination, per cutoff
    std::vector<double> cutoffs;
};
struct CheapestFold {
    std::vector<std::optional<ZoneRow>> rows;  // per destination
    std::vector<double> budgets;               // per destination
};
using Fold = std::variant<CutoffFold, CheapestFold>;

class ZoneFrontierSearch;

// Whether label e dominates label c: no later, no more rides, and either
// both without a ticket or both with one that is no dearer (within 1e-9),
// covers at least c's zones, lasts as long and has as many rides left.
bool dominates(const Entry& e, const Entry& c, const fares::ZoneFares& fares);

// One stop's labels in insertion order, none dominating another. For the
// dominance tests the labels are also kept in groups of those that agree
// on all but arrival and validity: within a group, where no label
// dominates another, the later a label arrives the longer its ticket
// lasts, so a group answers from its last label arriving no later. The
// groups' arrivals and validities lie side by side in flat arrays, so a
// test reads a few cache lines of the bag. A bag starts a cache line,
// and what a test reads of the bag itself lies in that line.
class alignas(64) Bag {
public:
    // A ticket's rides left (low half) and product (high half) in one
    // word, and a label's rides (low byte) and whether it holds a ticket
    // (high byte) in another: each is written and compared whole, so that
    // a comparison never reads one value out of two separate stores (a
    // processor cannot forward those and stalls).
    struct Terms {
        std::uint64_t ticket = 0;
        std::uint16_t shape = 0;
        std::uint32_t legs_left() const noexcept { return static_cast<std::uint32_t>(ticket); }
        std::uint32_t product() const noexcept { return static_cast<std::uint32_t>(ticket >> 32); }
        std::uint8_t rides() const noexcept { return static_cast<std::uint8_t>(shape); }
        bool ticketed() const noexcept { return (shape >> 8) != 0; }
    };
    // What the dominance test reads of a label.
    struct Key {
        double fare = 0.0;
        std::uint32_t arrival = 0;
        std::uint32_t valid_until = 0;
        Terms terms;
    };

    bool admits(const Entry& candidate, const fares::ZoneFares& fares) const;
    // Removes the entries the admitted candidate dominates and appends it;
    // `removed` is room for the serials of those it removes, shared by
    // many bags to keep each small.
    void insert_admitted(const Entry& candidate, const fares::ZoneFares& fares, std::vector<std::uint64_t>& removed);
    std::span<const Entry> entries() const noexcept { return labels_; }
    bool empty() const noexcept { return labels_.empty(); }
    void clear() noexcept {
        grouped_.clear();
        step_serials_.clear();
        labels_.clear();
        serials_.clear();
    }

private:
    // A label in its group.
    struct Step {
        std::uint32_t arrival = 0;
        std::uint32_t valid_until = 0;
    };
    // What a group's labels share: their keys but for arrival and
    // validity.
    struct Kind {
        double fare = 0.0;
        Terms terms;
    };
    // Labels of one kind at [begin, begin + count) of the steps, by
    // arrival; never empty. Half a cache line, so that the sweep over a
    // bag's groups reads few lines.
    struct Group {
        Kind key;
        std::uint32_t begin = 0;
        std::uint32_t count = 0;
    };

    // Whether a label of the group dominates the key's.
    bool refuses(const Group& group, const Key& key, const fares::ZoneFares& fares) const;
    // Whether a label of the group arrives no later and lasts as long.
    bool refuses_by_times(const Group& group, const Key& key) const;
    // Room for the first labels, on the bag's first insertion.
    void reserve_first();
    // Takes the steps [first, last) out of group g, their serials into removed.
    void erase_steps(std::size_t g, std::uint32_t first, std::uint32_t last, std::vector<std::uint64_t>& removed);
    void insert_step(std::size_t g, std::uint32_t place, const Key& key, std::uint64_t serial);
    // Puts the key's step in place of the steps [first, last) of group g,
    // their serials into removed.
    void replace_steps(std::size_t g, std::uint32_t first, std::uint32_t last, const Key& key, std::uint64_t serial,
                       std::vector<std::uint64_t>& removed);
    // Drops the labels whose serials `removed` lists.
    void drop_removed(std::vector<std::uint64_t>& removed);

    // What admits() reads comes first.
    GroupedSteps<Group, Step> grouped_;
    std::vector<std::uint64_t> step_serials_;  // beside the steps
    std::vector<Entry> labels_;
    std::vector<std::uint64_t> serials_;  // beside labels_, ascending; they count the bag's insertions
    std::uint64_t next_serial_ = 0;
};

class ZoneFrontierSearch {
public:
    ZoneFrontierSearch(const ZoneFrontierQuery& query, const Request& request, std::span<const StopWalk> destinations,
                       Fold fold);

    void pass(std::uint32_t departure);
    // Rebuilds the staircase of fare bounds from the fold.
    void rearm();
    // The cutoff fold's staircase: per cutoff, the longest travel time
    // that may still change a cell the cutoff's fare meets.
    void rearm_cutoffs();
    void collect(StopIdx stop, const Entry& label, std::uint32_t departure);
    // The riding list of a pattern scan: the candidate joins unless a
    // riding of the same trip beats it, removing those it beats.
    void admit_run(const Riding& candidate);
    // The fold and the node arena.
    std::pair<Fold, std::vector<Node>> into_fold() &&;

private:
    struct Alighting {
        StopIdx stop;
        Entry label;
        RideNode ride;
    };
    struct Walked {
        StopIdx stop;
        Entry label;
        WalkNode walk;
    };
    struct StopBoarders {
        std::uint32_t stamp = 0;  // the round they were found in
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        std::uint32_t joined = 0;  // the round the stop's main bag last took a label in
    };
    struct Step {
        double bound;
        std::uint32_t time;
    };
    // A buyer at one boarding position and day slot that was offered every
    // product it could buy on every trip from first_trip on, or on those
    // up to where a cover that beats it began.
    struct PurchaseCover {
        double paid;
        std::uint32_t first_trip;
        std::uint8_t rides;
    };

    double budget(std::size_t destination) const noexcept;
    void arm_hopeless(std::span<const StopWalk> destinations);
    std::uint32_t record(const Node& node);
    void seed(std::uint32_t max_arrival);
    bool seed_rests(std::size_t entry, std::uint32_t arrival) const noexcept {
        return seeds_may_rest_ && std::int64_t{arrival} > rests_above_[entry];
    }
    // After the entry's seed joined its bag arriving at `scanned`: from
    // which arrival on the entry's later seeds rest.
    void rest_seeds_after(std::size_t entry, std::uint32_t scanned);
    void scan(PatternIdx pattern, StopPosition from, std::uint32_t round, std::uint32_t max_arrival);
    void board(const fare_frontier::PatternScan& along, PatternIdx pattern, StopPosition position, StopIdx stop,
               std::uint32_t zone, std::uint32_t round, std::uint32_t max_arrival);
    // Where the boarders of the stop in this round start in boarders_, and
    // how many there are.
    std::pair<std::size_t, std::size_t> boarders_at(StopIdx stop, std::uint32_t round);
    // Marks in buyers_ which boarders from `first` on buy tickets.
    void mark_buyers(std::size_t first, std::uint32_t round);
    bool pruned(double fare, std::uint32_t boarding_time) const;
    // Whether the cutoff fold drops a label of the fare arriving then at
    // the stop.
    [[gnu::always_inline]] bool beyond_cells(double fare, std::uint32_t arrival, StopIdx stop) const {
        return drops_by_cells_ &&
               (pruned(fare, arrival) || (bounds_each_destination_ && beyond_each_destination(fare, arrival, stop)));
    }
    // (Asked only when bounds_each_destination_ holds.)
    bool beyond_each_destination(double fare, std::uint32_t arrival, StopIdx stop) const;
    // The cutoff fold's lowest cutoff the fare may meet, as the staircase
    // counts (within twice 1e-9); their count when it meets none.
    std::size_t first_cutoff_met(double fare) const;
    // The first trip from which the buyer need not buy at the boarding
    // position and day slot (UNREACHED: none); records the buyer's own
    // cover when it reaches further.
    std::uint32_t purchase_end(PatternIdx pattern, StopPosition position, std::uint32_t offset, const Entry& buyer,
                               TripIdx first_trip);
    // Whether a ride arrival at the stop walks on at the end of the round.
    bool walks_on_from(StopIdx stop, const Entry& arrival);
    void land_alightings();
    void walk_footpaths(std::uint32_t round, std::uint32_t max_arrival);
    // Admits a walk unless the main bag at its end beats it.
    void admit_walk(Walked& walked);
    void insert_main(StopIdx stop, Entry label);
    void collect_cheapest(CheapestFold& fold, std::uint32_t destination, double fare, std::uint32_t travel_time,
                          const Entry& label, std::uint32_t egress);

    const ZoneFrontierQuery& query_;
    const Request& request_;
    fare_frontier::RunningDays days_;
    bool non_transitive_;
    bool cheapest_;
    std::uint32_t rounds_;
    std::vector<std::uint32_t> offered_;  // offered_products(fares)
    // The stop flag of the call this search runs in: a raised flag ends the
    // search within a stop of a scan or a label of a round (Cancelled).
    const std::atomic<bool>* stop_flag_;
    double prune_bound_;
    std::uint32_t departure_ = 0;

    std::vector<Bag> bags_;
    std::vector<std::uint64_t> removed_serials_;  // room for Bag::insert_admitted
    fare_frontier::MarkedStops marked_;
    fare_frontier::EgressByStop egress_by_stop_;
    // Per stop, the ride arrivals walked on in every round and pass so far,
    // those of the current round last (their `joined` is the round).
    std::vector<Bag> walked_bags_;
    std::vector<std::uint32_t> ride_stamps_;  // per stop, the round it was last listed in ride_touched_
    std::vector<StopBoarders> boarders_by_stop_;
    std::uint32_t round_stamp_ = 0;  // counts the rounds of every pass
    std::vector<StopIdx> ride_touched_;
    std::vector<Step> staircase_;
    std::vector<double> bounds_;
    std::vector<Node> nodes_;
    Fold fold_;

    fare_frontier::PatternSchedule schedule_;
    std::vector<std::pair<PatternIdx, StopPosition>> patterns_;
    std::vector<StopIdx> taken_;
    RidingList<Riding> ridings_;
    RunLedger<Riding> ledger_;
    std::vector<Entry> boarders_;       // this round's, stop by stop
    std::vector<std::uint8_t> buyers_;  // beside boarders_
    // What the buyers are ordered by, beside their place in boarders_.
    struct BuyerKey {
        double paid;
        std::uint32_t arrival;
        std::uint32_t boarder;
        std::uint8_t rides;
    };
    std::vector<BuyerKey> buyer_order_;
    std::vector<std::uint64_t> earliest_by_rides_;
    std::vector<Alighting> alightings_;
    std::vector<Walked> walks_;
    HopelessOffers hopeless_;
    // Per boarding position of every pattern and day slot, the covers of
    // its buyers, none beating another.
    std::vector<std::vector<PurchaseCover>> purchase_covers_;

    // Access seeds that are not seeded: a seed that reaches its stop
    // earlier than the last one seeded there, with no boarding instant in
    // between, catches the same first trip in each day slot (a stricter
    // latest arrival only cuts trips off the end). That one recorded, at
    // each position of every pattern through the stop, a purchase cover of
    // paid 0 and no rides from that first trip on (or met one that beats
    // it, which stays or is replaced by one that beats it in turn), so
    // purchase_end stops this one before its first trip: it would board
    // nothing. It adds nothing else either: without a ticket it is not
    // collected (no seed walks), and the only labels it could dominate or
    // be dominated by are the seeds of its stop, of which the next one
    // seeded arrives earlier still and displaces the last one seeded as it
    // would have displaced this one. Only for the cutoff fold (the cheapest
    // fold records a seed's root in its arena), with the purchase covers on,
    // each access stop seeded once, and when marking a stop walks nothing:
    // with no footpaths, or with a set walked from the stops a ride reached.
    bool seeds_may_rest_;
    fare_frontier::AccessBoardings access_boardings_;
    // Per access entry, the arrival above which its seed rests: the latest
    // boarding instant before the last seeded arrival (-1: every later seed
    // rests; the largest value: none does, as before the first).
    std::vector<std::int64_t> rests_above_;
    std::vector<std::size_t> seeded_entries_;  // the access entry of each direct seed of the pass

    // Whether the cutoff fold drops labels by its cells: a label of fare f
    // arriving `a` is dropped when, for every cutoff f may still meet,
    // a − departure exceeds the staircase's time. Sound only when no ride
    // lowers a fare (no negative price) and every trip runs forward in
    // time, so that whatever the label leads to pays at least f and
    // arrives no earlier than `a`; then every journey it leads to is
    // slower than each cell it could reach, or no faster than the walk
    // that replaces it. A label it would have dominated in a bag may join
    // in its place; that one arrives no earlier on a fare no lower, so it
    // leads to nothing that counts either. The staircase is rebuilt at
    // each pass: cells only get faster, so one from earlier in the search
    // drops less, never more. The purchase covers and the run ledger stay
    // sound: what they refuse rides the same trip from no earlier a stop,
    // in a pass that left no later, on a fare no lower, so it is dropped
    // wherever what they hold was.
    bool drops_by_cells_ = false;
    // The cells drop labels and the query bounds each destination.
    bool bounds_each_destination_ = false;
    // With destination_seconds: per destination and cutoff, the longest
    // travel time that may still change a cell of that cutoff or a higher
    // one (the staircase of one destination), rebuilt with the staircase.
    std::vector<std::uint32_t> longest_by_destination_;
};

// Runs the search over the window's departures (the grid with
// departure_step, else the departure candidates of the request, its access
// extended by one footpath when seed_walks is set); the fold and the arena.
std::pair<Fold, std::vector<Node>> drive(const ZoneFrontierQuery& query, const Request& request,
                                         std::span<const StopWalk> destinations, std::uint32_t window, Fold fold);

// Per destination, per cutoff: the fastest journey within the cutoff.
FrontierRows zone_frontier_cutoffs(const ZoneFrontierQuery& query, const Request& request,
                                   std::span<const StopWalk> destinations, std::uint32_t window,
                                   std::span<const double> cutoffs);

// Per destination the cheapest journey within max_duration, starting from
// (budgets[i], candidates[i]) where a candidate is given; a row keeping
// NO_NODE means nothing better was found. The arena rebuilds the winners.
std::pair<std::vector<std::optional<ZoneRow>>, std::vector<Node>> zone_frontier_warm(
    const ZoneFrontierQuery& query, const Request& request, std::span<const StopWalk> destinations,
    std::uint32_t window, std::span<const double> budgets, std::span<const std::optional<std::uint32_t>> candidates);

// The journey that ends at the node: its root's departure and stop and its
// steps from the root outward. A node outside the arena is an InternalError.
Chain chain(std::span<const Node> nodes, std::uint32_t node);

}  // namespace tarnio::zone_frontier
