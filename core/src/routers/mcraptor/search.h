#pragma once
// McRAPTOR: the multicriteria round-based transit search. For one origin
// request it finds, per departure, the Pareto-optimal ways to reach stops
// and destinations over arrival time, rides and emissions (grams of CO2e,
// compared by bucket).
//
// It rides the trips of one service date as lanes of a DayView (a
// previous-day run past midnight rides like today's), boards through the
// view's lane bisection, and keeps one Pareto bag per stop. A caller starts
// one search per origin, runs pass() once per departure, latest first, and
// then reads the destination sets and the label arena: bags, labels and
// destination sets persist across the passes, so each earlier departure
// only adds the journeys that beat every later one.
//
// Round r scans the lanes through the stops whose bags improved in round
// r - 1, alights riders at later stops (arrivals with r rides), boards new
// riders, and then takes one footpath from every new ride arrival (never
// from a walk: footpaths do not chain). Over a footpath set that is not
// transitively closed ride arrivals also keep bags of their own, so that an
// arrival on foot or at the origin, which may not walk, never keeps a ride
// arrival at the same stop from walking. A ride's grams are its trip's
// per-passenger-kilometre factor times the distance ridden, rounded to 6
// decimals at every ride.
//
// Everything a pass touches is kept between passes (arena, queues, rider
// list, footpath batch), so a warm search allocates only for new labels and
// bag entries. Used by one thread; the inputs are shared read-only and must
// outlive the search.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "geometry/trip_geometry.h"
#include "journey/journey.h"
#include "routers/cost_row/cost_row.h"
#include "routers/mcraptor/bag.h"
#include "routers/mcraptor/counters.h"
#include "routers/mcraptor/destinations.h"
#include "routers/mcraptor/fold.h"
#include "routers/mcraptor/footpath_batch.h"
#include "routers/mcraptor/targets.h"
#include "routers/router/request.h"
#include "routers/tbtr/day_timetable.h"
#include "transfers/transfers.h"

namespace tarnio::mcraptor::search {

// One rider of a lane scan. `base_grams` is the boarding label's grams
// extrapolated back to the trip's first stop, which makes riders of one
// trip comparable whatever their boarding position.
struct Rider {
    double base_grams = 0.0;
    double board_grams = 0.0;
    double factor = 0.0;
    const float* distances = nullptr;  // the trip's cumulative metres per position
    tbtr::ViewTrip slot;
    std::uint32_t label = 0;  // the boarding label
    std::uint32_t departure = 0;
    std::uint32_t slack = 0;
    StopPosition board_position = 0;
};

// Street-policy access and egress items, replacing the request's lists.
struct MeteredAccess {
    double grams = 0.0;
    StopIdx stop;
    std::uint32_t seconds = 0;
    std::uint8_t mark = 0;  // 1: the bag entry it makes is flagged
};
struct MeteredEgress {
    StopIdx stop;
    std::uint32_t seconds = 0;
    double grams = 0.0;
};
struct AccessMeter {
    std::vector<MeteredAccess> access;
    std::vector<MeteredEgress> egress;
};

// Per footpath edge (global index in Transfers) a meter value and a mark; a
// marked edge of positive value adds value x factor grams. Borrowed: the caller keeps the
// lists alive while the search runs.
struct FootpathMeter {
    std::span<const double> values;
    std::span<const std::uint8_t> marks;
    double factor = 0.0;
};

// A pair of an access stop and the metres walked to it, for cost rows.
struct AccessStopMetres {
    StopIdx stop;
    double metres = 0.0;
};

class Search {
public:
    // One origin's search over the day's lanes. `factors` gives every
    // timetable trip its grams per passenger-kilometre (a non-finite one
    // makes the trip unusable); `bucket` (positive, finite) is the emissions
    // bucket width; a non-zero `tolerance` or non-empty `route_slacks`
    // (seconds per timetable route, 4294967295 = unusable, routes beyond the
    // list 0) selects the relaxed bags. InternalError when an input does
    // not cover the timetable.
    static Search start(const tbtr::DayTimetable& day, const Transfers& transfers,
                        const geometry::TripGeometry& trip_geometry, std::span<const double> factors, double bucket,
                        std::uint32_t tolerance, std::span<const std::uint32_t> route_slacks,
                        std::shared_ptr<const Exclusions> exclusions);

    // Runs one departure of the request (its access, egress and
    // max_transfers; the exclusions are the search's). Every label marked
    // for a next round, and every admitted access label, goes to `fold`
    // when given; frontier targets (mode other than None) collect arrivals
    // at their slots. With either, the destination set does not prune.
    void pass(const Request& request, std::uint32_t departure, MatrixFold* fold = nullptr,
              FrontierTargets* targets = nullptr);

    // Between passes: the latest admissible arrival per stop (empty: no
    // cutoff); InternalError unless empty or one per stop.
    void set_arrival_cutoffs(std::span<const std::uint32_t> cutoffs);
    // Street-policy items that replace the request's access and egress.
    void set_access_meter(AccessMeter meter);
    // InternalError unless the lists cover every footpath edge.
    void set_footpath_meter(const FootpathMeter& meter);

    // The journey of a destination label, access first and egress last.
    Journey assemble(const Arrived& arrived) const;
    // The priced row of a folded label: metres from the trip geometry,
    // footpaths and access and egress walks, the fare and the geometry as
    // `inputs` ask, the label's grams as emissions.
    costs::CostRow cost_row(const costs::CostInputs& inputs, const FoldBest& best, std::uint32_t target,
                            std::span<const AccessStopMetres> access_metres) const;
    // The plain sum of the grams of the rides of the label at arena
    // `index`, newest first, as its cost row sums them; NaN when a ride's
    // trip has no finite factor.
    double plain_grams(std::uint32_t index) const;

    std::span<const bag::Label> labels() const noexcept { return labels_; }
    std::span<const bag::Bag> bags() const noexcept { return bags_; }
    const DestinationBag& destination_bag() const noexcept { return destination_bag_; }
    const Counters& counters() const noexcept { return counters_; }
    bool plain() const noexcept { return plain_; }
    bool target_pruning() const noexcept { return target_pruning_; }
    std::uint32_t tolerance() const noexcept { return tolerance_; }
    double bucket() const noexcept { return bucket_; }
    // Exact mode only; empty between rounds.
    const FootpathBatch* footpath_batch() const noexcept { return footpath_batch_ ? &*footpath_batch_ : nullptr; }

private:
    using Clock = std::chrono::steady_clock;
    struct QueueEntry {
        StopPosition position = 0;
        std::uint32_t label = 0;
    };
    // One item of the pass's egress, request or metered.
    struct EgressItem {
        StopIdx stop;
        std::uint32_t seconds = 0;
        double grams = 0.0;
    };

    Search(const tbtr::DayTimetable& day, const Transfers& transfers, const geometry::TripGeometry& trip_geometry,
           std::span<const double> factors, double bucket, std::uint32_t tolerance,
           std::span<const std::uint32_t> route_slacks, std::shared_ptr<const Exclusions> exclusions);

    const Timetable& timetable() const noexcept { return day_->slots().timetable(); }
    // Nanoseconds on the monotonic clock; 0 should it ever run backwards.
    static std::uint64_t elapsed_since(Clock::time_point since) noexcept;
    std::int64_t key(double grams) const noexcept;
    // The grams a marked footpath edge adds.
    double metered_grams(std::uint32_t edge) const noexcept;
    bool excludes_stop(std::uint32_t stop) const noexcept;
    bool cut_off(std::uint32_t stop, std::uint32_t arrival) const noexcept;
    bool pruned(std::uint32_t departure, std::int64_t key, double grams, std::uint32_t effective) const noexcept;
    std::uint32_t push_label(const bag::Label& label);
    void mark_admitted(std::uint32_t stop, bool metered_mark);

    void access_phase(const Request& request, std::uint32_t departure, MatrixFold* fold);
    void metered_access_destinations(std::uint32_t departure);
    void collect_queues();
    void scan_lanes(std::uint8_t round);
    void scan_lane(std::uint32_t lane, std::uint8_t round);
    std::span<const QueueEntry> ordered_queue(const std::vector<QueueEntry>& queue, std::uint32_t stop_count);
    void alight(const Rider& rider, StopPosition position, StopIdx stop, std::uint32_t sigma, std::uint8_t round);
    void board(std::uint32_t lane, StopPosition position, std::uint32_t label_index);
    void index_slot_factors();
    void add_rider(const Rider& rider);
    void footpaths(std::uint8_t round);
    void footpaths_batched(std::uint8_t round, std::uint32_t departure);
    void relax_footpath(std::uint32_t source, std::uint32_t edge, const Walk& walk, std::uint32_t arrival,
                        std::uint32_t slack, std::uint32_t departure, double grams, std::int64_t key,
                        std::uint8_t round);
    void destinations(std::uint32_t departure, MatrixFold* fold, FrontierTargets* targets);
    // One label offered to the destinations at its own stop (stop mode),
    // and to those its stop walks to (egress mode and the request's egress).
    void reach_destination_stops(std::uint32_t departure, MatrixFold* fold, FrontierTargets* targets,
                                 std::uint32_t index);
    void walk_to_destinations(std::uint32_t departure, MatrixFold* fold, FrontierTargets* targets,
                              std::uint32_t index);
    void count_round_end(std::uint8_t round);
    // plain_grams as a fold asks for it.
    auto plain_grams_of() const {
        return [this](std::uint32_t index) { return plain_grams(index); };
    }

    const tbtr::DayTimetable* day_;
    const Transfers* transfers_;
    const geometry::TripGeometry* trip_geometry_;
    std::span<const double> factors_;
    std::span<const std::uint32_t> route_slacks_;
    std::shared_ptr<const Exclusions> exclusions_;
    double bucket_;
    std::uint32_t tolerance_;
    bool plain_;
    bool count_ops_;
    bool target_pruning_ = false;

    // Per DayView slot: its trip's factor, and the least finite factor of
    // it and the later slots of its lane (+infinity when none), so that a
    // boarding walk stops once no later trip can be cleaner.
    std::vector<double> slot_factor_;
    std::vector<double> cleanest_from_;
    // Per lane: 1 when its trips share their distances, so that boarding
    // compares factors (see board).
    std::vector<std::uint8_t> boards_by_factor_;

    std::vector<bag::Label> labels_;
    std::vector<bag::Bag> bags_;
    // Over a set that is not transitively closed: per stop the ride
    // arrivals alone, the only labels that may still walk (empty otherwise).
    std::vector<bag::Bag> ride_bags_;
    DestinationBag destination_bag_;
    std::vector<std::uint32_t> arrival_cutoffs_;
    std::optional<AccessMeter> access_meter_;
    std::optional<FootpathMeter> footpath_meter_;
    std::optional<FootpathBatch> footpath_batch_;
    Counters counters_;

    // Pass scratch, kept for reuse.
    std::vector<std::vector<QueueEntry>> lane_queues_;
    std::vector<std::uint32_t> marked_lanes_;
    // The stop flag of the pass under way: looked at between rounds, lanes
    // and footpath sources, as a round of a wide window runs for seconds.
    const std::atomic<bool>* stop_flag_ = nullptr;
    std::vector<std::uint32_t> marked_;       // labels marked for the next round
    std::vector<std::uint32_t> next_marked_;  // the round's M
    std::vector<std::uint32_t> rode_;         // A: ride labels admitted
    std::vector<std::uint32_t> flagged_;      // B: ride labels that only walk on (flagged or walked dominators)
    std::vector<Rider> riders_;
    std::vector<QueueEntry> sorted_queue_;          // a lane's queue by position
    std::vector<std::uint32_t> position_starts_;    // counting sort by position
    std::vector<EgressItem> egress_;                 // the pass's egress items
    std::vector<std::uint8_t> egress_stop_;          // 1 at the pass's egress stops
};

}  // namespace tarnio::mcraptor::search
