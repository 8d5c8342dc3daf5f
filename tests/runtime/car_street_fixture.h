#pragma once
// A two-edge multimodal street for the car profile tests, and the message
// of a refused call.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "streets/street_network.h"
#include "support/errors.h"
#include "support/street_fixture.h"

namespace tarnio::network::testing {

// v0 -- e0 -- v1 -- e1 -- v2 along latitude -30, about 96 m per edge, both
// of highway class 12, each open in both directions to the modes of its
// access byte; with `car` the car group.
inline graph::StreetNetwork two_edge_street(std::vector<std::uint8_t> access,
                                            std::optional<graph::MultimodalCarInput> car) {
    test::StreetFixture f;
    for (const double lon : {-51.0005, -50.9995, -50.9985}) f.add_vertex(-30.0, lon);
    for (std::uint32_t e = 0; e < 2; ++e) f.add_straight(e, e + 1, test::approx_meters(f.positions[e], f.positions[e + 1]));
    graph::MultimodalEdgeInput in;
    in.edge_highway.assign(2, 12);
    in.edge_surface.assign(2, 0);
    in.edge_smoothness.assign(2, 0);
    in.edge_flags.assign(2, 0);
    in.access_forward = access;
    in.access_reverse = std::move(access);
    in.facility_forward.assign(2, 0);
    in.facility_reverse.assign(2, 0);
    in.car = std::move(car);
    return graph::StreetNetwork::new_multimodal(f.vertex_count, 0, f.edges, f.offsets, f.longitudes, f.latitudes, {},
                                                std::move(in));
}

// The message of the ValueError call() raises, or "no error".
inline std::string value_error_of(const auto& call) {
    try {
        call();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace tarnio::network::testing
