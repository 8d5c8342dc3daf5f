/*
 * Snaps each stop that has a coordinate to the street graph once per mode and merges snaps on the
 * same point into one link whose bits name the modes. The per-stop lists are then flattened into
 * one row of snaps per profile kind, which the street rows read directly. Flattening has to follow
 * the snapping loop because it reads the finished lists. A small helper also runs a search through
 * a caller's wrapper when one is given.
 */
#include "runtime/network/multimodal_links.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "streets/directed_search.h"
#include "streets/mode_presets.h"
#include "support/cancellation.h"

namespace tarnio::network {
namespace {

constexpr std::uint8_t WALK_BIT = graph::mode_bit(graph::WALK_KIND);
constexpr std::uint8_t CYCLE_BIT = graph::mode_bit(graph::CYCLE_KIND);
constexpr std::uint8_t SCOOTER_BIT = graph::mode_bit(graph::SCOOTER_KIND);
constexpr std::uint8_t WHEELCHAIR_BIT = graph::mode_bit(graph::WHEELCHAIR_KIND);

// The wheelchair preset compiled on the graph, or none when it does not
// compile there (then no stop gets a wheelchair link).
std::optional<graph::CompiledStreetProfile> wheelchair_profile(const graph::StreetNetwork& graph) {
    try {
        return graph::compile_profile(graph, streets::profile_definition("wheelchair"));
    } catch (const graph::ProfileError&) {
        return std::nullopt;
    }
}

void add_link(std::vector<ModeLink>& links, const std::optional<streets::Snap>& snap, std::uint8_t bit) {
    if (!snap) return;
    // Fractions are compared exactly: walk and cycle snaps both on edge 7 at 0.25 become one link
    // with two bits, while 0.25 and 0.26 stay two links.
    const auto same_point = [&](const ModeLink& l) {
        return l.snap.edge == snap->edge && l.snap.fraction == snap->fraction;
    };
    const auto found = std::find_if(links.begin(), links.end(), same_point);
    if (found != links.end()) {
        found->modes |= bit;  // the first snap's connector stays
    } else {
        links.push_back(ModeLink{*snap, bit});
    }
}

}  // namespace

StopModeLinks link_stops_per_mode(const graph::StreetNetwork& graph,
                                  std::vector<std::optional<graph::LatLon>> coordinates) {
    const std::atomic<bool>* const stop_flag = current_stop_flag();
    const std::optional<graph::CompiledStreetProfile> wheelchair = wheelchair_profile(graph);
    StopModeLinks links;
    links.per_stop.resize(coordinates.size());
    for (std::size_t stop = 0; stop < coordinates.size(); ++stop) {
        // A city's stops take seconds to snap four times over: a raised stop
        // flag ends the linking between two stops, and nothing is kept.
        stop_if_raised(stop_flag);
        // The stop keeps an empty list, so positions still line up with the stop indices.
        if (!coordinates[stop]) continue;
        const auto [lat, lon] = *coordinates[stop];
        std::vector<ModeLink>& own = links.per_stop[stop];
        for (const std::uint8_t bit : {WALK_BIT, CYCLE_BIT, SCOOTER_BIT})
            add_link(own, graph::snap_for_mode_bit(graph, bit, lat, lon, MULTIMODAL_SNAP_METERS), bit);
        if (wheelchair)
            add_link(own, graph::snap_for_profile(graph, *wheelchair, lat, lon, MULTIMODAL_SNAP_METERS),
                     WHEELCHAIR_BIT);
    }
    // No link carries the car's bit, so its row is full length but holds no snaps.
    for (std::uint8_t kind = 0; kind < MODE_KINDS; ++kind)
        links.by_kind[kind] = links_for_mode(links.per_stop, graph::mode_bit(kind));
    // Moved only now, because the loop above still reads the coordinates.
    links.coordinates = std::move(coordinates);
    return links;
}

std::vector<std::optional<streets::Snap>> links_for_mode(std::span<const std::vector<ModeLink>> per_stop,
                                                         std::uint8_t mode_bit) {
    std::vector<std::optional<streets::Snap>> snaps(per_stop.size());
    for (std::size_t stop = 0; stop < per_stop.size(); ++stop) snaps[stop] = link_for_mode(per_stop[stop], mode_bit);
    return snaps;
}

std::optional<streets::Snap> link_for_mode(std::span<const ModeLink> links, std::uint8_t mode_bit) {
    // A link merged for walk and cycle matches either bit, so both modes get the same snap.
    const auto found = std::find_if(links.begin(), links.end(), [&](const ModeLink& l) { return l.modes & mode_bit; });
    if (found == links.end()) return std::nullopt;
    return found->snap;
}

void run_search(const AroundSearch& around, const std::function<void()>& search) {
    // An empty std::function tests false, and calling it would throw std::bad_function_call.
    if (around) {
        around(search);
    } else {
        search();
    }
}

}  // namespace tarnio::network
