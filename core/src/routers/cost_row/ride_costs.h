#pragma once
// What the rides of one journey cost, collected as a walk back from the
// target finds them, and the completion of a row from that tally: shared by
// every router family, so that one query prices a journey alike whichever
// router found it.
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "fares/fare_tables.h"
#include "geometry/leg_geometry.h"
#include "geometry/wkb.h"
#include "routers/cost_row/cost_row.h"
#include "geometry/trip_geometry.h"
#include "timetable/ids.h"

namespace tarnio::costs {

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

// The numbers of a journey's rides, collected newest ride first as a walk
// back from the target finds them: all a row without geometry or fare
// keeps of them.
struct RideTotals {
    std::uint32_t rides = 0;
    double transit_distance = 0.0;  // metres ridden
    double emissions = 0.0;         // grams CO2e so far, the plain sum
    bool factors_finite = true;     // false once a ridden trip had no finite factor

    // The metres and emissions of one ride, found once: a router that
    // prices the same ride for many rows keeps it and books it with
    // add_tally, which adds exactly what RideCosts::add_ride adds (no
    // segment, no fare leg).
    struct RideTally {
        double metres = 0.0;
        double emissions = 0.0;  // meaningful when factor_finite
        bool factor_finite = true;
    };
    // The tally of `metres` ridden on a trip with `factor` (tally's
    // arithmetic, for a caller that keeps a trip's distances and factor).
    static RideTally tally_of(double metres, double factor) noexcept {
        RideTally ride;
        ride.metres = metres;
        ride.factor_finite = std::isfinite(factor);
        if (ride.factor_finite) ride.emissions = ride.metres / 1000.0 * factor;
        return ride;
    }
    // The tally of a ride from `board` to `alight` on a trip of these
    // cumulative distances and factor, priced as RideCosts::tally prices
    // it (for a router that keeps a trip's distances and factor at hand).
    static RideTally tally_of_leg(std::span<const float> trip_distances, StopPosition board, StopPosition alight,
                                  double factor) {
        return tally_of(static_cast<double>(geometry::TripGeometry::leg_between(trip_distances, board, alight)),
                        factor);
    }
    void add_tally(const RideTally& ride) noexcept { add_tallies(std::span(&ride, 1)); }
    // Each ride's tally in turn, the sums kept in registers while they run
    // (a chain of parent rides books many at once).
    void add_tallies(std::span<const RideTally> tallies) noexcept {
        double metres = transit_distance;
        double sum = emissions;
        bool finite = factors_finite;
        for (const RideTally& ride : tallies) {
            metres += ride.metres;
            if (ride.factor_finite)
                sum += ride.emissions;
            else
                finite = false;
        }
        transit_distance = metres;
        emissions = sum;
        factors_finite = finite;
        rides += static_cast<std::uint32_t>(tallies.size());
    }
    // The emissions of a row: NaN unless every ridden trip had a finite factor.
    double row_emissions() const noexcept {
        return factors_finite ? emissions : std::numeric_limits<double>::quiet_NaN();
    }
};

// What the rides of one journey cost, collected newest ride first as a walk
// back from the target finds them; shared by every router family's rows:
// the totals, and what geometries and fares ask for besides. (The cells of
// a row need the totals alone, and keep them in a RideTotals.)
struct RideCosts : RideTotals {
    std::vector<RideSegment> segments;      // collected with CostInputs::geometries
    std::vector<fares::FareLeg> fare_legs;  // collected with CostInputs::fares

    // The grams of a rental ride inside a footpath, added to the rides'.
    void add_street_ride_grams(double grams) noexcept { emissions += grams; }

    // One ride of `trip` from `board_position` (at `board_stop`, left at
    // `boarding_time` on the date's clock) to `alight_position` (at
    // `alight_stop`) on `route`: metres from the trip geometry, emissions
    // from the trip's factor, and the segment and fare leg the inputs ask
    // for. InternalError for a trip beyond the factors or the geometry.
    void add_ride(const CostInputs& inputs, TripIdx trip, StopPosition board_position,
                  StopPosition alight_position, std::uint32_t route, StopIdx board_stop, StopIdx alight_stop,
                  std::uint32_t boarding_time);

    // The tally add_ride books for one ride.
    static RideTally tally(const CostInputs& inputs, TripIdx trip, StopPosition board_position,
                           StopPosition alight_position);
    // The trip's factor; InternalError for a trip beyond the factors.
    static double trip_factor(const CostInputs& inputs, TripIdx trip);
};

// Completes a row from its rides: rides, transit metres, emissions and
// plain emissions (both the plain sum; NaN unless every factor was finite)
// from the tally; the geometry as a WKB MultiLineString with
// CostInputs::geometries and leg geometry (the empty one without rides);
// the fare of the legs in ride order with fare tables (0.0 without rides),
// NaN without.
void complete_row(CostRow& row, RideCosts&& rides, const CostInputs& inputs);

// The numbers complete_row gives the row of `target` without fare tables
// (fare NaN), with `walk_metres` walked; travel_time 0 for the caller.
// (Inline: the cost cells price one per row.)
inline RowCells ride_cells(std::uint32_t target, const RideTotals& rides, double walk_metres) noexcept {
    RowCells cells;
    cells.target = target;
    cells.rides = rides.rides;
    cells.transit_distance = rides.transit_distance;
    cells.walk_distance = walk_metres;
    cells.emissions = rides.row_emissions();
    cells.fare = std::numeric_limits<double>::quiet_NaN();
    return cells;
}

}  // namespace tarnio::costs
