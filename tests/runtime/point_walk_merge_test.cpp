// The direct-walk merge of the point cost matrices, rule by rule: when a
// walk enters a row list, when it beats the row of its destination, what a
// replaced row keeps, and the order the lists end in.
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/cost_matrices/least_cost_rows.h"
#include "runtime/cost_matrices/point_cost_steps.h"

namespace tarnio::cost_matrices {
namespace {

using costs::CostRow;
// Ordering comparisons with NaN are false, so a cost that is not known cannot count as higher than
// the walk's. The "NaN never loses" case holds the merge to that.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The stops, rental fields and geometry are all filled in, so that a merge which overwrote just
// some fields of a replaced row would fail the whole-row comparison with a fresh walking row.
CostRow transit(std::uint32_t target, std::uint32_t seconds, std::uint32_t rides, double emissions, double fare) {
    CostRow row;
    row.target = target;
    row.travel_time = seconds;
    row.rides = rides;
    // Zero rides makes a row that is itself a walk, which the equal-time cases need to tell from a
    // ride.
    row.transit_distance = rides > 0 ? 500.0 : 0.0;
    row.emissions = row.plain_emissions = emissions;  // as a row priced from its rides
    row.fare = fare;
    row.access_stop = 7;
    row.egress_stop = 8;
    row.rental_distance = 12.0;
    row.rental_transfers = 1;
    row.rental_minutes = 2;
    row.geometry = std::vector<std::uint8_t>{1, 2, 3};
    return row;
}

// One origin, one destination: the transit row (or none) against the walk.
struct Case {
    const char* name;
    std::optional<CostRow> row;
    std::uint32_t walk;
    WalkRules rules;
    // Without a row, true means that the walk fills the empty cell and false that the cell stays
    // empty.
    bool walk_wins;
};

// The defaults compare by time. A tie at 300 s goes to the walk against a ride, but a row without
// rides stays.
const WalkRules FASTEST{};
// Under least_cost the cost decides before the time: a 10 s ride emitting 0.5 loses to a 5000 s
// walk. At zero emissions the time decides, so a row of 300 s stays against a 300 s walk and one
// of 301 s loses.
const WalkRules EMISSIONS{.least_cost = true};
const WalkRules FARE{.least_cost = true, .objective = costs::Objective::Fare};
// Both limits include their own value: a walk of 300 s may enter, one of 301 s may not, even into
// an empty cell.
const WalkRules BUDGET_300{.least_cost = true, .budget = 300};
const WalkRules FINAL_MARK_300{.least_cost = true, .latest = 300};

const Case CASES[] = {
    {"fastest: a slower ride loses", transit(0, 400, 1, 5.0, 1.0), 300, FASTEST, true},
    {"fastest: an equal-time ride loses", transit(0, 300, 1, 5.0, 1.0), 300, FASTEST, true},
    {"fastest: an equal-time walk row stays", transit(0, 300, 0, 0.0, 0.0), 300, FASTEST, false},
    {"fastest: a faster ride stays", transit(0, 299, 1, 5.0, 1.0), 300, FASTEST, false},
    {"fastest: any walk fills an empty cell", std::nullopt, 90000, FASTEST, true},
    {"emissions: any emitting row loses", transit(0, 10, 1, 0.5, NaN), 5000, EMISSIONS, true},
    {"emissions: a clean row as fast stays", transit(0, 300, 1, 0.0, NaN), 300, EMISSIONS, false},
    {"emissions: a clean slower row loses", transit(0, 301, 1, 0.0, NaN), 300, EMISSIONS, true},
    {"emissions: NaN never loses", transit(0, 9000, 1, NaN, NaN), 300, EMISSIONS, false},
    {"fare: a priced ride loses", transit(0, 10, 1, 0.0, 2.0), 5000, FARE, true},
    {"fare: a free ride as fast stays", transit(0, 300, 1, 9.0, 0.0), 300, FARE, false},
    {"budget: a walk of the budget enters", transit(0, 10, 1, 1.0, NaN), 300, BUDGET_300, true},
    {"budget: a longer walk neither replaces", transit(0, 10, 1, 1.0, NaN), 301, BUDGET_300, false},
    {"budget: nor fills", std::nullopt, 301, BUDGET_300, false},
    {"final mark: a longer walk never enters", std::nullopt, 301, FINAL_MARK_300, false},
    {"final mark: a walk of the mark enters", std::nullopt, 300, FINAL_MARK_300, true},
};

TEST(PointWalkMerge, RulesOfEachRun) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        drivers::CostRows rows(1);
        if (c.row) rows[0].push_back(*c.row);
        const DirectWalks walks = {{graph::WalkCell(std::pair(c.walk, 42.0))}};
        // The callback only shapes the row. The merge decides from the cell's seconds and the
        // rules whether the walk enters.
        merge_point_walks(rows, walks, 1, c.rules, [](std::size_t, std::size_t d, const graph::WalkCell& walk) {
            return walking_row(static_cast<std::uint32_t>(d), walk->first, walk->second, true);
        });
        const std::size_t expected_rows = (c.row || c.walk_wins) ? 1 : 0;
        ASSERT_EQ(rows[0].size(), expected_rows);
        // An empty list has no first row to read, so the case ends here.
        if (expected_rows == 0) continue;
        const CostRow& got = rows[0][0];
        // One expected row without a walk win means that the case had a row, so c.row holds a
        // value in this branch.
        if (!c.walk_wins) {
            EXPECT_EQ(got.travel_time, c.row->travel_time);
            EXPECT_EQ(got.access_stop, 7U);
            continue;
        }
        CostRow want = walking_row(0, c.walk, 42.0, true);
        EXPECT_EQ(got, want);
        EXPECT_EQ(got.rental_distance, 0.0);
        EXPECT_EQ(got.fare, 0.0);
    }
}

TEST(PointWalkMerge, SlotsShareTheirOriginsWalksAndListsEndSortedWithPiecesKept) {
    // Two origins, three destinations, two slots: request k is origin k % 2.
    const graph::WalkCell none;
    const DirectWalks walks = {{graph::WalkCell(std::pair(100U, 1.0)), none, graph::WalkCell(std::pair(50U, 2.0))},
                               {none, graph::WalkCell(std::pair(70U, 3.0)), none}};
    // Four requests are two slots of two origins, so requests 0 and 2 read the walks of origin 0,
    // and 1 and 3 those of origin 1.
    drivers::CostRows rows(4);
    for (auto& list : rows) {
        // The one ride goes to destination 1, so the walks to 0 and 2 must end up on either side
        // of it although they are added later.
        CostRow ridden = transit(1, 60, 1, 1.0, 1.0);
        ridden.pieces = std::vector<costs::JourneyPiece>(2);
        list.push_back(ridden);
    }
    std::vector<std::pair<std::size_t, std::size_t>> drawn;
    merge_point_walks(rows, walks, 3, FASTEST, [&](std::size_t o, std::size_t d, const graph::WalkCell& walk) {
        drawn.emplace_back(o, d);
        return walking_row(static_cast<std::uint32_t>(d), walk->first, walk->second, false);
    });
    for (const std::size_t k : {0U, 2U}) {
        ASSERT_EQ(rows[k].size(), 3U);
        EXPECT_EQ(rows[k][0].target, 0U);
        EXPECT_EQ(rows[k][1].target, 1U);
        EXPECT_EQ(rows[k][1].rides, 1U);  // no walk to destination 1 from origin 0
        EXPECT_EQ(rows[k][2].target, 2U);
        EXPECT_TRUE(std::isnan(rows[k][0].fare));
        EXPECT_FALSE(rows[k][0].pieces.has_value());  // appended: no piece list
    }
    for (const std::size_t k : {1U, 3U}) {
        ASSERT_EQ(rows[k].size(), 1U);  // the 70 s walk is slower than the 60 s ride
        EXPECT_EQ(rows[k][0].rides, 1U);
    }
    // The 60 s ride emits 1.0, so under this rule the 70 s walk that lost the first merge now
    // replaces it.
    const WalkRules any_walk{.least_cost = true};
    merge_point_walks(rows, walks, 3, any_walk, [](std::size_t, std::size_t d, const graph::WalkCell& walk) {
        return walking_row(static_cast<std::uint32_t>(d), walk->first, walk->second, false);
    });
    ASSERT_EQ(rows[1].size(), 1U);
    EXPECT_EQ(rows[1][0].travel_time, 70U);
    // The ride had two pieces. Its replacement keeps the field set but drops the contents, unlike
    // an appended row, where the field is unset.
    ASSERT_TRUE(rows[1][0].pieces.has_value());  // replaced: an empty piece list
    EXPECT_TRUE(rows[1][0].pieces->empty());
    // Origin 0 takes walks to destinations 0 and 2 in both slots, which makes four. The losing 70
    // s walk was not drawn, and the second merge uses a callback that records nothing.
    EXPECT_EQ(drawn.size(), 4U);  // shapes only for the cells the walk took
}

}  // namespace
}  // namespace tarnio::cost_matrices
