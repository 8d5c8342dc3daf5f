#pragma once
// Cost rows: what a routed journey costs, read off a finished RAPTOR search.
//
// A row prices the journey that the search's labels keep for one target:
// ridden and walked metres, emissions from per-trip factors, the fare, and
// on request the ridden geometry and the walking and waiting pieces. The row
// type is shared by every router family and by the cost matrices, so that
// one query prices a journey alike whichever router found it.
//
// Missing data never fails a row; it degrades one column to NaN (emissions
// of a trip without a factor, a fare without tables or without a price) or
// counts 0 metres (a footpath or access entry that is not on record).
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "fares/fare_tables.h"
#include "geometry/leg_geometry.h"
#include "geometry/trip_geometry.h"
#include "geometry/wkb.h"
#include "mode_transfers/rental_token.h"
#include "routers/raptor/search.h"
#include "streets/walked_stop.h"
#include "timetable/ids.h"

namespace tarnio::raptor::costs {

// A stop field that names no stop (the egress stop of a stop target).
inline constexpr std::uint32_t NO_STOP = 4294967295u;

// One walking or waiting piece of a journey. The layout is the exported
// one: kind code, stop, other (the `to` stop of a walk, else 0), seconds.
struct JourneyPiece {
    enum class Kind : std::uint8_t { Access = 0, Egress = 1, Walk = 2, Wait = 3 };

    Kind kind = Kind::Access;
    std::uint32_t stop = 0;   // Walk: the stop walked from
    std::uint32_t other = 0;  // Walk: the stop walked to; 0 otherwise
    std::uint32_t seconds = 0;

    // The walk from the origin to `stop`.
    static JourneyPiece access(StopIdx stop, std::uint32_t seconds) noexcept {
        return {Kind::Access, stop.value(), 0, seconds};
    }
    // The walk from `stop` to the target point.
    static JourneyPiece egress(StopIdx stop, std::uint32_t seconds) noexcept {
        return {Kind::Egress, stop.value(), 0, seconds};
    }
    // A footpath between rides (or after the access).
    static JourneyPiece walk(StopIdx from, StopIdx to, std::uint32_t seconds) noexcept {
        return {Kind::Walk, from.value(), to.value(), seconds};
    }
    // Idle time at `stop` before boarding the next ride.
    static JourneyPiece wait(StopIdx stop, std::uint32_t seconds) noexcept {
        return {Kind::Wait, stop.value(), 0, seconds};
    }

    std::uint8_t kind_code() const noexcept { return static_cast<std::uint8_t>(kind); }

    friend bool operator==(const JourneyPiece&, const JourneyPiece&) = default;
};

// One priced target.
struct CostRow {
    std::uint32_t target = 0;       // stop index, or the point's index for point targets
    std::uint32_t travel_time = 0;  // seconds from the request's departure to the target
    std::uint32_t rides = 0;
    double transit_distance = 0.0;  // metres ridden
    double walk_distance = 0.0;     // access, footpaths and egress, without rental rides
    double rental_distance = 0.0;   // metres ridden on rental vehicles inside footpaths
    double emissions = 0.0;         // grams CO2e; NaN when a ridden trip has no factor
    double fare = 0.0;              // NaN without fare tables or when unpriceable
    std::optional<std::vector<std::uint8_t>> geometry;  // WKB MultiLineString of the rides
    std::uint32_t access_stop = 0;  // where the journey's first ride chain begins
    std::uint32_t egress_stop = NO_STOP;
    std::uint32_t rental_transfers = 0;  // footpaths that contain a rental ride
    std::uint32_t rental_minutes = 0;    // their ride seconds, each rounded up to minutes
    std::optional<std::vector<JourneyPiece>> pieces;

    friend bool operator==(const CostRow&, const CostRow&) = default;
};

// The pricing inputs of one query, shared read-only by every worker.
struct CostInputs {
    const geometry::TripGeometry& trip_geometry;          // cumulative distances per trip
    std::span<const double> trip_factors;                 // grams CO2e per passenger-km per trip; NaN = none
    const geometry::LegGeometry* leg_geometry = nullptr;  // coordinates of rides, if installed
    const fares::FareTables* fares = nullptr;
    const mode_transfers::RentalTokens* rental_tokens = nullptr;  // rental rides behind footpath edges
    double rental_factor = 0.0;  // grams CO2e per metre ridden on the street network
    bool geometries = false;     // build CostRow::geometry
    bool pieces = false;         // build CostRow::pieces
};

// Metres walked from a coordinate origin to each access stop.
using AccessMetres = std::unordered_map<StopIdx, double>;

// The cost a least-cost fold minimises.
enum class Objective : std::uint8_t { Emissions, Fare };

// One arrive-by state of a target: leaving the origin at `departure`, a
// journey of `round` rides arrives at `arrival`.
struct ArriveByState {
    std::uint32_t departure = 0;
    std::uint32_t arrival = 0;
    std::uint16_t round = 0;
    friend bool operator==(const ArriveByState&, const ArriveByState&) = default;
};

// Keeps a fold to the journeys an arrive-by search found: arrivals no later
// than the deadline that match one of the target's states exactly.
struct ArriveByFilter {
    std::uint32_t deadline = 0;
    std::span<const std::vector<ArriveByState>> states;  // one list per target
};

// One ride of a journey, as the geometry reads it.
struct RideSegment {
    TripIdx trip;
    StopPosition board_position = 0;
    StopPosition alight_position = 0;
    friend bool operator==(const RideSegment&, const RideSegment&) = default;
};

// Coordinates of each ride between its two stops. `rides` are newest first,
// as a walk back from the target collects them; the result is oldest first.
std::vector<geometry::Polyline> ride_polylines(std::span<const RideSegment> rides,
                                               const geometry::LegGeometry& leg_geometry);

// What the rides of one journey cost, collected newest ride first as a walk
// back from the target finds them; shared by every router family's rows.
struct RideCosts {
    std::uint32_t rides = 0;
    double transit_distance = 0.0;  // metres ridden
    double emissions = 0.0;         // grams CO2e so far
    bool factors_finite = true;     // false once a ridden trip had no finite factor
    std::vector<RideSegment> segments;      // collected with CostInputs::geometries
    std::vector<fares::FareLeg> fare_legs;  // collected with CostInputs::fares

    // One ride of `trip` from `board_position` (at `board_stop`, left at
    // `boarding_time` on the date's clock) to `alight_position` (at
    // `alight_stop`) on `route`: metres from the trip geometry, emissions
    // from the trip's factor, and the segment and fare leg the inputs ask
    // for. InternalError for a trip beyond the factors or the geometry.
    void add_ride(const CostInputs& inputs, TripIdx trip, StopPosition board_position,
                  StopPosition alight_position, std::uint32_t route, StopIdx board_stop, StopIdx alight_stop,
                  std::uint32_t boarding_time);
};

// Completes a row from its rides: rides, transit metres and emissions
// (NaN unless every factor was finite) from the tally; the geometry as a
// WKB MultiLineString with CostInputs::geometries and leg geometry (the
// empty one without rides); the fare of the legs in ride order with fare
// tables (0.0 without rides), NaN without.
void complete_row(CostRow& row, RideCosts&& rides, const CostInputs& inputs);

// Prices the journey the labels keep for (stop, round), which must be
// reached. `access_metres` is the origin's walked metres per access stop,
// or null for an origin at stops. The row's target is the stop, its
// travel_time 0 and egress_stop NO_STOP: callers fill them in.
CostRow walk_costs(const search::Search& search, StopIdx stop, std::uint32_t round, const CostInputs& inputs,
                   const AccessMetres* access_metres);

// A finished search as the cost rules every family shares read it
// (routers/drivers/cost_rows.h): columns are rounds.
struct SearchLabels {
    const search::Search& search;
    const CostInputs& inputs;

    std::uint32_t columns() const noexcept { return search.rounds() + 1; }
    std::uint32_t stop_count() const noexcept { return search.stop_count(); }
    std::uint32_t arrival(StopIdx stop, std::uint32_t column) const { return search.arrivals(column)[stop.index()]; }
    std::uint32_t least_arrival(StopIdx stop) const { return search.bests(search.rounds())[stop.index()]; }
    CostRow price(StopIdx stop, std::uint32_t column, const AccessMetres* access_metres) const {
        return walk_costs(search, stop, column, inputs, access_metres);
    }
};

// Prices the fastest journey to a point reached through its egress walks,
// in list order (an equal arrival keeps the earlier walk). None when no
// egress stop leads to an arrival.
std::optional<CostRow> costs_to_point(const search::Search& search, std::uint32_t point,
                                      std::span<const streets::WalkedStop> egress, std::uint32_t departure,
                                      const CostInputs& inputs, const AccessMetres* access_metres);

// The least-cost state of one request's departure window for stop targets.
// `frontier` holds rounds() + 1 entries per target and `rows` one slot per
// target; both start as all-unreached and empty and live across the
// window's departures, folded latest first.
struct FoldState {
    std::span<std::uint32_t> frontier;
    std::span<std::optional<CostRow>> rows;
};

// What every fold of one request shares besides the targets.
struct FoldOptions {
    std::optional<std::uint32_t> budget;  // longest travel time kept, seconds
    Objective objective = Objective::Emissions;
    const ArriveByFilter* arrive_by = nullptr;
};

// Folds the search just run at `departure` into the per-target rows: in
// each round, an arrival strictly below the target's frontier is priced
// and kept when its objective is lower than the row's, or equal with a
// strictly shorter travel time. Round 0 (the access walk alone) counts.
void fold_best(const search::Search& search, std::uint32_t departure, std::span<const StopIdx> targets,
               const FoldOptions& options, const CostInputs& inputs, FoldState state);

// The same fold for points reached through egress walks, rounds 1 and up
// only: a journey without a ride is never a point's least-cost row.
void fold_best_points(const search::Search& search, std::uint32_t departure,
                      std::span<const std::vector<streets::WalkedStop>> egress_lists, const FoldOptions& options,
                      const CostInputs& inputs, const AccessMetres* access_metres, FoldState state);

}  // namespace tarnio::raptor::costs
