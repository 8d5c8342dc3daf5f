#pragma once
// Stops on the multimodal graph, per mode, and the street rows built on
// them: the seconds (or seconds and metres) between one coordinate and every
// stop under one mode's compiled profile.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "streets/compiled_profile.h"
#include "streets/street_network.h"

namespace tarnio::network {

// How far a stop or a query coordinate may lie from the street it uses.
inline constexpr double MULTIMODAL_SNAP_METERS = 1600.0;

// A point where a stop joins the multimodal graph, with the mode bits of
// every mode for which it is the stop's link (never the car's).
struct ModeLink {
    streets::Snap snap;
    std::uint8_t modes = 0;

    friend bool operator==(const ModeLink&, const ModeLink&) = default;
};

// Number of profile kinds (walk, cycle, e-scooter, car, wheelchair).
inline constexpr std::size_t MODE_KINDS = 5;

// Every stop's links on the multimodal graph, and what each street row
// reads of them laid out flat, so that a row copies nothing per stop.
struct StopModeLinks {
    // Per stop (StopIdx order) its links: at most one per walking, cycling,
    // e-scooter and wheelchair mode, merged where they are the same point.
    std::vector<std::vector<ModeLink>> per_stop;
    // Per profile kind, each stop's link for that kind's mode bit (none for
    // the car).
    std::array<std::vector<std::optional<streets::Snap>>, MODE_KINDS> by_kind;
    // Each stop's coordinate.
    std::vector<std::optional<graph::LatLon>> coordinates;

    friend bool operator==(const StopModeLinks&, const StopModeLinks&) = default;
};

// Links every stop with a coordinate (`coordinates`, one per stop) to the
// graph: the nearest edge whose access bytes carry the walking, cycling and
// e-scooter bits, and the nearest edge the wheelchair preset can traverse
// (no wheelchair links when that preset does not compile on the graph).
// Throws Cancelled between two stops once this thread's stop flag is raised.
StopModeLinks link_stops_per_mode(const graph::StreetNetwork& graph,
                                  std::vector<std::optional<graph::LatLon>> coordinates);

// The snap of each stop's first link carrying `mode_bit`, or none.
std::vector<std::optional<streets::Snap>> links_for_mode(std::span<const std::vector<ModeLink>> per_stop,
                                                         std::uint8_t mode_bit);
// The same for one stop's links.
std::optional<streets::Snap> link_for_mode(std::span<const ModeLink> links, std::uint8_t mode_bit);

// Seconds between a coordinate and every stop, with each stop's link (a
// view of the network's stop links, valid while the network is).
struct StreetRow {
    std::vector<std::optional<std::uint32_t>> seconds;
    std::span<const std::optional<streets::Snap>> links;
};

// Seconds, street metres between the snaps, and metres with both connectors.
struct StreetMetersCell {
    std::uint32_t seconds = 0;
    double network_meters = 0.0;
    double total_meters = 0.0;

    friend bool operator==(const StreetMetersCell&, const StreetMetersCell&) = default;
};

struct StreetMetersRow {
    std::vector<std::optional<StreetMetersCell>> cells;
    std::span<const std::optional<streets::Snap>> links;
};

// Runs a row's search; the binding passes one that releases the interpreter
// lock around it.
using AroundSearch = std::function<void(const std::function<void()>& search)>;

// Runs `search` through `around`, or directly when none is given.
void run_search(const AroundSearch& around, const std::function<void()>& search);

}  // namespace tarnio::network
