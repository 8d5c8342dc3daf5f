// A backward search for winners only against the full search on the
// routing kit's random networks (after-midnight runs of the previous
// service day, exclusions, one- and two-way footpaths, closed or not, 0 to
// 3 transfers, full and sparse calendars): at every stop the winning
// boarding state, and for random access tables the composed winner with
// its access stop, and the departures a route query replays, are the full
// search's, for every destination and for multi-target requests.
#include <cstdint>
#include <optional>
#include <random>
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

routing_kit::RandomCase random_network(std::uint64_t seed) {
    routing_kit::RandomOptions options;
    options.transitive = false;
    options.closed_footpaths = seed % 2 == 0;
    options.exclusions = seed % 3 != 1;
    options.max_transfers = static_cast<std::uint8_t>(seed % 4);
    options.sparse_calendar = seed % 5 == 0;
    auto random = routing_kit::random_case(seed, options);
    // Deadlines from the small hours, where only yesterday's late runs
    // arrive, to the late evening.
    random.request.departure = (seed % 7 == 0) ? 3600 + static_cast<std::uint32_t>(seed % 4) * 1800
                                               : random.request.departure + static_cast<std::uint32_t>(seed % 5) * 1800;
    return random;
}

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

std::optional<rs::Candidate> stop_winner(const std::vector<rs::StopState>& states) {
    rw::Winner winner;
    for (const rs::StopState& state : states) winner.offer(rw::boarding_candidate(state));
    return winner.best();
}

struct Searched {
    PerStopStates states;
    std::size_t labels = 0;
};

Searched search(const routing_kit::RandomCase& random, const ReversedTransfers& reversed, const Request& request,
                const std::shared_ptr<const tbtr::DayTimetable>& day, bool winners_only, rs::ReverseState& state) {
    rs::ReverseSearch(random.network.timetable, reversed, request, day).winners_only(winners_only).run(state);
    Searched searched{rs::collect_states(random.network.timetable, state)};
    for (std::uint32_t round = 0; round < state.rounds(); ++round)
        for (std::uint32_t stop = 0; stop < state.stop_count(); ++stop)
            searched.labels += state.labels(round, StopIdx(stop)).size();
    return searched;
}

TEST(ReverseWinnersOnly, EveryFoldEqualsTheFullSearch) {
    std::size_t full_labels = 0;
    std::size_t kept_labels = 0;
    for (std::uint64_t seed = 0; seed < 400; ++seed) {
        const routing_kit::RandomCase random = random_network(seed);
        const Timetable& timetable = random.network.timetable;
        const std::uint32_t stops = timetable.stop_count();
        const ReversedTransfers reversed = ReversedTransfers::build(random.network.transfers);
        const auto day = tbtr::DayTimetable::for_date(timetable, random.request.services_today,
                                                      random.request.services_previous_day);
        std::vector<Request> requests;
        for (std::uint32_t d = 0; d < stops; ++d) {
            Request request = random.request;
            request.egress = {{StopIdx(d), 0}};
            requests.push_back(std::move(request));
        }
        // Several targets with walks, as points and egress tables ask.
        Request several = reverse_kit::arrive_by_request(random, seed);
        several.departure = random.request.departure;
        requests.push_back(std::move(several));
        const auto tables = access_tables(stops, seed);

        // One state each, reused across the requests as the drivers do.
        rs::ReverseState full_state;
        rs::ReverseState pruned_state;
        for (std::size_t j = 0; j < requests.size(); ++j) {
            const Request& request = requests[j];
            const std::string where = "seed " + std::to_string(seed) + ", request " + std::to_string(j);
            const Searched full = search(random, reversed, request, day, false, full_state);
            const Searched pruned = search(random, reversed, request, day, true, pruned_state);
            full_labels += full.labels;
            kept_labels += pruned.labels;
            for (std::uint32_t s = 0; s < stops; ++s)
                ASSERT_EQ(stop_winner(pruned.states[s]), stop_winner(full.states[s])) << where << ", stop " << s;
            const rw::EgressSeconds egress(request.egress);
            for (const auto& table : tables) {
                ASSERT_EQ(rw::access_winner(pruned.states, table, egress, request.departure),
                          rw::access_winner(full.states, table, egress, request.departure))
                    << where;
                ASSERT_EQ(rw::point_cell(pruned.states, table, std::nullopt, request.departure),
                          rw::point_cell(full.states, table, std::nullopt, request.departure))
                    << where;
                ASSERT_EQ(route_candidates(pruned.states, table), route_candidates(full.states, table)) << where;
            }
        }
    }
    // The rule must have had work to do for the comparison to mean much.
    EXPECT_LT(kept_labels, full_labels * 9 / 10);
}

}  // namespace
}  // namespace tarnio
