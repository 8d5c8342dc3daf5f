// The arrive-by folds read a finished backward search in place
// (BoardingStates), or gathered into one reused flat buffer
// (FlatBoardingStates), instead of copying it into per-stop lists: on the
// routing kit's random networks (after-midnight runs, exclusions, one- and
// two-way footpaths, sparse calendars, 0 to 3 transfers) every read in
// place must see the lists' states in the lists' order and give the lists'
// cells, with scratch space reused from origin to origin and search to
// search (percentile cells over windows with marks where states start to
// count); and every arrive-by matrix, on one and on eight workers, must
// equal the same folds over the lists of the full search, laid out
// origin-major by hand.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "routers/reverse/matrices.h"
#include "routers/reverse/profile.h"
#include "routers/reverse/search.h"
#include "routers/reverse/winners.h"
#include "support/reverse_kit.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

namespace rs = reverse::search;
namespace rw = reverse::winners;
namespace rm = reverse::matrices;
using PerStopStates = std::vector<std::vector<rs::StopState>>;

// Both ends, 0 and 100, are in the list along with inner values. Its length, 5, is also the number
// of consecutive values a percentile cell takes in the flat layouts below.
const std::vector<double> PERCENTILES = {0, 25, 50, 90, 100};

// Random access tables: one to three (stop, walk) entries, a stop now and
// then listed twice.
std::vector<std::vector<StopWalk>> access_tables(std::uint32_t stops, std::uint64_t seed, std::size_t count) {
    // The generator depends on the seed alone, so a failing seed gives the same tables again;
    // callers that need a second, different set pass a shifted seed.
    std::mt19937_64 rng(seed * 29 + 5);
    std::vector<std::vector<StopWalk>> tables(count);
    // The inner loop draws its bound anew at each test: k = 0 always passes, k = 1 passes on a
    // draw of 1 or 2, k = 2 only on 2 and k = 3 never. A table therefore has one to three entries
    // and is never empty.
    for (auto& table : tables)
        for (std::uint64_t k = 0; k < 1 + rng() % 3; ++k)
            table.push_back({StopIdx(static_cast<std::uint32_t>(rng() % stops)),
                             static_cast<std::uint32_t>(rng() % 4) * 120});
    return tables;
}

// Minute-apart and irregular marks over the hour before the deadline,
// ascending and ending at it.
std::vector<std::uint32_t> window_marks(std::uint32_t deadline) {
    // Marks that would fall before time 0 are left out, as the unsigned subtraction would wrap. A
    // deadline of 1000 gives 400, 940 and 1000. Going back 0 seconds always passes, so the result
    // is never empty and callers may take its front and back.
    std::vector<std::uint32_t> marks;
    for (const std::uint32_t back : {3600u, 2700u, 1800u, 1790u, 600u, 60u, 0u})
        if (back <= deadline) marks.push_back(deadline - back);
    return marks;
}

// Keeps the states in the order the visitor receives them, so comparing the result with a stop's
// list checks order as well as content.
std::vector<rs::StopState> read_in_place(const rs::BoardingStates& states, StopIdx stop) {
    std::vector<rs::StopState> read;
    states.for_each_at(stop, [&](const rs::StopState& state) { read.push_back(state); });
    return read;
}

// Each search is read once into plain per-stop lists, which are the reference, and the in-place
// view, the gathered buffer and the reused percentile scratch are then held against them. The
// scratch objects live outside the seed loop so that leftovers from a larger or earlier search
// would show up as wrong cells.
TEST(ReverseFoldsInPlace, ReadTheListsStatesInOrderAndGiveTheirCells) {
    std::size_t states_compared = 0;
    // Scratch reused over every search of every case, as a worker reuses it.
    std::optional<rw::StopPercentiles> stop_window;
    std::optional<rw::PointPercentiles> point_window;
    rs::FlatBoardingStates gathered;
    for (std::uint64_t seed = 0; seed < 150; ++seed) {
        const routing_kit::RandomCase random = reverse_kit::random_deadline_case(seed);
        const Timetable& timetable = random.network.timetable;
        const std::uint32_t stops = timetable.stop_count();
        const ReversedTransfers reversed = ReversedTransfers::build(random.network.transfers);
        const auto tables = access_tables(stops, seed, 6);
        // Tables 0 and 3 get a walk of 300 and 1200 seconds, the other four none, so point cells
        // are compared both with and without one.
        std::vector<std::optional<std::uint32_t>> walks;
        for (std::size_t i = 0; i < tables.size(); ++i)
            walks.push_back(i % 3 == 0 ? std::optional<std::uint32_t>(300 * (i + 1)) : std::nullopt);
        // One state serves all requests of the seed in turn. The lists taken from it are copies,
        // while the in-place view reads the state itself and so is made again after each run.
        rs::ReverseState state;
        const auto requests = reverse_kit::destination_requests(random, seed);
        for (std::size_t j = 0; j < requests.size(); ++j) {
            const Request& request = requests[j];
            // The requests take turns with the three ways of keeping labels: request 0 keeps all,
            // 1 the winners, 2 the winners by arrival, 3 all again.
            const rs::Keep kept = std::array{rs::Keep::all, rs::Keep::winners, rs::Keep::winners_by_arrival}[j % 3];
            const std::vector<std::uint32_t> marks = window_marks(request.departure);
            // The request's departure is the deadline of a backward search and equals the last
            // mark. The first mark is handed over as well, because the windows folded below start
            // there.
            rs::ReverseSearch(timetable, reversed, request).keep(kept).first_deadline(marks.front()).run(state);
            const PerStopStates lists = reverse_kit::literal_lists(state);
            const rs::BoardingStates in_place(state);
            const std::string where = "seed " + std::to_string(seed) + ", request " + std::to_string(j);
            ASSERT_EQ(in_place.stop_count(), stops) << where;
            ASSERT_EQ(in_place.lists(), lists) << where;
            ASSERT_EQ(rs::collect_states(timetable, state), lists) << where;
            // Also a window with a mark at every arrival in it and a second
            // before: where a state starts and has not yet started to count.
            std::set<std::uint32_t> at_arrivals(marks.begin(), marks.end());
            // An arrival at 700 in a window from 400 to 1000 adds the marks 699 and 700. An
            // arrival of 0 would wrap to a huge number when 1 is taken off, and the upper bound
            // drops it. The set removes duplicates and keeps the marks ascending.
            for (const auto& at_stop : lists)
                for (const rs::StopState& listed : at_stop)
                    for (const std::uint32_t mark : {listed.arrival - 1, listed.arrival})
                        if (mark >= marks.front() && mark <= marks.back()) at_arrivals.insert(mark);
            const std::vector<std::uint32_t> arrival_marks(at_arrivals.begin(), at_arrivals.end());
            for (const auto* window : {&marks, &arrival_marks}) {
                // Scratch made for this window, reused over its stops.
                stop_window.emplace(*window, PERCENTILES);
                std::vector<std::uint32_t> durations;
                for (std::uint32_t s = 0; s < stops; ++s) {
                    std::vector<std::uint32_t> expected(PERCENTILES.size());
                    // The buffer starts at 7 and the expected one at 0, so a value that the fill
                    // leaves unwritten does not pass by matching a default.
                    std::vector<std::uint32_t> got(PERCENTILES.size(), 7);
                    // The flag says whether the origin is the destination itself. Here it is
                    // simply set for every third stop, so both settings are folded over many kinds
                    // of lists, and both sides get the same one.
                    rw::stop_percentiles_into(lists[s], *window, s % 3 == 0, PERCENTILES, durations, expected);
                    stop_window->fill(in_place, StopIdx(s), s % 3 == 0, got);
                    ASSERT_EQ(got, expected) << where << ", stop " << s << ", " << window->size() << " marks";
                }
            }
            // Made once per search after the stop windows are done; the fill further down reads
            // the gathered buffer through it.
            point_window.emplace(marks, PERCENTILES);
            for (std::uint32_t s = 0; s < stops; ++s) {
                const StopIdx stop(s);
                ASSERT_EQ(read_in_place(in_place, stop), lists[s]) << where << ", stop " << s;
                states_compared += lists[s].size();
                // Without a value the stop is treated as an ordinary origin; with the deadline it
                // is treated as the destination, which can be reached by staying there.
                for (const auto own : {std::optional<std::uint32_t>(), std::optional(request.departure)})
                    ASSERT_EQ(rw::stop_cell(in_place, stop, own), rw::stop_cell(lists[s], own))
                        << where << ", stop " << s;
            }
            // Gathering must replace what the previous search left in the buffer, even when that
            // one had more stops or longer lists; the stop count and each stop's span are checked
            // before any fold relies on them.
            gathered.gather(in_place);
            ASSERT_EQ(gathered.stop_count(), stops) << where;
            for (std::uint32_t s = 0; s < stops; ++s) {
                const auto at = gathered.at(StopIdx(s));
                ASSERT_EQ(std::vector(at.begin(), at.end()), lists[s]) << where << ", stop " << s;
            }
            const rw::EgressSeconds egress(request.egress);
            for (std::size_t i = 0; i < tables.size(); ++i) {
                ASSERT_EQ(rw::point_cell(gathered, tables[i], walks[i], request.departure),
                          rw::point_cell(lists, tables[i], walks[i], request.departure))
                    << where << ", table " << i;
                ASSERT_EQ(rw::access_winner(gathered, tables[i], egress, request.departure),
                          rw::access_winner(lists, tables[i], egress, request.departure))
                    << where << ", table " << i;
            }
            // Table i's percentiles start at i × 5, so six tables fill 30 values.
            std::vector<std::uint32_t> expected(tables.size() * PERCENTILES.size());
            std::vector<std::uint32_t> got(expected.size(), 7);
            // The reference side uses a fresh object over the lists, the tested side the reused
            // one over the gathered states, so a difference can come from the reuse or from the
            // reading.
            rw::PointPercentiles(marks, PERCENTILES).fill(lists, tables, walks, expected);
            point_window->fill(gathered, tables, walks, got);
            ASSERT_EQ(got, expected) << where;
        }
    }
    // Guards against a pass on networks where the searches find next to nothing.
    EXPECT_GT(states_compared, 5000u);
}

// The matrices of one random case, on an arena of `workers`, flattened in
// one vector: stop matrix, stop percentiles, point matrix, point
// percentiles, then the four values of the access matrix.
std::vector<std::uint32_t> matrices_on(const routing_kit::RandomCase& random, const std::vector<Request>& at_deadline,
                                       const std::vector<Request>& at_final_mark,
                                       const std::vector<Request>& point_requests,
                                       std::span<const StopIdx> destinations, std::span<const StopIdx> origins,
                                       std::span<const std::vector<StopWalk>> tables,
                                       std::span<const std::optional<std::uint32_t>> walks,
                                       std::span<const std::uint32_t> marks, int workers) {
    const Timetable& timetable = random.network.timetable;
    const ReversedTransfers reversed = ReversedTransfers::build(random.network.transfers);
    // Parallel work started inside the arena is limited to its number of threads, so the same
    // calls run once on a single thread and once on up to eight.
    tbb::task_arena arena(workers);
    return arena.execute([&] {
        std::vector<std::uint32_t> flat;
        // The blocks have to be appended in the order matrices_by_hand uses, since the caller
        // compares the two vectors position by position.
        const auto append = [&](const auto& values) { flat.insert(flat.end(), values.begin(), values.end()); };
        append(rm::arrive_by_time_matrix_with_progress(timetable, reversed, at_deadline, destinations, origins,
                                                       nullptr)
                   .values);
        append(rm::arrive_by_time_percentiles_with_progress(timetable, reversed, at_final_mark, destinations,
                                                            origins, marks, PERCENTILES, nullptr)
                   .values);
        append(rm::arrive_by_point_matrix_with_progress(timetable, reversed, point_requests, tables, walks, nullptr)
                   .values);
        // The percentile matrix takes requests whose deadline is the last mark, so copies are
        // moved there and the originals stay as they are for the access matrix below.
        std::vector<Request> point_window = point_requests;
        for (Request& request : point_window) request.departure = marks.back();
        append(rm::arrive_by_point_percentiles_with_progress(timetable, reversed, point_window, tables, walks, marks,
                                                             PERCENTILES, nullptr)
                   .values);
        const auto access = rm::arrive_by_matrix_with_access_with_progress(timetable, reversed, point_requests,
                                                                           tables, nullptr);
        for (const auto* values : {&access.departure, &access.duration, &access.rounds, &access.access_stop})
            append(*values);
        return flat;
    });
}

// The same matrices from the full search's per-stop lists, one search per
// request, each cell placed at (origin × destinations + destination) × run.
std::vector<std::uint32_t> matrices_by_hand(const routing_kit::RandomCase& random,
                                            const std::vector<Request>& at_deadline,
                                            const std::vector<Request>& point_requests,
                                            std::span<const StopIdx> destinations, std::span<const StopIdx> origins,
                                            std::span<const std::vector<StopWalk>> tables,
                                            std::span<const std::optional<std::uint32_t>> walks,
                                            std::span<const std::uint32_t> marks) {
    const Timetable& timetable = random.network.timetable;
    const ReversedTransfers reversed = ReversedTransfers::build(random.network.transfers);
    // Each call starts from a new state and sets no choice of labels or first deadline, so nothing
    // carries over between searches. The request is taken by value and the lists outlive the state
    // they were read from.
    const auto lists_of = [&](Request request) {
        rs::ReverseState state;
        rs::ReverseSearch(timetable, reversed, request).run(state);
        return reverse_kit::literal_lists(state);
    };
    const std::size_t run = PERCENTILES.size();
    const std::size_t d_count = destinations.size();
    const std::size_t p_count = point_requests.size();
    std::vector<std::uint32_t> stop_matrix(origins.size() * d_count);
    std::vector<std::uint32_t> stop_window(origins.size() * d_count * run);
    std::vector<std::uint32_t> durations;
    for (std::size_t j = 0; j < d_count; ++j) {
        // An excluded destination does not count as reached by staying there, so even the origin
        // at that same stop gets no value of its own.
        const bool own = !at_deadline[j].excludes_stop(destinations[j]);
        const PerStopStates at_deadline_lists = lists_of(at_deadline[j]);
        Request final_mark = at_deadline[j];
        final_mark.departure = marks.back();
        const PerStopStates window_lists = lists_of(final_mark);
        for (std::size_t i = 0; i < origins.size(); ++i) {
            const bool at_destination = own && origins[i] == destinations[j];
            stop_matrix[i * d_count + j] =
                rw::stop_cell(at_deadline_lists[origins[i].index()],
                              at_destination ? std::optional(at_deadline[j].departure) : std::nullopt);
            // With 3 destinations, origin 2 and destination 1 give cell 2 × 3 + 1 = 7, whose five
            // percentiles occupy positions 35 to 39.
            rw::stop_percentiles_into(window_lists[origins[i].index()], marks, at_destination, PERCENTILES,
                                      durations, std::span(stop_window).subspan((i * d_count + j) * run, run));
        }
    }
    std::vector<std::uint32_t> point_matrix(tables.size() * p_count);
    std::vector<std::uint32_t> point_window(tables.size() * p_count * run);
    // Pairs without a winner are skipped further down and keep this initial value in all four
    // parts.
    std::vector<std::vector<std::uint32_t>> access(4, std::vector<std::uint32_t>(tables.size() * p_count, UNREACHED));
    for (std::size_t j = 0; j < p_count; ++j) {
        const PerStopStates lists = lists_of(point_requests[j]);
        Request final_mark = point_requests[j];
        final_mark.departure = marks.back();
        const PerStopStates window_lists = lists_of(final_mark);
        std::vector<std::optional<std::uint32_t>> column_walks;
        // The walks are laid out table by table, one per point, while the fold takes one point at
        // a time, so column j is picked out. With 5 points, table 1 and point 0 read walks[5].
        for (std::size_t i = 0; i < tables.size(); ++i) column_walks.push_back(walks[i * p_count + j]);
        std::vector<std::uint32_t> column(tables.size() * run);
        rw::PointPercentiles(marks, PERCENTILES).fill(window_lists, tables, column_walks, column);
        const rw::EgressSeconds egress(point_requests[j].egress);
        for (std::size_t i = 0; i < tables.size(); ++i) {
            const std::size_t at = i * p_count + j;
            point_matrix[at] = rw::point_cell(lists, tables[i], column_walks[i], point_requests[j].departure);
            // The column holds five values per table for one point only; each run is copied to its
            // place in the full matrix, where the neighbours are the other points of the same
            // table.
            std::copy_n(column.begin() + static_cast<std::ptrdiff_t>(i * run), run,
                        point_window.begin() + static_cast<std::ptrdiff_t>(at * run));
            if (const auto winner = rw::access_winner(lists, tables[i], egress, point_requests[j].departure)) {
                access[0][at] = winner->journey.departure;
                access[1][at] = winner->journey.arrival - winner->journey.departure;
                access[2][at] = static_cast<std::uint32_t>(winner->journey.rounds);
                access[3][at] = winner->access_stop;
            }
        }
    }
    std::vector<std::uint32_t> flat;
    for (const auto* values : {&stop_matrix, &stop_window, &point_matrix, &point_window, &access[0], &access[1],
                               &access[2], &access[3]})
        flat.insert(flat.end(), values->begin(), values->end());
    return flat;
}

TEST(ReverseFoldsInPlace, MatricesEqualTheFullSearchsListsOnOneAndEightWorkers) {
    std::size_t reached = 0;
    for (std::uint64_t seed = 0; seed < 60; ++seed) {
        const routing_kit::RandomCase random = reverse_kit::random_deadline_case(seed);
        const std::uint32_t stops = random.network.timetable.stop_count();
        std::vector<StopIdx> origins;
        for (std::uint32_t s = 0; s < stops; ++s) origins.push_back(StopIdx(s));
        // With 4 stops, row 0 now belongs to stop 3, so a matrix that used stop numbers as row
        // numbers would not match.
        std::reverse(origins.begin(), origins.end());  // not the stops' own order
        std::vector<StopIdx> destinations;
        std::vector<Request> at_deadline;
        // Even seeds take every stop as a destination, odd ones every second stop, so that columns
        // and stop numbers differ there.
        for (std::uint32_t d = 0; d < stops; d += 1 + static_cast<std::uint32_t>(seed % 2)) {
            destinations.push_back(StopIdx(d));
            Request request = random.request;
            request.egress = {{StopIdx(d), 0}};
            at_deadline.push_back(std::move(request));
        }
        const std::vector<std::uint32_t> marks = window_marks(random.request.departure);
        std::vector<Request> at_final_mark = at_deadline;
        for (Request& request : at_final_mark) request.departure = marks.back();
        // Destination points: egress tables of one to three stops with walks.
        std::vector<Request> point_requests;
        // The shifted seed draws other tables than the origins' below. Five points against seven
        // tables make 35 pairs, a matrix that is not square, so swapped rows and columns would
        // show.
        for (const auto& table : access_tables(stops, seed + 1000, 5)) {
            Request request = random.request;
            request.egress = table;
            point_requests.push_back(std::move(request));
        }
        const auto tables = access_tables(stops, seed, 7);
        std::vector<std::optional<std::uint32_t>> walks;
        // Every fourth pair has a walk, starting with 240 seconds at k = 1 and 1200 at k = 5; the
        // others have none.
        for (std::size_t k = 0; k < tables.size() * point_requests.size(); ++k)
            walks.push_back(k % 4 == 1 ? std::optional<std::uint32_t>(240 * k) : std::nullopt);
        // Worked out once and held against both worker counts, so the two runs must also agree
        // with each other.
        const auto expected =
            matrices_by_hand(random, at_deadline, point_requests, destinations, origins, tables, walks, marks);
        const std::string where = "seed " + std::to_string(seed);
        for (const int workers : {1, 8})
            ASSERT_EQ(matrices_on(random, at_deadline, at_final_mark, point_requests, destinations, origins, tables,
                                  walks, marks, workers),
                      expected)
                << where << ", " << workers << " workers";
        reached += static_cast<std::size_t>(std::count_if(expected.begin(), expected.end(),
                                                          [](std::uint32_t v) { return v != UNREACHED; }));
    }
    // Without this a set of matrices holding nothing but unreached values would pass.
    EXPECT_GT(reached, 2000u);
}

}  // namespace
}  // namespace tarnio
