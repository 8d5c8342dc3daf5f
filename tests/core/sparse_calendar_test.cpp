// Routers on timetables where most trips of every pattern do not run on
// the query date (several services, two running that day, overnight runs
// of the day before, exclusions): RAPTOR and TBTR board on the day's running
// trips only, and every result is checked against the naive reference,
// which reads the whole timetable trip by trip.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "routers/raptor/search.h"
#include "routers/tbtr/day_timetable.h"
#include "routers/tbtr/engine.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using raptor::search::Search;
using routing_kit::RandomCase;

RandomCase draw(std::uint64_t seed, bool transitive, bool exclusions, bool previous_day) {
    return routing_kit::sparse_case(seed, transitive, exclusions, previous_day);
}

// Copies the span into a vector because std::span has no operator==, while ASSERT_EQ can compare
// two vectors and print their elements on a mismatch.
std::vector<std::uint32_t> row(std::span<const std::uint32_t> values) { return {values.begin(), values.end()}; }

// The reference is indexed by round without a bounds check, so it must hold at least
// search.rounds() + 1 rows. A failed ASSERT_EQ leaves only this helper: the calling test records
// the failure and carries on.
void expect_rows_match_reference(const Search& search, const std::vector<std::vector<std::uint32_t>>& reference,
                                 std::uint64_t seed, const char* what) {
    // The bound is inclusive: with rounds() of 3, the four rows 0 to 3 are compared.
    for (std::uint32_t round = 0; round <= search.rounds(); ++round)
        ASSERT_EQ(row(search.bests(round)), reference[round]) << what << ", seed " << seed << ", round " << round;
}

// Stricter than the reference check, since arrivals and labels must agree as well as bests. The
// rounds are counted on a alone, so b must have at least as many.
void expect_same_state(const Search& a, const Search& b, std::uint64_t seed) {
    for (std::uint32_t round = 0; round <= a.rounds(); ++round) {
        ASSERT_EQ(row(a.arrivals(round)), row(b.arrivals(round))) << "seed " << seed << ", round " << round;
        ASSERT_EQ(row(a.bests(round)), row(b.bests(round))) << "seed " << seed << ", round " << round;
        const auto la = a.labels(round);
        const auto lb = b.labels(round);
        // The form of std::equal with both ends returns false for lists of different length
        // instead of reading past the shorter one.
        ASSERT_TRUE(std::equal(la.begin(), la.end(), lb.begin(), lb.end())) << "seed " << seed << ", round " << round;
    }
}

// The fresh search is first checked against the reference, then serves as the yardstick for the
// reused one after its resets.
TEST(SparseCalendar, RaptorMatchesTheReferenceFreshReusedAndOnEarlierRuns) {
    int compared = 0;
    for (const bool transitive : {true, false})
        for (const bool exclusions : {false, true})
            for (const bool previous_day : {false, true})
                for (std::uint64_t seed = 1; seed <= 120; ++seed) {
                    const RandomCase c = draw(seed, transitive, exclusions, previous_day);
                    const auto reference = routing_kit::reference_bests(c.network, c.request);
                    Search fresh(c.network.timetable, c.network.transfers, c.request);
                    fresh.run(c.request.departure);
                    expect_rows_match_reference(fresh, reference, seed, "fresh");

                    // A search used for a later departure, then for this one
                    // without a reset, bounds nothing wrongly.
                    Request later = c.request;
                    // The later departure has to run first. An arrival found when leaving at 8:30
                    // can also be had when leaving at 8:00 by waiting, so what the first run
                    // leaves behind is still a valid upper bound for the second. In the opposite
                    // order, the bounds could be too early to reach.
                    later.departure = c.request.departure + 1800;
                    Search reused(c.network.timetable, c.network.transfers, later);
                    reused.run(later.departure);
                    reused.run(c.request.departure);
                    // After a run without a reset, only the last round is compared, with the
                    // reference's last row.
                    ASSERT_EQ(row(reused.bests(reused.rounds())), reference.back()) << "earlier run, seed " << seed;

                    // A reset to a request running every service and back:
                    // the day's trips are rebuilt each time.
                    Request every_service = c.request;
                    // The assignment replaces the whole mask whatever its length was; the
                    // previous-day mask stays as drawn.
                    every_service.services_today.assign(8, true);
                    reused.reset(every_service);
                    reused.run(every_service.departure);
                    expect_rows_match_reference(reused, routing_kit::reference_bests(c.network, every_service), seed,
                                                "every service");
                    // Trips kept from the every-service request would show up here as differences
                    // from the fresh search.
                    reused.reset(c.request);
                    reused.run(c.request.departure);
                    expect_same_state(reused, fresh, seed);
                    ++compared;
                }
    // Two values for each of three flags, times 120 seeds, gives 960.
    EXPECT_EQ(compared, 960);
}

TEST(SparseCalendar, SharedDayTimetablesAreUsedOnlyForTheirOwnMasks) {
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        // The two remainders mix the flags: seed 1 sets neither, 2 only transitive, 3 only
        // exclusions and 6 both. Previous-day service is always requested, so both masks matter.
        const RandomCase c = draw(seed, seed % 2 == 0, seed % 3 == 0, true);
        const Timetable& timetable = c.network.timetable;
        const auto own = tbtr::DayTimetable::for_date(timetable, c.request.services_today,
                                                      c.request.services_previous_day);
        EXPECT_TRUE(own->serves(timetable, c.request.services_today, c.request.services_previous_day));
        const std::vector<bool> none;
        const auto other = tbtr::DayTimetable::for_date(timetable, none, none);
        EXPECT_FALSE(other->serves(timetable, c.request.services_today, c.request.services_previous_day));

        Search fresh(timetable, c.network.transfers, c.request);
        fresh.run(c.request.departure);
        Search shared(timetable, c.network.transfers, c.request, own);
        shared.run(c.request.departure);
        expect_same_state(shared, fresh, seed);
        // Handing over a day timetable that does not serve the request must leave arrivals, bests
        // and labels as if none had been given.
        Search mismatched(timetable, c.network.transfers, c.request, other);
        mismatched.run(c.request.departure);
        expect_same_state(mismatched, fresh, seed);
    }
}

TEST(SparseCalendar, TbtrMatchesTheReference) {
    int compared = 0;
    for (const bool transitive : {true, false})
        for (const bool previous_day : {false, true})
            for (std::uint64_t seed = 1; seed <= 150; ++seed) {
                // Exclusions stay off because neither for_date nor one_to_all below is passed any.
                const RandomCase c = draw(seed, transitive, false, previous_day);
                const auto engine = tbtr::TbtrEngine::for_date(c.network.timetable, c.network.transfers,
                                                               c.request.services_today,
                                                               c.request.services_previous_day);
                tbtr::SearchState state(engine);
                // The engine's answer is one time per stop, not split by round, so only the
                // reference's last row applies.
                const auto reference = routing_kit::reference_bests(c.network, c.request).back();
                // Twice on one state: a reused state answers as a fresh one.
                for (int repeat = 0; repeat < 2; ++repeat) {
                    const auto found =
                        engine.one_to_all(state, c.request.departure, c.request.access, c.request.max_transfers);
                    std::vector<std::uint32_t> times;
                    // A stop without an arrival becomes UNREACHED, the form it has in the
                    // reference row.
                    for (const auto& t : found) times.push_back(t.value_or(UNREACHED));
                    ASSERT_EQ(times, reference) << "seed " << seed << ", transitive " << transitive;
                }
                ++compared;
            }
    EXPECT_EQ(compared, 600);
}

}  // namespace
}  // namespace tarnio
