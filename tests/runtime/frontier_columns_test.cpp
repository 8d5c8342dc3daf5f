// Frontier table rows and columns: the grams of a journey's rides, the
// order and frontier flags of a cell, and the small values the
// multicriteria route queries derive from their arguments.
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "network_fixture.h"
#include "runtime/frontiers/frontier_columns.h"
#include "runtime/frontiers/mc_route_search.h"
#include "runtime/frontiers/walk_alternative.h"
#include "support/errors.h"

namespace tarnio::frontiers {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// (travel time, emissions) rows of one cell, all leaving at 08:00.
std::vector<FrontierRow> cell(std::initializer_list<std::pair<std::uint32_t, double>> rows) {
    std::vector<FrontierRow> out;
    for (const auto& [seconds, grams] : rows) out.push_back(FrontierRow{28800, 28800 + seconds, 1, grams});
    return out;
}

struct PushedRow {
    std::uint32_t travel_time;
    double emissions;
    bool frontier;
};

std::vector<PushedRow> pushed(const FrontierColumns& columns) {
    std::vector<PushedRow> rows;
    for (std::size_t k = 0; k < columns.size(); ++k)
        rows.push_back({columns.travel_time_s[k], columns.emissions[k], columns.frontier[k] == 1});
    return rows;
}

void expect_rows(const std::vector<PushedRow>& got, const std::vector<PushedRow>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].travel_time, want[k].travel_time) << k;
        if (std::isnan(want[k].emissions)) {
            EXPECT_TRUE(std::isnan(got[k].emissions)) << k;
        } else {
            EXPECT_EQ(got[k].emissions, want[k].emissions) << k;
        }
        EXPECT_EQ(got[k].frontier, want[k].frontier) << k;
    }
}

// The all-pairs rule written out: a row with numeric grams is on the
// frontier unless another numeric row is no worse on both and better on one.
std::vector<bool> all_pairs_flags(const std::vector<PushedRow>& rows) {
    std::vector<bool> flags;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        bool on = !std::isnan(rows[r].emissions);
        for (std::size_t o = 0; on && o < rows.size(); ++o) {
            if (o == r || std::isnan(rows[o].emissions)) continue;
            const bool no_worse = rows[o].emissions <= rows[r].emissions && rows[o].travel_time <= rows[r].travel_time;
            const bool better = rows[o].emissions < rows[r].emissions || rows[o].travel_time < rows[r].travel_time;
            on = !(no_worse && better);
        }
        flags.push_back(on);
    }
    return flags;
}

TEST(FrontierColumns, CellsSortAndMarkTheirRows) {
    struct Case {
        std::vector<FrontierRow> rows;
        std::vector<PushedRow> want;
    };
    const std::vector<Case> cases = {
        {cell({{600, 120.0}, {600, NaN}, {540, 200.0}}), {{540, 200.0, true}, {600, 120.0, true}, {600, NaN, false}}},
        {cell({{900, 0.0}, {600, 0.0}}), {{600, 0.0, true}, {900, 0.0, false}}},
        {cell({{900, 0.0}, {600, 10.0}}), {{600, 10.0, true}, {900, 0.0, true}}},
        {cell({{600, 5.0}, {600, 5.0}}), {{600, 5.0, true}, {600, 5.0, true}}},
        {cell({{700, 1.0}}), {{700, 1.0, true}}},
        {cell({{300, NaN}, {300, INF}, {300, -1.0}}), {{300, -1.0, true}, {300, INF, false}, {300, NaN, false}}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        FrontierColumns columns;
        columns.push_cell(3, 4, c.rows);
        expect_rows(pushed(columns), c.want);
        EXPECT_EQ(columns.from_index, std::vector<std::uint32_t>(c.want.size(), 3));
        EXPECT_EQ(columns.to_index, std::vector<std::uint32_t>(c.want.size(), 4));
        EXPECT_EQ(columns.departure_s.size(), c.want.size());
        EXPECT_EQ(columns.rides.size(), c.want.size());
    }
}

TEST(FrontierColumns, FlagsEqualTheAllPairsRuleAndTiesKeepTheirOrder) {
    // Pseudo-random cells with many ties and NaNs.
    std::uint64_t seed = 12345;
    auto next = [&] { return seed = seed * 6364136223846793005ull + 1442695040888963407ull, seed >> 33; };
    for (int round = 0; round < 200; ++round) {
        std::vector<FrontierRow> rows;
        const std::size_t count = next() % 40;
        for (std::size_t k = 0; k < count; ++k) {
            const double grams = next() % 7 == 0 ? NaN : static_cast<double>(next() % 6);
            rows.push_back(FrontierRow{static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(k + 60 * (next() % 5)),
                                       1, grams});
        }
        FrontierColumns columns;
        columns.push_cell(0, 0, rows);
        const std::vector<PushedRow> got = pushed(columns);
        const std::vector<bool> want = all_pairs_flags(got);
        for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].frontier, want[k]) << round << " " << k;
        for (std::size_t k = 1; k < got.size(); ++k) {
            const bool tie = got[k - 1].travel_time == got[k].travel_time &&
                             (got[k - 1].emissions == got[k].emissions ||
                              (std::isnan(got[k - 1].emissions) && std::isnan(got[k].emissions)));
            // Equal rows keep the order they were given in (departures rise
            // with the input position here).
            if (tie) {
                EXPECT_LT(columns.departure_s[k - 1], columns.departure_s[k]);
            }
        }
    }
}

TEST(FrontierRow, GramsOfTheRides) {
    const network::TransportNetwork net = network::testing::two_feed_network();
    const Timetable& tt = net.timetable();
    ASSERT_GE(tt.trip_count(), 2u);
    std::vector<std::vector<float>> rows(tt.trip_count());
    std::vector<geometry::TripDistances> entries;
    for (std::uint32_t t = 0; t < tt.trip_count(); ++t) {
        for (std::size_t j = 0; j < tt.stops_of(tt.pattern_of(TripIdx(t))).size(); ++j)
            rows[t].push_back(1000.0f * static_cast<float>(j) + (j > 0 ? 0.5f : 0.0f));
        entries.push_back({TripIdx(t), rows[t]});
    }
    const geometry::TripGeometry geometry = geometry::TripGeometry::from_trips(tt, entries);
    auto ride = [](std::uint32_t trip, StopPosition board, StopPosition alight) {
        return Leg(leg::Ride{board, alight, TripIdx(trip), StopIdx(0), StopIdx(1), 0, 0});
    };
    Journey two_rides{{leg::Access{}, ride(0, 0, 1), ride(1, 0, 1)}, 28800, 30000};
    std::vector<double> factors(tt.trip_count(), 50.0);
    FrontierRow row = frontier_row(geometry, factors, two_rides);
    EXPECT_EQ(row.rides, 2u);
    EXPECT_EQ(row.departure, 28800u);
    EXPECT_EQ(row.arrival, 30000u);
    EXPECT_DOUBLE_EQ(row.emissions, 2 * 50.0 * 1000.5 / 1000.0);
    factors[1] = NaN;
    EXPECT_TRUE(std::isnan(frontier_row(geometry, factors, two_rides).emissions));
    factors[1] = -2.0;  // enters the sum as it is
    EXPECT_DOUBLE_EQ(frontier_row(geometry, factors, two_rides).emissions, (50.0 - 2.0) * 1000.5 / 1000.0);
    // A ride over no distance adds nothing for a finite factor; an infinite
    // factor makes it 0 x inf.
    Journey standing{{ride(0, 1, 1)}, 28800, 28800};
    factors[0] = 1e300;
    EXPECT_EQ(frontier_row(geometry, factors, standing).emissions, 0.0);
    factors[0] = INF;
    EXPECT_TRUE(std::isnan(frontier_row(geometry, factors, standing).emissions));
    const Journey walk_only{{}, 100, 200};
    const FrontierRow walked = frontier_row(geometry, factors, walk_only);
    EXPECT_EQ(walked.rides, 0u);
    EXPECT_EQ(walked.emissions, 0.0);
    EXPECT_EQ(walk_row(4294967000u, 294).arrival, 4294967294u);
    // A walk ending on the end of the clock or past it is no row: the
    // callers never list it (walk_kept), so making one is a broken invariant.
    EXPECT_THROW(walk_row(4294967000u, 295), InternalError);
    EXPECT_THROW(walk_row(4294967000u, 1000), InternalError);
}

TEST(McRouteValues, SlackSecondsRoundHalfAwayAndClamp) {
    EXPECT_EQ(slack_seconds(-0.0), 0u);
    EXPECT_EQ(slack_seconds(0.49), 0u);
    EXPECT_EQ(slack_seconds(0.5), 1u);
    EXPECT_EQ(slack_seconds(2.5), 3u);
    EXPECT_EQ(slack_seconds(4294967294.6), 4294967295u);
    EXPECT_EQ(slack_seconds(1e300), 4294967295u);
}

TEST(McRouteValues, WalkKeptAgainstTheEarliestArrival) {
    const std::vector<Journey> none;
    const std::vector<Journey> transit = {Journey{{}, 28800, 30600}, Journey{{}, 28800, 30000}};
    EXPECT_TRUE(walk_kept(none, 28800, 5400, 0));
    EXPECT_TRUE(walk_kept(transit, 28800, 5400, std::nullopt));
    // 08:00 + 5400 s = 09:30, later than 08:20 + 600 s.
    EXPECT_FALSE(walk_kept(transit, 28800, 5400, 600));
    EXPECT_TRUE(walk_kept(transit, 28800, 1800, 600));   // 08:30 == 08:20 + 10 min
    EXPECT_FALSE(walk_kept(transit, 28800, 1801, 600));
    // A walk ending on the end of the clock, or past it, is never kept,
    // with journeys or without; one ending a second before is.
    for (const std::optional<std::uint32_t> max_slower : {std::optional<std::uint32_t>{}, std::optional(0u),
                                                            std::optional(4294967295u)}) {
        EXPECT_FALSE(walk_kept(none, 4294967000u, 295, max_slower));
        EXPECT_FALSE(walk_kept(transit, 4294967000u, 1000, max_slower));
        EXPECT_FALSE(walk_kept(none, 4294967295u, 0, max_slower));
        EXPECT_TRUE(walk_kept(none, 4294967000u, 294, max_slower));
    }
    // The earliest arrival plus max_slower saturates.
    EXPECT_TRUE(walk_kept(transit, 4294967000u, 294, 4294967295u));
}

}  // namespace
}  // namespace tarnio::frontiers
