// The arrive-by matrices against the forward naive reference on the routing
// kit's random networks, and the windowed form against the single-deadline
// form at every mark.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "routers/drivers/percentiles.h"
#include "routers/reverse/matrices.h"
#include "routers/reverse/winner_floors.h"
#include "routers/reverse/winners.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

namespace rm = reverse::matrices;
using routing_kit::RandomCase;

// The options and the deadline shift follow from the seed alone, and together they repeat every 60
// seeds. Seed 6 gives closed footpaths, exclusions, 2 transfers and a shift of 1800 s. Footpath
// closure and the transfer limit both hang on the seed's parity, so closed sets go with limits 0
// and 2, open ones with 1 and 3.
routing_kit::RandomCase random_network(std::uint64_t seed) {
    routing_kit::RandomOptions options;
    // Installed footpath sets are not transitive: every stop a ride reaches
    // walks on. (The transitive rule loses journeys that ride back to a stop
    // reached before and walk on from there, which the backward search keeps.)
    options.transitive = false;
    options.closed_footpaths = seed % 2 == 0;
    options.exclusions = seed % 3 == 0;
    options.max_transfers = static_cast<std::uint8_t>(seed % 4);
    auto random = routing_kit::random_case(seed, options);
    // An arrive-by request carries its deadline in the departure field; the forward references
    // below take it from there and overwrite the field with each clock they try.
    random.request.departure += static_cast<std::uint32_t>(seed % 5) * 1800;  // the deadline
    return random;
}

// Stops come in index order, so when this list serves as origins or destinations, row or column i
// of a matrix belongs to stop i.
std::vector<StopIdx> all_stops(const Timetable& timetable) {
    std::vector<StopIdx> stops;
    for (std::uint32_t s = 0; s < timetable.stop_count(); ++s) stops.push_back(StopIdx(s));
    return stops;
}

// One request per destination, in the order given, so column j of a matrix belongs to
// destinations[j]. Services, exclusions and the transfer limit are kept from the basis; the access
// is cleared because the matrix calls take their origins as a separate argument.
std::vector<Request> requests_at(const Request& basis, std::span<const StopIdx> destinations,
                                 std::uint32_t deadline) {
    std::vector<Request> requests;
    for (const StopIdx d : destinations) {
        Request request = basis;
        request.access.clear();
        request.egress = {StopWalk{d, 0}};
        request.departure = deadline;
        requests.push_back(request);
    }
    return requests;
}

// Every clock a trip leaves `stop` at, on either service day (previous-day
// trips 86400 s earlier, from their 86400th second on), latest first. A
// superset of the boarding clocks is harmless: a forward search from a
// clock that boards nothing finds the later boarding that was tried first.
std::vector<std::uint32_t> departure_clocks(const Timetable& timetable, StopIdx stop) {
    // The descending set drops duplicate clocks and fixes the order both brute forces depend on:
    // they stop at the first clock that succeeds, which is the latest one only because the clocks
    // fall.
    std::set<std::uint32_t, std::greater<>> clocks;
    for (std::uint32_t t = 0; t < timetable.trip_count(); ++t) {
        const TripIdx trip(t);
        const auto stops = timetable.stops_of(timetable.pattern_of(trip));
        const auto times = timetable.trip_stop_times(trip);
        // The last stop of a pattern is left out, since nothing is boarded there. A stop the
        // pattern visits twice contributes both of its times.
        for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
            if (stops[i] != stop) continue;
            clocks.insert(times[i].departure);
            // A trip leaving at 90000 on its own service day is also the previous day's trip
            // leaving at 3600, so both clocks are inserted.
            if (times[i].departure >= 86400) clocks.insert(times[i].departure - 86400);
        }
    }
    return {clocks.begin(), clocks.end()};
}

// The brute force per origin: from the latest departure clock at which the
// forward reference reaches a destination by the deadline, the duration
// with the fewest rides that still does.
std::vector<std::uint32_t> brute_force_row(const RandomCase& random, StopIdx origin,
                                           std::span<const StopIdx> destinations, std::uint32_t deadline) {
    std::vector<std::uint32_t> row(destinations.size(), UNREACHED);
    std::vector<bool> found(destinations.size(), false);
    for (std::size_t j = 0; j < destinations.size(); ++j) {
        // An origin that is also a destination costs 0 s without any ride, and marking it found
        // keeps the clock loop from replacing that with a round trip. An excluded stop gets no
        // such cell.
        if (destinations[j] == origin && !random.request.excludes_stop(origin)) {
            row[j] = 0;
            found[j] = true;
        }
    }
    Request request = random.request;
    request.access = {StopWalk{origin, 0}};
    // Each clock needs one forward search, which serves all destinations at once. The search
    // starts at the stop with a walk of 0 s, so the departure is the boarding clock itself.
    for (const std::uint32_t clock : departure_clocks(random.network.timetable, origin)) {
        if (clock > deadline) continue;
        request.departure = clock;
        const auto rows = routing_kit::reference_bests(random.network, request);
        for (std::size_t j = 0; j < destinations.size(); ++j) {
            // A cell filled from a later clock is final: an earlier clock could give a shorter
            // ride, but the latest departure has priority over the duration.
            if (found[j]) continue;
            // Rows are indexed by number of rides. Starting at 1 leaves out journeys without a
            // ride, and going upwards makes the first hit the one with the fewest rides. With
            // deadline 31000 and clock 28800, arrivals of 30600 after one ride and 30000 after two
            // give 1800, not 1200.
            for (std::size_t k = 1; k < rows.size(); ++k) {
                const std::uint32_t arrival = rows[k][destinations[j].index()];
                if (arrival <= deadline) {
                    row[j] = arrival - clock;
                    found[j] = true;
                    break;
                }
            }
        }
    }
    return row;
}

// Checks every origin and destination pair of each network at one shared deadline. The backward
// matrix is computed once for all pairs, while the reference runs separately per origin.
TEST(ArriveByMatrices, StopMatrixEqualsTheForwardBruteForce) {
    for (std::uint64_t seed = 0; seed < 80; ++seed) {
        const RandomCase random = random_network(seed);
        const Timetable& timetable = random.network.timetable;
        const auto stops = all_stops(timetable);
        const std::uint32_t deadline = random.request.departure;
        const auto reversed = ReversedTransfers::build(random.network.transfers);
        const auto requests = requests_at(random.request, stops, deadline);
        const auto rows = rm::arrive_by_time_matrix_with_progress(timetable, reversed, requests, stops, stops, nullptr);
        // The row count is asserted before the loop indexes rows by stop.
        ASSERT_EQ(rows.row_count(), stops.size());
        for (const StopIdx origin : stops) {
            const auto expected = brute_force_row(random, origin, stops, deadline);
            const auto got = rows.row(origin.index());
            ASSERT_EQ(std::vector(got.begin(), got.end()), expected) << "seed " << seed << " origin " << origin.value();
        }
    }
}

// The point winner by brute force: per access entry (s, w) the latest
// departure clock b at s (b >= w) from which the forward reference reaches
// one of the egress entries (t, e) by the deadline, with the fewest rides;
// the latest b - w wins, then fewer rides, then the earlier arrival; the
// direct walk competes last. Access and egress stops are kept apart, so a
// forward row never mistakes standing still for a ride.
std::uint32_t brute_force_point(const RandomCase& random, std::span<const StopWalk> access,
                                std::span<const StopWalk> egress, std::optional<std::uint32_t> direct_walk,
                                std::uint32_t deadline) {
    // Each access entry offers at most one candidate, its best, and the winner then settles
    // between entries and the direct walk.
    reverse::winners::Winner winner;
    Request request = random.request;
    for (const StopWalk& entry : access) {
        // An excluded stop cannot be boarded at, so its entry offers nothing. The direct walk
        // below does not depend on this.
        if (random.request.excludes_stop(entry.stop)) continue;
        // The search starts at the stop with no walk, because the access seconds are taken off the
        // clock afterwards. That way the clock tried is the boarding time, not the time of leaving
        // the origin.
        request.access = {StopWalk{entry.stop, 0}};
        for (const std::uint32_t clock : departure_clocks(random.network.timetable, entry.stop)) {
            if (clock > deadline) continue;
            // The clocks fall, so once one is too early for the access walk all the rest are too.
            // The break also protects the unsigned subtraction of entry.seconds below from
            // wrapping.
            if (clock < entry.seconds) break;
            request.departure = clock;
            const auto rows = routing_kit::reference_bests(random.network, request);
            std::optional<reverse::search::Candidate> found;
            for (std::size_t k = 1; k < rows.size() && !found; ++k) {
                // The sum of arrival and egress walk is formed in 64 bits so it cannot wrap to a
                // small value that would pass the deadline test. If no egress stop is reached,
                // best stays UNREACHED and the round yields no candidate.
                std::uint64_t best = UNREACHED;
                for (const StopWalk& target : egress)
                    if (rows[k][target.stop.index()] != UNREACHED)
                        best = std::min<std::uint64_t>(best, std::uint64_t{rows[k][target.stop.index()]} + target.seconds);
                // The candidate is the time of leaving the origin, the rides and the arrival after
                // the egress walk. Boarding at 1000 after an access walk of 300 s leaves at 700.
                if (best <= deadline) found = {clock - entry.seconds, k, static_cast<std::uint32_t>(best)};
            }
            if (found) {
                winner.offer(*found);
                // Earlier clocks at this stop have the same access walk, so they leave the origin
                // earlier and cannot win.
                break;
            }
        }
    }
    // The direct walk is timed to end at the deadline: 600 s before a deadline of 1000 leaves at
    // 400 with 0 rides. A walk longer than the deadline clock is skipped, since the subtraction
    // would wrap below zero.
    if (direct_walk && *direct_walk <= deadline) winner.offer({deadline - *direct_walk, 0, deadline});
    return winner.duration();
}

TEST(ArriveByMatrices, PointCellsEqualTheForwardBruteForce) {
    for (std::uint64_t seed = 0; seed < 100; ++seed) {
        const RandomCase random = random_network(seed);
        const std::uint32_t stops = random.network.timetable.stop_count();
        std::mt19937_64 rng(seed);
        // Draws 1 to 3 walks to stops in [low, high), each of 0, 300, 600 or 900 s. The same stop
        // can be drawn twice with different seconds, so duplicate entries are exercised too. The
        // range must not be empty, as its width is a divisor.
        const auto pick_walks = [&](std::uint32_t low, std::uint32_t high) {
            std::vector<StopWalk> walks;
            for (std::uint64_t n = 1 + rng() % 3; n-- > 0;)
                walks.push_back({StopIdx(low + static_cast<std::uint32_t>(rng() % (high - low))),
                                 static_cast<std::uint32_t>(rng() % 4 * 300)});
            return walks;
        };
        // Origins link to the first half of the stops, destinations to the second.
        std::vector<std::vector<StopWalk>> access, egress;
        for (int i = 0; i < 5; ++i) access.push_back(pick_walks(0, stops / 2));
        for (int j = 0; j < 4; ++j) egress.push_back(pick_walks(stops / 2, stops));
        const std::uint32_t deadline = random.request.departure;
        std::vector<std::optional<std::uint32_t>> walks;
        // Walks are stored flat, origin by origin: the pair (i, j) sits at i * egress.size() + j,
        // which the assertion below relies on. About a third of the pairs get a walk, of less than
        // two hours.
        for (std::size_t n = 0; n < access.size() * egress.size(); ++n)
            walks.push_back(rng() % 3 == 0 ? std::optional(static_cast<std::uint32_t>(rng() % 7200)) : std::nullopt);
        std::vector<Request> requests;
        // Each destination's whole egress table goes into one request, so a column stands for a
        // point with several stops rather than for a single stop.
        for (const auto& table : egress) {
            Request request = random.request;
            request.access.clear();
            request.egress = table;
            request.departure = deadline;
            requests.push_back(request);
        }
        const auto reversed = ReversedTransfers::build(random.network.transfers);
        const auto rows = rm::arrive_by_point_matrix_with_progress(random.network.timetable, reversed, requests,
                                                                   access, walks, nullptr);
        for (std::size_t i = 0; i < access.size(); ++i)
            for (std::size_t j = 0; j < egress.size(); ++j)
                ASSERT_EQ(rows.row(i)[j],
                          brute_force_point(random, access[i], egress[j], walks[i * egress.size() + j], deadline))
                    << "seed " << seed << " origin " << i << " destination " << j;
    }
}

// The duration tells which candidate won: the ride takes 700 - 400 = 300 s, and the walk takes its
// own length.
TEST(ArriveByMatrices, TheDirectWalkWinsAtAnEqualDeparture) {
    namespace rw = reverse::winners;
    using reverse::search::StopState;
    // Stop 0 is boarded at 400 (1 ride, arriving 700); the walk of 600 s to
    // the deadline 1000 also leaves at 400.
    const std::vector<std::vector<StopState>> states = {{{1, 400, 700}}};
    const std::vector<StopWalk> access = {{StopIdx(0), 0}};
    EXPECT_EQ(rw::point_cell(states, access, 600u, 1000), 600u);
    EXPECT_EQ(rw::point_cell(states, access, 601u, 1000), 300u);   // the walk leaves earlier
    EXPECT_EQ(rw::point_cell(states, access, 1001u, 1000), 300u);  // longer than the deadline clock
    // An access walk of 401 s misses the boarding at 400, and without a direct walk nothing is
    // left to offer.
    EXPECT_EQ(rw::point_cell(states, std::vector<StopWalk>{{StopIdx(0), 401}}, std::nullopt, 1000), UNREACHED);
}

// Takes the values by copy because it sorts them, and needs at least one. The rank comes from the
// drivers' own percentile_index, so the test compares the sampled cells and their order, not the
// rounding rule of the rank.
std::uint32_t nearest_rank(std::vector<std::uint32_t> values, double p) {
    std::sort(values.begin(), values.end());
    return values[drivers::percentile_index(p, values.size())];
}

TEST(ArriveByMatrices, PercentilesEqualTheMatrixAtEveryMarkForAnyWorkerCount) {
    const std::vector<double> percentiles = {0, 20, 50, 80, 100};
    for (std::uint64_t seed = 0; seed < 80; ++seed) {
        const RandomCase random = random_network(seed);
        const Timetable& timetable = random.network.timetable;
        const auto stops = all_stops(timetable);
        const auto reversed = ReversedTransfers::build(random.network.transfers);
        std::vector<std::uint32_t> marks;
        // Windows hold 1 to 40 marks a minute apart, so seed 0 covers the window of a single
        // deadline and seed 39 one whose last mark is 2340 s after the first.
        for (std::uint32_t k = 0; k < 1 + seed % 40; ++k) marks.push_back(random.request.departure + 60 * k);
        // The window call gets its requests at the last mark and the marks beside them; the
        // single-deadline runs below build fresh requests for each mark.
        const auto at_final = requests_at(random.request, stops, marks.back());
        const auto run = [&](int threads) {
            // The arena caps how many threads may work on the call, so the same window is computed
            // by one worker and by up to four.
            return tbb::task_arena(threads).execute([&] {
                return rm::arrive_by_time_percentiles_with_progress(timetable, reversed, at_final, stops, stops,
                                                                    marks, percentiles, nullptr);
            });
        };
        const auto result = run(1);
        // The whole value array is compared, so a result that depends on how work is split shows
        // up even before the reference is built.
        ASSERT_EQ(run(4).values, result.values) << "seed " << seed;
        std::vector<drivers::FlatRows> per_mark;
        for (const std::uint32_t mark : marks) {
            const auto requests = requests_at(random.request, stops, mark);
            per_mark.push_back(
                rm::arrive_by_time_matrix_with_progress(timetable, reversed, requests, stops, stops, nullptr));
        }
        const std::size_t n = stops.size();
        for (std::size_t o = 0; o < n; ++o) {
            for (std::size_t d = 0; d < n; ++d) {
                std::vector<std::uint32_t> samples;
                // One sample per mark, whether reached or not: an UNREACHED cell counts as a value
                // in the ranking and is not dropped.
                for (const auto& rows : per_mark) samples.push_back(rows.row(o)[d]);
                // The percentiles of one destination lie side by side in an origin's row. With
                // five of them, destination 2 and percentile index 3 are at 2 * 5 + 3 = 13.
                for (std::size_t p = 0; p < percentiles.size(); ++p)
                    ASSERT_EQ(result.row(o)[d * percentiles.size() + p], nearest_rank(samples, percentiles[p]))
                        << "seed " << seed << " origin " << o << " destination " << d << " p " << percentiles[p];
            }
        }
    }
}

TEST(ArriveByMatrices, WalksPassingOverGroupsGiveTheCellsOfWalkingEveryFootpath) {
    // Over a dense footpath set the backward search and both passes of its
    // floors pass over groups of stops their walks cannot improve. Forced
    // onto small random sets, in groups of 1 to 4 stops, the stop matrix,
    // its percentiles over a window (winners by arrival) and the point
    // matrix equal those of the same set walked edge by edge; the reversed
    // set groups its edges because the forward set is grouped.
    for (std::uint64_t seed = 0; seed < 300; ++seed) {
        const RandomCase random = random_network(seed);
        const Timetable& timetable = random.network.timetable;
        const auto stops = all_stops(timetable);
        const auto every_edge = ReversedTransfers::build(random.network.transfers);
        // The two null checks keep the comparison meaningful: this set must be walked edge by edge
        // and the other in groups, or the test would compare a method with itself.
        ASSERT_EQ(every_edge.walk_groups(), nullptr) << "too few walks a stop to be grouped";
        // Grouping is applied to a copy, so the network's own transfers stay ungrouped as the
        // reference.
        Transfers grouped_forward = random.network.transfers;
        grouped_forward.group_walks(static_cast<std::uint32_t>(1 + seed % 4));
        const auto grouped = ReversedTransfers::build_grouped(grouped_forward);
        ASSERT_NE(grouped.walk_groups(), nullptr) << "seed " << seed;
        const std::uint32_t deadline = random.request.departure + static_cast<std::uint32_t>(seed % 3) * 900;
        const auto requests = requests_at(random.request, stops, deadline);
        const auto stop_matrix = [&](const ReversedTransfers& reversed) {
            return rm::arrive_by_time_matrix_with_progress(timetable, reversed, requests, stops, stops, nullptr)
                .values;
        };
        ASSERT_EQ(stop_matrix(grouped), stop_matrix(every_edge)) << "seed " << seed;
        std::vector<std::uint32_t> marks;
        // The last mark always equals the deadline the requests carry. Seed 5 gives six marks,
        // from 300 s before the deadline up to it.
        for (std::uint32_t k = 0; k < 1 + seed % 30; ++k) marks.push_back(deadline - 60 * (seed % 30) + 60 * k);
        const std::vector<double> percentiles = {10, 50, 90};
        const auto window = [&](const ReversedTransfers& reversed) {
            return rm::arrive_by_time_percentiles_with_progress(timetable, reversed, requests, stops, stops, marks,
                                                                percentiles, nullptr)
                .values;
        };
        ASSERT_EQ(window(grouped), window(every_edge)) << "seed " << seed;
        std::vector<std::vector<StopWalk>> access;
        // Every second stop is the base of an origin with two access entries: the stop itself at
        // 0, 60 or 120 s, and its neighbour at 120 s, wrapping to stop 0 after the last.
        for (std::uint32_t s = 0; s < timetable.stop_count(); s += 2)
            access.push_back({{StopIdx(s), 60 * (s % 3)}, {StopIdx((s + 1) % timetable.stop_count()), 120}});
        // Every pair is left without a direct walk, so a walk cannot win a cell and hide a
        // difference between the two footpath sets.
        const std::vector<std::optional<std::uint32_t>> no_walks(access.size() * requests.size());
        const auto point_matrix = [&](const ReversedTransfers& reversed) {
            return rm::arrive_by_point_matrix_with_progress(timetable, reversed, requests, access, no_walks, nullptr)
                .values;
        };
        ASSERT_EQ(point_matrix(grouped), point_matrix(every_edge)) << "seed " << seed;
    }
}

TEST(ArriveByMatrices, FloorsPassingOverGroupsEqualThoseOfWalkingEveryFootpath) {
    // The floors only prune, so a matrix seldom shows a floor gone wrong:
    // every floor of both kinds, in every round, is compared instead, with
    // the winners of every stop read and of a few.
    for (std::uint64_t seed = 0; seed < 300; ++seed) {
        const RandomCase random = random_network(seed);
        const Timetable& timetable = random.network.timetable;
        Transfers grouped_forward = random.network.transfers;
        grouped_forward.group_walks(static_cast<std::uint32_t>(1 + seed % 4));
        const auto every_edge = ReversedTransfers::build(random.network.transfers);
        const auto grouped = ReversedTransfers::build_grouped(grouped_forward);
        const tbtr::DayTimetable day(timetable, random.request.services_today, random.request.services_previous_day);
        // When the seed is a multiple of the stop count both entries are stop 0, so a list with a
        // duplicate is covered as well.
        const std::vector<StopIdx> few = {StopIdx(0), StopIdx(static_cast<std::uint32_t>(seed % timetable.stop_count()))};
        // The first pass reads winners at all stops, the second only at the few; each footpath set
        // gets its own reads, built from that same set.
        for (const bool every_stop : {true, false}) {
            const auto reads = [&](const ReversedTransfers& reversed) {
                return every_stop ? reverse::search::WinnerReads(reversed, timetable.stop_count())
                                  : reverse::search::WinnerReads(reversed, few);
            };
            const reverse::search::WinnerReads grouped_reads = reads(grouped);
            const reverse::search::WinnerReads every_reads = reads(every_edge);
            ASSERT_NE(grouped_reads.leaving_set().walk_groups(), nullptr);
            // Every third stop serves as destination, with egress walks and deadlines that vary by
            // its index: stop 3 has a walk of 180 s and a deadline 1800 s later.
            for (std::uint32_t d = 0; d < timetable.stop_count(); d += 3) {
                Request request = random.request;
                request.access.clear();
                request.egress = {{StopIdx(d), 60 * (d % 4)}};
                request.departure += 600 * (d % 5);
                // Both floors are new for each destination, so nothing computed for one
                // destination can carry over to the next.
                reverse::search::WinnerFloors over_groups;
                reverse::search::WinnerFloors every_walk;
                over_groups.compute(timetable, day, request, grouped_reads);
                every_walk.compute(timetable, day, request, every_reads);
                // Rounds count rides, one more than the transfers: a limit of 2 transfers is
                // compared in rounds 1 to 3, and a limit of 0 in round 1 alone.
                for (std::uint32_t round = 1; round < std::uint32_t{request.max_transfers} + 2; ++round)
                    for (std::uint32_t s = 0; s < timetable.stop_count(); ++s)
                        for (const bool by_ride : {true, false})
                            ASSERT_EQ(over_groups.floor(round, by_ride, StopIdx(s)),
                                      every_walk.floor(round, by_ride, StopIdx(s)))
                                << "seed " << seed << " destination " << d << " round " << round << " stop " << s;
            }
        }
    }
}

TEST(ArriveByMatrices, LongWindowsEqualTheWholeProfile) {
    namespace rw = reverse::winners;
    using reverse::search::StopState;
    std::mt19937_64 rng(7);
    std::vector<StopState> states;
    // The states are in no order of time. They depart from 0 to 499999 and arrive 60 to 20059 s
    // later, in rounds 1 to 3.
    for (int i = 0; i < 300; ++i) {
        const auto round = static_cast<std::uint16_t>(1 + rng() % 3);
        const auto time = static_cast<std::uint32_t>(rng() % 500000);
        states.push_back({round, time, time + static_cast<std::uint32_t>(60 + rng() % 20000)});
    }
    std::vector<std::uint32_t> marks;
    // The 9000 marks run from 100000 to 639940. The earliest admit only part of the states, while
    // those past 520058, the latest arrival possible, admit all of them.
    for (std::uint32_t k = 0; k < 9000; ++k) marks.push_back(100000 + 60 * k);
    const std::vector<double> percentiles = {0, 10, 50, 77, 100};
    // With own set, the reference hands stop_cell each mark as its optional argument, while the
    // windowed form gets the flag and the marks and must reach the same percentiles.
    for (const bool own : {false, true}) {
        // The reference: the winner of each mark from one profile of all marks.
        const auto per_mark = reverse::search::reverse_profile_states(states, marks);
        std::vector<std::uint32_t> cells;
        for (std::size_t m = 0; m < marks.size(); ++m)
            cells.push_back(rw::stop_cell(per_mark[m], own ? std::optional(marks[m]) : std::nullopt));
        std::vector<std::uint32_t> expected(percentiles.size());
        drivers::percentile_values_into(cells, percentiles, expected);
        std::vector<std::uint32_t> got(percentiles.size());
        std::vector<std::uint32_t> scratch;
        rw::stop_percentiles_into(states, marks, own, percentiles, scratch, got);
        EXPECT_EQ(got, expected) << "own " << own;
    }
}

TEST(ArriveByMatrices, PointPercentilesEqualThePointCellAtEveryMark) {
    namespace rw = reverse::winners;
    using reverse::search::StopState;
    std::mt19937_64 rng(11);
    std::vector<std::vector<StopState>> states(6);
    // A stop gets 0 to 11 states, so some lists may be empty. Rides last between 1 and 30 minutes.
    for (auto& list : states)
        for (std::uint64_t n = rng() % 12; n-- > 0;) {
            const auto time = static_cast<std::uint32_t>(rng() % 7200);
            list.push_back({static_cast<std::uint16_t>(1 + rng() % 3), time,
                            time + static_cast<std::uint32_t>(60 * (1 + rng() % 30))});
        }
    std::vector<std::vector<StopWalk>> access;
    std::vector<std::optional<std::uint32_t>> walks;
    // An origin has 0 to 3 access entries. One with no entries is left with its direct walk, if it
    // has one, and otherwise has no journey at any mark.
    for (int i = 0; i < 40; ++i) {
        std::vector<StopWalk> table;
        for (std::uint64_t n = rng() % 4; n-- > 0;)
            table.push_back({StopIdx(static_cast<std::uint32_t>(rng() % 6)), static_cast<std::uint32_t>(rng() % 900)});
        access.push_back(table);
        walks.push_back(rng() % 2 ? std::optional(static_cast<std::uint32_t>(rng() % 4000)) : std::nullopt);
    }
    std::vector<std::uint32_t> marks;
    // Marks run from 1800 to 10740. Direct walks go up to 3999 s, so one can be too long for the
    // early marks and fit the later ones; the latest arrival possible, 8999, lies inside the
    // window.
    for (std::uint32_t k = 0; k < 150; ++k) marks.push_back(1800 + 60 * k);
    const std::vector<double> percentiles = {0, 30, 50, 95, 100};
    std::vector<std::uint32_t> got(access.size() * percentiles.size());
    // One call fills the percentiles of all origins, five values each, one origin after another.
    rw::PointPercentiles(marks, percentiles).fill(states, access, walks, got);
    for (std::size_t i = 0; i < access.size(); ++i) {
        std::vector<std::uint32_t> cells;
        for (const std::uint32_t mark : marks) {
            // The states that arrive by the mark, as a search at the mark leaves them.
            std::vector<std::vector<StopState>> by_mark(states.size());
            for (std::size_t s = 0; s < states.size(); ++s)
                for (const StopState& state : states[s])
                    if (state.arrival <= mark) by_mark[s].push_back(state);
            // The reference decides each mark on its own: a ride arriving at 1860 is absent from
            // the cell at 1800 and takes part from the mark 1860 on.
            cells.push_back(rw::point_cell(by_mark, access[i], walks[i], mark));
        }
        std::vector<std::uint32_t> expected(percentiles.size());
        drivers::percentile_values_into(cells, percentiles, expected);
        // Cuts one origin's values out of the flat result; origin 2 owns positions 10 to 14.
        EXPECT_EQ(std::vector(got.begin() + static_cast<std::ptrdiff_t>(i * percentiles.size()),
                              got.begin() + static_cast<std::ptrdiff_t>((i + 1) * percentiles.size())),
                  expected)
            << "origin " << i;
    }
}

TEST(ArriveByMatrices, AccessWinnerRules) {
    namespace rw = reverse::winners;
    using reverse::search::StopState;
    using States = std::vector<std::vector<StopState>>;
    // Stop 0 is boarded at 100 with 1 ride (arriving 900) and with 2 rides
    // (arriving 700); stop 1 at 200 with 2 rides (arriving 800).
    const States states = {{{1, 100, 900}, {2, 100, 700}}, {{2, 200, 800}}, {}};
    // After access walks of 0 s to stop 0 and 100 s to stop 1, both journeys leave at 100 with 1
    // ride and arrive at 900, so only the stop can decide.
    const States tied = {{{1, 100, 900}}, {{1, 200, 900}}, {}};
    const rw::EgressSeconds egress(std::vector<StopWalk>{{StopIdx(2), 500}, {StopIdx(2), 50}});
    EXPECT_EQ(egress.find(StopIdx(2)), 50u);  // the shorter of two entries counts, in either order
    EXPECT_EQ(rw::EgressSeconds(std::vector<StopWalk>{{StopIdx(2), 50}, {StopIdx(2), 500}}).find(StopIdx(2)), 50u);
    EXPECT_EQ(egress.find(StopIdx(0)), std::nullopt);
    const std::uint32_t deadline = 1000;
    // Cases refer to the state lists above instead of copying them. An expected winner holds
    // departure, rides and arrival, then the access stop itself, not its position in the access
    // list: the last case lists stop 1 first and expects stop 0. A walk-only journey ends at the
    // deadline, so 100 s of access and 50 s of egress leave at 1000 - 150 = 850, while 951 s of
    // access would need 1001 s.
    const struct {
        const char* name;
        const States& states;
        std::vector<StopWalk> access;
        std::optional<rw::AccessWinner> expected;
    } cases[] = {
        {"fewer rides at an equal departure", states, {{StopIdx(0), 0}}, rw::AccessWinner{{100, 1, 900}, 0}},
        {"a later departure wins", states, {{StopIdx(0), 0}, {StopIdx(1), 50}}, rw::AccessWinner{{150, 2, 800}, 1}},
        {"a walk longer than the boarding time is no journey", states, {{StopIdx(0), 101}}, std::nullopt},
        {"the walk-only candidate through an egress stop", states, {{StopIdx(2), 100}},
         rw::AccessWinner{{850, 0, 1000}, 2}},
        {"the walk-only candidate must fit before the deadline", states, {{StopIdx(2), 951}}, std::nullopt},
        {"a walk-only candidate beats an earlier departure", states, {{StopIdx(0), 0}, {StopIdx(2), 100}},
         rw::AccessWinner{{850, 0, 1000}, 2}},
        {"equal journeys go to the smaller access stop", tied, {{StopIdx(1), 100}, {StopIdx(0), 0}},
         rw::AccessWinner{{100, 1, 900}, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(rw::access_winner(c.states, c.access, egress, deadline), c.expected) << c.name;
}

}  // namespace
}  // namespace tarnio
