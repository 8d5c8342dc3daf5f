#include "runtime/time_matrices/door_to_door_rows.h"

#include <algorithm>
#include <optional>

#include "routers/drivers/batch.h"
#include "routers/raptor/drivers.h"
#include "streets/stop_walks.h"
#include "support/parallel.h"

namespace tarnio::time_matrices {
namespace {

using network::TransportNetwork;

std::optional<streets::Snap> origin_snap(const TransportNetwork& network, StopIdx origin,
                                         const graph::StreetNetwork& walking, double max_snap_distance) {
    const std::optional<graph::LatLon> coordinate = network.stop_coordinate(origin);
    if (!coordinate) return std::nullopt;
    return walking.snap(coordinate->first, coordinate->second, max_snap_distance);
}

// The origins that start at their coordinate (with the stops they walk
// to) and those that board at their stop, each with its position.
struct OriginSplit {
    std::vector<std::size_t> snapped;
    std::vector<graph::LatLon> coordinates;     // per snapped origin
    std::vector<std::vector<StopWalk>> access;  // per snapped origin
    std::vector<std::size_t> closure;
};

// The snaps are taken in origin order. The egress table links every stop
// coordinate with the same walking values, so a snapped origin's row there
// is exactly the walks from its coordinate; any origin without one is
// walked from its snap, in parallel.
OriginSplit split_origins(const TransportNetwork& network, const graph::StreetNetwork& walking,
                          std::span<const StopIdx> origins, const WalkingLimits& limits,
                          const points::FinalEgress& egress) {
    OriginSplit split;
    std::vector<streets::Snap> snaps;
    for (std::size_t i = 0; i < origins.size(); ++i) {
        if (auto snap = origin_snap(network, origins[i], walking, limits.max_snap_distance)) {
            split.snapped.push_back(i);
            split.coordinates.push_back(network.stop_coordinate(origins[i]).value());
            snaps.push_back(*snap);
        } else {
            split.closure.push_back(i);
        }
    }
    split.access = map_with_state(
        snaps.size(), [] { return 0; },
        [&](int&, std::size_t k) {
            if (const auto& walks = egress[origins[split.snapped[k]].index()]) return *walks;
            return streets::request_offsets(
                walking.reachable_from_snaps(std::span(&snaps[k], 1), limits.speed, limits.max_walking_time));
        });
    return split;
}

// Per slot, per listed origin: a request with these access lists, from the
// origin's coordinate (its walks board but arrive nowhere) or from its stop.
std::vector<Request> requests_for(const std::vector<std::uint32_t>& slots, std::span<const std::size_t> positions,
                                  std::span<const std::vector<StopWalk>> access, const RequestBasis& basis,
                                  bool from_coordinates) {
    std::vector<Request> requests;
    requests.reserve(drivers::buffer_product(slots.size(), positions.size()));
    for (const std::uint32_t slot : slots)
        for (std::size_t k = 0; k < positions.size(); ++k)
            requests.push_back(from_coordinates ? point_request(basis, access[k], slot)
                                                : basis_request(basis, access[k], {}, slot));
    return requests;
}

// Each row's stops with a final egress entry take the best walk to their
// coordinate from the row's rides as they were before, or the direct walk
// from the row's origin coordinate (`origin_of(row)`), and each stop
// without one the row's access walk to it, in parallel over the rows.
template <class OriginOf>
void fold_final_egress(FlatRows& rows, std::span<const Request> requests, const points::FinalEgress& egress,
                       const graph::StreetNetwork& walking, const streets::StopLocations& locations,
                       const WalkingLimits& limits, OriginOf&& origin_of) {
    for_each_with_state(
        rows.count, [] { return std::vector<std::uint64_t>(); },
        [&](std::vector<std::uint64_t>& before, std::size_t r) {
            const std::vector<points::PositionCell> direct =
                locations.walks_from(walking, origin_of(r), limits.speed, limits.max_walking_time);
            TransportNetwork::fold_final_transfers_in_row(std::span(rows.values.data() + r * rows.width, rows.width),
                                                          before, egress, requests[r].access, direct,
                                                          requests[r].departure);
        });
}

// Copies row k of `part` (slot-major over `positions`) into its place among
// all origins.
void place_rows(FlatRows& all, const FlatRows& part, std::span<const std::size_t> positions,
                std::size_t origin_count) {
    if (positions.empty()) return;
    for (std::size_t k = 0; k < part.count; ++k) {
        const std::size_t slot = k / positions.size();
        const std::size_t row = slot * origin_count + positions[k % positions.size()];
        std::copy(part.values.begin() + k * part.width, part.values.begin() + (k + 1) * part.width,
                  all.values.begin() + row * all.width);
    }
}

}  // namespace

bool any_origin_snaps(const TransportNetwork& network, std::span<const StopIdx> origins,
                      const graph::StreetNetwork& walking, double max_snap_distance) {
    return std::ranges::any_of(origins, [&](StopIdx origin) {
        return origin_snap(network, origin, walking, max_snap_distance).has_value();
    });
}

FlatRows door_to_door_rows(const TransportNetwork& network, const graph::StreetNetwork& walking,
                           const WalkingLimits& limits, const std::vector<std::uint32_t>& slots,
                           std::span<const StopIdx> origins, const RequestBasis& basis, ProgressSink* progress) {
    const std::size_t stop_count = network.stop_count();
    FlatRows all = drivers::flat_rows(drivers::buffer_product(slots.size(), origins.size()), stop_count);
    // Callers come here once an origin snaps: every such call folds.
    const points::SharedFinalEgress egress =
        network.cached_final_egress(limits.speed, limits.max_walking_time, limits.max_snap_distance);
    const OriginSplit split = split_origins(network, walking, origins, limits, *egress);
    const network::SharedDayTimetable day = network.day_timetable(basis.services_today, basis.services_previous_day);
    if (!split.snapped.empty()) {
        const std::vector<Request> requests = requests_for(slots, split.snapped, split.access, basis, true);
        FlatRows rows = raptor::drivers::egress_arrivals_many_with_progress(
            network.timetable(), *network.ultra_transfers, requests, progress, day);
        const points::SharedStopLocations locations = network.cached_stop_locations(limits.max_snap_distance);
        fold_final_egress(rows, requests, *egress, walking, *locations, limits, [&](std::size_t r) {
            return split.coordinates[r % split.snapped.size()];
        });
        place_rows(all, rows, split.snapped, origins.size());
    }
    if (!split.closure.empty()) {
        std::vector<std::vector<StopWalk>> access;
        for (const std::size_t i : split.closure) access.push_back({StopWalk{origins[i], 0}});
        const std::vector<Request> requests = requests_for(slots, split.closure, access, basis, false);
        const FlatRows rows =
            raptor::drivers::one_to_all_many_with_progress(network.timetable(), network.transfers, requests, progress,
                                                           day);
        place_rows(all, rows, split.closure, origins.size());
    }
    return all;
}

}  // namespace tarnio::time_matrices
