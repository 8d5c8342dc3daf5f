// The multimodal graph on a network: the mode presets, the compiled-profile
// cache, the stops' mode links and what an install resets.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "runtime/network/street_install.h"
#include "streets/mode_presets.h"
#include "support/cancellation.h"
#include "support/first_use.h"
#include "walking_network_fixture.h"

namespace tarnio::network {
namespace {

using testing::network_with_stops;

// Along latitude -30: e0 (about 96 m) open to walking, cycling and
// e-scooters only, e1 (about 96 m) open to every mode, e2 the same.
// Stop 0 stands on the middle of e0, stop 1 has no coordinate, stop 2
// stands on the middle of e2.
graph::StreetNetwork multimodal_graph() {
    test::StreetFixture f;
    // Vertices 0.001 degrees apart put the middles of the three edges at -51.0, -50.999 and
    // -50.998, so stops 0 and 2 lie exactly on the street.
    for (const double lon : {-51.0005, -50.9995, -50.9985, -50.9975}) f.add_vertex(-30.0, lon);
    for (std::uint32_t e = 0; e < 3; ++e) f.add_straight(e, e + 1, test::approx_meters(f.positions[e], f.positions[e + 1]));
    graph::MultimodalEdgeInput in;
    // The edges share the same values in these columns, which leaves position and access as the
    // only differences a mode can see.
    in.edge_highway.assign(3, 0);
    in.edge_surface.assign(3, 0);
    in.edge_smoothness.assign(3, 0);
    in.edge_flags.assign(3, 0);
    // Mode bits: 7 is 1 + 2 + 4, and 31 adds 8 and 16. Both directions get the same masks, so a
    // street open to a mode is open both ways.
    in.access_forward = {7, 31, 31};
    in.access_reverse = {7, 31, 31};
    in.facility_forward.assign(3, 0);
    in.facility_reverse.assign(3, 0);
    return graph::StreetNetwork::new_multimodal(f.vertex_count, 0, f.edges, f.offsets, f.longitudes, f.latitudes, {},
                                                std::move(in));
}

// The network has already had one install when a test receives it. The mode list names just walk,
// yet the tests below also compile bicycle and e_bike on it.
TransportNetwork multimodal_network() {
    TransportNetwork net = network_with_stops({std::pair(-30.0, -51.0), std::nullopt, std::pair(-30.0, -50.998)});
    install_multimodal_streets(net, multimodal_graph(), std::nullopt, {"walk"});
    return net;
}

TEST(ModePresets, FixedNumbersAndExactNames) {
    const auto bicycle = streets::profile_definition("bicycle");
    // The numbers are compared exactly, not within a tolerance, so any change to a preset shows up
    // here.
    EXPECT_EQ(bicycle.max_speed, 4.0 / 0.7);
    EXPECT_EQ(bicycle.mode_kind, graph::CYCLE_KIND);
    EXPECT_EQ(bicycle.uphill_factor, 1.0);
    EXPECT_EQ(bicycle.downhill_factor, 0.3);
    const auto car = streets::profile_definition("car");
    EXPECT_EQ(car.name, "car");
    EXPECT_EQ(car.vehicle, "ICE");
    EXPECT_EQ(car.max_speed, 69.44444444444444);
    EXPECT_EQ(streets::profile_definition("wheelchair").max_gradient, 0.08);
    EXPECT_EQ(streets::profile_definition("e_scooter").base_speed, 4.166666666666667);
    EXPECT_NE(streets::profile_definition("bicycle"), streets::profile_definition("e_bike"));
    for (const char* name : {"walk", "bicycle", "e_bike", "e_scooter", "wheelchair", "car"})
        EXPECT_FALSE(streets::profile_definition(name).validate()) << name;
    // Names are matched as they stand: a capital, a trailing space, an empty name or a near
    // synonym is refused.
    for (const char* name : {"Walk", "walk ", "", "bike"}) EXPECT_THROW(streets::profile_definition(name), ValueError);
}

TEST(ProfileCache, CompilesEachDistinctDefinitionOnce) {
    // The network is const and its cache still grows: compiling on demand does not count as
    // changing the network.
    const TransportNetwork net = multimodal_network();
    const SharedProfile first = net.multimodal_profile("bicycle");
    EXPECT_EQ(net.multimodal_profile("bicycle"), first);  // shared, not compiled again
    EXPECT_EQ(net.profile_cache.size(), 1u);
    EXPECT_NE(net.multimodal_profile("e_bike"), first);
    EXPECT_EQ(net.profile_cache.size(), 2u);
    // The name is still bicycle and only the vehicle differs, yet it gets an entry of its own: the
    // cache goes by the whole definition, not by its name.
    graph::StreetProfileDefinition relabelled = streets::profile_definition("bicycle");
    relabelled.vehicle = "cargo";
    const SharedProfile other = net.compiled_multimodal(*net.multimodal, relabelled);
    EXPECT_NE(other, first);
    EXPECT_EQ(net.profile_cache.size(), 3u);
    EXPECT_EQ(net.compiled_multimodal(*net.multimodal, relabelled), other);
    // The car preset is a valid definition, but this call refuses it, and the refusal adds no
    // entry.
    EXPECT_THROW(net.multimodal_profile("car"), ValueError);
    EXPECT_EQ(net.profile_cache.size(), 3u);
}

TEST(ProfileCache, AFailedCompilationLeavesTheCacheAsItWas) {
    const TransportNetwork net = multimodal_network();
    const SharedProfile walk = net.multimodal_profile("walk");
    graph::StreetProfileDefinition broken = streets::profile_definition("walk");
    broken.base_speed = 0.0;
    // The second attempt must throw like the first, which shows that the failure left nothing
    // behind to be found as a hit.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_THROW(net.compiled_multimodal(*net.multimodal, broken), graph::ProfileError);
    EXPECT_EQ(net.profile_cache.size(), 1u);
    EXPECT_EQ(net.multimodal_profile("walk"), walk);
}

TEST(StopModeLinks, CoincidingModesShareAnEntryAndTheWheelchairHasItsOwn) {
    const TransportNetwork net = multimodal_network();
    const StopModeLinks& all = net.multimodal_stop_links(*net.multimodal);
    const auto& links = all.per_stop;
    ASSERT_EQ(links.size(), 3u);
    // Walking, cycling and e-scooter snap to the middle of e0 and share one entry, 1 + 2 + 4 = 7.
    // The wheelchair may not use e0, so it links to e1 in a second entry with bit 16.
    ASSERT_EQ(links[0].size(), 2u);
    EXPECT_EQ(links[0][0].modes, 7);
    EXPECT_EQ(links[0][0].snap.edge, EdgeIdx(0));
    EXPECT_NEAR(links[0][0].snap.fraction, 0.5, 1e-9);
    EXPECT_EQ(links[0][1].modes, 16);
    EXPECT_EQ(links[0][1].snap.edge, EdgeIdx(1));
    EXPECT_TRUE(links[1].empty());
    // On e2 every mode snaps to the same point.
    ASSERT_EQ(links[2].size(), 1u);
    // 23 is 7 + 16: here the wheelchair joins the other three, and bit 8 is absent.
    EXPECT_EQ(links[2][0].modes, 23);
    const auto& wheelchair = all.by_kind[graph::WHEELCHAIR_KIND];
    EXPECT_EQ(wheelchair[0]->edge, EdgeIdx(1));
    EXPECT_FALSE(wheelchair[1]);
    EXPECT_EQ(all.by_kind[graph::WALK_KIND][0]->edge, EdgeIdx(0));
    // The car gets no link at any stop, even beside edges whose mask is 31, but its list still
    // holds one empty slot per stop.
    EXPECT_EQ(all.by_kind[graph::CAR_KIND], std::vector<std::optional<streets::Snap>>(3));
    // Picking bit 2 out of the shared entries must give back the same list, indexed by stop, as
    // the one kept for cycling.
    EXPECT_EQ(links_for_mode(links, 2), all.by_kind[graph::CYCLE_KIND]);
}

TEST(StopModeLinks, EightThreadsAtOnceShareOneComputation) {
    const TransportNetwork net = multimodal_network();
    // Sized before the threads start, so each writes to its own element and the vector is never
    // reallocated; the results are read after the joins.
    std::vector<const StopModeLinks*> seen(8);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            // Each thread waits until all eight have arrived, so that their first calls overlap as
            // closely as possible.
            ++ready;
            while (ready < 8) std::this_thread::yield();
            seen[t] = &net.multimodal_stop_links(*net.multimodal);
        });
    }
    for (std::thread& t : threads) t.join();
    // Equal addresses, not just equal contents: the callers got one object. The next check
    // compares it with links computed directly, without the cache.
    for (const StopModeLinks* links : seen) EXPECT_EQ(links, seen[0]);
    EXPECT_EQ(*seen[0], link_stops_per_mode(*net.multimodal, std::vector<std::optional<graph::LatLon>>{
                                                                 std::pair(-30.0, -51.0), std::nullopt,
                                                                 std::pair(-30.0, -50.998)}));
}

TEST(StopModeLinks, AThrowingFirstAttemptIsRetried) {
    const TransportNetwork net = multimodal_network();
    // The initializer throws before it yields a value, so the slot must stay unset and the
    // exception must reach the caller. The ordinary call afterwards then builds the links.
    EXPECT_THROW(net.stop_links.get_or_init([]() -> StopModeLinks { throw std::runtime_error("interrupted"); }),
                 std::runtime_error);
    EXPECT_FALSE(net.stop_links.is_set());
    EXPECT_EQ(net.multimodal_stop_links(*net.multimodal).per_stop.size(), 3u);
}

// The linking of a city's stops takes seconds: a raised stop flag ends it,
// the links stay unbuilt, and a later call builds them whole.
TEST(StopModeLinks, ARaisedStopFlagLeavesTheLinksUnbuilt) {
    const TransportNetwork net = multimodal_network();
    // The flag is already raised when the scope begins, so the first call has to give up.
    std::atomic<bool> stop{true};
    {
        const StopFlagScope scope(&stop);
        EXPECT_THROW((void)net.multimodal_stop_links(*net.multimodal), Cancelled);
        EXPECT_FALSE(net.stop_links.is_set());
        // Lowering the flag inside the same scope is enough for the next call to succeed.
        stop = false;
        EXPECT_EQ(net.multimodal_stop_links(*net.multimodal).per_stop.size(), 3u);
    }
    // Equality with the links of a fresh network shows that the cancelled attempt left no partial
    // result.
    EXPECT_EQ(net.multimodal_stop_links(*net.multimodal), multimodal_network().multimodal_stop_links(*net.multimodal));
}

// The first linking runs through the calling thread's first-use runner
// (the binding's unlocked, watched job), in place inside it, and never
// again once the links exist; a thread without a runner links in place.
std::atomic<int> FIRST_USE_RUNS{0};

// Joining before returning matters twice: the caller reads the links as soon as the runner is
// done, and what the job refers to must outlive the helper thread.
void counting_runner(const std::function<void()>& build) {
    ++FIRST_USE_RUNS;
    std::thread elsewhere(build);  // as the binding's helper thread does
    elsewhere.join();
}

TEST(StopModeLinks, TheFirstLinkingAloneGoesThroughTheFirstUseRunner) {
    const TransportNetwork net = multimodal_network();
    // The counter is a global, so it is set back to zero to keep the counts below independent of
    // earlier runs.
    FIRST_USE_RUNS = 0;
    {
        const FirstUseScope scope(&counting_runner);
        const StopModeLinks& links = net.multimodal_stop_links(*net.multimodal);
        EXPECT_EQ(FIRST_USE_RUNS, 1);
        // The second call finds the links built, returns the same object and leaves the count at
        // 1.
        EXPECT_EQ(&net.multimodal_stop_links(*net.multimodal), &links);
        EXPECT_EQ(FIRST_USE_RUNS, 1);
    }
    // A second network linked outside the scope builds equal links without the runner, so the
    // count still stands at 1.
    const TransportNetwork unscoped = multimodal_network();
    EXPECT_EQ(unscoped.multimodal_stop_links(*unscoped.multimodal), net.multimodal_stop_links(*net.multimodal));
    EXPECT_EQ(FIRST_USE_RUNS, 1);
}

TEST(MultimodalInstall, ResetsWhatTheOldGraphGave) {
    TransportNetwork net = multimodal_network();
    // Each cache and derived set is filled first, so that the checks after the second install can
    // see it emptied. The two transfer sets are just default values, since only their presence
    // matters.
    net.multimodal_profile("walk");
    net.multimodal_stop_links(*net.multimodal);
    net.mode_transfers.emplace();
    net.carriage_transfers.emplace();
    const std::uint64_t transfers = net.transfers_generation;
    install_multimodal_streets(net, multimodal_graph(), streets::ElevationMeta{"s", 1.0, "n", 0.5, 0}, {});
    // 2 because multimodal_network already installed once. The transfers counter, in contrast,
    // must keep the value read before this install.
    EXPECT_EQ(net.streets_generation, 2u);
    EXPECT_EQ(net.transfers_generation, transfers);
    EXPECT_EQ(net.profile_cache.size(), 0u);
    EXPECT_FALSE(net.stop_links.is_set());
    EXPECT_FALSE(net.mode_transfers || net.carriage_transfers);
    // The new, empty mode list replaces the earlier one rather than being added to it.
    EXPECT_EQ(net.multimodal_modes, std::vector<std::string>{});
    EXPECT_EQ(net.elevation->source, "s");
}

TEST(StreetRows, SecondsAndMetresAgreeCellForCell) {
    const TransportNetwork net = multimodal_network();
    // The query point lies on e1, between the two linked stops. The streets are open both ways, so
    // access and egress must give the same distances.
    for (const bool egress : {false, true}) {
        const auto row = net.try_street_row("walk", egress, -30.0, -50.9988, 600.0);
        const auto meters = net.try_street_meters_row("walk", egress, -30.0, -50.9988, 600.0);
        ASSERT_TRUE(row && meters);
        ASSERT_EQ(row->seconds.size(), 3u);
        for (std::size_t s = 0; s < 3; ++s) {
            // Presence is compared first, since the lines below dereference both cells; a stop
            // without a time is then passed over.
            ASSERT_EQ(row->seconds[s].has_value(), meters->cells[s].has_value()) << s;
            if (!row->seconds[s]) continue;
            EXPECT_EQ(*row->seconds[s], meters->cells[s]->seconds);
            // The total also counts the way between the points and the street, so it can equal the
            // network metres but not fall below them.
            EXPECT_GE(meters->cells[s]->total_meters, meters->cells[s]->network_meters);
        }
        EXPECT_FALSE(row->seconds[1]);
        // Stop 0 lies 0.0012 degrees of longitude away along the street.
        EXPECT_NEAR(meters->cells[0]->network_meters, 0.0012 * 96297.8, 1.0);
    }
    // A query at a stop's own coordinate: 0 s and 0 m even without a budget to spend.
    const auto at_stop = net.try_street_meters_row("walk", false, -30.0, -51.0, 0.0);
    EXPECT_EQ(at_stop->cells[0], (StreetMetersCell{0, 0.0, 0.0}));
    // A full degree of latitude, about 111 km, from the graph there is nothing to link to: the
    // result is no row at all, not a row of empty cells.
    EXPECT_FALSE(net.try_street_row("walk", false, -31.0, -51.0, 600.0));
}

}  // namespace
}  // namespace tarnio::network
