/*
 * Checks walking limits, links coordinates to stops over the street network, and reshapes the
 * resulting links for later use. Speeds enter in km/h and leave in metres per second.
 */
#include "runtime/points/points.h"

#include <cmath>
#include <string>

#include "support/errors.h"
#include "support/text.h"

namespace tarnio::points {
namespace {

bool non_negative_finite(double value) { return std::isfinite(value) && value >= 0.0; }

}  // namespace

double validated_walking_speed(double walking_speed_kmph, double max_walking_time, double max_snap_distance) {
    if (!(std::isfinite(walking_speed_kmph) && walking_speed_kmph > 0.0))
        throw ValueError("walking_speed_kmph must be a positive, finite number");
    if (!non_negative_finite(max_walking_time))
        throw ValueError("max_walking_time must be a non-negative, finite number");
    // Zero is allowed for both limits, unlike the speed.
    if (!non_negative_finite(max_snap_distance))
        throw ValueError("max_snap_distance must be a non-negative, finite number");
    // 5.4 km/h becomes 1.5 m/s.
    return walking_speed_kmph / 3.6;
}

std::vector<WalkedStop> coordinate_links(const graph::StreetNetwork& walking, std::string_view label, double latitude,
                                         double longitude, double speed, double cutoff, double snap_distance) {
    // The label is joined without a separator, here and below, so it must bring its own.
    if (!std::isfinite(latitude) || !std::isfinite(longitude))
        throw ValueError(std::string(label) + "lat and lon must be finite");
    const std::optional<streets::Snap> snap = walking.snap(latitude, longitude, snap_distance);
    if (!snap)
        throw ValueError(std::string(label) + "(" + format_number(latitude) + ", " + format_number(longitude) +
                         ") is farther than " + format_number(snap_distance) + " m from the walking network");
    return walking.reachable_from_snaps(std::span(&*snap, 1), speed, cutoff);
}

// Reports positions in links that hold no value; a link holding an empty stop list is not
// reported.
std::vector<std::uint32_t> unsnapped(std::span<const graph::LinkedStops> links) {
    std::vector<std::uint32_t> positions;
    for (std::size_t i = 0; i < links.size(); ++i)
        if (!links[i]) positions.push_back(static_cast<std::uint32_t>(i));
    return positions;
}

// An unsnapped link leaves an empty table in its place, so table i still belongs to link i. The
// result alone cannot tell it from a link that reached no stops.
std::vector<std::vector<WalkedStop>> egress_tables(std::span<const graph::LinkedStops> links) {
    std::vector<std::vector<WalkedStop>> tables(links.size());
    for (std::size_t i = 0; i < links.size(); ++i)
        if (links[i]) tables[i] = *links[i];
    return tables;
}

// When a stop is listed twice the later entry wins, not the shorter: 90 m then 120 m keeps 120.
WalkMaps::WalkMaps(std::span<const WalkedStop> origin_side, std::span<const WalkedStop> destination_side) {
    for (const WalkedStop& s : origin_side) origin.insert_or_assign(s.stop, s.meters);
    for (const WalkedStop& s : destination_side) destination.insert_or_assign(s.stop, s.meters);
}

}  // namespace tarnio::points
