// The street-only network's profile cache: one compilation per distinct
// definition, failures leave the cache as it was, and the car-model checks
// come in their fixed order.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runtime/streets/street_network.h"
#include "car_street_fixture.h"

namespace tarnio::streets {
namespace {

// Two edges with car data and no stop links or other extras, enough to compile both a walk and a
// car profile.
StreetNetwork street_object() {
    return StreetNetwork{network::testing::two_edge_street(
                             {31, 31}, graph::MultimodalCarInput{{30.0f, 30.0f}, {30.0f, 30.0f}, {0, 4}, {0, 0}}),
                         {}, std::nullopt, std::nullopt, 0, {}};
}

// A valid model whose first group value can be varied, so a test can make a definition that is
// distinct or, with NaN, malformed. The 27 classes all point to group 1.
CarModelInput car_model(double first_group = 2.0) {
    return CarModelInput{{first_group, 1.0, 0.5}, std::vector<std::uint8_t>(27, 1), 3.0, 1.0, 1.2, 1.1};
}

TEST(StreetObject, CompilesEachDefinitionOnce) {
    const StreetNetwork net = street_object();
    const auto walk = compiled(net, "walk", std::nullopt);
    // The network is const, yet the call fills its cache. The second request must return the same
    // compilation, not an equal new one beside it.
    EXPECT_EQ(compiled(net, "walk", std::nullopt), walk);
    EXPECT_EQ(net.profile_cache.size(), 1u);
    compiled(net, "car", std::nullopt);
    const auto with_model = compiled(net, "car", car_model());
    // Three entries: walk, car without a model, and car with one. The absence of a model is part
    // of the key.
    EXPECT_EQ(net.profile_cache.size(), 3u);
    EXPECT_EQ(compiled(net, "car", car_model()), with_model);
    // Changing one group value from 2.0 to 4.0 is enough for a fourth entry.
    compiled(net, "car", car_model(4.0));
    EXPECT_EQ(net.profile_cache.size(), 4u);
}

TEST(StreetObject, RefusedDefinitionsLeaveTheCacheAsItWas) {
    const StreetNetwork net = street_object();
    compiled(net, "car", car_model());
    EXPECT_EQ(network::testing::value_error_of([&] { compiled(net, "car", car_model(std::nan(""))); }), "the car delay model is malformed");
    EXPECT_EQ(network::testing::value_error_of([&] { compiled(net, "walk", car_model()); }),
              "the intersection-delay model applies to mode='car' only");
    const std::string unknown =
        "unknown street mode 'walks'; expected one of 'walk', 'bicycle', 'e_bike', 'e_scooter', 'wheelchair', 'car'";
    // The mode name is checked before the model is weighed against it, so a misspelt mode gives
    // the same message with or without a model.
    EXPECT_EQ(network::testing::value_error_of([&] { compiled(net, "walks", car_model()); }), unknown);
    EXPECT_EQ(network::testing::value_error_of([&] { compiled(net, "walks", std::nullopt); }), unknown);
    for (const std::size_t groups : {2u, 4u}) {
        CarModelInput model = car_model();
        // Sizes 2 and 4 sit on either side of the required 3, so both a short and a long list are
        // refused.
        model.group_values.resize(groups, 1.0);
        EXPECT_EQ(network::testing::value_error_of([&] { compiled(net, "car", model); }),
                  "the car delay model carries one value per road-class group (3)");
    }
    CarModelInput short_classes = car_model();
    short_classes.class_groups.resize(26);
    EXPECT_EQ(network::testing::value_error_of([&] { compiled(net, "car", short_classes); }), "the car delay model is malformed");
    // Only the good model compiled at the start remains; a refused definition must not leave a
    // half-built entry behind.
    EXPECT_EQ(net.profile_cache.size(), 1u);
}

TEST(StreetObject, SnapMessageWritesPlainNumbers) {
    const StreetNetwork net = street_object();
    const auto walk = compiled(net, "walk", std::nullopt);
    // Numbers are written in their shortest form, so 5.0 appears as 5. The limit and the profile's
    // mode are both quoted in the text.
    EXPECT_EQ(network::testing::value_error_of([&] { snap_endpoint(net, "destination", 48.1, 11.5, 5.0, *walk); }),
              "the destination (48.1, 11.5) is farther than 5 m from any street 'walk' can use");
    // A NaN latitude must end in the same refusal as a distant point, not in a snap to some
    // arbitrary edge.
    EXPECT_EQ(network::testing::value_error_of([&] { snap_endpoint(net, "origin", std::nan(""), -51.0, 1600.0, *walk); }),
              "the origin (NaN, -51) is farther than 1600 m from any street 'walk' can use");
    EXPECT_NO_THROW(snap_endpoint(net, "origin", -30.0, -51.0, 5.0, *walk));
}

}  // namespace
}  // namespace tarnio::streets
