// The arrive-by analyses of one search read it in place or gathered into
// one flat buffer, not as per-stop lists: on the routing kit's random
// networks (after-midnight runs, exclusions, footpaths, sparse calendars,
// 0 to 3 transfers) the travel times (with direct walks competing, one too
// long, one to an excluded stop now and then) and the reaches, at the
// deadline and at percentiles over windows, equal those over the search's
// literal per-stop lists.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "routers/reverse/profile.h"
#include "routers/reverse/search.h"
#include "runtime/access/arrive_by_reaches.h"
#include "runtime/routes/route_requests.h"
#include "support/reverse_kit.h"
#include "support/routing_kit.h"

namespace tarnio::routes {
namespace {

namespace rs = reverse::search;

TEST(ReverseTimesInPlace, EqualTheTimesOverTheSearchsLists) {
    std::size_t reached = 0;
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        const routing_kit::RandomCase random = reverse_kit::random_deadline_case(seed);
        const Timetable& timetable = random.network.timetable;
        const std::uint32_t stops = timetable.stop_count();
        const ReversedTransfers reversed = ReversedTransfers::build(random.network.transfers);
        Request request = reverse_kit::arrive_by_request(random, seed);
        request.departure = random.request.departure;
        std::vector<StopWalk> direct;
        for (std::uint32_t s = 0; s < stops; s += 2) direct.push_back({StopIdx(s), (s * 97 + 30) % 2400});
        direct.push_back({StopIdx(stops - 1), request.departure + 1});
        for (const rs::Keep kept : {rs::Keep::all, rs::Keep::winners}) {
            rs::ReverseState state;
            rs::ReverseSearch(timetable, reversed, request).keep(kept).run(state);
            const auto expected = best_reverse_times(reverse_kit::literal_lists(state), direct, request);
            ASSERT_EQ(best_reverse_times(rs::BoardingStates(state), direct, request), expected)
                << "seed " << seed;
            for (const auto& time : expected) reached += time.has_value();
        }
    }
    EXPECT_GT(reached, 1000u);
}

TEST(ReachesFromGatheredStates, EqualTheReachesOverTheSearchsLists) {
    std::size_t reached = 0;
    rs::FlatBoardingStates gathered;  // reused from search to search
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        const routing_kit::RandomCase random = reverse_kit::random_deadline_case(seed);
        const ReversedTransfers reversed = ReversedTransfers::build(random.network.transfers);
        Request request = reverse_kit::arrive_by_request(random, seed);
        request.departure = random.request.departure;
        // Windows of one mark to two hours, ending at the search's deadline.
        const std::uint32_t minutes = 1 + static_cast<std::uint32_t>(seed % 120);
        const options::ArrivalWindow window{request.departure - std::min(request.departure, 60 * (minutes - 1)),
                                            minutes};
        for (const rs::Keep kept : {rs::Keep::all, rs::Keep::winners, rs::Keep::winners_by_arrival}) {
            rs::ReverseState state;
            rs::ReverseSearch(random.network.timetable, reversed, request)
                .keep(kept)
                .first_deadline(kept == rs::Keep::winners_by_arrival ? window.first : 0)
                .run(state);
            const auto lists = reverse_kit::literal_lists(state);
            gathered.gather(rs::BoardingStates(state));
            const std::string where = "seed " + std::to_string(seed);
            const auto expected = access::stop_reaches(lists);
            ASSERT_EQ(access::stop_reaches(gathered), expected) << where;
            reached += expected.size();
            for (const double percentile : {0.0, 50.0, 90.0, 100.0})
                ASSERT_EQ(access::percentile_reaches(gathered, window, percentile),
                          access::percentile_reaches(lists, window, percentile))
                    << where << ", percentile " << percentile;
        }
    }
    EXPECT_GT(reached, 1000u);
}

}  // namespace
}  // namespace tarnio::routes
