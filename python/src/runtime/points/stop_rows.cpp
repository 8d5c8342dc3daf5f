// Door-to-door rows built from stop coordinates: the walking logic lives
// beside the streets code; here the network says where its stops stand.
#include <limits>

#include "runtime/network/transport_network.h"
#include "streets/stop_walks.h"
#include "support/errors.h"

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

void TransportNetwork::fold_final_transfers(std::span<std::optional<std::uint32_t>> arrivals,
                                            const points::FinalEgress& egress) {
    constexpr std::uint64_t UNREACHED = std::numeric_limits<std::uint32_t>::max();
    require(arrivals.size() == egress.size(), "internal error: final egress and arrivals differ in length");
    const std::vector<std::optional<std::uint32_t>> before(arrivals.begin(), arrivals.end());
    for (std::size_t s = 0; s < arrivals.size(); ++s) {
        if (!egress[s]) continue;
        std::optional<std::uint32_t> best;
        for (const auto& [from, seconds] : *egress[s]) {
            const std::optional<std::uint32_t>& at = before.at(from.index());
            if (!at) continue;
            const std::uint64_t sum = std::uint64_t{*at} + seconds;
            if (sum >= UNREACHED) continue;
            if (!best || sum < *best) best = static_cast<std::uint32_t>(sum);
        }
        arrivals[s] = best;
    }
}

}  // namespace tarnio::network
