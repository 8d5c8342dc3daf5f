/*
 * Reads results out of a finished carriage search without changing it. carriage_frontier joins
 * each round's arrivals with the egress walks of both planes and keeps the rounds that arrive
 * earlier than those before; carriage_journey takes one such entry and rebuilds its legs, closing
 * with the egress. carriage_travel_times leaves egress aside and reports the time to each stop.
 */
#include "runtime/carriage/carriage_journeys.h"

#include "routers/carriage/egress.h"
#include "routers/time_sums.h"
#include "support/errors.h"

namespace tarnio::carriage_calls {

namespace {

using carriage::CarriageStep;
using carriage::PlaneIndex;

// The meaning of `flag` follows the leg's kind: the Carrying plane for access, the bike aboard for
// a ride, the step's ride mark for a transfer. A park leg leaves it at its default and names one
// stop only.
CarriageLegRecord leg_of(const network::TransportNetwork& network, const CarriageStep& step,
                         std::uint32_t departure, bool geometries) {
    CarriageLegRecord leg;
    leg.departure = step.departure;
    leg.arrival = step.arrival;
    switch (step.kind) {
        case CarriageStep::Kind::Access:
            leg.kind = CarriageLegKind::Access;
            leg.flag = step.plane == PlaneIndex::Carrying;
            leg.to_stop = network.public_stop_id(step.to_stop);
            // Replaces the step's own departure copied above, so that the first leg starts when
            // the journey does.
            leg.departure = departure;
            break;
        case CarriageStep::Kind::Ride:
            leg.kind = CarriageLegKind::Transit;
            leg.flag = step.bike_aboard;
            leg.transit = routes::transit_leg(
                network,
                leg::Ride{step.board, step.alight, step.trip, step.from_stop, step.to_stop, step.departure, step.arrival},
                geometries);
            break;
        case CarriageStep::Kind::Transfer:
            leg.kind = CarriageLegKind::Transfer;
            leg.flag = step.ride;
            leg.from_stop = network.public_stop_id(step.from_stop);
            leg.to_stop = network.public_stop_id(step.to_stop);
            break;
        case CarriageStep::Kind::Park:
            leg.kind = CarriageLegKind::Park;
            leg.from_stop = network.public_stop_id(step.from_stop);
            break;
    }
    return leg;
}

}  // namespace

std::vector<FrontierEntry> carriage_frontier(const carriage::CarriageSearch& search,
                                             std::span<const StopWalk> carrying_egress,
                                             std::span<const StopWalk> free_egress) {
    std::vector<FrontierEntry> kept;
    std::uint32_t last = carriage::UNREACHED_TIME;
    for (std::uint32_t round = 0; round <= search.last_round(); ++round) {
        carriage::EgressCandidate best;
        // Both folds work on the same `best`, so the planes compete for a single entry per round.
        carriage::fold_egress(search.plane(PlaneIndex::Carrying).best_row(round), carrying_egress,
                              PlaneIndex::Carrying, best);
        carriage::fold_egress(search.plane(PlaneIndex::Free).best_row(round), free_egress, PlaneIndex::Free, best);
        // A later round must be strictly earlier to be kept: arrivals of 900, 900 and 840 keep
        // rounds 0 and 2. A round that reaches nothing drops out too, because `last` starts at
        // UNREACHED_TIME.
        if (best.arrival >= last) continue;
        // The row holds the best over all rounds so far, so the arrival may stem from an earlier
        // one; reconstruct has to start from the round that set it.
        const std::optional<std::uint32_t> achieved = search.achieving_round(best.plane, round, best.stop);
        if (!achieved) throw InternalError("a prefix arrival always has an achieving round");
        kept.push_back({best.plane, *achieved, best.arrival, best.stop, best.seconds});
        last = best.arrival;
    }
    return kept;
}

CarriageJourneyRecord carriage_journey(const network::TransportNetwork& network,
                                       const carriage::CarriageSearch& search, const FrontierEntry& entry,
                                       std::uint32_t departure, bool geometries) {
    CarriageJourneyRecord journey;
    journey.departure = departure;
    journey.arrival = entry.arrival;
    for (const CarriageStep& step : search.reconstruct(network.timetable(), entry.plane, entry.round, entry.stop)) {
        journey.legs.push_back(leg_of(network, step, departure, geometries));
        if (step.kind == CarriageStep::Kind::Ride) ++journey.rides;
    }
    CarriageLegRecord egress;
    egress.kind = CarriageLegKind::Egress;
    egress.flag = entry.plane == PlaneIndex::Carrying;
    egress.from_stop = network.public_stop_id(entry.stop);
    // The entry's arrival includes the egress, so the stop is left that much earlier: arriving at
    // 30600 after 240 s means leaving at 30360.
    egress.departure = entry.arrival - entry.egress_seconds;
    egress.arrival = entry.arrival;
    journey.legs.push_back(std::move(egress));
    return journey;
}

// The earlier plane counts for each stop: with a departure of 28800, arrivals of 29400 carrying
// and 29100 free give 300. A stop reached in neither plane stays empty. Both rows are indexed by
// the same stop numbers, and the result takes its length from the Carrying one.
std::vector<std::optional<std::uint32_t>> carriage_travel_times(const carriage::CarriageSearch& search,
                                                                std::uint32_t departure) {
    const auto carrying = search.last_best_row(PlaneIndex::Carrying);
    const auto free = search.last_best_row(PlaneIndex::Free);
    std::vector<std::optional<std::uint32_t>> times(carrying.size());
    for (std::size_t stop = 0; stop < times.size(); ++stop) {
        const std::uint32_t arrival = std::min(carrying[stop], free[stop]);
        if (arrival != carriage::UNREACHED_TIME) times[stop] = floored_difference(arrival, departure);
    }
    return times;
}

}  // namespace tarnio::carriage_calls
