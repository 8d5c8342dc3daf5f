// The Pareto bag: dominance in both modes, what an admission removes, where
// entries end up, the probe counters and the ride-arrival outcomes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "routers/mcraptor/bag.h"

namespace tarnio::mcraptor::bag {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();

// The bag's arrivals front to back: entries in these tests differ by
// arrival, so this is their order.
std::vector<std::uint32_t> arrivals(const Bag& bag) {
    std::vector<std::uint32_t> out;
    for (const Entry& e : bag.entries()) out.push_back(e.arrival);
    return out;
}

TEST(McRaptorBag, EmptyBagAdmitsAndProbesZero) {
    Bag bag;
    BagProbe probe{9, 9, 9};
    EXPECT_TRUE(bag.insert_probed(100, 0, 0, probe, 0.0));
    EXPECT_EQ(probe, (BagProbe{0, 0, 0}));
    Bag relaxed;
    probe = {9, 9, 9};
    EXPECT_TRUE(relaxed.insert_label_probed(false, 100, 0, 0, 0, 0.0, 60, probe));
    EXPECT_EQ(probe, (BagProbe{0, 0, 0}));
}

TEST(McRaptorBag, ExactFullTieIsDecidedByGrams) {
    struct Case {
        double held;
        double offered;
        bool admitted;
    };
    const Case cases[] = {
        {10.0, 10.0, false}, {10.0, 12.0, false}, {10.0, 9.5, true}, {NaN, 10.0, true}, {10.0, NaN, true},
    };
    for (const Case& c : cases) {
        Bag bag;
        ASSERT_TRUE(bag.insert(500, 3, 2, c.held));
        EXPECT_EQ(bag.insert(500, 3, 2, c.offered), c.admitted) << c.held << " vs " << c.offered;
        ASSERT_EQ(bag.size(), 1u);  // an admission removes the tied entry
        const double kept = c.admitted ? c.offered : c.held;
        EXPECT_TRUE(std::isnan(kept) ? std::isnan(bag.entries()[0].grams) : bag.entries()[0].grams == kept);
    }
}

TEST(McRaptorBag, ExactAdmissionSwapsTheFormerFrontToTheBack) {
    Bag bag;
    ASSERT_TRUE(bag.insert(1020, 0, 1, 0.0));  // C
    ASSERT_TRUE(bag.insert(1010, 1, 1, 0.0));  // [B, C]
    ASSERT_TRUE(bag.insert(1000, 2, 1, 0.0));  // [A, C, B]
    // Reject a candidate whose only dominator is B (slot 2): B swaps with
    // slot 0, a swap and not a rotation.
    EXPECT_FALSE(bag.insert(1015, 1, 2, 0.0));
    EXPECT_EQ(arrivals(bag), (std::vector<std::uint32_t>{1010, 1020, 1000}));  // [B, C, A]
    // A smaller key with a later arrival than everything: admitted, nothing
    // removed, new at slot 0 and the former front at the end.
    EXPECT_TRUE(bag.insert(2000, -1, 1, 0.0));
    EXPECT_EQ(arrivals(bag), (std::vector<std::uint32_t>{2000, 1020, 1000, 1010}));
}

TEST(McRaptorBag, ExactRejectionByTheFourthSlotSwapsOnlyTwoSlots) {
    Bag bag;
    // Keys 3, 2, 1, 0 with later arrivals; each admission lands at slot 0.
    ASSERT_TRUE(bag.insert(1030, 0, 0, 0.0));
    ASSERT_TRUE(bag.insert(1020, 1, 0, 0.0));
    ASSERT_TRUE(bag.insert(1010, 2, 0, 0.0));
    ASSERT_TRUE(bag.insert(1000, 3, 0, 0.0));
    const std::vector<std::uint32_t> before = arrivals(bag);
    // Move-to-front left the key-2 entry (arrival 1010) at slot 3; offer
    // something only it dominates.
    ASSERT_EQ(before, (std::vector<std::uint32_t>{1000, 1030, 1020, 1010}));
    BagProbe probe;
    EXPECT_FALSE(bag.insert_probed(1015, 2, 1, probe, 0.0));
    EXPECT_EQ(probe, (BagProbe{4, 0, 4}));
    std::vector<std::uint32_t> expected = before;
    std::swap(expected[0], expected[3]);
    EXPECT_EQ(arrivals(bag), expected);
}

TEST(McRaptorBag, ExactAdmissionRemovesWhatItBeatsIgnoringGrams) {
    Bag bag;
    ASSERT_TRUE(bag.insert(1000, 5, 2, 1.0));
    ASSERT_TRUE(bag.insert(900, 6, 1, 1.0));
    BagProbe probe;
    // No worse in key, rides and arrival than both, though with more grams.
    EXPECT_TRUE(bag.insert_probed(900, 5, 1, probe, 50.0));
    EXPECT_EQ(probe, (BagProbe{2, 2, 2}));
    ASSERT_EQ(bag.size(), 1u);
    EXPECT_EQ(bag.entries()[0].grams, 50.0);
}

TEST(McRaptorBag, RelaxedToleranceKeepsNearEqualArrivals) {
    struct Case {
        std::uint32_t offered;
        bool admitted;
    };
    for (const Case c : {Case{1030, true}, Case{1059, true}, Case{1060, false}}) {
        Bag bag;
        ASSERT_TRUE(bag.insert_label(false, 1000, 0, 4, 1, 7.0, 60));
        EXPECT_EQ(bag.insert_label(false, c.offered, 0, 4, 1, 7.0, 60), c.admitted) << c.offered;
        EXPECT_EQ(bag.size(), c.admitted ? 2u : 1u);  // both stay side by side
    }
}

TEST(McRaptorBag, RelaxedFullTieIsDecidedByGramsWhateverTheTolerance) {
    Bag bag;
    ASSERT_TRUE(bag.insert_label(false, 1000, 30, 4, 1, 7.0, 600));
    EXPECT_FALSE(bag.insert_label(false, 1000, 30, 4, 1, 7.0, 600));
    EXPECT_TRUE(bag.insert_label(false, 1000, 30, 4, 1, 6.0, 600));
    ASSERT_EQ(bag.size(), 1u);
    EXPECT_EQ(bag.entries()[0].grams, 6.0);
    // NaN removes nothing and is not dominated.
    EXPECT_TRUE(bag.insert_label(false, 1000, 30, 4, 1, NaN, 600));
    EXPECT_EQ(bag.size(), 2u);
}

TEST(McRaptorBag, RelaxedAdmissionAppendsAndMovesNothing) {
    Bag bag;
    ASSERT_TRUE(bag.insert_label(false, 1000, 0, 2, 1, 0.0, 0));
    ASSERT_TRUE(bag.insert_label(false, 1010, 0, 1, 1, 0.0, 0));
    EXPECT_FALSE(bag.insert_label(false, 1020, 0, 1, 2, 0.0, 0));  // dominated by slot 1: nothing moves
    EXPECT_EQ(arrivals(bag), (std::vector<std::uint32_t>{1000, 1010}));
    ASSERT_TRUE(bag.insert_label(false, 1020, 0, 0, 1, 0.0, 0));
    EXPECT_EQ(arrivals(bag), (std::vector<std::uint32_t>{1000, 1010, 1020}));
}

TEST(McRaptorBag, RelaxedRemovalNeedsTheEffectiveArrivalMargin) {
    Bag bag;
    ASSERT_TRUE(bag.insert_label(false, 1000, 100, 3, 2, 0.0, 60));  // effective 1100
    // Earlier and no worse, but its effective arrival 1050 + 60 > 1100:
    // both stay.
    EXPECT_TRUE(bag.insert_label(false, 990, 60, 3, 2, 0.0, 60));
    EXPECT_EQ(bag.size(), 2u);
    // Effective 1000 + 0 + 60 <= 1100 and <= 1050: both earlier ones go.
    EXPECT_TRUE(bag.insert_label(false, 980, 0, 3, 2, 0.0, 60));
    EXPECT_EQ(arrivals(bag), (std::vector<std::uint32_t>{980}));
}

TEST(McRaptorBag, EffectiveArrivalsSaturate) {
    // Exact rule: an entry with slack whose effective arrival saturates
    // dominates (outside a full tie) only arrivals at 4294967295.
    struct Case {
        std::uint32_t offered;
        bool dominated;
    };
    for (const Case c : {Case{MAX - 1, false}, Case{MAX, true}}) {
        const Entry entry{0, 0.0, MAX - 10, 20, 0, 0};
        EXPECT_EQ(dominates_exact(entry, {c.offered, 0, 0, 1, 0.0}), c.dominated) << c.offered;
    }
    // Relaxed rule: effective arrival + tolerance saturates.
    for (const Case c : {Case{MAX - 1, false}, Case{MAX, true}}) {
        const Entry entry{0, 0.0, MAX - 100, 0, 0, 0};
        EXPECT_EQ(dominates_relaxed(entry, {c.offered, 0, 0, 1, 0.0}, 200), c.dominated) << c.offered;
        // A candidate whose own slack saturates its effective arrival.
        EXPECT_TRUE(dominates_relaxed(entry, {MAX - 50, 60, 0, 1, 0.0}, 200));
    }
}

TEST(McRaptorBag, InsertTransitOutcomes) {
    // Bag [flagged F dominating, unflagged U dominating at the end].
    const auto bag_with = [](bool second_flagged) {
        Bag bag;
        EXPECT_TRUE(bag.insert_label(false, 1000, 0, 1, 1, 0.0, 0));
        bag.back().flag = 1;
        EXPECT_TRUE(bag.insert_label(false, 1005, 0, 0, 1, 0.0, 0));
        bag.back().flag = second_flagged ? 1 : 0;
        return bag;
    };
    for (const bool plain : {true, false}) {
        Bag flagged_only = bag_with(true);
        EXPECT_EQ(flagged_only.insert_transit(plain, 1010, 0, 1, 2, 0.0, 0), TransitResult::FlaggedOnly);
        EXPECT_EQ(flagged_only.size(), 2u);
        Bag one_unflagged = bag_with(false);
        EXPECT_EQ(one_unflagged.insert_transit(plain, 1010, 0, 1, 2, 0.0, 0), TransitResult::Rejected);
        // Admitted: appended at the end in both modes, after removing what
        // it beats (here the flagged entry at 1000 with key 1).
        Bag admits = bag_with(true);
        EXPECT_EQ(admits.insert_transit(plain, 990, 0, 1, 1, 0.0, 0), TransitResult::Admitted);
        EXPECT_EQ(arrivals(admits), (std::vector<std::uint32_t>{1005, 990}));
        EXPECT_EQ(admits.back().flag, 0);
    }
}

TEST(McRaptorBag, InsertLabelPlainIgnoresSlackAndTakesTheFront) {
    Bag bag;
    ASSERT_TRUE(bag.insert_label(true, 1000, 0, 1, 1, 0.0, 0));
    ASSERT_TRUE(bag.insert_label(true, 1100, 45, 0, 1, 0.0, 0));
    EXPECT_EQ(bag.entries()[0].arrival, 1100u);
    EXPECT_EQ(bag.entries()[0].slack, 0u);
}

TEST(McRaptorBag, RejectedLabelProbeCountsTheDominatorSlot) {
    Bag bag;
    ASSERT_TRUE(bag.insert_label(false, 1000, 0, 2, 1, 0.0, 0));
    ASSERT_TRUE(bag.insert_label(false, 1010, 0, 1, 1, 0.0, 0));
    BagProbe probe;
    EXPECT_FALSE(bag.insert_label_probed(false, 1020, 0, 1, 1, 0.0, 0, probe));
    EXPECT_EQ(probe, (BagProbe{2, 0, 2}));
    EXPECT_TRUE(bag.insert_label_probed(false, 1020, 0, 0, 1, 0.0, 0, probe));
    EXPECT_EQ(probe, (BagProbe{2, 2, 2}));
}

}  // namespace
}  // namespace tarnio::mcraptor::bag
