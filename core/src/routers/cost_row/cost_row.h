#pragma once
// The cost-row types every router family and the shared cost rules use:
// the priced row of one target, its walking and waiting pieces, the pricing
// inputs of one query, and the state and options of a least-cost fold. They
// name no router, so the drivers and each router family read the same types
// (RAPTOR's costs header exposes them under its own names).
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
#include "mode_transfers/rental_token.h"
#include "timetable/ids.h"

namespace tarnio::costs {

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
    // The plain sum of the rides' grams, newest ride first: what the
    // least-cost rule keys on (emissions::least_cost_key); NaN with
    // emissions. The time routers report it as their emissions; a Pareto
    // router's row reports its label grams, rounded after every ride.
    double plain_emissions = 0.0;

    friend bool operator==(const CostRow&, const CostRow&) = default;
};

// The numbers of one priced row, without its geometry, pieces and stops:
// all a long-format result without them keeps, in a quarter of the room.
struct RowCells {
    std::uint32_t target = 0;
    std::uint32_t travel_time = 0;
    std::uint32_t rides = 0;
    double transit_distance = 0.0;
    double walk_distance = 0.0;
    double emissions = 0.0;
    double fare = 0.0;

    static RowCells of(const CostRow& row) noexcept {
        return {row.target, row.travel_time, row.rides, row.transit_distance, row.walk_distance, row.emissions,
                row.fare};
    }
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

// The least-cost state of one request's departure window. `frontier` holds
// one entry per target and label column (RAPTOR's rounds() + 1, TBTR's
// matrix columns) and `rows` one slot per target; both start as
// all-unreached and empty and live across the window's departures, folded
// latest first.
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

}  // namespace tarnio::costs
