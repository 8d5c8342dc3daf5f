// Runs that stop after a round against runs that go on, on random networks
// without footpaths, over installed walks and over closed transitive sets:
// over a window of departures (latest first, no reset in between) whose
// last rounds never rise, every arrival and label of the rounds up to the
// last is the full runs' after each run. A run going further than the run
// before it is refused until a reset.
#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "routers/raptor/search.h"
#include "support/errors.h"
#include "support/routing_kit.h"

namespace tarnio::raptor::search {
namespace {

// The footpaths a seed's case runs over.
enum class Footpaths { none, installed, closed };

routing_kit::RandomCase window_case(std::uint64_t seed, Footpaths footpaths) {
    routing_kit::RandomOptions options;
    options.transitive = footpaths == Footpaths::closed;
    options.closed_footpaths = footpaths == Footpaths::closed;
    options.exclusions = seed % 4 == 1;
    options.twin_lines = seed % 2 == 0;
    options.max_transfers = static_cast<std::uint8_t>(1 + seed % 5);
    routing_kit::RandomCase random = routing_kit::random_case(seed, options);
    const std::uint32_t stop_count = random.network.timetable.stop_count();
    random.request.access = {{StopIdx(static_cast<std::uint32_t>(seed * 7 % stop_count)), 0}};
    random.request.egress.clear();
    return random;
}

// Rounds 0 .. last of the two searches, arrivals and labels, cell for cell.
void compare_rounds(const Search& cut, const Search& full, std::uint32_t last, std::uint64_t seed,
                    std::uint32_t departure, std::size_t& cells_compared) {
    for (std::uint32_t round = 0; round <= last; ++round) {
        const auto arrivals = cut.arrivals(round);
        const auto labels = cut.labels(round);
        ASSERT_EQ(std::vector(arrivals.begin(), arrivals.end()),
                  std::vector(full.arrivals(round).begin(), full.arrivals(round).end()))
            << "seed " << seed << " departure " << departure << " round " << round;
        ASSERT_EQ(std::vector(labels.begin(), labels.end()),
                  std::vector(full.labels(round).begin(), full.labels(round).end()))
            << "seed " << seed << " departure " << departure << " round " << round;
        cells_compared += arrivals.size();
    }
}

struct Counts {
    std::size_t cells_compared = 0;
    std::size_t rounds_cut = 0;
};

void compare_window(std::uint64_t seed, Footpaths footpaths, Counts& counts) {
    const routing_kit::RandomCase random = window_case(seed, footpaths);
    const Timetable& tt = random.network.timetable;
    const Transfers no_walks = Transfers::empty(tt.stop_count());
    const Transfers& walks = footpaths == Footpaths::none ? no_walks : random.network.transfers;
    const Request& request = random.request;
    Search cut(tt, walks, request);
    Search full(tt, walks, request);
    std::mt19937_64 rng(seed);
    std::uint32_t last = cut.rounds();
    // Every three minutes of the two hours before the request's time plus
    // two hours, latest first; now and then the last round falls by one.
    const std::uint32_t latest = request.departure + 7200;
    for (std::uint32_t minutes = 0; minutes <= 240 && minutes * 60 <= latest; minutes += 3) {
        const std::uint32_t departure = latest - minutes * 60;
        if (last > 0 && rng() % 8 == 0) --last;
        cut.stop_after_round(last);
        cut.run(departure);
        full.run(departure);
        compare_rounds(cut, full, last, seed, departure, counts.cells_compared);
        if (::testing::Test::HasFatalFailure()) return;
        for (std::uint32_t round = last + 1; round <= cut.rounds(); ++round) {
            const auto arrivals = cut.arrivals(round);
            if (!std::equal(arrivals.begin(), arrivals.end(), full.arrivals(round).begin())) ++counts.rounds_cut;
        }
    }
}

TEST(RaptorStopAfterRound, RoundsUpToTheLastAreTheFullRunsOverAWindow) {
    Counts counts;
    for (std::uint64_t seed = 0; seed < 240; ++seed) {
        for (const Footpaths footpaths : {Footpaths::none, Footpaths::installed, Footpaths::closed}) {
            compare_window(seed, footpaths, counts);
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_GT(counts.cells_compared, 100000u);
    EXPECT_GT(counts.rounds_cut, 1000u) << "the runs stop short of rounds the full runs change";
}

// Over installed walks under a ceiling lifted halfway through the window:
// from the lift on, every round up to the last is the unbounded full runs'.
TEST(RaptorStopAfterRound, ALiftedCeilingRerunsUpToTheLastRound) {
    std::size_t cells_compared = 0;
    for (std::uint64_t seed = 0; seed < 240; ++seed) {
        const routing_kit::RandomCase random = window_case(seed, Footpaths::installed);
        const Timetable& tt = random.network.timetable;
        const Transfers& walks = random.network.transfers;
        if (!walks.walks_apart()) continue;
        const Request& request = random.request;
        Search cut(tt, walks, request);
        Search full(tt, walks, request);
        const std::uint32_t latest = request.departure + 7200;
        cut.board_until(latest - static_cast<std::uint32_t>(seed % 3) * 1800);
        std::uint32_t last = cut.rounds();
        for (std::uint32_t minutes = 0; minutes <= 240 && minutes * 60 <= latest; minutes += 3) {
            const std::uint32_t departure = latest - minutes * 60;
            if (last > 0 && minutes % 30 == 9) --last;
            cut.stop_after_round(last);
            cut.run(departure);
            full.run(departure);
            if (minutes == 60) cut.lift_ceiling();
            if (minutes < 60) continue;
            compare_rounds(cut, full, last, seed, departure, cells_compared);
            if (HasFatalFailure()) return;
        }
    }
    EXPECT_GT(cells_compared, 50000u);
}

TEST(RaptorStopAfterRound, ARunGoesNoFurtherThanTheRunBeforeItUntilAReset) {
    const routing_kit::RandomCase random = window_case(3, Footpaths::none);
    const Timetable& tt = random.network.timetable;
    const Transfers no_walks = Transfers::empty(tt.stop_count());
    Search search(tt, no_walks, random.request);
    search.stop_after_round(1);
    search.run(random.request.departure);
    EXPECT_THROW(search.stop_after_round(2), InternalError);
    search.reset(random.request);
    search.stop_after_round(search.rounds());
    search.run(random.request.departure);
}

}  // namespace
}  // namespace tarnio::raptor::search
