// Arrive-by travel times read their search in place: on the routing kit's
// random networks (after-midnight runs, exclusions, footpaths, sparse
// calendars, 0 to 3 transfers) they equal the times over the search's
// per-stop lists, with direct walks (one too long, one to an excluded stop
// now and then) competing.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "routers/reverse/profile.h"
#include "routers/reverse/search.h"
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

}  // namespace
}  // namespace tarnio::routes
