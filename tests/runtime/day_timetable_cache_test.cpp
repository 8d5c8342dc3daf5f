// The day timetables a network keeps for its single queries: a kept table
// is the layout a fresh one of the same masks would be, no pair of masks
// is ever served another pair's table, and the searches on a kept table
// answer as searches on their own layout do, warm or cold.
#include <array>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "routers/raptor/matrices.h"
#include "routers/reverse/profile.h"
#include "routers/reverse/search.h"
#include "routers/tbtr/view.h"
#include "runtime/network/day_timetable_cache.h"
#include "support/routing_kit.h"

namespace tarnio::network {
namespace {

using routing_kit::RandomCase;
namespace rs = reverse::search;

struct Masks {
    std::vector<bool> today;
    std::vector<bool> previous;
};

std::vector<bool> flipped(std::vector<bool> mask, std::size_t bit) {
    if (!mask.empty()) mask[bit % mask.size()] = !mask[bit % mask.size()];
    return mask;
}

// The case's own masks and neighbours a key that missed one of them would
// confuse with them: swapped, without the day before, one bit of either
// flipped, nothing running.
std::vector<Masks> neighbouring_masks(const Request& request, std::uint64_t seed) {
    const std::vector<bool>& today = request.services_today;
    const std::vector<bool>& previous = request.services_previous_day;
    return {{today, previous},
            {previous, today},
            {today, {}},
            {flipped(today, seed), previous},
            {today, flipped(previous, seed)},
            {{}, {}}};
}

Request with_masks(Request request, const Masks& masks) {
    request.services_today = masks.today;
    request.services_previous_day = masks.previous;
    return request;
}

// Per stop the backward search's boarding states, as a lone query gets
// them: on the given day timetable or, without one, on its own.
std::vector<std::vector<rs::StopState>> backward_states(const RandomCase& c, const Request& request,
                                                        const SharedDayTimetable& day) {
    const ReversedTransfers reversed = ReversedTransfers::build(c.network.transfers);
    rs::ReverseState state;
    rs::ReverseSearch(c.network.timetable, reversed, request, day).keep(rs::Keep::winners).run(state);
    return rs::collect_states(c.network.timetable, state);
}

TEST(DayTimetableCache, EveryPairOfMasksGetsItsOwnLayoutAndTheSameAnswers) {
    std::size_t compared = 0;
    for (std::uint64_t seed = 1; seed <= 80; ++seed) {
        const RandomCase c = routing_kit::sparse_case(seed, seed % 2 == 0, seed % 3 == 0, seed % 5 != 0);
        const Timetable& timetable = c.network.timetable;
        const DayTimetableCache cache;
        const std::vector<Masks> keys = neighbouring_masks(c.request, seed);
        // Twice over, six keys through four places: every key is laid out,
        // evicted and laid out again, each time handed out once more warm.
        for (int pass = 0; pass < 2; ++pass) {
            for (std::size_t k = 0; k < keys.size(); ++k) {
                const Masks& masks = keys[k];
                const SharedDayTimetable cold = cache.find_or_build(timetable, masks.today, masks.previous);
                const SharedDayTimetable day = cache.find_or_build(timetable, masks.today, masks.previous);
                EXPECT_EQ(day, cold) << seed;  // kept, not laid out anew
                ASSERT_TRUE(day->serves(timetable, masks.today, masks.previous)) << seed;
                EXPECT_EQ(day->view(), tbtr::DayView::for_date(timetable, masks.today, masks.previous)) << seed;
                const Request request = with_masks(c.request, masks);
                EXPECT_EQ(Raptor::one_to_all(timetable, c.network.transfers, request, day),
                          Raptor::one_to_all(timetable, c.network.transfers, request))
                    << "seed " << seed << " key " << k;
                EXPECT_EQ(Raptor().route(timetable, c.network.transfers, request, day),
                          Raptor().route(timetable, c.network.transfers, request))
                    << "seed " << seed << " key " << k;
                EXPECT_EQ(backward_states(c, request, day), backward_states(c, request, nullptr))
                    << "seed " << seed << " key " << k;
                ++compared;
            }
            EXPECT_EQ(cache.size(), DayTimetableCache::CAPACITY);
        }
    }
    EXPECT_EQ(compared, 80u * 6 * 2);
}

TEST(DayTimetableCache, TablesStayWithTheirTimetableAndCopiesStartEmpty) {
    const RandomCase a = routing_kit::sparse_case(3, false, false, true);
    const RandomCase b = routing_kit::sparse_case(3, false, false, true);  // equal content, another timetable
    const Request& request = a.request;
    DayTimetableCache cache;
    const SharedDayTimetable of_a =
        cache.find_or_build(a.network.timetable, request.services_today, request.services_previous_day);
    const SharedDayTimetable of_b =
        cache.find_or_build(b.network.timetable, request.services_today, request.services_previous_day);
    EXPECT_NE(of_a, of_b);
    EXPECT_TRUE(of_b->serves(b.network.timetable, request.services_today, request.services_previous_day));
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_GT(cache.bytes(), 0u);

    const DayTimetableCache copied = cache;
    DayTimetableCache moved = std::move(cache);
    EXPECT_EQ(copied.size(), 0u);
    EXPECT_EQ(moved.size(), 0u);
    moved.find_or_build(a.network.timetable, request.services_today, request.services_previous_day);
    moved = copied;
    EXPECT_EQ(moved.size(), 0u);
    moved.find_or_build(a.network.timetable, request.services_today, request.services_previous_day);
    moved.clear();
    EXPECT_EQ(moved.size(), 0u);
    EXPECT_EQ(moved.bytes(), 0u);
}

TEST(DayTimetableCache, ConcurrentQueriesShareOneTablePerPairOfMasks) {
    const RandomCase c = routing_kit::sparse_case(11, false, false, true);
    const Timetable& timetable = c.network.timetable;
    const std::vector<Masks> keys = neighbouring_masks(c.request, 11);
    ASSERT_GE(DayTimetableCache::CAPACITY, 3u);
    const DayTimetableCache cache;
    std::array<std::vector<SharedDayTimetable>, 8> got;
    {
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < got.size(); ++t)
            threads.emplace_back([&, t] {
                for (std::size_t call = 0; call < 30; ++call) {
                    const Masks& masks = keys[(t + call) % 3];
                    got[t].push_back(cache.find_or_build(timetable, masks.today, masks.previous));
                }
            });
    }
    for (std::size_t t = 0; t < got.size(); ++t)
        for (std::size_t call = 0; call < got[t].size(); ++call) {
            const Masks& masks = keys[(t + call) % 3];
            EXPECT_EQ(got[t][call]->view(), tbtr::DayView::for_date(timetable, masks.today, masks.previous));
            EXPECT_EQ(got[t][call], cache.find_or_build(timetable, masks.today, masks.previous));
        }
    EXPECT_EQ(cache.size(), 3u);
}

}  // namespace
}  // namespace tarnio::network
