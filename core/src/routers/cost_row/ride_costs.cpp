/*
 * Books a journey's rides one by one into running totals, then turns those totals into a row.
 * add_ride prices each ride through tally and keeps a segment or fare leg only when the inputs ask
 * for one; complete_row reads those lists afterwards, so both need the same inputs.
 */
#include "routers/cost_row/ride_costs.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "geometry/wkb.h"
#include "support/errors.h"

namespace tarnio::costs {

std::vector<geometry::Polyline> ride_polylines(std::span<const RideSegment> rides,
                                               const geometry::LegGeometry& leg_geometry) {
    std::vector<geometry::Polyline> lines;
    lines.reserve(rides.size());
    for (auto ride = rides.rbegin(); ride != rides.rend(); ++ride)
        lines.push_back(leg_geometry.leg_coordinates(ride->trip, ride->board_position, ride->alight_position));
    return lines;
}

RideCosts::RideTally RideCosts::tally(const CostInputs& inputs, TripIdx trip, StopPosition board_position,
                                     StopPosition alight_position) {
    // Metres are divided by 1000 before the factor applies: 2500 metres at a factor of 40 book 100
    // grams.
    return tally_of_leg(inputs.trip_geometry.distances_of(trip), board_position, alight_position,
                        trip_factor(inputs, trip));
}

double RideCosts::trip_factor(const CostInputs& inputs, TripIdx trip) {
    // The indexing below is unchecked, so this has to come first; an index equal to the size
    // already fails.
    require(trip.index() < inputs.trip_factors.size(), "trip beyond the trip factors");
    return inputs.trip_factors[trip.index()];
}

void RideCosts::add_ride(const CostInputs& inputs, TripIdx trip, StopPosition board_position,
                         StopPosition alight_position, std::uint32_t route, StopIdx board_stop, StopIdx alight_stop,
                         std::uint32_t boarding_time) {
    add_tally(tally(inputs, trip, board_position, alight_position));
    if (inputs.geometries) segments.push_back({trip, board_position, alight_position});
    if (inputs.fares != nullptr) fare_legs.push_back({route, board_stop, alight_stop, boarding_time});
}

void complete_row(CostRow& row, RideCosts&& rides, const CostInputs& inputs) {
    row.rides = rides.rides;
    row.transit_distance = rides.transit_distance;
    row.emissions = row.plain_emissions = rides.row_emissions();
    if (inputs.geometries && inputs.leg_geometry != nullptr)
        row.geometry = geometry::wkb_multi_line_string(ride_polylines(rides.segments, *inputs.leg_geometry));
    if (inputs.fares != nullptr) {
        // The legs were collected newest first and are reversed in place, so the same rides must
        // not be completed a second time: their legs would be priced backwards.
        std::reverse(rides.fare_legs.begin(), rides.fare_legs.end());
        row.fare = inputs.fares->price(rides.fare_legs);
    } else {
        row.fare = std::numeric_limits<double>::quiet_NaN();
    }
}

}  // namespace tarnio::costs
