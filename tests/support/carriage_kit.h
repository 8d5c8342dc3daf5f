/*
 * Builds seeded carriage cases and works out by brute force the arrival tables a router's answer
 * can be compared with. A random network and its request fill a CarriageSetup, randomize_carriage
 * then replaces the default flags and carrying set, and query() exposes the result as pointers.
 * The reference search reads the same setup plus a separate request of seeds, so both sides see
 * identical input. The setup must outlive each query taken from it, and the network must outlive
 * the setup.
 */
#pragma once
// The routing kit's carriage part: a carriage query held with everything
// it borrows, random carriage cases on the kit's random networks, and a
// plain two-plane search that the carriage router is checked against.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "routers/carriage/search.h"
#include "support/routing_kit.h"

namespace tarnio::routing_kit {

// A CarriageQuery with the vectors and sets it points to.
struct CarriageSetup {
    const Network* network = nullptr;
    Transfers walking;
    Transfers carrying;
    // One flag per edge, in the order of carrying.transfers(); an index here is an edge's position
    // in that set.
    std::vector<bool> edge_ride;
    std::vector<bool> vehicle_allowed;
    std::vector<bool> park_mask;
    std::vector<bool> today;
    std::vector<bool> previous;

    // The initialisers rely on the declaration order: carrying copies walking, and edge_ride takes
    // its size from carrying. Until changed, every trip admits the vehicle, no stop has parking
    // and no carrying edge is a ride.
    CarriageSetup(const Network& net, const Request& request, bool footpaths = true)
        : network(&net),
          walking(footpaths ? net.transfers : Transfers::empty(net.timetable.stop_count())),
          carrying(walking),
          edge_ride(carrying.transfers().size(), false),
          vehicle_allowed(net.timetable.trip_count(), true),
          park_mask(net.timetable.stop_count(), false),
          today(request.services_today),
          previous(request.services_previous_day) {}
    // Deleting the copy also suppresses the implicit move, so a setup stays at the address that
    // its queries point into.
    CarriageSetup(const CarriageSetup&) = delete;

    // Edges and flags are replaced together because they are matched by position; ride_flags needs
    // one entry per edge of the set.
    void carry_over(Transfers set, std::vector<bool> ride_flags) {
        carrying = std::move(set);
        edge_ride = std::move(ride_flags);
    }

    // The pointers lead to the members themselves, so a later change to the setup shows through a
    // query already taken.
    carriage::CarriageQuery query() const {
        carriage::CarriageQuery q;
        q.timetable = &network->timetable;
        q.walking_transfers = &walking;
        q.carrying_transfers = &carrying;
        q.edge_ride = &edge_ride;
        q.vehicle_allowed = &vehicle_allowed;
        q.park_mask = &park_mask;
        q.active_today = &today;
        q.active_previous = &previous;
        return q;
    }
};

// A plain carriage search, by the definition rather than the router's
// bookkeeping: every trip is tried from every stop each round, and each
// plane's rows are the best arrivals up to that round. Returns
// [plane][round][stop].
inline std::vector<std::vector<std::vector<std::uint32_t>>> reference_carriage_bests(
    const CarriageSetup& setup, const carriage::CarriageRequest& request) {
    const Timetable& timetable = setup.network->timetable;
    const std::uint32_t n = timetable.stop_count();
    // One ride more than the transfers: with max_transfers 2 there are rounds 1 to 3, and row 0
    // holds the arrivals before any ride.
    const std::uint32_t rounds = std::uint32_t{request.max_transfers} + 1;
    const auto sum = [](std::uint32_t a, std::uint32_t b) -> std::uint32_t {
        // Adding in 64 bits keeps a late time from wrapping round to an early one; sums at or
        // above UNREACHED become UNREACHED.
        const std::uint64_t s = std::uint64_t{a} + b;
        return s >= UNREACHED ? UNREACHED : static_cast<std::uint32_t>(s);
    };
    const auto lower = [](std::vector<std::uint32_t>& row, StopIdx stop, std::uint32_t t) {
        row[stop.index()] = std::min(row[stop.index()], t);
    };
    const auto runs = [](const std::vector<bool>& mask, std::uint32_t service) {
        return service < mask.size() && mask[service];
    };
    const bool any_previous = std::find(setup.previous.begin(), setup.previous.end(), true) != setup.previous.end();
    std::vector<std::vector<std::vector<std::uint32_t>>> rows(
        2, std::vector<std::vector<std::uint32_t>>(rounds + 1, std::vector<std::uint32_t>(n, UNREACHED)));
    auto& carrying = rows[0];
    auto& free = rows[1];

    // Round 0.
    std::vector<bool> no_walk(n, false);
    for (const carriage::CarryingSeed& seed : request.carrying_access) {
        const std::uint32_t t = sum(request.departure, seed.seconds);
        // For several seeds at one stop the earliest sets both time and flag. With seeds of 120 s
        // unflagged and 60 s flagged, the stop gets departure + 60 and no walk; on a tie the first
        // seed stays.
        if (t < carrying[0][seed.stop.index()]) {
            carrying[0][seed.stop.index()] = t;
            no_walk[seed.stop.index()] = seed.no_park_walk;
        }
    }
    for (const carriage::FreeSeed& seed : request.free_access) lower(free[0], seed.stop, sum(request.departure, seed.seconds));
    for (std::uint32_t s = 0; s < n; ++s) {
        const std::uint32_t t = carrying[0][s];
        // Parking takes no time: the carrying arrival passes to the free plane unchanged. The
        // walks start from carrying times only, so they never chain.
        if (!setup.park_mask[s] || t == UNREACHED) continue;
        lower(free[0], StopIdx(s), t);
        if (no_walk[s]) continue;
        for (const Transfer& edge : setup.walking.from_stop(StopIdx(s))) lower(free[0], edge.target, sum(t, edge.seconds));
    }

    // The arrival a round wrote itself: its best where that improved.
    const auto exact = [&](const std::vector<std::vector<std::uint32_t>>& plane, std::uint32_t k, std::uint32_t s) {
        // Later rounds board only from arrivals that are new in the round before. If a stop has
        // 900 in rounds 1 and 2, round 2 yields UNREACHED, as round 2 has already boarded from
        // that 900.
        if (k == 0) return plane[0][s];
        return plane[k][s] < plane[k - 1][s] ? plane[k][s] : UNREACHED;
    };
    // The earliest ride arrival per stop boarded from round k - 1's own arrivals.
    const auto ride = [&](const std::vector<std::vector<std::uint32_t>>& plane, std::uint32_t k, bool carrying_plane) {
        std::vector<std::uint32_t> reached(n, UNREACHED);
        for (std::uint32_t t = 0; t < timetable.trip_count(); ++t) {
            const TripIdx trip(t);
            if (carrying_plane && !setup.vehicle_allowed[t]) continue;
            const auto stops = timetable.stops_of(timetable.pattern_of(trip));
            const auto times = timetable.trip_stop_times(trip);
            // The second pass covers yesterday's trips running past midnight: 90000 on their clock
            // is 3600 today.
            for (const std::uint32_t offset : {0u, 86400u}) {
                const std::uint32_t service = timetable.service_of(trip);
                if (offset == 0 ? !runs(setup.today, service) : !(any_previous && runs(setup.previous, service)))
                    continue;
                bool boarded = false;
                for (std::size_t i = 0; i < stops.size(); ++i) {
                    // Alighting comes before the boarding test, so a trip cannot be left at the
                    // stop where it was boarded. An arrival before today's midnight counts as 0.
                    if (boarded) lower(reached, stops[i], times[i].arrival >= offset ? times[i].arrival - offset : 0);
                    const std::uint32_t from = exact(plane, k - 1, stops[i].value());
                    // Boarding at the last stop leads nowhere. The first stop where the trip can
                    // be caught is enough, since it reaches everything a later boarding would.
                    if (!boarded && i + 1 < stops.size() && from != UNREACHED &&
                        (offset == 0 || from < UNREACHED - 86400 + 1))
                        boarded = times[i].departure >= std::uint64_t{from} + offset;
                }
            }
        }
        return reached;
    };

    for (std::uint32_t k = 1; k <= rounds; ++k) {
        // Both planes ride from row k - 1 before row k is written, so a round adds exactly one
        // ride.
        const std::vector<std::uint32_t> ride_c = ride(carrying, k, true);
        const std::vector<std::uint32_t> ride_f = ride(free, k, false);
        carrying[k] = carrying[k - 1];
        free[k] = free[k - 1];
        for (std::uint32_t s = 0; s < n; ++s) lower(carrying[k], StopIdx(s), ride_c[s]);
        // Ridden and walked edges are kept apart so that the kind that set a label can be told
        // afterwards. Both start from ride arrivals, which limits a round to one edge after the
        // ride.
        std::vector<std::uint32_t> by_ridden(n, UNREACHED);
        std::vector<std::uint32_t> by_walk(n, UNREACHED);
        for (std::uint32_t s = 0; s < n; ++s) {
            if (ride_c[s] == UNREACHED) continue;
            // The offset of the stop's first edge turns the local index e into a position in
            // edge_ride.
            const std::uint32_t first = setup.carrying.offsets()[s];
            const auto edges = setup.carrying.from_stop(StopIdx(s));
            for (std::size_t e = 0; e < edges.size(); ++e)
                lower(setup.edge_ride[first + e] ? by_ridden : by_walk, edges[e].target, sum(ride_c[s], edges[e].seconds));
        }
        // Before the transfers: whether a ridden edge sets the stop's label.
        std::vector<bool> ridden_label(n, false);
        for (std::uint32_t s = 0; s < n; ++s) {
            const std::uint32_t before = carrying[k][s];
            // A ridden edge must beat the ride arrival strictly but wins a tie with a walked one:
            // before 1000, ridden 940 and walked 940 give true, while walked 930 gives false.
            ridden_label[s] = by_ridden[s] < before && by_walk[s] >= by_ridden[s];
            lower(carrying[k], StopIdx(s), by_ridden[s]);
            lower(carrying[k], StopIdx(s), by_walk[s]);
        }
        for (std::uint32_t s = 0; s < n; ++s) lower(free[k], StopIdx(s), ride_f[s]);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> walk_sources;  // (stop, time)
        for (std::uint32_t s = 0; s < n; ++s) {
            if (ride_f[s] != UNREACHED) walk_sources.emplace_back(s, ride_f[s]);
            if (!setup.park_mask[s]) continue;
            const std::uint32_t parked = exact(carrying, k, s);
            if (parked != UNREACHED) lower(free[k], StopIdx(s), parked);
            if (ride_c[s] != UNREACHED) walk_sources.emplace_back(s, ride_c[s]);
            // A parked arrival may walk on if a ridden edge brought it. One that came by a walked
            // edge is left out, or two footpaths would follow each other.
            if (parked != UNREACHED && ridden_label[s]) walk_sources.emplace_back(s, parked);
        }
        // The sources were fixed before this loop, so a stop lowered here does not start another
        // walk in the same round.
        for (const auto& [s, t] : walk_sources)
            for (const Transfer& edge : setup.walking.from_stop(StopIdx(s))) lower(free[k], edge.target, sum(t, edge.seconds));
    }
    return rows;
}

// A random network whose footpaths are relaxed as given (not closed), as
// the carriage search relaxes its sets.
inline RandomCase random_carriage_network(std::uint64_t seed, std::uint8_t max_transfers) {
    RandomOptions options;
    options.max_transfers = max_transfers;
    options.transitive = false;
    return random_case(seed, options);
}

// Random seeds for both planes (stops of the case's access, seconds on a
// minute grid, some no_park_walk flags), and the case's departure.
inline carriage::CarriageRequest random_carriage_request(const RandomCase& c, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const std::uint32_t n = c.network.timetable.stop_count();
    carriage::CarriageRequest request;
    request.departure = c.request.departure;
    request.max_transfers = c.request.max_transfers;
    // One to three carrying seeds, 0 to 300 s from the departure. Stops may repeat, which
    // exercises the rule for duplicate seeds. The network needs at least one stop, as n is a
    // divisor.
    for (std::uint32_t i = 0, count = 1 + rng() % 3; i < count; ++i)
        request.carrying_access.push_back({StopIdx(static_cast<std::uint32_t>(rng() % n)),
                                           static_cast<std::uint32_t>(rng() % 6) * 60, rng() % 4 == 0});
    // There may be no free seeds at all; the free plane then starts from parking alone.
    for (std::uint32_t i = 0, count = rng() % 3; i < count; ++i)
        request.free_access.push_back({StopIdx(static_cast<std::uint32_t>(rng() % n)),
                                       static_cast<std::uint32_t>(rng() % 6) * 60});
    return request;
}

// Random vehicle flags, park stops and a carrying set: the walking
// footpaths plus random edges, some of them rides in the carried mode.
inline void randomize_carriage(CarriageSetup& setup, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    const std::uint32_t n = setup.network->timetable.stop_count();
    for (std::size_t t = 0; t < setup.vehicle_allowed.size(); ++t) setup.vehicle_allowed[t] = rng() % 3 != 0;
    for (std::uint32_t s = 0; s < n; ++s) setup.park_mask[s] = rng() % 3 == 0;
    // Starts from the network's own edges, even when the setup was built without footpaths.
    std::vector<TransferEdge> edges(setup.network->edges);
    for (std::uint32_t e = 0, count = rng() % (n + 1); e < count; ++e) {
        const auto a = static_cast<std::uint32_t>(rng() % n);
        const auto b = static_cast<std::uint32_t>(rng() % n);
        const auto seconds = static_cast<std::uint32_t>(rng() % 8) * 60;
        // Loops are dropped only after all three draws, so a skipped edge does not shift the
        // random sequence.
        if (a != b) edges.push_back({StopIdx(a), StopIdx(b), seconds, static_cast<double>(seconds)});
    }
    Transfers set = Transfers::from_edges(n, edges);
    // Sized from the built set, not from the edge list, because the flags must match the set's own
    // order. The network's footpaths can be flagged as rides too.
    std::vector<bool> ride(set.transfers().size());
    for (std::size_t e = 0; e < ride.size(); ++e) ride[e] = rng() % 2 == 0;
    setup.carry_over(std::move(set), std::move(ride));
}

}  // namespace tarnio::routing_kit
