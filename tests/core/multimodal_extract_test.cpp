// The union street graphs of the real extracts, from the payloads
// tests/support/dump_street_payloads.py writes with --multimodal; skipped
// when they were not written (no data or no osmium).
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "streets/directed_rows.h"
#include "streets/mode_presets.h"
#include "support/street_payload_files.h"

namespace tarnio::graph {
namespace {

// Runs the multimodal street graph of real extracts through network building, profile compilation
// and routing between snapped points. SetUp loads one payload per extract name, and each test
// builds its own network from it. The tests dereference the payload without a check of their own,
// relying on SetUp to skip them when it is absent.
class UnionExtract : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        payload_ = test::read_street_payload(std::filesystem::path(TARNIO_STREET_PAYLOADS) / GetParam() / "multimodal");
        if (!payload_) GTEST_SKIP() << "no union street payload for " << GetParam();
    }
    std::optional<test::StreetPayload> payload_;
};

TEST_P(UnionExtract, EveryEdgeServesAModeAndEveryPresetCompiles) {
    ASSERT_TRUE(payload_->multimodal);
    const StreetNetwork n = payload_->build_multimodal();
    EXPECT_EQ(n.edge_count(), payload_->edges.size());
    const MultimodalEdgeInput& m = *payload_->multimodal;
    // The two directions are combined, so an edge open one way only is accepted; one closed to
    // every mode both ways fails.
    for (std::size_t e = 0; e < m.access_forward.size(); ++e)
        ASSERT_NE(m.access_forward[e] | m.access_reverse[e], 0) << e;
    for (const char* mode : {"walk", "bicycle", "e_bike", "e_scooter", "wheelchair", "car"})
        EXPECT_NO_THROW((void)compile_profile(n, streets::profile_definition(mode))) << mode;
}

TEST_P(UnionExtract, WalkingAccessEqualsEgress) {
    const StreetNetwork n = payload_->build_multimodal();
    const CompiledStreetProfile walk = compile_profile(n, streets::profile_definition("walk"));
    std::vector<std::optional<Snap>> snaps;
    // Snaps may be empty; the slots stay in place so that both result lists line up by index.
    for (const LatLon& p : test::random_points_in(n, 60, 5))
        snaps.push_back(snap_for_profile(n, walk, p.first, p.second, 1600.0));
    std::size_t reached = 0;
    for (std::size_t i = 0; i < 10; ++i) {
        if (!snaps[i]) continue;
        // Times from one snap to all must equal times from all to that snap under the same limit.
        const auto access = directed_times_to_snaps(n, *snaps[i], snaps, walk, 900.0);
        const auto egress = directed_times_from_snaps(n, snaps, *snaps[i], walk, 900.0);
        EXPECT_EQ(access, egress) << i;
        for (const auto& cell : access) reached += cell.has_value();
    }
    // Two lists of empty cells would also be equal, so enough pairs must really be reached.
    EXPECT_GT(reached, 10u);
}

INSTANTIATE_TEST_SUITE_P(Extracts, UnionExtract, ::testing::Values("porto-alegre", "sao-paulo"),
                         test::extract_test_name);

}  // namespace
}  // namespace tarnio::graph
