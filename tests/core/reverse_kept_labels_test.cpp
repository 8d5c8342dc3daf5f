// Backward searches that keep only what can lead to a winner against the
// full search on the routing kit's random networks (after-midnight runs of
// the previous service day, exclusions, one- and two-way footpaths, closed
// or not, 0 to 3 transfers, full and sparse calendars), for every
// destination and for multi-target requests. For winners at the deadline:
// at every stop the winning boarding state, for random access tables the
// composed winner with its access stop, and the departures a route query
// replays. For winners by arrival: the same winners at every deadline of a
// window, the percentile cells of stops and points, and the departures a
// route query over a window replays. For the winners of some stops only:
// those winners and the cells composed over them; and, by arrival at the
// deadline alone or over a window, the departures replayed from and
// through those stops.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "routers/reverse/profile.h"
#include "routers/reverse/search.h"
#include "routers/reverse/winners.h"
#include "routers/tbtr/day_timetable.h"
#include "support/reverse_kit.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

namespace rs = reverse::search;
namespace rw = reverse::winners;
using PerStopStates = std::vector<std::vector<rs::StopState>>;

// Random access tables: one to three (stop, walk) entries, a stop now and
// then listed twice.
std::vector<std::vector<StopWalk>> access_tables(std::uint32_t stops, std::uint64_t seed) {
    std::mt19937_64 rng(seed * 31 + 7);
    std::vector<std::vector<StopWalk>> tables(8);
    for (auto& table : tables)
        for (std::uint64_t k = 0; k < 1 + rng() % 3; ++k)
            table.push_back({StopIdx(static_cast<std::uint32_t>(rng() % stops)),
                             static_cast<std::uint32_t>(rng() % 4) * 120});
    return tables;
}

// The departures an arrive-by route query replays through one access
// table: every boarding state left by an entry's walk, Pareto-filtered.
std::vector<rs::Candidate> route_candidates(const PerStopStates& states, std::span<const StopWalk> access) {
    std::vector<rs::Candidate> candidates;
    for (const StopWalk& entry : access)
        for (const rs::StopState& state : states[entry.stop.index()])
            if (state.time >= entry.seconds)
                candidates.push_back({state.time - entry.seconds, state.round, state.arrival});
    return rs::mark_candidates(std::move(candidates));
}

// The winner among a stop's states arriving by `deadline`.
std::optional<rs::Candidate> stop_winner(const std::vector<rs::StopState>& states,
                                         std::uint32_t deadline = UNREACHED) {
    rw::Winner winner;
    for (const rs::StopState& state : states)
        if (state.arrival <= deadline) winner.offer(rw::boarding_candidate(state));
    return winner.best();
}

// Per stop, the percentile cells over the marks; then the point cells of
// the access tables (with a direct walk now and then).
std::vector<std::uint32_t> window_cells(const PerStopStates& states, std::span<const std::uint32_t> marks,
                                        std::span<const std::vector<StopWalk>> tables) {
    const std::vector<double> percentiles = {0, 25, 50, 90, 100};
    std::vector<std::uint32_t> cells(percentiles.size() * (states.size() + tables.size()));
    std::vector<std::uint32_t> durations;
    for (std::size_t s = 0; s < states.size(); ++s)
        rw::stop_percentiles_into(states[s], marks, s % 2 == 0, percentiles, durations,
                                  std::span(cells).subspan(s * percentiles.size(), percentiles.size()));
    std::vector<std::optional<std::uint32_t>> walks;
    for (std::size_t i = 0; i < tables.size(); ++i)
        walks.push_back(i % 3 == 0 ? std::optional<std::uint32_t>(600 * i) : std::nullopt);
    rw::PointPercentiles(marks, percentiles)
        .fill(states, tables, walks, std::span(cells).subspan(states.size() * percentiles.size()));
    return cells;
}

struct Searched {
    PerStopStates states;
    std::size_t labels = 0;
};

Searched search(const routing_kit::RandomCase& random, const ReversedTransfers& reversed, const Request& request,
                const std::shared_ptr<const tbtr::DayTimetable>& day, rs::Keep kept, std::uint32_t first_deadline,
                rs::ReverseState& state, const rs::WinnerReads* reads = nullptr) {
    rs::ReverseSearch(random.network.timetable, reversed, request, day)
        .keep(kept)
        .first_deadline(first_deadline)
        .read_winners(reads)
        .run(state);
    Searched searched{rs::collect_states(random.network.timetable, state)};
    for (std::uint32_t round = 0; round < state.rounds(); ++round)
        for (std::uint32_t stop = 0; stop < state.stop_count(); ++stop)
            searched.labels += state.labels(round, StopIdx(stop)).size();
    return searched;
}

// The departures a route query over the marks replays (and its walk-only
// ones, with a direct walk of ten minutes unless `direct_walk` is false).
std::vector<rs::Candidate> window_candidates(const PerStopStates& states, std::span<const std::uint32_t> marks,
                                             std::span<const StopWalk> access, bool direct_walk = true) {
    std::vector<rs::AccessProfile> accesses;
    for (const StopWalk& entry : access)
        accesses.push_back({entry.seconds, rs::reverse_profile_states(states[entry.stop.index()], marks)});
    return rs::profile_union(accesses, marks, direct_walk, 600);
}

// A random case with what every search of it shares.
struct SearchedCase {
    explicit SearchedCase(std::uint64_t seed)
        : random(reverse_kit::random_deadline_case(seed)),
          reversed(ReversedTransfers::build(random.network.transfers)),
          day(tbtr::DayTimetable::for_date(random.network.timetable, random.request.services_today,
                                           random.request.services_previous_day)),
          tables(access_tables(random.network.timetable.stop_count(), seed)) {}

    routing_kit::RandomCase random;
    ReversedTransfers reversed;
    std::shared_ptr<const tbtr::DayTimetable> day;
    std::vector<std::vector<StopWalk>> tables;
};

// The first deadline a window of `window` seconds before the request's
// deadline reads; 0 without a window.
std::uint32_t first_deadline_of(const Request& request, std::optional<std::uint32_t> window) {
    return window ? request.departure - std::min(*window, request.departure) : 0;
}

// Runs the full search and one keeping `kept` (for the deadlines of the
// window, when given) on every request of 400 random cases (one state
// each, reused as the drivers do), hands both results to `compare`, and
// checks that the rule had work to do.
template <class Compare>
void against_the_full_search(rs::Keep kept, Compare&& compare,
                             std::function<std::optional<std::uint32_t>(std::uint64_t)> window_of = {}) {
    std::size_t full_labels = 0;
    std::size_t kept_labels = 0;
    for (std::uint64_t seed = 0; seed < 400; ++seed) {
        const SearchedCase searched(seed);
        const auto& [random, reversed, day, tables] = searched;
        rs::ReverseState full_state;
        rs::ReverseState kept_state;
        const auto requests = reverse_kit::destination_requests(random, seed);
        const std::optional<std::uint32_t> window = window_of ? window_of(seed) : std::nullopt;
        for (std::size_t j = 0; j < requests.size(); ++j) {
            const Searched full = search(random, reversed, requests[j], day, rs::Keep::all, 0, full_state);
            const Searched pruned =
                search(random, reversed, requests[j], day, kept, first_deadline_of(requests[j], window), kept_state);
            full_labels += full.labels;
            kept_labels += pruned.labels;
            compare(requests[j], tables, full.states, pruned.states,
                    "seed " + std::to_string(seed) + ", request " + std::to_string(j), window);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
    EXPECT_LT(kept_labels, full_labels * 9 / 10);
}

TEST(ReverseKeptLabels, WinnersAtTheDeadlineAreTheFullSearchs) {
    against_the_full_search(rs::Keep::winners, [](const Request& request,
                                                  const std::vector<std::vector<StopWalk>>& tables,
                                                  const PerStopStates& full, const PerStopStates& pruned,
                                                  const std::string& where, std::optional<std::uint32_t>) {
        for (std::size_t s = 0; s < full.size(); ++s)
            ASSERT_EQ(stop_winner(pruned[s]), stop_winner(full[s])) << where << ", stop " << s;
        const rw::EgressSeconds egress(request.egress);
        for (const auto& table : tables) {
            ASSERT_EQ(rw::access_winner(pruned, table, egress, request.departure),
                      rw::access_winner(full, table, egress, request.departure))
                << where;
            ASSERT_EQ(rw::point_cell(pruned, table, std::nullopt, request.departure),
                      rw::point_cell(full, table, std::nullopt, request.departure))
                << where;
            ASSERT_EQ(route_candidates(pruned, table), route_candidates(full, table)) << where;
        }
    });
}

// Winners by arrival, against the full search: per stop the winner at
// every deadline the search serves (from the window's first on, when
// there is one: minute marks over the last hour and every arrival of the
// full search, where a state starts to count), the percentile cells of
// stops and points, and the departures a route query over them replays.
std::vector<std::uint32_t> deadlines_from(const Request& request, const PerStopStates& full, std::uint32_t first) {
    std::set<std::uint32_t> deadlines;
    for (std::uint32_t k = 0; k <= 60 && k * 60 <= request.departure; ++k)
        deadlines.insert(request.departure - k * 60);
    for (const auto& states : full)
        for (const rs::StopState& state : states) deadlines.insert(state.arrival);
    std::vector<std::uint32_t> marks;
    for (const std::uint32_t deadline : deadlines)
        if (deadline >= first) marks.push_back(deadline);
    return marks;
}

void compare_by_arrival(const Request& request, const std::vector<std::vector<StopWalk>>& tables,
                        const PerStopStates& full, const PerStopStates& pruned, const std::string& where,
                        std::optional<std::uint32_t> window) {
    const std::vector<std::uint32_t> marks = deadlines_from(request, full, first_deadline_of(request, window));
    if (marks.empty()) return;
    for (std::size_t s = 0; s < full.size(); ++s)
        for (const std::uint32_t mark : marks)
            ASSERT_EQ(stop_winner(pruned[s], mark), stop_winner(full[s], mark))
                << where << ", stop " << s << ", deadline " << mark;
    ASSERT_EQ(window_cells(pruned, marks, tables), window_cells(full, marks, tables)) << where;
    for (const auto& table : tables)
        ASSERT_EQ(window_candidates(pruned, marks, table), window_candidates(full, marks, table)) << where;
}

TEST(ReverseKeptLabels, WinnersByArrivalAreTheFullSearchsAtEveryDeadline) {
    against_the_full_search(rs::Keep::winners_by_arrival, compare_by_arrival);
}

// With a first deadline (windows of 10 minutes to 2 hours before the
// search's, or none), a cover may arrive as late as it: equal from there on.
TEST(ReverseKeptLabels, WinnersByArrivalFromAFirstDeadlineAreTheFullSearchsFromThere) {
    against_the_full_search(rs::Keep::winners_by_arrival, compare_by_arrival, [](std::uint64_t seed) {
        return seed % 7 == 6 ? std::nullopt : std::optional<std::uint32_t>(600 * (1 + seed % 12));
    });
}

// Up to six targets of a random case over three tags (0, spread and twice
// that), a stop now and then in two tags.
struct TaggedTargets {
    Request request;
    std::vector<std::uint32_t> tags;

    TaggedTargets(const routing_kit::RandomCase& random, std::uint64_t seed, std::uint32_t spread)
        : request(random.request) {
        const std::uint32_t stops = random.network.timetable.stop_count();
        request.egress.clear();
        std::mt19937_64 rng(seed * 17 + 3);
        for (std::uint64_t k = 0; k < 1 + rng() % 6; ++k) {
            request.egress.push_back({StopIdx(static_cast<std::uint32_t>(rng() % stops)),
                                      static_cast<std::uint32_t>(rng() % 3) * 90});
            tags.push_back(static_cast<std::uint32_t>(rng() % 3) * spread);
        }
    }

    // The request with the targets of `tag` alone.
    Request alone_request(std::uint32_t tag) const {
        Request alone = request;
        alone.egress.clear();
        for (std::size_t i = 0; i < tags.size(); ++i)
            if (tags[i] == tag) alone.egress.push_back(request.egress[i]);
        return alone;
    }

    // The full untagged search over those targets.
    PerStopStates alone(const Timetable& timetable, const ReversedTransfers& reversed, std::uint32_t tag) const {
        rs::ReverseState state;
        rs::ReverseSearch(timetable, reversed, alone_request(tag)).run(state);
        return rs::collect_states(timetable, state);
    }
};

// The states of one tag, per stop in their order.
PerStopStates states_of_tag(const std::vector<std::vector<rs::TaggedStopState>>& per_stop, std::uint32_t tag) {
    PerStopStates of_tag(per_stop.size());
    for (std::size_t s = 0; s < per_stop.size(); ++s)
        for (const rs::TaggedStopState& entry : per_stop[s])
            if (entry.tag == tag) of_tag[s].push_back({entry.round, entry.time, entry.arrival});
    return of_tag;
}

std::size_t state_count(const std::vector<std::vector<rs::TaggedStopState>>& per_stop) {
    std::size_t count = 0;
    for (const auto& states : per_stop) count += states.size();
    return count;
}

// One tagged search over several targets, each tag keeping its winners
// (at the deadline, or by arrival) or every label, against one full
// untagged search per tag over that tag's targets: per stop the winner (at
// every deadline, for winners by arrival), and the composed winners of the
// access tables at the search's deadline. Keeping every label, each tag's
// states are the full search's, in the same order.
class TaggedKeptLabels : public testing::TestWithParam<rs::Keep> {};

TEST_P(TaggedKeptLabels, AreEachTargetsOwnFullSearchs) {
    const rs::Keep kept = GetParam();
    std::size_t compared = 0;
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        const routing_kit::RandomCase random = reverse_kit::random_deadline_case(seed);
        const Timetable& timetable = random.network.timetable;
        const std::uint32_t stops = timetable.stop_count();
        const ReversedTransfers reversed = ReversedTransfers::build(random.network.transfers);
        // Keeping every label, the tags lie millions apart: the search then
        // finds its round's staircases in a table rather than in rows by
        // stop (which the tags of the kept searches use).
        const std::uint32_t spread = kept == rs::Keep::all ? 1000003 : 1;
        const TaggedTargets targets(random, seed, spread);
        const auto per_stop = rs::reverse_one_to_all_tagged(timetable, reversed, targets.request, targets.tags, kept);
        const auto tables = access_tables(stops, seed);
        for (std::uint32_t tag = 0; tag < 3; ++tag) {
            const PerStopStates full = targets.alone(timetable, reversed, tag * spread);
            const PerStopStates of_tag = states_of_tag(per_stop, tag * spread);
            const std::string where = "seed " + std::to_string(seed) + ", tag " + std::to_string(tag);
            for (std::uint32_t s = 0; s < stops; ++s) {
                if (kept == rs::Keep::all) ASSERT_EQ(of_tag[s], full[s]) << where << ", stop " << s;
                for (const rs::StopState& state_of_full : full[s]) {
                    if (kept == rs::Keep::winners_by_arrival) {
                        ASSERT_EQ(stop_winner(of_tag[s], state_of_full.arrival),
                                  stop_winner(full[s], state_of_full.arrival))
                            << where << ", stop " << s;
                    }
                }
                ASSERT_EQ(stop_winner(of_tag[s]), stop_winner(full[s])) << where << ", stop " << s;
                compared += full[s].size();
            }
            for (const auto& table : tables)
                ASSERT_EQ(rw::point_cell(of_tag, table, 600, targets.request.departure),
                          rw::point_cell(full, table, 600, targets.request.departure))
                    << where;
        }
    }
    EXPECT_GT(compared, 1000u);
}

// A tagged search that reads the winners of some stops (every stop, or
// random ones with the access tables' stops among them) takes each tag's
// floors apart: against one full untagged search per tag over that tag's
// targets, every read stop's winner (by arrival: at every arrival of the
// full search), and the composed winners and point cells of the access
// tables. The floors must have work to do: fewer states than the tagged
// search keeping the same without them (for winners, a tenth fewer).
class TaggedReadStops : public testing::TestWithParam<rs::Keep> {};

TEST_P(TaggedReadStops, AreEachTargetsOwnFullSearchs) {
    const rs::Keep kept = GetParam();
    std::size_t compared = 0;
    std::size_t floored_states = 0;
    std::size_t unfloored_states = 0;
    for (std::uint64_t seed = 0; seed < 300; ++seed) {
        const SearchedCase searched(seed);
        const auto& [random, reversed, day, tables] = searched;
        const Timetable& timetable = random.network.timetable;
        std::vector<StopIdx> read;
        std::mt19937_64 rng(seed * 13 + 5);
        for (std::uint32_t s = 0; s < timetable.stop_count(); ++s)
            if (seed % 3 == 0 || rng() % 4 == 0) read.push_back(StopIdx(s));
        for (const auto& table : tables)
            for (const StopWalk& entry : table) read.push_back(entry.stop);
        const rs::WinnerReads reads(reversed, read);
        const TaggedTargets targets(random, seed, 1);
        const Request& request = targets.request;
        const auto floored = rs::reverse_one_to_all_tagged(timetable, reversed, request, targets.tags, kept, day, &reads);
        floored_states += state_count(floored);
        unfloored_states +=
            state_count(rs::reverse_one_to_all_tagged(timetable, reversed, request, targets.tags, kept, day));
        for (std::uint32_t tag = 0; tag < 3; ++tag) {
            const PerStopStates full = targets.alone(timetable, reversed, tag);
            const PerStopStates of_tag = states_of_tag(floored, tag);
            const std::string where = "seed " + std::to_string(seed) + ", tag " + std::to_string(tag);
            for (const StopIdx stop : reads.stops()) {
                const std::size_t s = stop.index();
                ASSERT_EQ(stop_winner(of_tag[s]), stop_winner(full[s])) << where << ", stop " << s;
                for (const rs::StopState& state_of_full : full[s]) {
                    if (kept != rs::Keep::winners_by_arrival) break;
                    ASSERT_EQ(stop_winner(of_tag[s], state_of_full.arrival), stop_winner(full[s], state_of_full.arrival))
                        << where << ", stop " << s;
                }
                compared += full[s].empty() ? 0 : 1;
            }
            const rw::EgressSeconds egress(targets.alone_request(tag).egress);
            for (const auto& table : tables) {
                ASSERT_EQ(rw::access_winner(of_tag, table, egress, request.departure),
                          rw::access_winner(full, table, egress, request.departure))
                    << where;
                ASSERT_EQ(rw::point_cell(of_tag, table, 300, request.departure),
                          rw::point_cell(full, table, 300, request.departure))
                    << where;
            }
        }
    }
    EXPECT_GT(compared, 1000u);
    // From the first deadline 0 on, by arrival, floors drop less.
    EXPECT_LT(floored_states, kept == rs::Keep::winners ? unfloored_states * 9 / 10 : unfloored_states);
}

INSTANTIATE_TEST_SUITE_P(ReverseKeptLabels, TaggedReadStops,
                         testing::Values(rs::Keep::winners, rs::Keep::winners_by_arrival),
                         [](const testing::TestParamInfo<rs::Keep>& info) {
                             return info.param == rs::Keep::winners ? "Winners" : "WinnersByArrival";
                         });

// Searches for the winners of some stops (every stop, or random ones with
// the access tables' stops among them) against the full search, on the
// random networks of the other tests, for every destination and
// multi-target requests: `compare` gets the read stops and both searches'
// states. `kept` is winners, or winners by arrival read at the search's
// deadline alone; random stops are read one in `one_in`, and every stop
// in every third case when `every_third`. The floors must have work to
// do: fewer labels than the search keeping the same without them.
template <class Compare>
void read_stops_against_the_full_search(rs::Keep kept, std::uint64_t one_in, bool every_third, Compare&& compare,
                                        std::function<std::optional<std::uint32_t>(std::uint64_t)> window_of = {}) {
    std::size_t floored_labels = 0;
    std::size_t unfloored_labels = 0;
    for (std::uint64_t seed = 0; seed < 400; ++seed) {
        const SearchedCase searched(seed);
        const auto& [random, reversed, day, tables] = searched;
        const std::uint32_t stops = random.network.timetable.stop_count();
        std::vector<StopIdx> read;
        std::mt19937_64 rng(seed * 13 + 5);
        for (std::uint32_t s = 0; s < stops; ++s)
            if ((every_third && seed % 3 == 0) || rng() % one_in == 0) read.push_back(StopIdx(s));
        for (const auto& table : tables)
            for (const StopWalk& entry : table) read.push_back(entry.stop);
        const rs::WinnerReads reads(reversed, read);
        rs::ReverseState full_state;
        rs::ReverseState unfloored_state;
        rs::ReverseState floored_state;
        const auto requests = reverse_kit::destination_requests(random, seed);
        for (std::size_t j = 0; j < requests.size(); ++j) {
            const Request& request = requests[j];
            const std::optional<std::uint32_t> window = window_of ? window_of(seed) : std::nullopt;
            const std::uint32_t first = kept == rs::Keep::winners ? 0
                                        : window                  ? first_deadline_of(request, window)
                                                                  : request.departure;
            const Searched full = search(random, reversed, request, day, rs::Keep::all, 0, full_state);
            unfloored_labels += search(random, reversed, request, day, kept, first, unfloored_state).labels;
            const Searched floored = search(random, reversed, request, day, kept, first, floored_state, &reads);
            floored_labels += floored.labels;
            compare(request, reads.stops(), tables, full.states, floored.states,
                    "seed " + std::to_string(seed) + ", request " + std::to_string(j), first);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
    EXPECT_LT(floored_labels, unfloored_labels * 9 / 10);
}

// At the deadline: every read stop's winner, every composed winner, point
// cell and direct-walk point cell of the access tables.
TEST(ReverseKeptLabels, WinnersOfTheReadStopsAreTheFullSearchs) {
    std::size_t compared = 0;
    read_stops_against_the_full_search(
        rs::Keep::winners, 4, true,
        [&](const Request& request, std::span<const StopIdx> read, const std::vector<std::vector<StopWalk>>& tables,
            const PerStopStates& full, const PerStopStates& floored, const std::string& where, std::uint32_t) {
            for (const StopIdx stop : read) {
                ASSERT_EQ(stop_winner(floored[stop.index()]), stop_winner(full[stop.index()]))
                    << where << ", stop " << stop.value();
                compared += full[stop.index()].empty() ? 0 : 1;
            }
            const rw::EgressSeconds egress(request.egress);
            for (const auto& table : tables) {
                ASSERT_EQ(rw::access_winner(floored, table, egress, request.departure),
                          rw::access_winner(full, table, egress, request.departure))
                    << where;
                for (const std::optional<std::uint32_t> walk : {std::optional<std::uint32_t>(), std::optional(300u)})
                    ASSERT_EQ(rw::point_cell(floored, table, walk, request.departure),
                              rw::point_cell(full, table, walk, request.departure))
                        << where;
            }
        });
    EXPECT_GT(compared, 1000u);
}

// The departures replayed over `marks` from every read stop and through
// every access table, floored against full; counts the read stops with
// candidates, and those with several.
void expect_read_candidates(std::span<const std::uint32_t> marks, std::span<const StopIdx> read,
                            const std::vector<std::vector<StopWalk>>& tables, const PerStopStates& full,
                            const PerStopStates& floored, const std::string& where, std::size_t& compared,
                            std::size_t& several) {
    for (const StopIdx stop : read) {
        const StopWalk own[] = {{stop, 0}};
        const std::vector<rs::Candidate> expected = window_candidates(full, marks, own, false);
        ASSERT_EQ(window_candidates(floored, marks, own, false), expected) << where << ", stop " << stop.value();
        compared += expected.empty() ? 0 : 1;
        several += expected.size() > 1 ? 1 : 0;
    }
    for (const auto& table : tables)
        ASSERT_EQ(window_candidates(floored, marks, table, false), window_candidates(full, marks, table, false))
            << where;
}

// At the deadline alone, by arrival: what the arrive-by least-cost
// matrices read, the departures replayed from every read stop (every ride
// count's latest state that leaves later than those with fewer rides) and
// through every access table. Few stops are read, so that floors under
// the winners alone would drop states with fewer rides.
TEST(ReverseKeptLabels, EveryRideCountOfTheReadStopsIsTheFullSearchs) {
    std::size_t compared = 0;
    std::size_t several = 0;
    read_stops_against_the_full_search(
        rs::Keep::winners_by_arrival, 16, false,
        [&](const Request& request, std::span<const StopIdx> read, const std::vector<std::vector<StopWalk>>& tables,
            const PerStopStates& full, const PerStopStates& floored, const std::string& where, std::uint32_t) {
            const std::uint32_t marks[] = {request.departure};
            expect_read_candidates(marks, read, tables, full, floored, where, compared, several);
        });
    EXPECT_GT(compared, 1000u);
    // Stops where a state with more rides leaves later than the fewest.
    EXPECT_GT(several, 50u);
}

// Over windows of 10 minutes to 2 hours, by arrival: what the arrive-by
// least-cost matrices read over a window, the departures replayed from
// every read stop and through every access table at every deadline from
// the window's first (minute marks over the last hour, and every arrival
// of the full search, where a state starts to count).
TEST(ReverseKeptLabels, EveryRideCountOfTheReadStopsOverAWindowIsTheFullSearchs) {
    std::size_t compared = 0;
    std::size_t several = 0;
    read_stops_against_the_full_search(
        rs::Keep::winners_by_arrival, 16, false,
        [&](const Request& request, std::span<const StopIdx> read, const std::vector<std::vector<StopWalk>>& tables,
            const PerStopStates& full, const PerStopStates& floored, const std::string& where, std::uint32_t first) {
            const std::vector<std::uint32_t> marks = deadlines_from(request, full, first);
            expect_read_candidates(marks, read, tables, full, floored, where, compared, several);
        },
        [](std::uint64_t seed) { return std::optional<std::uint32_t>(600 * (1 + seed % 12)); });
    EXPECT_GT(compared, 1000u);
    EXPECT_GT(several, 50u);
}

INSTANTIATE_TEST_SUITE_P(ReverseKeptLabels, TaggedKeptLabels,
                         testing::Values(rs::Keep::winners, rs::Keep::winners_by_arrival, rs::Keep::all),
                         [](const testing::TestParamInfo<rs::Keep>& info) {
                             return info.param == rs::Keep::winners ? "Winners"
                                    : info.param == rs::Keep::all   ? "All"
                                                                    : "WinnersByArrival";
                         });

// An untagged search by arrival over a window keeps, per stop, one front
// of the earlier rounds' labels that may cover a label; a tagged one keeps
// none and looks at each earlier round's list of the label's tag. With
// every target on one tag both drop the same labels: every list of every
// round and stop is the same, label for label and in order, but for the
// tags the two searches give their labels. On random
// networks over every footpath kind (flagged transitive or not, closed or
// not), for every destination and multi-target requests, over windows of
// 10 minutes to 20 hours and from midnight (long fronts), each state
// reused from request to request as the drivers do.
struct FootpathKind {
    bool transitive;
    bool closed;
};

// A random case as random_deadline_case draws it, over `kind` of footpaths.
routing_kit::RandomCase window_case(std::uint64_t seed, FootpathKind kind) {
    routing_kit::RandomOptions options;
    options.transitive = kind.transitive;
    options.closed_footpaths = kind.closed;
    options.exclusions = seed % 3 != 1;
    options.max_transfers = static_cast<std::uint8_t>(seed % 4);
    options.sparse_calendar = seed % 5 == 0;
    routing_kit::RandomCase random = routing_kit::random_case(seed, options);
    random.request.departure += static_cast<std::uint32_t>(seed % 5) * 1800;
    return random;
}

// Runs a search by arrival from `first` on, one-tag (every target on tag
// 0) or untagged without tags.
void run_by_arrival(const routing_kit::RandomCase& random, const ReversedTransfers& reversed,
                    const std::shared_ptr<const tbtr::DayTimetable>& day, const Request& request,
                    std::uint32_t first, bool one_tag, rs::ReverseState& state) {
    const std::vector<std::uint32_t> tags(request.egress.size(), 0);
    std::optional<std::span<const std::uint32_t>> tag_span;
    if (one_tag) tag_span = std::span(tags);
    rs::ReverseSearch(random.network.timetable, reversed, request, day, tag_span, one_tag)
        .keep(rs::Keep::winners_by_arrival)
        .first_deadline(first)
        .run(state);
}

TEST(ReverseKeptLabels, AnUntaggedWindowSearchKeepsTheListsOfItsOneTagSearch) {
    // An untagged search without tags tags a label with its target's
    // egress entry (what it traces back to), the one-tag search with 0.
    const auto same_but_the_tag = [](const rs::RLabel& a, const rs::RLabel& b) {
        return a.stop == b.stop && a.time == b.time && a.arrival == b.arrival && a.walk == b.walk &&
               a.by_ride == b.by_ride;
    };
    constexpr FootpathKind kinds[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    // Window lengths; the last reaches back to midnight.
    constexpr std::uint32_t windows[] = {600, 1800, 3600, 7200, 14400, 28800, 72000, UNREACHED};
    std::size_t compared = 0;
    std::size_t later_rounds = 0;
    for (std::uint64_t seed = 0; seed < 300; ++seed)
        for (const FootpathKind kind : kinds) {
            const routing_kit::RandomCase random = window_case(seed, kind);
            const ReversedTransfers reversed = ReversedTransfers::build(random.network.transfers);
            const auto day = tbtr::DayTimetable::for_date(random.network.timetable, random.request.services_today,
                                                          random.request.services_previous_day);
            rs::ReverseState untagged;
            rs::ReverseState one_tag;
            const auto requests = reverse_kit::destination_requests(random, seed);
            for (std::size_t j = 0; j < requests.size(); ++j) {
                const std::uint32_t first = first_deadline_of(requests[j], windows[(seed + j) % std::size(windows)]);
                run_by_arrival(random, reversed, day, requests[j], first, false, untagged);
                run_by_arrival(random, reversed, day, requests[j], first, true, one_tag);
                const std::string where = "seed " + std::to_string(seed) + ", transitive " +
                                          std::to_string(kind.transitive) + ", closed " + std::to_string(kind.closed) +
                                          ", request " + std::to_string(j) + ", first " + std::to_string(first);
                ASSERT_EQ(untagged.rounds(), one_tag.rounds()) << where;
                for (std::uint32_t round = 0; round < untagged.rounds(); ++round)
                    for (std::uint32_t stop = 0; stop < untagged.stop_count(); ++stop) {
                        const auto kept = untagged.labels(round, StopIdx(stop));
                        ASSERT_TRUE(std::ranges::equal(kept, one_tag.labels(round, StopIdx(stop)), same_but_the_tag))
                            << where << ", round " << round << ", stop " << stop;
                        compared += kept.size();
                        if (round >= 2) later_rounds += kept.size();
                    }
            }
        }
    EXPECT_GT(compared, 400000u);
    // Labels of the rounds the fronts drop from.
    EXPECT_GT(later_rounds, 30000u);
}

// A read stop the timetable lacks is an internal error, never a read past
// the floors' tables: at one deadline and over a window alike.
TEST(ReverseKeptLabels, AReadStopOutsideTheTimetableIsAnInternalError) {
    const SearchedCase searched(1);
    const auto& [random, reversed, day, tables] = searched;
    const std::vector<StopIdx> read = {StopIdx(random.network.timetable.stop_count() + 3)};
    const rs::WinnerReads reads(reversed, read);
    const Request request = reverse_kit::destination_requests(random, 1).front();
    using Window = std::optional<std::uint32_t>;
    for (const Window window : {Window{}, Window{3600}}) {
        const rs::Keep kept = window ? rs::Keep::winners_by_arrival : rs::Keep::winners;
        const std::uint32_t first = window ? first_deadline_of(request, window) : 0;
        rs::ReverseState state;
        EXPECT_THROW(search(random, reversed, request, day, kept, first, state, &reads), InternalError)
            << (window ? "window" : "one deadline");
    }
}

}  // namespace
}  // namespace tarnio
