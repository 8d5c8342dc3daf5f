#pragma once
// What every query that starts or ends at coordinates shares: the check of
// the walking arguments, the linking of one coordinate to the stops it can
// walk to, and the row forms handed to the routers and result writers.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "streets/stop_walks.h"
#include "streets/street_network.h"
#include "streets/walking.h"
#include "timetable/ids.h"

namespace tarnio::points {

using streets::FinalEgress;
using streets::PositionCell;
using streets::request_offsets;
using streets::WalkedStop;

// The walking speed in m/s, after checking the three walking arguments in
// order (speed, cutoff, snap distance); ValueError on the first failure.
double validated_walking_speed(double walking_speed_kmph, double max_walking_time, double max_snap_distance);

// The stops one coordinate walks to. label names the point in the messages
// ("origin ", "destination ", or empty).
std::vector<WalkedStop> coordinate_links(const graph::StreetNetwork& walking, std::string_view label, double latitude,
                                         double longitude, double speed, double cutoff, double snap_distance);

// Ascending positions of the points that were not linked.
std::vector<std::uint32_t> unsnapped(std::span<const graph::LinkedStops> links);

// Per point its (stop, seconds, metres) rows; empty for an unlinked point.
std::vector<std::vector<WalkedStop>> egress_tables(std::span<const graph::LinkedStops> links);

// Walked metres per stop at both ends of a journey.
struct WalkMaps {
    WalkMaps(std::span<const WalkedStop> origin_side, std::span<const WalkedStop> destination_side);

    std::unordered_map<StopIdx, double> origin;
    std::unordered_map<StopIdx, double> destination;
};

}  // namespace tarnio::points
