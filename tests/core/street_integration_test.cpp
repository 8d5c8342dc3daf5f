// The walking street graphs of the real extracts (Porto Alegre, São Paulo),
// from the payloads tests/support/dump_street_payloads.py writes; skipped
// when they were not written (no data or no osmium).
#include <map>
#include <random>

#include <gtest/gtest.h>

#include "support/street_compare.h"
#include "support/street_payload_files.h"

namespace tarnio::graph {
namespace {

// One payload per test parameter, which is also the file name under the payload directory.
// GoogleTest makes a new fixture for each test, so the payload is read afresh and the tests share
// no network.
class StreetExtract : public ::testing::TestWithParam<const char*> {
protected:
    // A skip inside SetUp also keeps the test body from running, which is why the bodies use
    // payload_ without checking it.
    void SetUp() override {
        payload_ = test::read_street_payload(std::filesystem::path(TARNIO_STREET_PAYLOADS) / GetParam());
        if (!payload_) GTEST_SKIP() << "no street payload for " << GetParam();
    }
    std::optional<test::StreetPayload> payload_;
};


TEST_P(StreetExtract, BuildsSymmetricAndLinksPointSetsAsPointByPoint) {
    const StreetNetwork n = payload_->build();
    EXPECT_EQ(n.edge_count(), payload_->edges.size());
    EXPECT_GE(n.coordinate_count(), payload_->longitudes.size());
    EXPECT_TRUE(n.is_symmetric());

    std::vector<StopIdx> linked;
    for (const StoredLink& link : n.stop_links().links) linked.push_back(link.stop);
    // A stop with several links appears once per link. Sorting brings the copies together, which
    // std::unique needs, so the size compared below counts distinct stops.
    std::sort(linked.begin(), linked.end());
    linked.erase(std::unique(linked.begin(), linked.end()), linked.end());
    const std::vector<std::vector<LatLon>> sets{test::random_points_in(n, 5000, 17)};
    ASSERT_GT(sets[0].size(), linked.size());  // the per-stop strategy runs
    const double speed = 1.0;
    const double seconds = 900.0;
    const auto batched = n.link_pointsets(sets, speed, seconds, 1600.0);
    const auto single = n.link_many(sets[0], speed, seconds, 1600.0);
    std::size_t reached = 0;
    for (std::size_t i = 0; i < single.size(); ++i) {
        // At 1 m/s for 900 s the budget passed as the last argument is 900 m.
        test::expect_equivalent(batched[0][i], single[i], speed * seconds);
        if (single[i]) reached += single[i]->size();
    }
    // More than one stop per point on average, so the comparison above cannot pass on empty lists.
    EXPECT_GT(reached, sets[0].size());
}

TEST_P(StreetExtract, FootpathsAgreeBothWays) {
    const StreetNetwork n = payload_->build();
    const auto transfers = n.stop_transfers(1.0, 600.0);
    ASSERT_FALSE(transfers.empty());
    std::map<std::pair<std::uint32_t, std::uint32_t>, double> meters;
    for (const StopTransfer& t : transfers) meters[{t.from.value(), t.to.value()}] = t.meters;
    std::size_t both_ways = 0;
    for (const auto& [pair, m] : meters) {
        // A pair listed in one direction only is skipped here; the count after the loop limits how
        // many there may be.
        const auto back = meters.find({pair.second, pair.first});
        if (back == meters.end()) continue;
        ++both_ways;
        // Tolerance of 1e-9 m up to one metre and relative beyond it: the same path summed from
        // the other end can round differently.
        EXPECT_NEAR(m, back->second, 1e-9 * std::max(1.0, m));
    }
    EXPECT_GT(both_ways, transfers.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(Extracts, StreetExtract, ::testing::Values("porto-alegre", "sao-paulo"),
                         test::extract_test_name);

}  // namespace
}  // namespace tarnio::graph
