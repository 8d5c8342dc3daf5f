#pragma once
// Helpers for tests of the backward (arrive-by) search against the forward
// one on the routing kit's random networks.
#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "routers/reverse/profile.h"
#include "routers/reverse/search.h"
#include "routers/router/request.h"
#include "support/routing_kit.h"
#include "transfers/transfers.h"

namespace tarnio::reverse_kit {

// The random kit's request turned around: its access list stays the
// origin, a few stops become targets, the deadline is the departure plus
// up to three hours.
inline Request arrive_by_request(const routing_kit::RandomCase& random, std::uint64_t seed) {
    Request request = random.request;
    const std::uint32_t stops = random.network.timetable.stop_count();
    request.egress.clear();
    for (std::uint32_t i = 0; i < 1 + seed % 3; ++i)
        request.egress.push_back({StopIdx(static_cast<std::uint32_t>((seed * 7 + i * 5) % stops)),
                                  static_cast<std::uint32_t>((seed + i) % 4 * 60)});
    request.departure += static_cast<std::uint32_t>(seed % 4) * 3600;
    return request;
}

// The transitive rule relaxes footpaths only from stops a ride improved and
// never right after the access walk: sound only when the footpaths are
// closed under composition and the access list already holds every stop a
// footpath reaches from it, as the walking searches deliver them. Without
// that a stop reached earlier by the access walk hides the footpath after
// a later ride, which the backward search (rightly) takes. So for that rule
// the random network's footpaths and access list are closed first.
inline void close_footpaths(routing_kit::RandomCase& random) {
    const std::uint32_t n = random.network.timetable.stop_count();
    std::vector<std::vector<std::uint64_t>> seconds(n, std::vector<std::uint64_t>(n, UNREACHED));
    for (std::uint32_t s = 0; s < n; ++s) seconds[s][s] = 0;
    for (const TransferEdge& edge : random.network.edges)
        seconds[edge.from.index()][edge.to.index()] =
            std::min<std::uint64_t>(seconds[edge.from.index()][edge.to.index()], edge.seconds);
    for (std::uint32_t via = 0; via < n; ++via)
        for (std::uint32_t a = 0; a < n; ++a)
            for (std::uint32_t b = 0; b < n; ++b)
                seconds[a][b] = std::min(seconds[a][b], seconds[a][via] + seconds[via][b]);
    std::vector<TransferEdge> closed;
    for (std::uint32_t a = 0; a < n; ++a)
        for (std::uint32_t b = 0; b < n; ++b)
            if (a != b && seconds[a][b] < UNREACHED)
                closed.push_back({StopIdx(a), StopIdx(b), static_cast<std::uint32_t>(seconds[a][b]),
                                  static_cast<double>(seconds[a][b])});
    random.network.transfers = Transfers::from_edges(n, closed);
    random.network.edges = closed;
    std::vector<StopWalk> access = random.request.access;
    for (const StopWalk& entry : random.request.access)
        for (const TransferEdge& edge : closed)
            if (edge.from == entry.stop) access.push_back({edge.to, entry.seconds + edge.seconds});
    random.request.access = access;
}

// A random arrive-by case; for the transitive rule with closed footpaths.
// max_transfers cycles through 0..3 with the seed.
inline routing_kit::RandomCase random_arrive_by(std::uint64_t seed, bool transitive, bool exclusions) {
    routing_kit::RandomOptions options;
    options.transitive = transitive;
    options.exclusions = exclusions;
    options.max_transfers = static_cast<std::uint8_t>(seed % 4);
    auto random = routing_kit::random_case(seed, options);
    if (transitive) close_footpaths(random);
    random.request = arrive_by_request(random, seed);
    return random;
}

// A random case for arrive-by searches as the matrices run them: with or
// without closed footpaths, exclusions, a sparse calendar, 0 to 3
// transfers, and deadlines from the small hours, where only yesterday's
// late runs arrive, to the late evening. Its egress is left to the caller.
inline routing_kit::RandomCase random_deadline_case(std::uint64_t seed) {
    routing_kit::RandomOptions options;
    options.transitive = false;
    options.closed_footpaths = seed % 2 == 0;
    options.exclusions = seed % 3 != 1;
    options.max_transfers = static_cast<std::uint8_t>(seed % 4);
    options.sparse_calendar = seed % 5 == 0;
    auto random = routing_kit::random_case(seed, options);
    // Deadlines from the small hours, where only yesterday's late runs
    // arrive, to the late evening.
    random.request.departure = (seed % 7 == 0) ? 3600 + static_cast<std::uint32_t>(seed % 4) * 1800
                                               : random.request.departure + static_cast<std::uint32_t>(seed % 5) * 1800;
    return random;
}

// One request per destination stop of a random case (its request with that
// stop alone as the target), then one with several targets and walks, as
// points and egress tables ask.
inline std::vector<Request> destination_requests(const routing_kit::RandomCase& random, std::uint64_t seed) {
    std::vector<Request> requests;
    for (std::uint32_t d = 0; d < random.network.timetable.stop_count(); ++d) {
        Request request = random.request;
        request.egress = {{StopIdx(d), 0}};
        requests.push_back(std::move(request));
    }
    Request several = arrive_by_request(random, seed);
    several.departure = random.request.departure;
    requests.push_back(std::move(several));
    return requests;
}

// The boarding states with an arrival as a finished search's state holds
// them, read label by label: per stop, rounds ascending, each round's list
// in order.
inline std::vector<std::vector<reverse::search::StopState>> literal_lists(const reverse::search::ReverseState& state) {
    std::vector<std::vector<reverse::search::StopState>> lists(state.stop_count());
    for (std::uint32_t round = 0; round < state.rounds(); ++round)
        for (std::uint32_t stop = 0; stop < state.stop_count(); ++stop)
            for (const reverse::search::RLabel& label : state.labels(round, StopIdx(stop)))
                if (label.by_ride && label.has_arrival())
                    lists[stop].push_back({static_cast<std::uint16_t>(round), label.time, label.arrival});
    return lists;
}

// The clocks at which a trip of the request's days leaves `origin`, up to
// `last` (the previous day's after-midnight runs 86400 s earlier).
inline std::set<std::uint32_t> boarding_clocks(const Timetable& tt, const Request& request, StopIdx origin,
                                        std::uint32_t last) {
    std::set<std::uint32_t> clocks;
    for (std::uint32_t t = 0; t < tt.trip_count(); ++t) {
        const TripIdx trip(t);
        const auto stops = tt.stops_of(tt.pattern_of(trip));
        const auto times = tt.trip_stop_times(trip);
        const std::uint32_t service = tt.service_of(trip);
        for (std::size_t p = 0; p + 1 < stops.size(); ++p) {
            if (stops[p] != origin) continue;
            const std::uint32_t clock = times[p].departure;
            if (request.runs_today(service) && clock <= last) clocks.insert(clock);
            if (request.runs_previous_day(service) && clock >= 86400 && clock - 86400 <= last)
                clocks.insert(clock - 86400);
        }
    }
    return clocks;
}

}  // namespace tarnio::reverse_kit
