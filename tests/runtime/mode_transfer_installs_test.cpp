// The installed rental and carriage sets on a small network: their columns
// read the tokens and rides in stored edge order, a wheelchair set keeps
// them clear, and both come back from an artifact with equal token maps
// and columns under every map policy.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <tuple>
#include <optional>
#include <vector>

#include "artifact/artifact_files.h"
#include "runtime/artifact/network_artifact.h"
#include "runtime/artifact/network_load.h"
#include "runtime/network/footpaths.h"
#include "runtime/network/mode_transfer_installs.h"
#include "runtime/network/street_install.h"
#include "support/cancellation.h"
#include "walking_network_fixture.h"

namespace tarnio::network {
namespace {

// Stops on the straight street at positions 0, 3, 6 and 9 (about 96 m
// apart per position), one off it; footpaths 0->1 and 3->4 only.
TransportNetwork rental_network() {
    std::vector<std::optional<std::pair<double, double>>> stops;
    for (const double position : {0.0, 3.0, 6.0, 9.0})
        stops.emplace_back(std::pair(testing::STREET_LATITUDE, testing::street_longitude(position)));
    stops.emplace_back(std::pair(-31.0, -51.0));
    TransportNetwork net = testing::network_with_stops(stops);
    const test::StreetFixture& f = testing::straight_street_arrays();
    const std::size_t edges = f.edges.size();
    graph::MultimodalEdgeInput in;
    in.edge_highway.assign(edges, 12);
    in.edge_surface.assign(edges, 0);
    in.edge_smoothness.assign(edges, 0);
    in.edge_flags.assign(edges, 0);
    in.access_forward.assign(edges, 31);
    in.access_reverse.assign(edges, 31);
    in.facility_forward.assign(edges, 0);
    in.facility_reverse.assign(edges, 0);
    install_multimodal_streets(net,
                               graph::StreetNetwork::new_multimodal(f.vertex_count, 0, f.edges, f.offsets, f.longitudes,
                                                                    f.latitudes, {}, std::move(in)),
                               std::nullopt, {"bicycle", "wheelchair"});
    install_footpaths(net, std::vector<TransferEdge>{{StopIdx(0), StopIdx(1), 250, 300.0},
                                                     {StopIdx(3), StopIdx(4), 60, 70.0}});
    return net;
}

void expect_columns_follow(const mode_transfers::ModeTransferSet& set) {
    const auto offsets = set.transfers.offsets();
    for (std::uint32_t i = 0; i < set.transfers.stop_count(); ++i) {
        for (std::uint32_t k = offsets[i]; k < offsets[i + 1]; ++k) {
            const auto token = set.tokens.find({StopIdx(i), set.transfers.transfers()[k].target});
            ASSERT_EQ(set.edge_marks[k], token != set.tokens.end());
            EXPECT_EQ(set.edge_values[k], token == set.tokens.end() ? 0.0 : token->second.ride_network_m);
        }
    }
}

TEST(ModeTransferInstalls, ColumnsGenerationsAndTheArtifact) {
    TransportNetwork net = rental_network();
    const std::uint64_t generation = net.transfers_generation;
    const RideInputs bicycle = ride_inputs(net, "bicycle");
    const auto counts = install_mode_transfers(
        net, mode_transfer_set(net, "bicycle", 600.5, mode_transfer_edges(net, bicycle, "bicycle", 600.5)));
    const auto carried = install_carriage_transfers(
        net, carriage_transfer_set(net, "bicycle", 900.0, carriage_transfer_edges(net, bicycle, 900.0)));
    EXPECT_EQ(net.transfers_generation, generation + 1);
    const auto& rental = *net.mode_transfers;
    EXPECT_EQ(counts, std::pair(rental.transfers.transfers().size(), rental.tokens.size()));
    EXPECT_GT(rental.tokens.size(), 6u);
    EXPECT_FALSE(rental.transfers.transitive());
    expect_columns_follow(rental);
    // The walk 0->1 (250 s) loses to the ride; stop 4 has no link but is
    // reached from 3 on foot, after a ride from any of the others.
    EXPECT_TRUE(rental.tokens.contains({StopIdx(0), StopIdx(1)}));
    EXPECT_EQ(rental.tokens.at({StopIdx(0), StopIdx(4)}).post_walk_seconds, 60u);
    const auto& carriage = *net.carriage_transfers;
    EXPECT_EQ(carried.second, static_cast<std::size_t>(std::count(carriage.edge_marks.begin(),
                                                                  carriage.edge_marks.end(), true)));
    EXPECT_EQ(carried.first, carriage.transfers.transfers().size());
    const Transfer* walk = carriage.transfers.find(StopIdx(3), StopIdx(4));
    ASSERT_NE(walk, nullptr);
    EXPECT_FALSE(carriage.edge_marks[walk - carriage.transfers.transfers().data()]);  // stop 4 has no link

    ::unsetenv("DIRARU_ZADAVID_OVUD");
    artifact::testing::ScratchDir dir;
    artifact::save_network(net, dir.file("n"));
    for (const auto policy : {artifact::MapPolicy::Off, artifact::MapPolicy::Auto, artifact::MapPolicy::Require}) {
        for (const std::optional<bool> verify : {std::optional<bool>(), std::optional<bool>(true)}) {
            const TransportNetwork loaded = artifact::rebuilt(artifact::load_network(dir.file("n"), policy, verify));
            ASSERT_TRUE(loaded.mode_transfers && loaded.carriage_transfers);
            const auto& again = *loaded.mode_transfers;
            EXPECT_EQ(again.tokens, rental.tokens);
            EXPECT_EQ(std::tuple(again.mode, again.budget, again.edge_values, again.edge_marks),
                      std::tuple(rental.mode, rental.budget, rental.edge_values, rental.edge_marks));
            EXPECT_EQ(again.transfers.offsets().size(), rental.transfers.offsets().size());
            const auto& carried_again = *loaded.carriage_transfers;
            EXPECT_EQ(std::tuple(carried_again.mode, carried_again.budget, carried_again.edge_values,
                                 carried_again.edge_marks),
                      std::tuple(carriage.mode, carriage.budget, carriage.edge_values, carriage.edge_marks));
        }
    }

    // A wheelchair set: every edge a token, the columns clear.
    const RideInputs wheelchair = ride_inputs(net, "wheelchair");
    const auto pure = install_mode_transfers(
        net, mode_transfer_set(net, "wheelchair", 900.0, mode_transfer_edges(net, wheelchair, "wheelchair", 900.0)));
    EXPECT_EQ(pure.first, pure.second);
    EXPECT_GT(pure.first, 0u);
    EXPECT_EQ(std::count(net.mode_transfers->edge_marks.begin(), net.mode_transfers->edge_marks.end(), true), 0);
    EXPECT_EQ(net.transfers_generation, generation + 2);

    // New footpaths drop both sets.
    install_footpaths(net, std::vector<TransferEdge>{});
    EXPECT_FALSE(net.mode_transfers || net.carriage_transfers);
}

// Building a set from its merged edges (millions of them on a city) stops
// at the call's stop flag, before anything is installed.
TEST(ModeTransferInstalls, BuildingTheSetsStopsAtTheFlag) {
    TransportNetwork net = rental_network();
    const RideInputs bicycle = ride_inputs(net, "bicycle");
    const auto merged = mode_transfer_edges(net, bicycle, "bicycle", 600.0);
    const auto carried = carriage_transfer_edges(net, bicycle, 600.0);
    std::atomic<bool> stop{true};
    const StopFlagScope scope(&stop);
    EXPECT_THROW((void)mode_transfer_set(net, "bicycle", 600.0, merged), Cancelled);
    EXPECT_THROW((void)carriage_transfer_set(net, "bicycle", 600.0, carried), Cancelled);
    stop = false;
    EXPECT_EQ(mode_transfer_set(net, "bicycle", 600.0, merged).tokens, merged.tokens);
    EXPECT_FALSE(net.mode_transfers || net.carriage_transfers);
}

}  // namespace
}  // namespace tarnio::network
