#pragma once
// Random multicriteria cases shared by the differential tests of the
// multicriteria routers: egress stops, closed footpaths, an access list
// closed under them, whole-kilometre distances and whole-number factors,
// so that every gram is an exact integer and a bucket of 1 compares grams
// exactly.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "emissions/grams.h"
#include "support/routing_kit.h"

namespace tarnio::mc_cases {

// A random case with egress stops, closed footpaths (a search that never
// chains footpaths finds every journey only when walks obey the triangle
// inequality), an access list closed under them and whole-number figures.
// Without `with_exclusions` no case draws exclusion masks; with
// `twin_lines` patterns now and then get faster twins (RandomOptions).
inline routing_kit::RandomCase case_with_egress(std::uint64_t seed, bool with_exclusions = true,
                                                bool twin_lines = false) {
    routing_kit::RandomOptions options;
    options.twin_lines = twin_lines;
    options.closed_footpaths = true;
    options.exclusions = with_exclusions && seed % 3 == 0;
    options.sparse_calendar = seed % 4 == 1;
    options.max_transfers = static_cast<std::uint8_t>(seed % 4);
    routing_kit::RandomCase c = routing_kit::random_case(seed, options);
    // An origin reaches every stop it can walk to: the access list is
    // closed under the footpaths, as a street origin's is. (A search that
    // walks only after rides would otherwise miss a ride's walk onward from
    // a stop the origin reaches on foot earlier.)
    const std::vector<StopWalk> direct = c.request.access;
    for (const StopWalk& access : direct)
        for (const Transfer& edge : c.network.transfers.edges_from(access.stop))
            c.request.access.push_back({edge.target, access.seconds + edge.seconds});
    // Destinations away from the origin: journeys without a ride are not
    // collected, yet the origin's own arrival at a stop bars later rides
    // from it.
    std::mt19937_64 rng(seed * 31 + 7);
    const std::uint32_t stop_count = c.network.timetable.stop_count();
    const std::uint32_t egress_count = 1 + rng() % 3;
    for (std::uint32_t e = 0; e < egress_count; ++e) {
        const StopIdx stop(static_cast<std::uint32_t>(rng() % stop_count));
        const auto seconds = static_cast<std::uint32_t>(rng() % 4) * 60;
        const auto at_origin = [&](const StopWalk& access) { return access.stop == stop; };
        if (std::none_of(c.request.access.begin(), c.request.access.end(), at_origin))
            c.request.egress.push_back({stop, seconds});
    }
    // Random requests often start after most trips: start in the morning
    // half the time.
    if (seed % 2 == 0) c.request.departure = 6 * 3600 + static_cast<std::uint32_t>(rng() % 24) * 600;
    return c;
}

// The case's request and its network with whole-number figures. With
// `twin_lines`, twin patterns are drawn, metres are per hop between two
// stops and factors per route, so that twins and other lines sharing hops
// ride them at equal grams.
struct Figured {
    Request request;
    routing_kit::FiguredNetwork net;

    explicit Figured(std::uint64_t seed, bool with_exclusions = true, bool twin_lines = false)
        : Figured(case_with_egress(seed, with_exclusions, twin_lines), seed, twin_lines) {}

private:
    Figured(routing_kit::RandomCase c, std::uint64_t seed, bool twin_lines)
        : request(c.request),
          net(std::move(c.network),
              [seed, twin_lines](const Timetable& tt, std::vector<std::vector<float>>& storage) {
                  return twin_lines ? routing_kit::hop_distances(tt, seed, storage)
                                    : routing_kit::random_distances(tt, seed, storage, routing_kit::Figures::Whole);
              },
              twin_lines ? routing_kit::route_factors(c.network.timetable, seed)
                         : routing_kit::random_factors(c.network.timetable.trip_count(), seed,
                                                       routing_kit::Figures::Whole),
              c.request.services_today, c.request.services_previous_day) {}
};

// Grams of a journey's rides, summed in journey order by the search's rule.
inline double ride_grams(const Figured& f, const Journey& journey) {
    double grams = 0.0;
    for (const Leg& leg : journey.legs)
        if (const auto* ride = std::get_if<leg::Ride>(&leg)) {
            const float metres = f.net.geometry.leg_distance(ride->trip, ride->board_position, ride->alight_position);
            grams = emissions::round6(static_cast<double>(metres) / 1000.0 * f.net.factors[ride->trip.index()] +
                                             grams);
        }
    return grams;
}

}  // namespace tarnio::mc_cases
