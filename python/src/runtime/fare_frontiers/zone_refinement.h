#pragma once
// Exact zone fares for least-cost rows. A least-cost fold under the "fare"
// objective only sees the journeys its time-based candidates hold, while a
// slower journey may ride cheaper zone tickets. The refinement searches,
// per origin and destination, the cheapest zone fare within the travel-time
// budget (the zone-ticket search, warm-started from the fold's fare) and
// replaces the row by the cheapest journey's; the destinations that share
// a fare budget share one search. It runs on a pool of its own,
// inside the caller's run and without the interpreter lock.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fares/fare_tables.h"
#include "routers/cost_row/cost_row.h"
#include "routers/router/request.h"
#include "streets/walked_stop.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio::fare_frontiers {

// What every origin's refinement reads, shared read-only.
struct ZoneRefinementInputs {
    const Timetable& timetable;
    const Transfers& transfers;
    const fares::ZoneFares& fares;
    const costs::CostInputs& inputs;
    // Per destination, its egress list and the target value its row carries.
    std::vector<std::vector<streets::WalkedStop>> egress;
    std::vector<std::uint32_t> targets;
    // Per origin the metres walked to each access stop (point origins);
    // empty for stop origins. Journeys start with a ride from an access
    // stop: a stop origin's journeys never start with a footpath, and a
    // point's links already hold every stop it reaches on foot.
    std::vector<costs::AccessMetres> access_metres;
    std::uint32_t window = 1;
    std::optional<std::uint32_t> budget;
};

// Rewrites each origin's rows (paired in order with its request) so that
// every cell the zone search can improve holds the exact cheapest zone
// fare. Does nothing without products or with a product of infinite price.
// `fare_workers` sizes the pool (0: the default width); without it, the
// current pool's width capped at 4.
void refine_zone_fare_rows(const ZoneRefinementInputs& inputs, std::span<const Request> requests,
                           std::vector<std::vector<costs::CostRow>>& rows, std::optional<std::uint64_t> fare_workers);

// The prices and reach derived once per call.
struct ZoneRefinementCall {
    const ZoneRefinementInputs& inputs;
    double min_price = 0.0;
    double max_price = 0.0;
    std::optional<double> upper_bound;  // the dearest fare any journey within the budget needs
    std::vector<std::vector<StopWalk>> egress_pairs;  // per destination, without metres
    std::vector<bool> zone_adjacent;                  // per stop: a footpath leaves a zoned stop to it
    std::vector<bool> zone_reachable;                 // per destination
    std::vector<std::uint32_t> offered;               // the zone search's products worth buying
};

// One origin's refinement: its rows in destination order afterwards, unless
// no destination needed a search. Its searches run side by side on the
// current pool.
void refine_origin_rows(const ZoneRefinementCall& call, std::size_t origin, std::vector<costs::CostRow>& rows,
                        const Request& request);

}  // namespace tarnio::fare_frontiers
