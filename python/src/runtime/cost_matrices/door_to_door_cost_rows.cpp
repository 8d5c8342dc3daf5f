#include "runtime/cost_matrices/door_to_door_cost_rows.h"

#include <optional>
#include <utility>

#include "routers/raptor/drivers.h"
#include "runtime/cost_matrices/least_cost_rows.h"
#include "runtime/cost_matrices/point_cost_steps.h"
#include "runtime/progress_ticker.h"

namespace tarnio::cost_matrices {
namespace {

// The origins that start at their coordinate, with their walks and walked
// metres, and those that board at their stop, each by position.
struct OriginSplit {
    std::vector<std::size_t> snapped;
    std::vector<StopIdx> snapped_origins;
    std::vector<std::vector<streets::WalkedStop>> access;  // per snapped origin
    std::vector<costs::AccessMetres> metres;               // per snapped origin
    std::vector<std::size_t> at_stop;
    std::vector<StopIdx> at_stop_origins;
};

OriginSplit split_origins(network::LocationAccess&& access, std::span<const StopIdx> origins) {
    OriginSplit split;
    for (std::size_t i = 0; i < origins.size(); ++i) {
        if (!access.snapped[i]) {
            split.at_stop.push_back(i);
            split.at_stop_origins.push_back(origins[i]);
            continue;
        }
        costs::AccessMetres metres;
        for (const streets::WalkedStop& walk : access.rows[i]) metres.emplace(walk.stop, walk.meters);
        split.snapped.push_back(i);
        split.snapped_origins.push_back(origins[i]);
        split.metres.push_back(std::move(metres));
        split.access.push_back(std::move(access.rows[i]));
    }
    return split;
}

// The stop each target stands for when its coordinate did not link (or it
// has none): the walk alone reaches it there. A target with a location is
// reached without a ride by the direct walk alone.
std::vector<std::optional<StopIdx>> standing_targets(std::span<const StopIdx> targets,
                                                     const std::vector<bool>& linked) {
    std::vector<std::optional<StopIdx>> own(targets.size());
    for (std::size_t j = 0; j < targets.size(); ++j)
        if (!linked[j]) own[j] = targets[j];
    return own;
}

// Folds the direct walks from each snapped origin's coordinate to the
// target coordinates (`walks`, one sparse row per snapped origin) into its
// rows, listed by target position, as the point cost matrices do: a walk
// enters where nothing rides and beats a slower row or a ride as fast.
void merge_direct_walks(drivers::CostRows& rows, std::span<const std::vector<streets::PositionCell>> walks,
                        std::size_t target_count, bool has_fares) {
    for (std::size_t k = 0; k < rows.size(); ++k) {
        std::vector<graph::WalkCell> cells(target_count);
        for (const streets::PositionCell& walk : walks[k]) cells[walk.position] = std::pair(walk.seconds, walk.meters);
        merge_list_walks(rows[k], cells, target_count, WalkRules{},
                         [&](std::size_t target, const graph::WalkCell& walk) {
                             return walking_row(static_cast<std::uint32_t>(target), walk->first, walk->second,
                                                has_fares);
                         });
    }
}

}  // namespace

drivers::CostRows ultra_cost_matrix_rows(const network::TransportNetwork& network,
                                         const graph::StreetNetwork& walking,
                                         const time_matrices::WalkingLimits& limits,
                                         const std::vector<std::uint32_t>& slots, std::span<const StopIdx> origins,
                                         std::span<const StopIdx> targets, const time_matrices::RequestBasis& basis,
                                         const costs::CostInputs& inputs) {
    const auto link = [&](std::span<const StopIdx> stops) {
        return network.matrix_location_access(walking, stops, limits.speed, limits.max_walking_time,
                                              limits.max_snap_distance);
    };
    const OriginSplit split = split_origins(link(origins), origins);
    // A target whose coordinate links ends with a walk to it; any other is
    // reached at its own stop, at no walk.
    network::LocationAccess egress;
    std::vector<std::optional<StopIdx>> own_stops;
    std::vector<std::vector<streets::PositionCell>> direct;
    if (!split.snapped.empty()) {
        egress = link(targets);
        own_stops = standing_targets(targets, egress.snapped);
        direct = network.matrix_direct_walks(walking, split.snapped_origins, targets, limits.speed,
                                             limits.max_walking_time, limits.max_snap_distance);
    }

    const network::SharedDayTimetable day = network.day_timetable(basis.services_today, basis.services_previous_day);
    drivers::CostRows all;
    all.reserve(drivers::buffer_product(slots.size(), origins.size()));
    for (const std::uint32_t slot : slots) {
        log::ProgressTicker ticker("travel_cost_matrix", origins.size());
        drivers::CostRows rows(origins.size());
        if (!split.snapped.empty()) {
            const std::vector<Request> requests = location_access_requests(split.access, slot, basis);
            drivers::CostRows walked = raptor::drivers::cost_matrix_to_points_with_progress(
                network.timetable(), *network.ultra_transfers, requests, split.metres, egress.rows, inputs, &ticker,
                day, own_stops);
            merge_direct_walks(walked, direct, targets.size(), inputs.fares != nullptr);
            for (std::size_t k = 0; k < walked.size(); ++k) {
                for (costs::CostRow& row : walked[k]) row.target = targets[row.target].value();
                rows[split.snapped[k]] = std::move(walked[k]);
            }
        }
        if (!split.at_stop.empty()) {
            const std::vector<Request> requests =
                time_matrices::origin_stop_requests(split.at_stop_origins, slot, basis);
            drivers::CostRows boarded = raptor::drivers::cost_matrix_with_progress(
                network.timetable(), network.transfers, requests, targets, inputs, &ticker, day);
            for (std::size_t k = 0; k < boarded.size(); ++k) rows[split.at_stop[k]] = std::move(boarded[k]);
        }
        for (auto& row : rows) all.push_back(std::move(row));
    }
    return all;
}

}  // namespace tarnio::cost_matrices
