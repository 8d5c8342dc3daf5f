// On the Porto Alegre network (buses and metro), the stop time rows of both
// routers equal a naive round-by-round search over every trip. Skipped
// where the shared data folder is absent.
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/network/footpaths.h"
#include "runtime/network/services.h"
#include "runtime/time_matrices/stop_rows.h"
#include "support/routing_kit.h"

namespace tarnio::time_matrices {
namespace {

// The folder comes from a macro fixed at build time; whether it exists is checked when the test
// runs.
const std::filesystem::path shared_data = TARNIO_SHARED_DATA;

network::TransportNetwork porto_alegre() {
    const std::vector<std::string> paths = {(shared_data / "porto-alegre" / "poa_eptc.zip").string(),
                                            (shared_data / "porto-alegre" / "poa_trensurb.zip").string()};
    return network::TransportNetwork::from_gtfs(paths, [](const std::string&) {});
}

// Footpaths between stops closer than `radius` metres, at 1 m/s.
std::vector<TransferEdge> nearby_footpaths(const network::TransportNetwork& net, double radius) {
    // Compares every stop with every other, so the cost grows with the square of the stop count.
    // Stops lacking a coordinate get no footpath.
    std::vector<TransferEdge> edges;
    const auto& stops = net.feed().stops;
    constexpr double metres_per_degree = 111'320.0;
    for (std::uint32_t a = 0; a < stops.size(); ++a) {
        if (!stops[a].stop_lat || !stops[a].stop_lon) continue;
        for (std::uint32_t b = 0; b < stops.size(); ++b) {
            if (a == b || !stops[b].stop_lat || !stops[b].stop_lon) continue;
            const double dy = (*stops[a].stop_lat - *stops[b].stop_lat) * metres_per_degree;
            // A degree of longitude shrinks with latitude: at 30 degrees south the cosine is about
            // 0.866, giving roughly 96,400 m instead of 111,320. This flat approximation is good
            // enough over a few hundred metres.
            const double dx = (*stops[a].stop_lon - *stops[b].stop_lon) * metres_per_degree *
                              std::cos(*stops[a].stop_lat * M_PI / 180.0);
            const double metres = std::sqrt(dx * dx + dy * dy);
            // Walking at 1 m/s makes the seconds equal the metres cut to a whole number: 249.8 m
            // becomes 249 s. A distance of exactly the radius is left out.
            if (metres < radius) edges.push_back({StopIdx(a), StopIdx(b), static_cast<std::uint32_t>(metres), metres});
        }
    }
    return edges;
}

// Compares the two routers with each other first and then one of them with the slow reference,
// which settles both. A failed ASSERT leaves only this function, so the calling test goes on.
void expect_rows_match_reference(network::TransportNetwork& net) {
    const std::string date = "2019-05-13";
    RequestBasis basis;
    basis.services_today = network::active_services(net, date);
    basis.services_previous_day = network::active_services_previous(net, date);
    basis.max_transfers = 4;
    // The fixed seed makes a failure repeatable. Origins may repeat, which does no harm.
    std::mt19937 random(7);
    std::vector<StopIdx> origins;
    for (int i = 0; i < 100; ++i) origins.push_back(StopIdx(random() % net.stop_count()));
    const std::vector<std::uint32_t> slots = {8 * 3600};

    const FlatRows raptor = stop_time_rows(net, network::TimeRouter::Raptor, date, slots, origins, basis, nullptr);
    const FlatRows tbtr = stop_time_rows(net, network::TimeRouter::Tbtr, date, slots, origins, basis, nullptr);
    ASSERT_EQ(raptor.values, tbtr.values);

    const routing_kit::Network reference{net.timetable(), net.transfers, {}};
    const std::vector<Request> requests = slot_requests(slots, origins, basis);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        const auto bests = routing_kit::reference_bests(reference, requests[i]);
        const auto row = raptor.row(i);
        // With a single slot, request i belongs to origin i. The last round of the reference holds
        // the best times once all allowed transfers are used, which is what a row reports.
        ASSERT_TRUE(std::equal(row.begin(), row.end(), bests.back().begin())) << "origin " << origins[i].value();
    }
}

TEST(PortoAlegreTimeRows, BothRoutersEqualTheNaiveReference) {
    // Must come before the network is built, since loading needs the feeds in this folder.
    if (!std::filesystem::is_directory(shared_data / "porto-alegre")) GTEST_SKIP() << "no shared data";
    network::TransportNetwork net = porto_alegre();
    expect_rows_match_reference(net);
    network::install_footpaths(net, nearby_footpaths(net, 250.0));
    // Guards the second comparison: with few footpaths it would hardly differ from the first,
    // which ran on the feeds' own transfers.
    ASSERT_GT(net.transfers.transfers().size(), 1000u);
    expect_rows_match_reference(net);
}

}  // namespace
}  // namespace tarnio::time_matrices
