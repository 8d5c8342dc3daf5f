// The arrive-by reaches against literal references on the routing kit's
// random networks: at one deadline every stop's winner of the full search,
// and over a window of minute marks the percentile pick made from runs of
// equal winners against the per-mark sweep it replaces (each mark's
// per-ride-count bests, their winner, the sorted durations, the nearest
// rank and the earliest mark of the selected duration).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "routers/drivers/percentiles.h"
#include "routers/reverse/profile.h"
#include "routers/reverse/search.h"
#include "routers/reverse/winners.h"
#include "runtime/access/arrive_by_reaches.h"
#include "support/reverse_kit.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

namespace rs = reverse::search;
namespace rw = reverse::winners;
using access::Reach;
using PerStopStates = std::vector<std::vector<rs::StopState>>;

// A random case of the kit with one to three targets, walks of 0 to 3
// minutes.
routing_kit::RandomCase random_network(std::uint64_t seed) {
    auto random = reverse_kit::random_deadline_case(seed);
    const std::uint32_t stops = random.network.timetable.stop_count();
    random.request.access.clear();
    random.request.egress.clear();
    for (std::uint32_t i = 0; i < 1 + seed % 3; ++i)
        random.request.egress.push_back({StopIdx(static_cast<std::uint32_t>((seed * 7 + i * 5) % stops)),
                                         static_cast<std::uint32_t>((seed + i) % 4 * 60)});
    return random;
}

PerStopStates states_of(const routing_kit::RandomCase& random, rs::Keep kept) {
    const ReversedTransfers reversed = ReversedTransfers::build(random.network.transfers);
    rs::ReverseState state;
    rs::ReverseSearch(random.network.timetable, reversed, random.request).keep(kept).run(state);
    return rs::collect_states(random.network.timetable, state);
}

Reach reach_of(std::uint32_t stop, const rs::Candidate& winner) {
    return {stop, winner.departure, static_cast<std::uint32_t>(winner.rounds), winner.arrival};
}

// The per-mark sweep, literally: per mark the winner among the per-round
// bests, then the nearest rank over every mark's duration.
std::optional<Reach> per_mark_reference(std::uint32_t stop, const std::vector<rs::StopState>& states,
                                        const std::vector<std::uint32_t>& marks, double percentile) {
    const auto per_mark = rs::reverse_profile_states(states, marks);
    std::vector<rs::Candidate> winners;  // in mark order
    std::vector<std::uint32_t> durations;
    for (const auto& bests : per_mark) {
        if (bests.empty()) continue;
        rw::Winner winner;
        for (const rs::StopState& best : bests) winner.offer(rw::boarding_candidate(best));
        winners.push_back(*winner.best());
        durations.push_back(winner.duration());
    }
    if (winners.empty()) return std::nullopt;
    durations.resize(marks.size(), UNREACHED);
    std::sort(durations.begin(), durations.end());
    const std::uint32_t selected = durations[drivers::percentile_index(percentile, durations.size())];
    if (selected == UNREACHED) return std::nullopt;
    std::stable_sort(winners.begin(), winners.end(), [](const rs::Candidate& a, const rs::Candidate& b) {
        return a.arrival - a.departure < b.arrival - b.departure;
    });
    for (const rs::Candidate& winner : winners)
        if (winner.arrival - winner.departure == selected) return reach_of(stop, winner);
    return std::nullopt;
}

TEST(ArriveByReaches, EveryStopReportsTheFullSearchsWinner) {
    for (std::uint64_t seed = 0; seed < 60; ++seed) {
        const auto random = random_network(seed);
        const PerStopStates all = states_of(random, rs::Keep::all);
        std::vector<Reach> expected;
        for (std::uint32_t stop = 0; stop < all.size(); ++stop) {
            rw::Winner winner;
            for (const rs::StopState& state : all[stop]) winner.offer(rw::boarding_candidate(state));
            if (winner.best()) expected.push_back(reach_of(stop, *winner.best()));
        }
        const auto reaches = access::stop_reaches(states_of(random, rs::Keep::winners));
        EXPECT_EQ(reaches, expected) << "seed " << seed;
        for (const Reach& reach : reaches) {
            EXPECT_LE(reach.departure, reach.arrival);
            EXPECT_LE(reach.arrival, random.request.departure);
            EXPECT_GE(reach.rides, 1u);
            EXPECT_LE(reach.rides, random.request.max_transfers + 1u);
        }
    }
}

TEST(ArriveByPercentileReaches, RunsOfWinnersPickWhatThePerMarkSweepPicks) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double percentiles[] = {0.0, 10.0, 50.0, 90.0, 100.0, -5.0, nan, 150.0};
    const std::uint32_t windows[] = {1, 60, 61, 121, 900, 3599, 7200};
    std::size_t picked = 0;
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
        auto random = random_network(seed);
        const std::uint32_t window = windows[seed % std::size(windows)];
        const std::uint32_t count = (window + 59) / 60;
        // The search stands at the final mark.
        const std::uint32_t final_mark = std::max(random.request.departure, 60 * (count - 1));
        random.request.departure = final_mark;
        const options::ArrivalWindow marks_of{final_mark - 60 * (count - 1), count};
        std::vector<std::uint32_t> marks;
        for (std::uint32_t k = 0; k < count; ++k) marks.push_back(marks_of.first + 60 * k);
        ASSERT_EQ(marks_of.final_mark(), marks.back());

        const PerStopStates all = states_of(random, rs::Keep::all);
        const PerStopStates kept = states_of(random, rs::Keep::winners_by_arrival);
        for (const double percentile : percentiles) {
            std::vector<Reach> expected;
            for (std::uint32_t stop = 0; stop < all.size(); ++stop)
                if (const auto reach = per_mark_reference(stop, all[stop], marks, percentile)) expected.push_back(*reach);
            EXPECT_EQ(access::percentile_reaches(kept, marks_of, percentile), expected)
                << "seed " << seed << ", window " << window << ", percentile " << percentile;
            picked += expected.size();
        }
    }
    EXPECT_GT(picked, 100u) << "the random networks reach too little to compare";
}

TEST(ArriveByPercentileReaches, EqualDurationsReportTheEarliestMarksWinner) {
    // Marks 1000, 1060, 1120, 1180. The first state arrives by every mark
    // (duration 300); the second, from mark 1060 on, leaves later with the
    // same duration; the third, from 1180, leaves later still and takes
    // 400 s. Durations by mark: 300, 300, 300, 400.
    const std::vector<std::vector<rs::StopState>> states = {
        {{1, 600, 900}, {2, 760, 1060}, {1, 780, 1180}},
        {},
        {{1, 100, 1181}},  // arrives after the final mark
    };
    const options::ArrivalWindow window{1000, 4};
    EXPECT_EQ(access::percentile_reaches(states, window, 0.0), (std::vector<Reach>{{0, 600, 1, 900}}));
    EXPECT_EQ(access::percentile_reaches(states, window, 50.0), (std::vector<Reach>{{0, 600, 1, 900}}));
    EXPECT_EQ(access::percentile_reaches(states, window, 100.0), (std::vector<Reach>{{0, 780, 1, 1180}}));
    // A stop arriving only by the last mark is absent unless the rank lands
    // on it.
    const std::vector<std::vector<rs::StopState>> late = {{{1, 700, 1170}}};
    EXPECT_EQ(access::percentile_reaches(late, window, 50.0), std::vector<Reach>{});
    EXPECT_EQ(access::percentile_reaches(late, window, 0.0), (std::vector<Reach>{{0, 700, 1, 1170}}));
}

TEST(ArriveByPercentileReaches, TheWholeClockCostsNothingPerMark) {
    // 71.6 million marks: the pick sweeps the states, never the marks.
    const std::uint32_t top = std::numeric_limits<std::uint32_t>::max();
    const options::ArrivalWindow window{0, static_cast<std::uint32_t>((std::uint64_t{top} + 59) / 60)};
    // Nothing before mark 600, 6000 s for marks 600 to 603, then 6100 s.
    const std::vector<std::vector<rs::StopState>> states = {{{1, 30000, 36000}, {2, 30100, 36200}}};
    EXPECT_EQ(access::percentile_reaches(states, window, 0.0), (std::vector<Reach>{{0, 30000, 1, 36000}}));
    EXPECT_EQ(access::percentile_reaches(states, window, 50.0), (std::vector<Reach>{{0, 30100, 2, 36200}}));
    EXPECT_EQ(access::percentile_reaches(states, window, 100.0), std::vector<Reach>{}) << "early marks missed";
}

}  // namespace
}  // namespace tarnio
