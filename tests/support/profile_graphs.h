#pragma once
// Street graphs for the profile and directed-search tests, written array by
// array: a graph is built from a StreetFixture, copied out to its parts, and
// the tests then set slot metres, cumulative metres, elevations and the
// attribute groups exactly before restoring it.
#include <cstdint>
#include <optional>
#include <vector>

#include "streets/street_network.h"
#include "support/street_fixture.h"

namespace tarnio::test {

// A single straight edge of two coordinates (about 50 m long on the ground)
// whose stored length is `length`: vertex 0 is its from-vertex, slot 0 its
// forward slot and slot 1 its reverse slot.
inline graph::StreetNetworkParts one_edge_parts(double length) {
    StreetFixture f;
    f.add_vertex(-30.0, -51.0);
    f.add_vertex(-30.00045, -51.0);
    f.add_straight(0, 1, length);
    return f.build().to_parts();
}

// Attributes that permit every mode in both directions on class 0 of every
// table, with no flags.
inline graph::StreetAttributes open_attributes(std::uint32_t edges) {
    graph::StreetAttributes a;
    a.adj_access.assign(std::size_t{edges} * 2, 0x1f);
    a.adj_facility.assign(std::size_t{edges} * 2, 0);
    a.edge_highway.assign(edges, 0);
    a.edge_surface.assign(edges, 0);
    a.edge_smoothness.assign(edges, 0);
    a.edge_flags.assign(edges, 0);
    return a;
}

inline graph::CarAttributes car_attributes(std::uint32_t edges, float kmph) {
    return graph::CarAttributes{std::vector<float>(std::size_t{edges} * 2, kmph),
                                std::vector<std::uint8_t>(std::size_t{edges} * 2, 0)};
}

}  // namespace tarnio::test
