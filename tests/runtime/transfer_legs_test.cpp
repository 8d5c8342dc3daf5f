// Transfer and park-and-ride legs on small networks: the per-stop link
// lookup against the whole table, the carriage ride leg that needs no
// street profile unless it draws, and the car profile's cache entries and
// refusals in their order.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime/network/park_and_ride.h"
#include "runtime/network/transfer_legs.h"
#include "car_street_fixture.h"
#include "walking_network_fixture.h"

namespace tarnio::network {
namespace {

using testing::network_with_stops;
using testing::two_edge_street;
using testing::value_error_of;

// Stop 0 on v0, stop 1 without a coordinate, stop 2 on the middle of e1,
// stop 3 far from every street.
TransportNetwork car_network(bool with_car = true) {
    // The four stops cover the distinct cases of linking: at a vertex, no coordinate, mid-edge and
    // out of reach.
    TransportNetwork net = network_with_stops(
        {std::pair(-30.0, -51.0005), std::nullopt, std::pair(-30.0, -50.999), std::pair(-31.0, -51.0)});
    // e1 is closed to the car; car speeds 30 km/h.
    std::optional<graph::MultimodalCarInput> car;
    // Without this input the network still has its walking side, which lets a test ask for the car
    // on a graph that lacks it.
    if (with_car) car = graph::MultimodalCarInput{{30.0f, 30.0f}, {30.0f, 30.0f}, {0, 4}, {1, 0}};
    install_multimodal_streets(net, two_edge_street({31, 23}, std::move(car)), std::nullopt, {"walk", "car"});
    return net;
}

streets::CarModelInput car_model() {
    return streets::CarModelInput{{2.0, 1.0, 0.5}, std::vector<std::uint8_t>(27, 1), 0.3, 0.2, 1.2, 1.1};
}

const graph::LatLon ORIGIN{-30.0, -51.0005};
// Facility 0 lies 0.001 degrees east of the origin, about 96 m at this latitude; facility 1 is the
// origin itself.
const std::vector<graph::LatLon> FACILITIES{{-30.0, -50.9995}, {-30.0, -51.0005}};

// Fixes the limits so that the tests vary only the network, the model and the origin. The result
// has one entry per facility, in the order of the list.
std::vector<std::optional<LegParts>> drive(const TransportNetwork& net,
                                           const std::optional<streets::CarModelInput>& model,
                                           graph::LatLon origin = ORIGIN) {
    return car_park_drive_rows(net, origin, FACILITIES, model, 600.0, 50.0, false, {});
}

TEST(ModeLinkTargets, TheAskedStopsReadTheWholeTable) {
    const TransportNetwork net = car_network();
    const StopModeLinks& links = net.multimodal_stop_links(*net.multimodal);
    // Out of order and with stop 0 twice, so an answer that sorted the stops or dropped duplicates
    // would not line up with the request.
    const std::vector<StopIdx> stops{StopIdx(3), StopIdx(0), StopIdx(2), StopIdx(1), StopIdx(0)};
    // Single bits, then 6 (2 and 4 together) and 31 (all five), so masks that combine modes are
    // covered too.
    for (const std::uint8_t bit : {1, 2, 4, 8, 16, 6, 31}) {
        const auto whole = links_for_mode(links.per_stop, bit);
        const auto asked = net.mode_link_targets(bit, stops);
        ASSERT_EQ(asked.size(), stops.size());
        for (std::size_t i = 0; i < stops.size(); ++i) EXPECT_EQ(asked[i], whole[stops[i].index()]) << int{bit};
    }
    // Makes sure that at least one link exists; otherwise the loop could pass by comparing empty
    // answers.
    EXPECT_TRUE(net.mode_link_targets(1, std::vector{StopIdx(2)})[0]);
}

TEST(CarriageRideLeg, NeedsAStreetProfileOnlyToDraw) {
    TransportNetwork net = network_with_stops({std::pair(-30.0, -51.0), std::pair(-30.0, -50.99), std::nullopt});
    mode_transfers::CarriageTransferSet set;
    set.mode = "bicycle";
    set.budget = 600.0;
    const std::vector<TransferEdge> edges{{StopIdx(0), StopIdx(1), 100, 500.0}, {StopIdx(1), StopIdx(0), 90, 80.0}};
    set.transfers = Transfers::from_edges(3, edges);
    // Marks and values run parallel to the edges: S0 to S1 is a ride with 420 m on the network, S1
    // to S0 is not a ride.
    set.edge_marks = {true, false};
    set.edge_values = {420.0, 0.0};
    net.carriage_transfers = std::move(set);
    const auto ride = carriage_ride_leg(net, "S0", "S1", false, {});
    ASSERT_TRUE(ride);
    // The connector is what remains of the edge's length: 500 - 420 = 80 m. Without drawing there
    // is no geometry, and no street graph is needed.
    EXPECT_EQ(std::tuple(ride->seconds, ride->network_m, ride->connector_m, ride->wkb),
              std::tuple(100u, 420.0, 80.0, std::optional<std::vector<std::uint8_t>>()));
    EXPECT_FALSE(carriage_ride_leg(net, "S1", "S0", false, {}));  // a walk
    // Drawing is asked for, yet no error comes: the missing edge is noticed before the street
    // graph is needed.
    EXPECT_FALSE(carriage_ride_leg(net, "S0", "S2", true, {}));  // no edge
    EXPECT_EQ(value_error_of([&] { carriage_ride_leg(net, "S0", "S1", true, {}); }),
              "no multimodal street graph is installed; build with street_modes=");
    // Stop ids are resolved before the street graph is looked for, so an unknown stop raises
    // KeyError and not the missing-graph error.
    EXPECT_THROW(carriage_ride_leg(net, "nope", "S1", true, {}), KeyError);
}

TEST(ParkAndRide, EqualModelsShareOneCompiledProfile) {
    const TransportNetwork net = car_network();
    const auto plain = drive(net, std::nullopt);
    EXPECT_EQ(net.profile_cache.size(), 1u);
    const auto delayed = drive(net, car_model());
    // A separately built model with equal values must find the existing entry, so the cache goes
    // by value and stays at two.
    EXPECT_EQ(drive(net, car_model())[0]->seconds, delayed[0]->seconds);
    EXPECT_EQ(net.profile_cache.size(), 2u);
    EXPECT_GT(delayed[0]->seconds, plain[0]->seconds);
    // Any one value changed is another model.
    std::vector<streets::CarModelInput> variants(7, car_model());
    // Each variant changes one value, touching every field of the model; the last entries of both
    // arrays are among them, so a key that covered only part of an array would be caught.
    variants[0].group_values[2] = 0.25;
    variants[1].class_groups[26] = 2;
    variants[2].fast_value = 0.4;
    variants[3].slow_value = 0.1;
    variants[4].first_factor = 1.0;
    variants[5].second_factor = 1.0;
    variants[6].group_values[0] = 0.0;
    for (std::size_t i = 0; i < variants.size(); ++i) {
        drive(net, variants[i]);
        drive(net, variants[i]);
        // Driving twice adds one entry, not two. Starting from the two entries above, variant i
        // brings the count to 3 + i, ending at 9.
        EXPECT_EQ(net.profile_cache.size(), 3u + i);
    }
    // Values compare as numbers: -0.0 is the 0.0 already compiled.
    variants[6].group_values[0] = -0.0;
    // A key built from the raw bits would tell the two zeros apart and add a tenth entry.
    drive(net, variants[6]);
    EXPECT_EQ(net.profile_cache.size(), 9u);
}

TEST(ParkAndRide, RefusalsInOrder) {
    const std::string three = "the car delay model carries one value per road-class group (3)";
    const graph::LatLon far{-31.0, -51.0};
    EXPECT_EQ(value_error_of([&] { drive(car_network(false), car_model()); }),
              "CarParkPolicy needs the multimodal car side; build with street_modes=(..., 'car')");
    // A network with no streets at all gives the same refusal as one whose streets lack car data.
    EXPECT_EQ(value_error_of([&] { drive(network_with_stops({std::nullopt, std::nullopt}), std::nullopt); }),
              "CarParkPolicy needs the multimodal car side; build with street_modes=(..., 'car')");
    const TransportNetwork net = car_network();
    for (const std::size_t groups : {0u, 2u, 4u}) {
        streets::CarModelInput model = car_model();
        model.group_values.resize(groups, 1.0);
        // The origin is out of reach as well, so this shows that the model is checked before the
        // origin is snapped.
        EXPECT_EQ(value_error_of([&] { drive(net, model, far); }), three);
    }
    std::vector<streets::CarModelInput> malformed(4, car_model());
    malformed[0].class_groups.resize(26);
    // Three groups allow the indices 0 to 2, so 3 points past the end. The other cases are a short
    // class list, a NaN and a negative factor.
    malformed[1].class_groups[3] = 3;
    malformed[2].group_values[1] = std::nan("");
    malformed[3].second_factor = -1.0;
    for (const auto& model : malformed)
        EXPECT_EQ(value_error_of([&] { drive(net, model, far); }), "the car delay model is malformed");
    // None of the refused models may leave an entry in the cache.
    EXPECT_EQ(net.profile_cache.size(), 0u);
    EXPECT_EQ(value_error_of([&] { drive(net, std::nullopt, far); }),
              "coordinate too far from the car streets for park-and-ride access");
    // The origin snaps only to streets the car may use: e1 is closed to it.
    EXPECT_EQ(value_error_of([&] { drive(net, std::nullopt, {-30.0, -50.9985}); }),
              "coordinate too far from the car streets for park-and-ride access");
}

}  // namespace
}  // namespace tarnio::network
