#pragma once
// McTBTR: the multicriteria trip-based router for one service date and one
// per-trip emission-factor vector. Journeys are Pareto-optimal on
// departure (later is better), arrival and an emissions bucket, with at
// most min(max_transfers, 254) + 1 rides.
//
// Trips are ridden segment by segment; same-stop changes follow the
// McTBTR transfer set, and walking is added at query time: every ride
// arrival may walk one footpath and board again from there. Departures run
// latest first and labels are kept across them, so an earlier departure
// only adds what beats every later one.
//
// Per round: drain the round's segment queue, scan the segments (ride
// arrivals into per-stop closure bags, destinations, the fold), walk one
// footpath from the round's ride arrivals (the walking closure), then, if
// another ride is allowed, expand the ride arrivals along the transfer set
// and board from the walk arrivals. Candidates that the destination labels
// already beat (the prune envelope) are not expanded in profiles. A ride
// arrival that a closure bag rejects on its bucket alone still changes to
// the trips the arrival that beat it cannot change to: the transfer set,
// built on exact grams, may have kept such a change for the cleaner of two
// journeys of one bucket only.
//
// An engine is immutable and may serve concurrent calls; each call owns a
// PassState (reusable across calls on one thread). Requests' services and
// exclusions are not consulted: callers route requests with exclusions
// elsewhere.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "emissions/grams.h"
#include "geometry/trip_geometry.h"
#include "journey/journey.h"
#include "routers/cost_row/cost_row.h"
#include "routers/mcraptor/bag.h"
#include "routers/mcraptor/products.h"
#include "routers/mctbtr/chains.h"
#include "routers/mctbtr/closure.h"
#include "routers/mctbtr/records.h"
#include "routers/mctbtr/stats.h"
#include "routers/router/request.h"
#include "routers/tbtr/day_timetable.h"
#include "routers/tbtr/set.h"
#include "support/progress.h"
#include "transfers/transfers.h"

namespace tarnio::mctbtr {

class McTbtrEngine;

// The state of one passes call: closure bags, sparse trip bags, segments,
// queues and destination labels. Reused by a worker for its origins.
class PassState {
public:
    // `walks_apart`: the footpaths are not transitively closed, so ride
    // arrivals keep bags of their own (only they may walk).
    PassState(std::uint32_t stop_count, std::uint32_t slot_count, bool walks_apart = false);

    std::span<const Segment> segments() const noexcept { return segments_; }
    std::span<const scan::Arrived> labels() const noexcept { return labels_; }

private:
    friend class Pass;

    struct BagNode {
        std::uint32_t ride = 0;  // 1-based
        std::uint32_t bag = 0;   // index into the pool
        std::uint32_t next = NONE;
    };
    struct RideArrival {
        std::uint32_t segment = 0;
        StopPosition position = 0;
        // False for a ride arrival that only walks on: an arrival at the stop
        // that may not walk beats it for everything else.
        bool boards = true;
        // NONE, or the changer (below) that beat this arrival on its bucket
        // but not in grams: this one then changes only to the trips that
        // one's changes do not cover.
        std::uint32_t beside = NONE;
    };
    // A ride arrival admitted to a closure bag, whose entry's record is
    // its index here + 1.
    struct Changer {
        std::uint32_t segment = 0;
        StopPosition position = 0;
    };

    void reset(std::uint32_t rounds);
    std::vector<TripBagEntry>& trip_bag(std::uint32_t slot, std::uint32_t ride);
    void touch_stop(std::uint32_t stop);

    std::vector<mcraptor::bag::Bag> bags_;  // per stop
    // Per stop, over footpaths that are not transitively closed: the ride
    // arrivals alone (empty otherwise).
    std::vector<mcraptor::bag::Bag> ride_bags_;
    std::vector<std::uint32_t> touched_stops_;
    std::vector<std::uint8_t> stop_touched_;
    std::vector<std::uint32_t> slot_head_;  // per slot: first BagNode, NONE
    std::vector<std::uint32_t> touched_slots_;
    std::vector<BagNode> nodes_;
    std::vector<std::vector<TripBagEntry>> pool_;
    std::size_t pool_used_ = 0;
    std::vector<Segment> segments_;
    std::vector<SegmentState> states_;
    // Per segment, by how many grams it may overstate a journey it stands
    // for: a trip bag that kept it over a cleaner boarding of one bucket
    // (and whatever the label it boarded from overstated).
    std::vector<double> overstated_;
    std::vector<Changer> changers_;
    std::vector<std::vector<std::uint32_t>> queues_;
    std::vector<std::uint32_t> scanned_;
    std::vector<RideArrival> ride_arrivals_;
    std::vector<WalkBoard> walk_boards_;
    ClosureBatch batch_;
    PruneEnvelope envelope_;
    std::vector<scan::Arrived> labels_;
};

// What one passes call is given besides the request and departures.
struct PassInputs {
    // One row per departure of per-stop arrival bounds; empty: none.
    std::span<const std::vector<std::uint32_t>> bounds;
    double bucket = 1.0;
    LeastEmissionsFold* fold = nullptr;
    DestinationSlots* slots = nullptr;
    const StreetLegs* street_legs = nullptr;
};

class McTbtrEngine {
public:
    // Builds the date's transfer set for the factors (per TripIdx) over
    // `day` when it serves the masks (a network's kept one), otherwise over
    // the date laid out here.
    static McTbtrEngine for_date(const Timetable& timetable, const Transfers& footpaths,
                                 const geometry::TripGeometry& geometry, std::span<const double> factors,
                                 const std::vector<bool>& services_today,
                                 const std::vector<bool>& services_previous_day,
                                 std::shared_ptr<const tbtr::DayTimetable> day = nullptr);

    // Over a day timetable and its chains with a transfer set it owns or
    // borrows (a borrowed set must outlive the engine). InternalError when
    // the set does not fit the day's view.
    McTbtrEngine(std::shared_ptr<const tbtr::DayTimetable> day, CleanerChains chains,
                 std::variant<tbtr::TransferSet, const tbtr::TransferSet*> set, const Transfers& footpaths,
                 const geometry::TripGeometry& geometry, std::span<const double> factors);

    // Runs the departures (latest first) into `state`; its segments and
    // labels hold the result until the state is next used.
    void passes(PassState& state, const Request& request, std::span<const std::uint32_t> departures,
                const PassInputs& inputs, SearchStats& stats) const;

    PassState new_state() const;

    // The Pareto journeys of the request over the departures (latest
    // first), sorted by departure, arrival and rides; with max_slower only
    // those within that many seconds of their departure's fastest arrival.
    std::vector<Journey> profile(const Request& request, std::span<const std::uint32_t> departures,
                                 std::optional<std::uint32_t> max_slower, double bucket,
                                 LeastEmissionsFold* fold = nullptr, const StreetLegs* street_legs = nullptr) const;

    // The journey of a destination label.
    Journey assemble(const scan::Arrived& label, std::span<const Segment> segments) const;

    // Hands every request's journeys over its departure window to `sink`
    // (origins being positions in `requests`), one origin per worker task.
    // Prints one "MCTBTR-STATS" line labelled "frontier_matrix" when
    // profiling is on.
    void frontier_matrix_into(std::span<const Request> requests,
                              const mcraptor::products::Destinations& destinations, double bucket,
                              std::uint32_t window, std::optional<std::uint32_t> max_slower,
                              mcraptor::products::FrontierSink& sink, ProgressSink* progress) const;

    // Per request, per destination, its journeys over the request's
    // departure window, sorted by departure, arrival and rides; one origin
    // per worker task, rows in request order. Profiling as above.
    mcraptor::products::FrontierRows frontier_matrix_with_progress(std::span<const Request> requests,
                                                                   const mcraptor::products::Destinations& destinations,
                                                                   double bucket, std::uint32_t window,
                                                                   std::optional<std::uint32_t> max_slower,
                                                                   ProgressSink* progress) const;

    // Per request, in destination order, the row of the journey with the
    // fewest grams (then the shortest travel) among those within `budget`
    // seconds; destinations no journey reaches have no row.
    mcraptor::products::CostRows least_emissions_matrix_with_progress(const costs::CostInputs& inputs,
                                                                      std::span<const Request> requests,
                                                                      std::span<const std::uint32_t> destinations,
                                                                      double bucket, std::uint32_t window,
                                                                      std::optional<std::uint32_t> budget,
                                                                      ProgressSink* progress) const;

    // The priced row of the fold record of `slot` for destination `stop`;
    // none when the record is empty.
    std::optional<costs::CostRow> fold_cost_row(const costs::CostInputs& inputs, std::span<const Segment> segments,
                                                std::span<const FoldRecord> records, std::uint32_t stop,
                                                std::uint32_t slot) const;

    const tbtr::DayTimetable& day() const noexcept { return *day_; }
    const CleanerChains& chains() const noexcept { return chains_; }
    const tbtr::TransferSet& transfer_set() const noexcept;
    const Timetable& timetable() const noexcept { return day_->slots().timetable(); }
    const Transfers& footpaths() const noexcept { return *footpaths_; }
    const geometry::TripGeometry& geometry() const noexcept { return *geometry_; }
    std::span<const double> factors() const noexcept { return factors_; }

    // The cumulative distances of the slot's trip.
    std::span<const float> distances(tbtr::ViewTrip slot) const noexcept { return slot_distances_[slot.index()]; }
    // Kilometres of the slot's trip from its first stop to `position`.
    double kilometres(tbtr::ViewTrip slot, StopPosition position) const noexcept {
        const std::span<const float> d = distances(slot);
        return emissions::ride_kilometres(d[0], d[position]);
    }
    double factor(tbtr::ViewTrip slot) const noexcept { return slot_factors_[slot.index()]; }
    // The most grams a ride's grams as this engine prices them (from
    // cumulative kilometres since the trip's first stop) may differ from
    // the same ride's grams from the difference of its two stored
    // distances, as a cost row prices it: the single-precision roundings
    // of the differences, over the widest trip.
    double ride_slack() const noexcept { return ride_slack_; }

private:
    std::shared_ptr<const tbtr::DayTimetable> day_;
    CleanerChains chains_;
    std::variant<tbtr::TransferSet, const tbtr::TransferSet*> set_;
    const Transfers* footpaths_;
    const geometry::TripGeometry* geometry_;
    std::span<const double> factors_;
    std::vector<double> slot_factors_;
    std::vector<std::span<const float>> slot_distances_;  // per slot, its trip's, looked up once
    double ride_slack_ = 0.0;
};

}  // namespace tarnio::mctbtr
