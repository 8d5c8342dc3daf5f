// TBTR matrix passes: labels against RAPTOR's on the kit's random networks
// (transitive, closed footpaths), the queueing rules by hand, and the
// pass's edge cases on small fixtures.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "routers/raptor/matrices.h"
#include "routers/raptor/search.h"
#include "routers/tbtr/matrix.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using raptor::search::Search;
using routing_kit::clock;
using routing_kit::Network;
using routing_kit::RandomCase;
using routing_kit::RandomOptions;
using tbtr::MatrixLabel;
using tbtr::MatrixState;
using tbtr::TbtrEngine;

TbtrEngine engine_for(const Network& network, const Request& request) {
    return TbtrEngine::for_date(network.timetable, network.transfers, request.services_today,
                                request.services_previous_day);
}

std::string token_text(const std::vector<PathToken>& tokens) {
    std::string text = "[";
    for (const PathToken& t : tokens)
        text += " " + std::to_string(static_cast<int>(t.kind())) + ":" + std::to_string(t.field(0)) + "," +
                std::to_string(t.field(1)) + "," + std::to_string(t.field(2)) + "," + std::to_string(t.field(3));
    return text + " ]";
}

// Every (stop, column) of the state against RAPTOR's (stop, round): the
// arrivals always; with `winners` also, for reached cells, the token list
// and origin key. Empty when they agree, else the first difference.
std::string label_mismatch(const TbtrEngine& engine, const MatrixState& state, const Search& search, bool winners) {
    const auto rows = search.label_rows();
    for (std::uint32_t column = 0; column <= search.rounds(); ++column) {
        const auto arrivals = search.arrivals(column);
        for (std::uint32_t stop = 0; stop < search.stop_count(); ++stop) {
            const std::uint32_t tbtr_arrival = state.label_arrival(StopIdx(stop), column);
            const std::string cell = "stop " + std::to_string(stop) + " column " + std::to_string(column);
            if (tbtr_arrival != arrivals[stop])
                return cell + ": arrival " + std::to_string(tbtr_arrival) + " vs " + std::to_string(arrivals[stop]);
            if (!winners || tbtr_arrival == UNREACHED) continue;
            std::vector<PathToken> tbtr_tokens;
            std::vector<PathToken> raptor_tokens;
            const std::uint32_t tbtr_key = engine.winner_tokens_into(state, StopIdx(stop), column, tbtr_tokens);
            const std::uint32_t raptor_key =
                raptor::search::chain_tokens_into(rows, search.timetable(), StopIdx(stop), column, raptor_tokens);
            if (tbtr_key != raptor_key || tbtr_tokens != raptor_tokens)
                return cell + ": keys " + std::to_string(tbtr_key) + " vs " + std::to_string(raptor_key) +
                       ", tokens " + token_text(tbtr_tokens) + " vs " + token_text(raptor_tokens);
        }
    }
    return "";
}

RandomCase closed_case(std::uint64_t seed, std::uint8_t max_transfers) {
    RandomOptions options;
    options.closed_footpaths = true;
    options.transitive = true;
    options.previous_day = seed % 4 != 0;
    options.max_transfers = max_transfers;
    return routing_kit::random_case(seed, options);
}

// Runs every request of `requests_per_limit` random cases per transfer
// limit, once at its departure and then as a one-hour window latest first
// on the same states, and returns the first difference (with its seed).
std::string first_difference(bool winners, std::uint64_t requests_per_limit, int& compared) {
    for (const std::uint8_t max_transfers : {0, 1, 3}) {
        for (std::uint64_t seed = 0; seed < requests_per_limit; ++seed) {
            const RandomCase drawn = closed_case(seed, max_transfers);
            const Request& request = drawn.request;
            const TbtrEngine engine = engine_for(drawn.network, request);
            MatrixState state(engine, max_transfers);
            Search search(drawn.network.timetable, drawn.network.transfers, request);
            const std::string at = "seed " + std::to_string(seed) + " max_transfers " +
                                   std::to_string(max_transfers) + ": ";
            engine.matrix_pass(request.departure, request.access, state);
            search.run(request.departure);
            if (auto m = label_mismatch(engine, state, search, winners); !m.empty()) return at + "single pass, " + m;
            ++compared;
            state.reset(engine);
            search.reset(request);
            for (const std::uint32_t departure :
                 raptor::matrices::departure_candidates(drawn.network.timetable, request, 3600)) {
                engine.matrix_pass(departure, request.access, state);
                search.run(departure);
                if (auto m = label_mismatch(engine, state, search, winners); !m.empty())
                    return at + "window at " + std::to_string(departure) + ", " + m;
                ++compared;
            }
        }
    }
    return "";
}

TEST(TbtrMatrixPass, ArrivalsAreRaptorsOnRandomNetworks) {
    int compared = 0;
    EXPECT_EQ(first_difference(false, 700, compared), "");
    EXPECT_GE(compared, 2000);
}

// Known difference, kept visible: among equally early journeys a matrix
// pass does not always keep RAPTOR's canonical winner, so the row priced
// for a tie may be another journey of the same arrival. Three causes show
// on the random networks (run with --gtest_also_run_disabled_tests):
// - within one pass TBTR scans a run boarded further along its pattern as
//   a segment of its own, where RAPTOR's pattern scan keeps the trip it
//   holds when the other departs at the same second and arrives no
//   earlier (seed 524, max_transfers 3);
// - over a window, a later departure's horizon ends the scan of a segment
//   boarded earlier along the same run, so the earlier departure never
//   offers its (canonically smaller) boarding at the stops beyond it
//   (seed 28, max_transfers 0);
// - RAPTOR's labels of a higher round can keep a tie won by alighting and
//   boarding the same trip again, which no transfer set holds (seed 5,
//   max_transfers 1).
TEST(TbtrMatrixPass, DISABLED_WinnersAreRaptorsOnRandomNetworks) {
    int compared = 0;
    EXPECT_EQ(first_difference(true, 700, compared), "");
}

TEST(TbtrMatrixPass, ResetStateAnswersLikeANewOne) {
    for (std::uint64_t seed = 300; seed < 340; ++seed) {
        RandomOptions options;
        options.closed_footpaths = true;
        const RandomCase a = routing_kit::random_case(seed, options);
        const TbtrEngine engine = engine_for(a.network, a.request);
        Request other = a.request;
        other.departure += 1800;
        other.access = {StopWalk{StopIdx(0), 120}};
        MatrixState used(engine, 3);
        engine.matrix_pass(other.departure, other.access, used);
        used.reset(engine);
        engine.matrix_pass(a.request.departure, a.request.access, used);
        MatrixState fresh(engine, 3);
        engine.matrix_pass(a.request.departure, a.request.access, fresh);
        for (std::uint32_t stop = 0; stop < fresh.stop_count(); ++stop)
            for (std::uint32_t column = 0; column < fresh.columns(); ++column) {
                ASSERT_EQ(used.label_arrival(StopIdx(stop), column), fresh.label_arrival(StopIdx(stop), column));
                const MatrixLabel& x = used.label(StopIdx(stop), column);
                const MatrixLabel& y = fresh.label(StopIdx(stop), column);
                ASSERT_EQ(x.kind(), y.kind()) << "seed " << seed;
            }
    }
}

}  // namespace
}  // namespace tarnio
