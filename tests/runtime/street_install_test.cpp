/*
 * Checks that installing a street graph is all or nothing: a refused payload leaves the network as
 * it was, and an accepted one replaces the graph and drops what was computed on the old one. The
 * tests start from a fixture that has already installed a straight street once, damage a copy of
 * its payload or reinstall it, and then look at the generation counter, the shortcuts and the
 * descriptor count. Other cases fix the order of the checks and the errors given when no graph is
 * there.
 */
#include <gtest/gtest.h>

#include "runtime/network/street_install.h"
#include "streets/array_kinds.h"
#include "walking_network_fixture.h"

namespace tarnio::network {
namespace {

using testing::street_network_fixture;
using testing::straight_street;

// Fills the five optional shortcut fields with placeholders, since the tests look only at whether
// they are set. The transfer sets are empty but sized to the stop count.
void set_shortcuts_by_hand(TransportNetwork& net) {
    net.ultra_transfers = Transfers::empty(net.stop_count());
    net.ultra_window = std::pair(0u, 4294967295u);
    net.mcultra_transfers = Transfers::empty(net.stop_count());
    net.mcultra_window = std::pair(0u, 4294967295u);
    net.mcultra_factors = std::vector<double>{1.0};
}

TEST(StreetInstall, ReinstallDropsShortcutsAndExtrasFailureKeepsEverything) {
    TransportNetwork net = street_network_fixture();
    ASSERT_EQ(net.streets_generation, 1u);
    install_walking_hierarchy(*net.streets);
    net.streets->install_elevations(std::vector<float>(net.streets->coordinate_count(), 1.0f));
    set_shortcuts_by_hand(net);

    StreetPayload broken = straight_street();
    // One offset too few makes the payload inconsistent, so the install must throw before it
    // touches the network.
    broken.coordinate_offsets = broken.coordinate_offsets.first(broken.coordinate_offsets.size() - 1);
    EXPECT_THROW(install_street_network(net, broken, {}), ValueError);
    EXPECT_EQ(net.streets_generation, 1u);
    EXPECT_TRUE(has_walking_hierarchy(net));
    // 13 arrays of the plain graph plus the elevations installed above; the reinstall below brings
    // the count back to 13.
    EXPECT_EQ(street_descriptor_count(net), 14u);
    EXPECT_TRUE(net.ultra_transfers && net.ultra_window && net.mcultra_transfers && net.mcultra_window &&
                net.mcultra_factors);

    install_street_network(net, straight_street(), {});
    EXPECT_EQ(net.streets_generation, 2u);
    EXPECT_FALSE(has_walking_hierarchy(net));
    EXPECT_EQ(street_descriptor_count(net), 13u);
    EXPECT_FALSE(net.ultra_transfers || net.ultra_window || net.mcultra_transfers || net.mcultra_window ||
                 net.mcultra_factors);
    // The fixture linked four stops. Links belong to one install, so passing none clears them
    // instead of keeping the old ones.
    EXPECT_TRUE(net.streets->stop_links().links.empty());
}

TEST(StreetInstall, LinksAreCheckedBeforeTheArrays) {
    TransportNetwork net = street_network_fixture();
    StreetPayload broken = straight_street();
    // The payload refers to this array without copying it, so it has to outlive both installs
    // below.
    const std::uint32_t no_edges[] = {0};
    broken.coordinate_offsets = no_edges;
    // Both the links and the arrays are wrong here, so the message shows which check runs first.
    // S0 is a good row; S2 has no coordinate.
    const std::vector<StopLinkRow> links{{"S0", 0, 0.5, 0.0}, {"S2", 0, 0.5, 0.0}};
    try {
        install_street_network(net, broken, links);
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "stop link for \"S2\": the stop carries no coordinate");
    }
    EXPECT_THROW(install_street_network(net, broken, std::vector<StopLinkRow>{{"nope", 0, 0.5, 0.0}}), KeyError);
}

TEST(StreetInstall, InstalledStreetsNamesTheMissingGraph) {
    TransportNetwork net = testing::network_with_stops({std::pair(-30.0, -51.0), std::nullopt});
    try {
        (void)net.installed_streets();
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "no street network installed; build the network with an OSM extract");
    }
    try {
        install_walking_hierarchy(modifiable_streets(net));
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "no street network is installed");
    }
    EXPECT_FALSE(street_descriptor_count(net));
}

TEST(StreetInstall, DescriptorCountFollowsTheArraysWritten) {
    TransportNetwork net = street_network_fixture();
    graph::StreetNetwork& g = *net.streets;
    EXPECT_EQ(street_descriptor_count(net), 13u);
    const std::uint32_t edges = g.edge_count();
    // Six arrays are added, which takes the count from 13 to 19. The first two hold two entries
    // per edge, the other four hold one.
    g.install_street_attributes(graph::StreetAttributes{
        std::vector<std::uint8_t>(2 * edges, 1), std::vector<std::uint8_t>(2 * edges, 0),
        std::vector<std::uint8_t>(edges, 0), std::vector<std::uint8_t>(edges, 0), std::vector<std::uint8_t>(edges, 0),
        std::vector<std::uint16_t>(edges, 0)});
    EXPECT_EQ(street_descriptor_count(net), 19u);
    // NaN heights are accepted, and the array counts as written whatever it holds.
    g.install_elevations(std::vector<float>(g.coordinate_count(), std::nanf("")));
    EXPECT_EQ(street_descriptor_count(net), 20u);
    const auto kinds = graph::street_arrays_of(g);
    // A kind's number is its position in the list, so inserting or reordering kinds shifts the
    // numbers of those after it.
    for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(kinds[i].kind, i);
}

}  // namespace
}  // namespace tarnio::network
