// The multimodal graph's profiles, stop links and street rows on the
// network (TransportNetwork members declared in transport_network.h).
#include <vector>

#include "runtime/network/transport_network.h"
#include "streets/directed_legs.h"
#include "streets/directed_rows.h"
#include "streets/directed_units.h"
#include "streets/mode_presets.h"
#include "support/errors.h"
#include "support/first_use.h"

namespace tarnio::network {

const graph::StreetNetwork& TransportNetwork::installed_multimodal() const {
    if (!multimodal) throw ValueError("no multimodal street graph is installed; build with street_modes=");
    return *multimodal;
}

SharedProfile TransportNetwork::multimodal_profile(std::string_view mode) const {
    const graph::StreetNetwork& graph = installed_multimodal();
    // Tested after the graph lookup, so a network without a multimodal graph reports that first,
    // even for the car.
    if (mode == "car")
        throw ValueError(
            "the car is a street-only mode; it cannot serve transit access or egress \u2014 park-and-ride rides "
            "street_policy=CarParkPolicy(...)");
    return compiled_multimodal(graph, streets::profile_definition(mode));
}

SharedProfile TransportNetwork::compiled_multimodal(const graph::StreetNetwork& graph,
                                                    graph::StreetProfileDefinition definition) const {
    return profile_cache.get_or_compile(graph, std::move(definition));
}

const StopModeLinks& TransportNetwork::multimodal_stop_links(const graph::StreetNetwork& graph) const {
    // Collects one entry per stop in StopIdx order, so the links that come back can be indexed by
    // the same stop number.
    const auto link = [&] {
        std::vector<std::optional<graph::LatLon>> coordinates(stop_count());
        for (std::uint32_t s = 0; s < stop_count(); ++s) coordinates[s] = stop_coordinate(StopIdx(s));
        return link_stops_per_mode(graph, coordinates);
    };
    // Linking a city's stops takes seconds, so the first use runs as a
    // first-use build (unlocked and stoppable when a call asks with the
    // interpreter lock held); once linked this is one check.
    if (!stop_links.is_set()) run_first_use([&] { stop_links.get_or_init(link); });
    return stop_links.get_or_init(link);
}

namespace {

// What a row needs before its search: the profile, the stops' links for
// the mode and the coordinate's snap.
struct RowInputs {
    // The graph, the stop links and the span are borrowed from the network, which must outlive
    // this struct; the profile is held by shared ownership.
    const graph::StreetNetwork* graph = nullptr;
    SharedProfile profile;
    const StopModeLinks* stops = nullptr;
    std::span<const std::optional<streets::Snap>> links;
    streets::Snap snap;
};

// Returns none only when the coordinate has no usable street within the snap limit; a missing
// graph or a refused mode throws instead.
std::optional<RowInputs> row_inputs(const TransportNetwork& net, std::string_view mode, double latitude,
                                    double longitude) {
    RowInputs in;
    in.profile = net.multimodal_profile(mode);
    // The profile call above has already thrown when no graph is installed, so this dereference
    // depends on coming after it.
    in.graph = &*net.multimodal;
    in.stops = &net.multimodal_stop_links(*in.graph);
    const std::uint8_t kind = in.profile->definition().mode_kind;
    // A kind outside the by_kind array yields an empty span instead of an index past its end.
    in.links = kind < MODE_KINDS ? std::span<const std::optional<streets::Snap>>(in.stops->by_kind[kind])
                                 : std::span<const std::optional<streets::Snap>>();
    const auto snap = graph::snap_for_profile(*in.graph, *in.profile, latitude, longitude, MULTIMODAL_SNAP_METERS);
    if (!snap) return std::nullopt;
    in.snap = *snap;
    return in;
}

// Calls at(stop) for every linked stop standing exactly on the coordinate,
// when the budget is valid: the traveller is already there.
template <class At>
void for_stops_at_coordinate(const RowInputs& in, double latitude, double longitude, double max_seconds, At&& at) {
    if (!streets::budget_millis(max_seconds)) return;
    const auto& coordinates = in.stops->coordinates;
    for (std::uint32_t s = 0; s < in.links.size(); ++s) {
        // The match is exact on both numbers, so a stop a hair away keeps its searched value. The
        // link test comes along because a stop without a link for this mode must stay unreached.
        if (in.links[s] && coordinates[s] && coordinates[s]->first == latitude && coordinates[s]->second == longitude)
            at(s);
    }
}

}  // namespace

// Egress searches from the stops to the coordinate and access from the coordinate to the stops.
// One-way streets can make the two differ, so the argument order of the two calls matters.
std::optional<StreetRow> TransportNetwork::try_street_row(std::string_view mode, bool egress, double latitude,
                                                          double longitude, double max_seconds,
                                                          const AroundSearch& around) const {
    std::optional<RowInputs> in = row_inputs(*this, mode, latitude, longitude);
    if (!in) return std::nullopt;
    StreetRow row;
    // The wrapper has to run the search before it returns, because the row is read straight
    // afterwards. Profile, links and snap are prepared outside it, so only the search itself runs
    // under the wrapper.
    run_search(around, [&] {
        row.seconds = egress ? graph::directed_times_from_snaps(*in->graph, in->links, in->snap, *in->profile,
                                                                max_seconds)
                             : graph::directed_times_to_snaps(*in->graph, in->snap, in->links, *in->profile,
                                                              max_seconds);
    });
    // Has to follow the search, which assigns the whole vector: earlier, there would be no
    // elements to write to, and the zeros would be overwritten.
    for_stops_at_coordinate(*in, latitude, longitude, max_seconds, [&](std::uint32_t s) { row.seconds[s] = 0; });
    row.links = in->links;
    return row;
}

std::optional<StreetMetersRow> TransportNetwork::try_street_meters_row(std::string_view mode, bool egress,
                                                                       double latitude, double longitude,
                                                                       double max_seconds,
                                                                       const AroundSearch& around) const {
    std::optional<RowInputs> in = row_inputs(*this, mode, latitude, longitude);
    if (!in) return std::nullopt;
    std::vector<directed::SecondsMeters> found;
    run_search(around, [&] {
        found = egress ? graph::directed_meters_from_snaps(*in->graph, in->links, in->snap, *in->profile, max_seconds)
                       : graph::directed_meters_to_snaps(*in->graph, in->snap, in->links, *in->profile, max_seconds,
                                                         nullptr);
    });
    StreetMetersRow row;
    row.cells.resize(found.size());
    for (std::size_t s = 0; s < found.size(); ++s) {
        // Both tests guard dereferences below; a stop without a result or a link keeps an empty
        // cell.
        if (!found[s] || !in->links[s]) continue;
        const auto [seconds, meters] = *found[s];
        // The total adds the connector at each end: a coordinate 40 m from its snap, 500 m of
        // street and a stop 25 m from its link give 500 network metres and 565 in total.
        row.cells[s] = StreetMetersCell{seconds, meters, in->snap.distance + meters + in->links[s]->distance};
    }
    // Overwrites the sums above, which would still charge both connectors: a stop standing on the
    // coordinate 30 m from the street could otherwise show 60 m for no travel.
    for_stops_at_coordinate(*in, latitude, longitude, max_seconds,
                            [&](std::uint32_t s) { row.cells[s] = StreetMetersCell{0, 0.0, 0.0}; });
    row.links = in->links;
    return row;
}

}  // namespace tarnio::network
