// Runs bounded by a boarding ceiling against unbounded runs on random
// networks without footpaths: over a window of departures (latest first,
// no reset in between), every arrival no later than the ceiling is the
// same after each run, and every arrival a run improves no later than the
// ceiling carries the same label.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "routers/raptor/search.h"
#include "support/reverse_kit.h"
#include "support/routing_kit.h"

namespace tarnio::raptor::search {
namespace {

std::vector<std::uint32_t> all_arrivals(const Search& search) {
    std::vector<std::uint32_t> rows;
    for (std::uint32_t round = 0; round <= search.rounds(); ++round)
        for (const std::uint32_t arrival : search.arrivals(round)) rows.push_back(arrival);
    return rows;
}

std::vector<Label> all_labels(const Search& search) {
    std::vector<Label> rows;
    for (std::uint32_t round = 0; round <= search.rounds(); ++round)
        for (const Label& label : search.labels(round)) rows.push_back(label);
    return rows;
}

TEST(RaptorBoardUntil, WindowRunsKeepEveryArrivalAndFreshLabelUpToTheCeiling) {
    std::size_t fresh_compared = 0;
    std::size_t pruned = 0;
    for (std::uint64_t seed = 0; seed < 180; ++seed) {
        const routing_kit::RandomCase random = reverse_kit::random_deadline_case(seed / 3);
        const Timetable& tt = random.network.timetable;
        const Transfers no_walks = Transfers::empty(tt.stop_count());
        Request request = random.request;
        request.access = {{StopIdx(static_cast<std::uint32_t>(seed * 7 % tt.stop_count())), 0}};
        request.egress.clear();
        // Ceilings through the day's busier hours as well.
        const std::uint32_t ceiling = request.departure + static_cast<std::uint32_t>(seed % 3) * 3 * 3600;
        Search bounded(tt, no_walks, request);
        Search unbounded(tt, no_walks, request);
        bounded.board_until(ceiling);
        std::vector<std::uint32_t> before(all_arrivals(unbounded));
        // Every minute of the two hours before the ceiling, latest first.
        for (std::uint32_t minutes = 0; minutes <= 120; ++minutes) {
            const std::uint32_t departure = ceiling >= minutes * 60 ? ceiling - minutes * 60 : 0;
            bounded.run(departure);
            unbounded.run(departure);
            const std::vector<std::uint32_t> arrivals = all_arrivals(unbounded);
            const std::vector<std::uint32_t> kept = all_arrivals(bounded);
            const std::vector<Label> labels = all_labels(unbounded);
            const std::vector<Label> kept_labels = all_labels(bounded);
            for (std::size_t cell = 0; cell < arrivals.size(); ++cell) {
                if (kept[cell] != arrivals[cell]) ++pruned;
                if (arrivals[cell] > ceiling && kept[cell] > ceiling) continue;
                ASSERT_EQ(kept[cell], arrivals[cell]) << "seed " << seed << " departure " << departure;
                if (arrivals[cell] >= before[cell]) continue;
                EXPECT_EQ(kept_labels[cell], labels[cell]) << "seed " << seed << " departure " << departure;
                ++fresh_compared;
            }
            before = arrivals;
            if (departure == 0) break;
        }
    }
    EXPECT_GT(fresh_compared, 1000u);
    EXPECT_GT(pruned, 1000u) << "the ceiling cuts the runs short";
}

TEST(RaptorBoardUntil, AResetLiftsTheCeiling) {
    const routing_kit::RandomCase random = reverse_kit::random_deadline_case(4);
    const Timetable& tt = random.network.timetable;
    const Transfers no_walks = Transfers::empty(tt.stop_count());
    const Request& request = random.request;
    Search lifted(tt, no_walks, request);
    Search fresh(tt, no_walks, request);
    lifted.board_until(0);
    lifted.reset(request);
    lifted.run(request.departure);
    fresh.run(request.departure);
    EXPECT_EQ(all_arrivals(lifted), all_arrivals(fresh));
}

}  // namespace
}  // namespace tarnio::raptor::search
