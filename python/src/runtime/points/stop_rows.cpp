// Door-to-door rows built from stop coordinates: the walking logic lives
// beside the streets code; here the network says where its stops stand.
#include <algorithm>
#include <array>
#include <limits>

#include "runtime/network/transport_network.h"
#include "streets/stop_walks.h"
#include "support/errors.h"
#include "support/parallel.h"

namespace tarnio::network {
namespace {

// The feed coordinate of each given stop, or none.
std::vector<std::optional<graph::LatLon>> coordinates_of(const TransportNetwork& net, std::span<const StopIdx> stops) {
    std::vector<std::optional<graph::LatLon>> coordinates;
    coordinates.reserve(stops.size());
    for (const StopIdx stop : stops) coordinates.push_back(net.stop_coordinate(stop));
    return coordinates;
}

std::vector<StopIdx> all_stops(const TransportNetwork& net) {
    std::vector<StopIdx> stops(net.stop_count());
    for (std::uint32_t s = 0; s < stops.size(); ++s) stops[s] = StopIdx(s);
    return stops;
}

}  // namespace

LocationAccess TransportNetwork::matrix_location_access(const graph::StreetNetwork& walking,
                                                        std::span<const StopIdx> origins, double speed, double cutoff,
                                                        double snap_distance) const {
    return streets::location_access(walking, origins, coordinates_of(*this, origins), speed, cutoff, snap_distance);
}

std::vector<std::vector<points::PositionCell>> TransportNetwork::matrix_street_egress(
    const graph::StreetNetwork& walking, std::span<const StopIdx> destinations, double speed, double cutoff,
    double snap_distance) const {
    return streets::street_egress(walking, stop_count(), destinations, coordinates_of(*this, destinations), speed,
                                  cutoff, snap_distance);
}

std::vector<std::vector<points::PositionCell>> TransportNetwork::matrix_direct_walks(
    const graph::StreetNetwork& walking, std::span<const StopIdx> origins, std::span<const StopIdx> destinations,
    double speed, double cutoff, double snap_distance) const {
    return streets::direct_walks(walking, coordinates_of(*this, origins), coordinates_of(*this, destinations), speed,
                                 cutoff, snap_distance);
}

points::SharedStopLocations TransportNetwork::cached_stop_locations(double snap_distance) const {
    const graph::StreetNetwork& walking = installed_streets();
    const points::EgressKey key{streets_generation, 0.0, 0.0, snap_distance};
    return final_egress_cache_.find_or_compute_locations(key, [&] {
        return streets::StopLocations(walking, coordinates_of(*this, all_stops(*this)), snap_distance);
    });
}

points::FinalEgress TransportNetwork::final_egress(const graph::StreetNetwork& walking, double speed, double cutoff,
                                                   double snap_distance) const {
    return streets::final_egress(walking, coordinates_of(*this, all_stops(*this)), speed, cutoff, snap_distance);
}

points::SharedFinalEgress TransportNetwork::cached_final_egress(double speed, double cutoff,
                                                                double snap_distance) const {
    const graph::StreetNetwork& walking = installed_streets();
    const points::EgressKey key{streets_generation, speed, cutoff, snap_distance};
    return final_egress_cache_.find_or_compute(key,
                                               [&] { return final_egress(walking, speed, cutoff, snap_distance); });
}

namespace {

// Unreached as the largest 32-bit value, summed in 64 bits: every sum from
// an unreached stop, and every sum that would not fit, is at least
// UNREACHED, so the plain minimum over all walks is the best qualifying one
// exactly when it lies below UNREACHED.
static_assert(UNREACHED == std::numeric_limits<std::uint32_t>::max());

void check_lengths(std::size_t arrivals, const points::FinalEgress& egress) {
    require(arrivals == egress.size(), "internal error: final egress and arrivals differ in length");
}

std::vector<std::uint64_t> arrivals_before(std::span<const std::optional<std::uint32_t>> arrivals,
                                           const points::FinalEgress& egress) {
    check_lengths(arrivals.size(), egress);
    std::vector<std::uint64_t> before(arrivals.size());
    for (std::size_t s = 0; s < arrivals.size(); ++s) before[s] = arrivals[s].value_or(UNREACHED);
    return before;
}

// The least sum over the walks, at most UNREACHED. Four running minima
// (the same minimum in any order) keep the loop from waiting on each
// comparison before the next.
std::uint64_t best_sum(std::span<const StopWalk> walks, std::span<const std::uint64_t> before) {
    constexpr std::size_t LANES = 4;
    std::array<std::uint64_t, LANES> best;
    best.fill(UNREACHED);
    std::size_t k = 0;
    for (; k + LANES <= walks.size(); k += LANES)
        for (std::size_t lane = 0; lane < LANES; ++lane) {
            const StopWalk& walk = walks[k + lane];
            best[lane] = std::min(best[lane], before[walk.stop.index()] + walk.seconds);
        }
    for (; k < walks.size(); ++k) best[0] = std::min(best[0], before[walks[k].stop.index()] + walks[k].seconds);
    return std::min(std::min(best[0], best[1]), std::min(best[2], best[3]));
}

// The fold of stops [first, last): write(stop, best sum) for every stop
// with egress walks. Each reads only `before`, so any split of the stops
// gives the same arrivals.
template <class Write>
void fold_stops(const points::FinalEgress& egress, std::span<const std::uint64_t> before, std::size_t first,
                std::size_t last, Write&& write) {
    for (std::size_t s = first; s < last; ++s)
        if (egress[s]) write(s, best_sum(*egress[s], before));
}

auto into_optionals(std::span<std::optional<std::uint32_t>> arrivals) {
    return [arrivals](std::size_t s, std::uint64_t best) {
        arrivals[s] = best < UNREACHED ? std::optional(static_cast<std::uint32_t>(best)) : std::nullopt;
    };
}

// The walks without a ride, lower(stop, clock) for each: the access walk
// to a stop without a linked location, which stands for itself, at
// departure + its seconds, and the direct walk to a stop's location at
// departure + its seconds. A walk to a stop with a location never goes on
// from it: the arrivals folded are all by ride.
template <class Lower>
void add_walks_without_ride(const points::FinalEgress& egress, std::span<const StopWalk> walks,
                            std::span<const points::PositionCell> direct, std::uint32_t departure, Lower&& lower) {
    const auto lower_at = [&](std::size_t stop, std::uint32_t seconds) {
        const std::uint64_t at = std::uint64_t{departure} + seconds;
        if (at < UNREACHED) lower(stop, static_cast<std::uint32_t>(at));
    };
    for (const StopWalk& walk : walks) {
        require(walk.stop.index() < egress.size(), "internal error: access stop outside the final egress");
        if (!egress[walk.stop.index()]) lower_at(walk.stop.index(), walk.seconds);
    }
    for (const points::PositionCell& walk : direct) {
        require(walk.position < egress.size(), "internal error: direct walk to a stop outside the final egress");
        lower_at(walk.position, walk.seconds);
    }
}

auto lower_optionals(std::span<std::optional<std::uint32_t>> arrivals) {
    return [arrivals](std::size_t s, std::uint32_t clock) {
        if (!arrivals[s] || clock < *arrivals[s]) arrivals[s] = clock;
    };
}

// Stops per task of the fold on the pool: enough walks to outweigh a task.
constexpr std::size_t FOLD_BLOCK = 256;

}  // namespace

void TransportNetwork::fold_final_transfers(std::span<std::optional<std::uint32_t>> arrivals,
                                            const points::FinalEgress& egress, std::span<const StopWalk> walks,
                                            std::span<const points::PositionCell> direct, std::uint32_t departure) {
    const std::vector<std::uint64_t> before = arrivals_before(arrivals, egress);
    fold_stops(egress, before, 0, arrivals.size(), into_optionals(arrivals));
    add_walks_without_ride(egress, walks, direct, departure, lower_optionals(arrivals));
}

void TransportNetwork::fold_final_transfers_on_pool(std::span<std::optional<std::uint32_t>> arrivals,
                                                    const points::FinalEgress& egress,
                                                    std::span<const StopWalk> walks,
                                                    std::span<const points::PositionCell> direct,
                                                    std::uint32_t departure) {
    const std::vector<std::uint64_t> before = arrivals_before(arrivals, egress);
    const std::size_t blocks = (arrivals.size() + FOLD_BLOCK - 1) / FOLD_BLOCK;
    for_each_with_state(
        blocks, [] { return 0; },
        [&](int&, std::size_t block) {
            const std::size_t first = block * FOLD_BLOCK;
            fold_stops(egress, before, first, std::min(first + FOLD_BLOCK, arrivals.size()), into_optionals(arrivals));
        });
    add_walks_without_ride(egress, walks, direct, departure, lower_optionals(arrivals));
}

void TransportNetwork::fold_final_transfers_in_row(std::span<std::uint32_t> row, std::vector<std::uint64_t>& before,
                                                   const points::FinalEgress& egress,
                                                   std::span<const StopWalk> walks,
                                                   std::span<const points::PositionCell> direct,
                                                   std::uint32_t departure) {
    check_lengths(row.size(), egress);
    before.assign(row.begin(), row.end());
    fold_stops(egress, before, 0, row.size(), [row](std::size_t s, std::uint64_t best) {
        row[s] = static_cast<std::uint32_t>(std::min<std::uint64_t>(best, UNREACHED));
    });
    add_walks_without_ride(egress, walks, direct, departure, [row](std::size_t s, std::uint32_t clock) {
        row[s] = std::min(row[s], clock);
    });
}

}  // namespace tarnio::network
