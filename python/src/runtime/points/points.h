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

#include "streets/street_network.h"
#include "streets/walking.h"
#include "timetable/ids.h"

namespace tarnio::points {

using streets::WalkedStop;

// (stop, seconds): the access and egress lists of a request.
using AccessOffsets = std::vector<std::pair<StopIdx, std::uint32_t>>;

// (stop, seconds, metres): an access row, or a row of an egress table.
struct AccessRow {
    StopIdx stop;
    std::uint32_t seconds = 0;
    double meters = 0.0;

    friend bool operator==(const AccessRow&, const AccessRow&) = default;
};

// (position in the caller's list, seconds, metres): an entry of the
// stop-indexed egress and of the direct-walk rows.
struct PositionCell {
    std::uint32_t position = 0;
    std::uint32_t seconds = 0;
    double meters = 0.0;

    friend bool operator==(const PositionCell&, const PositionCell&) = default;
};

// Per stop: none, or the (stop, seconds) walks that end at its location.
using FinalEgress = std::vector<std::optional<AccessOffsets>>;

// The walking speed in m/s, after checking the three walking arguments in
// order (speed, cutoff, snap distance); ValueError on the first failure.
double validated_walking_speed(double walking_speed_kmph, double max_walking_time, double max_snap_distance);

// The stops one coordinate walks to. label names the point in the messages
// ("origin ", "destination ", or empty).
std::vector<WalkedStop> coordinate_links(const graph::StreetNetwork& walking, std::string_view label, double latitude,
                                         double longitude, double speed, double cutoff, double snap_distance);

AccessOffsets request_offsets(std::span<const WalkedStop> stops);

// Ascending positions of the points that were not linked.
std::vector<std::uint32_t> unsnapped(std::span<const graph::LinkedStops> links);

// Per point its (stop, seconds, metres) rows; empty for an unlinked point.
std::vector<std::vector<AccessRow>> egress_tables(std::span<const graph::LinkedStops> links);

// Walked metres per stop at both ends of a journey.
struct WalkMaps {
    WalkMaps(std::span<const WalkedStop> origin_side, std::span<const WalkedStop> destination_side);

    std::unordered_map<StopIdx, double> origin;
    std::unordered_map<StopIdx, double> destination;
};

}  // namespace tarnio::points
