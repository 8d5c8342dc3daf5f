// The street-only network's profile cache: one compilation per distinct
// definition, failures leave the cache as it was, and the car-model checks
// come in their fixed order.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runtime/streets/street_network.h"
#include "walking_network_fixture.h"

namespace tarnio::streets {
namespace {

StreetNetwork street_object() {
    test::StreetFixture f;
    for (const double lon : {-51.0005, -50.9995, -50.9985}) f.add_vertex(-30.0, lon);
    for (std::uint32_t e = 0; e < 2; ++e) f.add_straight(e, e + 1, test::approx_meters(f.positions[e], f.positions[e + 1]));
    graph::MultimodalEdgeInput in;
    in.edge_highway.assign(2, 12);
    in.edge_surface.assign(2, 0);
    in.edge_smoothness.assign(2, 0);
    in.edge_flags.assign(2, 0);
    in.access_forward = {31, 31};
    in.access_reverse = {31, 31};
    in.facility_forward.assign(2, 0);
    in.facility_reverse.assign(2, 0);
    in.car = graph::MultimodalCarInput{{30.0f, 30.0f}, {30.0f, 30.0f}, {0, 4}, {0, 0}};
    return StreetNetwork{graph::StreetNetwork::new_multimodal(f.vertex_count, 0, f.edges, f.offsets, f.longitudes,
                                                              f.latitudes, {}, std::move(in)),
                         {}, std::nullopt, std::nullopt, 0, {}};
}

CarModelInput car_model(double first_group = 2.0) {
    return CarModelInput{{first_group, 1.0, 0.5}, std::vector<std::uint8_t>(27, 1), 3.0, 1.0, 1.2, 1.1};
}

std::string message_of(const auto& call) {
    try {
        call();
    } catch (const ValueError& e) {
        return e.what();
    }
    return "no error";
}

TEST(StreetObject, CompilesEachDefinitionOnce) {
    const StreetNetwork net = street_object();
    const auto walk = compiled(net, "walk", std::nullopt);
    EXPECT_EQ(compiled(net, "walk", std::nullopt), walk);
    EXPECT_EQ(net.profile_cache.size(), 1u);
    compiled(net, "car", std::nullopt);
    const auto with_model = compiled(net, "car", car_model());
    EXPECT_EQ(net.profile_cache.size(), 3u);
    EXPECT_EQ(compiled(net, "car", car_model()), with_model);
    compiled(net, "car", car_model(4.0));
    EXPECT_EQ(net.profile_cache.size(), 4u);
}

TEST(StreetObject, RefusedDefinitionsLeaveTheCacheAsItWas) {
    const StreetNetwork net = street_object();
    compiled(net, "car", car_model());
    EXPECT_EQ(message_of([&] { compiled(net, "car", car_model(std::nan(""))); }), "the car delay model is malformed");
    EXPECT_EQ(message_of([&] { compiled(net, "walk", car_model()); }),
              "the intersection-delay model applies to mode='car' only");
    const std::string unknown =
        "unknown street mode 'walks'; expected one of 'walk', 'bicycle', 'e_bike', 'e_scooter', 'wheelchair', 'car'";
    EXPECT_EQ(message_of([&] { compiled(net, "walks", car_model()); }), unknown);
    EXPECT_EQ(message_of([&] { compiled(net, "walks", std::nullopt); }), unknown);
    for (const std::size_t groups : {2u, 4u}) {
        CarModelInput model = car_model();
        model.group_values.resize(groups, 1.0);
        EXPECT_EQ(message_of([&] { compiled(net, "car", model); }),
                  "the car delay model carries one value per road-class group (3)");
    }
    CarModelInput short_classes = car_model();
    short_classes.class_groups.resize(26);
    EXPECT_EQ(message_of([&] { compiled(net, "car", short_classes); }), "the car delay model is malformed");
    EXPECT_EQ(net.profile_cache.size(), 1u);
}

TEST(StreetObject, SnapMessageWritesPlainNumbers) {
    const StreetNetwork net = street_object();
    const auto walk = compiled(net, "walk", std::nullopt);
    EXPECT_EQ(message_of([&] { snap_endpoint(net, "destination", 48.1, 11.5, 5.0, *walk); }),
              "the destination (48.1, 11.5) is farther than 5 m from any street 'walk' can use");
    EXPECT_EQ(message_of([&] { snap_endpoint(net, "origin", std::nan(""), -51.0, 1600.0, *walk); }),
              "the origin (NaN, -51) is farther than 1600 m from any street 'walk' can use");
    EXPECT_NO_THROW(snap_endpoint(net, "origin", -30.0, -51.0, 5.0, *walk));
}

}  // namespace
}  // namespace tarnio::streets
