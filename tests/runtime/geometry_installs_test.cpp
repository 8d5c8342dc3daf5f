/*
 * Checks what installing trip distances or leg geometries does to the data already on a network.
 * Each test starts from a network holding both kinds of shortcut sets, runs an install and then
 * reads the network's fields. Accepted distances drop the multicriteria sets and leave the
 * time-only ones, while a refused install throws ValueError and leaves the earlier geometry in
 * place.
 */
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "network_fixture.h"
#include "runtime/network/geometry_installs.h"
#include "support/errors.h"

namespace tarnio::network {
namespace {

// Two feeds, three trips of two stops each: "0:T1", "1:T1", "1:T2".
TransportNetwork network_with_accelerators() {
    TransportNetwork network = testing::two_feed_network();
    network.ultra_transfers = Transfers::empty(network.stop_count());
    network.ultra_window = std::pair{0u, 4294967295u};
    network.mcultra_transfers = Transfers::empty(network.stop_count());
    network.mcultra_window = std::pair{0u, 4294967295u};
    network.mcultra_factors = std::vector<double>{1.0, 2.0, 3.0};
    return network;
}

// Each trip gets 0.0 at its first stop and `last` at its second, so one number decides the
// outcome: 100.0 is accepted, -1.0 is refused.
std::vector<TripDistanceRow> distances_for_all(double last) {
    return {{"0:T1", {0.0, last}, "crow_fly"}, {"1:T1", {0.0, last}, "crow_fly"}, {"1:T2", {0.0, last}, "shape_dist"}};
}

TEST(TripDistanceInstall, ReplacesTheTableAndDropsTheMulticriteriaShortcuts) {
    TransportNetwork network = network_with_accelerators();
    install_trip_distances(network, distances_for_all(100.0));
    ASSERT_TRUE(network.geometry);
    EXPECT_EQ(network.geometry->trip_count(), 3u);
    EXPECT_FALSE(network.mcultra_transfers);
    EXPECT_FALSE(network.mcultra_window);
    EXPECT_FALSE(network.mcultra_factors);
    EXPECT_TRUE(network.ultra_transfers);  // time-only shortcuts do not read distances
    EXPECT_TRUE(network.ultra_window);
}

TEST(TripDistanceInstall, ARefusalKeepsTheTableAndTheSetsBuiltOnIt) {
    TransportNetwork network = network_with_accelerators();
    install_trip_distances(network, distances_for_all(100.0));
    const geometry::TripGeometry installed = *network.geometry;
    // The first install cleared this set, so it is put back here; otherwise the last check would
    // fail even when the refusal changes nothing.
    network.mcultra_transfers = Transfers::empty(network.stop_count());

    EXPECT_THROW(install_trip_distances(network, distances_for_all(-1.0)), ValueError);
    EXPECT_EQ(network.geometry, installed);
    EXPECT_TRUE(network.mcultra_transfers);
}

TEST(LegGeometryInstall, ARefusalKeepsTheInstalledGeometry) {
    TransportNetwork network = network_with_accelerators();
    const std::vector<PolylineRow> polylines = {{{0.0, 1.0}, {0.0, 1.0}, {0.0, 10.0}}};
    std::vector<TripPositionsRow> rows = {{"0:T1", 0, {0.0, 10.0}}, {"1:T1", 0, {0.0, 10.0}}, {"1:T2", 0, {0.0, 5.0}}};
    install_leg_geometries(network, polylines, rows);
    ASSERT_TRUE(network.leg_geometry);
    EXPECT_TRUE(network.mcultra_transfers);  // leg geometries feed no precomputation
    const geometry::LegGeometry installed = *network.leg_geometry;

    // With a single polyline only index 0 exists, so 1 is the first value out of range.
    rows[2].polyline = 1;
    try {
        install_leg_geometries(network, polylines, rows);
        // FAIL returns from the test, so the comparison at the end runs only after a refusal.
        FAIL() << "expected a refusal";
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "trip index 2 references a polyline out of range (1 polylines)");
    }
    EXPECT_EQ(network.leg_geometry, installed);
}

}  // namespace
}  // namespace tarnio::network
