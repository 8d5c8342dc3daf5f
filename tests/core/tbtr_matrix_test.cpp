// TBTR matrix passes: labels against RAPTOR's on the kit's random networks
// (transitive, closed footpaths), the queueing rules by hand, and the
// pass's edge cases on small fixtures.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "routers/raptor/matrices.h"
#include "routers/raptor/search.h"
#include "routers/tbtr/matrix.h"
#include "support/errors.h"
#include "support/fnv_digest.h"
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

// body(drawn, engine, max_transfers, seed) for `count` closed-footpath
// random cases at each transfer limit 0, 1 and 3.
template <class Body>
void for_each_closed_case(std::uint64_t count, Body&& body) {
    for (const std::uint8_t max_transfers : {0, 1, 3})
        for (std::uint64_t seed = 0; seed < count; ++seed) {
            const RandomCase drawn = closed_case(seed, max_transfers);
            const TbtrEngine engine = engine_for(drawn.network, drawn.request);
            body(drawn, engine, max_transfers, seed);
        }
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

// A digest of everything a pass leaves for the cost rows: every label,
// its arrival and its token list, and every segment.
struct PassDigest : test::FnvDigest {
    void add_state(const TbtrEngine& engine, const MatrixState& state) {
        for (std::uint32_t stop = 0; stop < state.stop_count(); ++stop)
            for (std::uint32_t column = 0; column < state.columns(); ++column) {
                const std::uint32_t arrival = state.label_arrival(StopIdx(stop), column);
                const MatrixLabel& label = state.label(StopIdx(stop), column);
                add(arrival);
                add(static_cast<std::uint64_t>(label.kind()));
                if (label.kind() == MatrixLabel::Kind::Unreached) continue;
                std::vector<PathToken> tokens;
                add(engine.winner_tokens_into(state, StopIdx(stop), column, tokens));
                for (const PathToken& token : tokens)
                    for (int field = 0; field < 4; ++field) add(token.field(field));
            }
        for (const tbtr::Segment& segment : state.segments()) {
            add(segment.trip.value());
            add(segment.position);
            add(static_cast<std::uint64_t>(segment.origin.kind()));
            add(segment.origin.alight_position());
            add(segment.origin.parent().value());
        }
    }
};

// The labels and segments the passes keep, single and over one-hour
// windows, on random networks, against the digest of the plain pass that
// offered every transfer target to enqueue_matrix. The labels are not
// always RAPTOR's (ties, see below), so the passes are held to their own
// record: a shortcut in the pass must leave every label, token and segment
// as it was.
TEST(TbtrMatrixPass, LabelsAndSegmentsKeepTheirRecordedDigestOnRandomNetworks) {
    PassDigest digest;
    for (const std::uint8_t max_transfers : {0, 1, 3}) {
        for (std::uint64_t seed = 0; seed < 700; ++seed) {
            const RandomCase drawn = closed_case(seed, max_transfers);
            const Request& request = drawn.request;
            const TbtrEngine engine = engine_for(drawn.network, request);
            MatrixState state(engine, max_transfers);
            engine.matrix_pass(request.departure, request.access, state);
            digest.add_state(engine, state);
            state.reset(engine);
            for (const std::uint32_t departure :
                 raptor::matrices::departure_candidates(drawn.network.timetable, request, 3600)) {
                engine.matrix_pass(departure, request.access, state);
                digest.add_state(engine, state);
            }
        }
    }
    EXPECT_EQ(digest.value, 13797727504797307345ULL);
}

// The first column holding each stop's least arrival, read off the
// labels column by column: what the cost rows price for a fastest row.
std::string fastest_mismatch(const MatrixState& state) {
    for (std::uint32_t stop = 0; stop < state.stop_count(); ++stop) {
        MatrixState::FastestLabel expected;
        for (std::uint32_t column = 0; column < state.columns(); ++column) {
            const std::uint32_t arrival = state.label_arrival(StopIdx(stop), column);
            if (arrival < expected.arrival) expected = {column, arrival};
        }
        const MatrixState::FastestLabel found = state.fastest_label(StopIdx(stop));
        if (found.column != expected.column || found.arrival != expected.arrival)
            return "stop " + std::to_string(stop) + ": column " + std::to_string(found.column) + " at " +
                   std::to_string(found.arrival) + ", expected column " + std::to_string(expected.column) + " at " +
                   std::to_string(expected.arrival);
    }
    return "";
}

// The fastest-label table against the labels it stands for, read after a
// single pass, after each pass of a one-hour window on the same state
// (the table follows each pass's labels) and after a reset to another origin;
// every stop count modulo four occurs. Unreached stops keep column 0.
TEST(TbtrMatrixPass, FastestLabelsAreTheFirstColumnsOfTheLeastArrivalsOnRandomNetworks) {
    int compared = 0;
    std::vector<bool> stop_counts_mod_4(4, false);
    for_each_closed_case(300, [&](const RandomCase& drawn, const TbtrEngine& engine, std::uint8_t max_transfers,
                                  std::uint64_t seed) {
        const Request& request = drawn.request;
        MatrixState state(engine, max_transfers);
        stop_counts_mod_4[state.stop_count() % 4] = true;
        const std::string at = "seed " + std::to_string(seed) + " max_transfers " + std::to_string(max_transfers);
        engine.matrix_pass(request.departure, request.access, state);
        ASSERT_EQ(fastest_mismatch(state), "") << at << ", single pass";
        for (const std::uint32_t departure :
             raptor::matrices::departure_candidates(drawn.network.timetable, request, 3600)) {
            engine.matrix_pass(departure, request.access, state);
            ASSERT_EQ(fastest_mismatch(state), "") << at << ", window at " << departure;
            ++compared;
        }
        state.reset(engine);
        ASSERT_EQ(fastest_mismatch(state), "") << at << ", after the reset";
        const StopWalk elsewhere[] = {{StopIdx(static_cast<std::uint32_t>(seed % state.stop_count())), 60}};
        engine.matrix_pass(request.departure, elsewhere, state);
        ASSERT_EQ(fastest_mismatch(state), "") << at << ", another origin";
    });
    EXPECT_GE(compared, 1800);
    EXPECT_EQ(stop_counts_mod_4, std::vector<bool>(4, true));
}

// Where a pass keeping only the fastest labels and a plain one differ for
// a stop: its fastest column and arrival, and there the label's kind and
// token list with its origin key. Empty when they agree.
std::string fastest_winner_difference(const TbtrEngine& engine, const MatrixState& plain,
                                      const MatrixState& fastest) {
    for (std::uint32_t s = 0; s < plain.stop_count(); ++s) {
        const StopIdx stop(s);
        const MatrixState::FastestLabel expected = plain.fastest_label(stop);
        const MatrixState::FastestLabel found = fastest.fastest_label(stop);
        const std::string cell = "stop " + std::to_string(s) + " column " + std::to_string(expected.column);
        if (found.column != expected.column || found.arrival != expected.arrival)
            return cell + " at " + std::to_string(expected.arrival) + ": found column " +
                   std::to_string(found.column) + " at " + std::to_string(found.arrival);
        if (expected.arrival == UNREACHED) continue;
        if (fastest.label(stop, found.column).kind() != plain.label(stop, expected.column).kind())
            return cell + ": another kind of label";
        std::vector<PathToken> expected_tokens;
        std::vector<PathToken> found_tokens;
        const std::uint32_t expected_key = engine.winner_tokens_into(plain, stop, expected.column, expected_tokens);
        const std::uint32_t found_key = engine.winner_tokens_into(fastest, stop, found.column, found_tokens);
        if (found_key != expected_key || found_tokens != expected_tokens)
            return cell + ": keys " + std::to_string(found_key) + " vs " + std::to_string(expected_key) +
                   ", tokens " + token_text(found_tokens) + " vs " + token_text(expected_tokens);
    }
    return "";
}

// A pass keeping only the fastest labels offers no transfer from a ride
// that a journey with fewer rides beats (or ties) to its stop. Against the
// plain pass on random networks (footpaths closed and flagged transitive,
// open, or none; twin lines that overtake the horizons now and then),
// several origins each on reused states: every stop's fastest label, its
// kind and its journey must be the same. Fewer segments must be queued,
// so the shortcut is exercised (the label records of other columns then
// name other segments).
TEST(TbtrMatrixPass, FastestScopeKeepsEveryFastestWinnerOnRandomNetworks) {
    enum class Walks { closed, open, none };
    int compared = 0;
    std::size_t plain_segments = 0;
    std::size_t fastest_segments = 0;
    for (const Walks walks : {Walks::closed, Walks::open, Walks::none})
        for (const std::uint8_t max_transfers : {1, 2, 4})
            for (std::uint64_t seed = 0; seed < 150; ++seed) {
                RandomOptions options;
                options.closed_footpaths = walks != Walks::open;
                options.transitive = walks != Walks::open;
                options.max_transfers = max_transfers;
                options.twin_lines = seed % 2 == 0;
                options.previous_day = seed % 3 != 0;
                const RandomCase drawn = routing_kit::random_case(seed, options);
                const Request& request = drawn.request;
                const Transfers no_walks = Transfers::empty(drawn.network.timetable.stop_count());
                const Transfers& footpaths = walks == Walks::none ? no_walks : drawn.network.transfers;
                const TbtrEngine engine = TbtrEngine::for_date(drawn.network.timetable, footpaths,
                                                               request.services_today, request.services_previous_day);
                ASSERT_TRUE(engine.transfer_set().joins_at_stops(engine.slots()));
                MatrixState plain(engine, max_transfers);
                MatrixState fastest(engine, max_transfers);
                for (std::uint32_t origin = 0; origin < 4; ++origin) {
                    const auto stop = static_cast<std::uint32_t>((seed + 5 * origin) % plain.stop_count());
                    const std::vector<StopWalk> elsewhere{{StopIdx(stop), 30 * origin}};
                    const std::span<const StopWalk> access = origin == 0 ? request.access : elsewhere;
                    const std::uint32_t departure = request.departure + 600 * origin;
                    plain.reset(engine);
                    fastest.reset(engine);
                    engine.matrix_pass(departure, access, plain);
                    engine.matrix_pass(departure, access, fastest, tbtr::MatrixScope::fastest_labels);
                    ASSERT_EQ(fastest_winner_difference(engine, plain, fastest), "")
                        << "walks " << static_cast<int>(walks) << " max_transfers " << int{max_transfers} << " seed "
                        << seed << " origin " << origin;
                    plain_segments += plain.segments().size();
                    fastest_segments += fastest.segments().size();
                    ++compared;
                }
            }
    EXPECT_EQ(compared, 3 * 3 * 150 * 4);
    EXPECT_LT(fastest_segments, plain_segments);
}

// A pass keeping only the fastest labels must be the first since a reset:
// a window's later passes keep every column.
TEST(TbtrMatrixPass, FastestScopeOnlyOpensARequest) {
    const RandomCase drawn = closed_case(1, 2);
    const TbtrEngine engine = engine_for(drawn.network, drawn.request);
    MatrixState state(engine, 2);
    engine.matrix_pass(drawn.request.departure, drawn.request.access, state);
    EXPECT_THROW(engine.matrix_pass(drawn.request.departure, drawn.request.access, state,
                                    tbtr::MatrixScope::fastest_labels),
                 InternalError);
    state.reset(engine);
    engine.matrix_pass(drawn.request.departure, drawn.request.access, state, tbtr::MatrixScope::fastest_labels);
    // Nor does any pass follow it: its segments and horizons are not those
    // a pass over every column builds on.
    EXPECT_THROW(engine.matrix_pass(drawn.request.departure, drawn.request.access, state), InternalError);
}

// A set that walks between stops (a transfer boarding at the end of a
// footpath) keeps every column for the fastest rows too: a journey with
// fewer rides at the ride's stop cannot board what the ride's walk boards.
TEST(TbtrMatrixPass, FastestRowsKeepEveryColumnOverASetThatWalks) {
    const Network crossing = routing_kit::fixtures::crossing();
    const tbtr::DayView view = tbtr::DayView::universal(crossing.timetable);
    const TbtrEngine joined = TbtrEngine::build_engine(crossing.timetable, crossing.transfers, view,
                                                       TbtrEngine::transfers_for_view(view, crossing.timetable));
    EXPECT_EQ(joined.fastest_rows_scope(), tbtr::MatrixScope::fastest_labels);
    const TbtrEngine walking =
        TbtrEngine::build_engine(crossing.timetable, crossing.transfers, view,
                                 tbtr::TransferSet::for_view(view, crossing.timetable, crossing.transfers));
    EXPECT_EQ(walking.fastest_rows_scope(), tbtr::MatrixScope::every_column);
}

// A window's later departure (08:10) reaches stop 3 at 09:00 with two
// rides (0 -> 1 -> 3); the earlier one (08:00) reaches it as early with one
// (0 -> 3): the fastest label moves to the earlier column although its
// arrival ties.
TEST(TbtrMatrixPass, AnEarlierColumnTyingTheLeastArrivalTakesTheFastestLabel) {
    routing_kit::NetworkSpec spec(4);
    spec.line({0, 3}, {"08:00", "09:00"});
    spec.line({0, 1}, {"08:10", "08:20"});
    spec.line({1, 3}, {"08:30", "09:00"});
    const Network network = spec.build();
    const Request request = routing_kit::RequestSpec().from(0).at("08:00").build();
    const TbtrEngine engine = engine_for(network, request);
    MatrixState state(engine, 3);
    const struct {
        const char* departure;
        std::uint32_t column;
    } passes[] = {{"08:10", 2}, {"08:00", 1}};
    for (const auto& pass : passes) {
        engine.matrix_pass(clock(pass.departure), request.access, state);
        EXPECT_EQ(state.fastest_label(StopIdx(3)).column, pass.column) << pass.departure;
        EXPECT_EQ(state.fastest_label(StopIdx(3)).arrival, clock("09:00")) << pass.departure;
        EXPECT_EQ(fastest_mismatch(state), "") << pass.departure;
    }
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

// A state reused by earlier requests (other origins, departures, windows
// on the same state) reads, cell for cell, the labels, arrivals, token
// lists and cost-row steps of a new state given only the last request:
// nothing an earlier request wrote shows through a reset.
TEST(TbtrMatrixPass, ReusedStatesReadEveryCellAsNewOnesOnRandomNetworks) {
    int cells = 0;
    for_each_closed_case(200, [&](const RandomCase& drawn, const TbtrEngine& engine, std::uint8_t max_transfers,
                                  std::uint64_t seed) {
        const Request& request = drawn.request;
        MatrixState used(engine, max_transfers);
        for (std::uint32_t earlier = 0; earlier < 3; ++earlier) {
            const auto stop = static_cast<std::uint32_t>((seed + 7 * earlier) % used.stop_count());
            const StopWalk elsewhere[] = {{StopIdx(stop), 60 * earlier}};
            for (const std::uint32_t departure :
                 raptor::matrices::departure_candidates(drawn.network.timetable, request, 900 + 1800 * earlier))
                engine.matrix_pass(departure, elsewhere, used);
            used.reset(engine);
        }
        engine.matrix_pass(request.departure, request.access, used);
        MatrixState fresh(engine, max_transfers);
        engine.matrix_pass(request.departure, request.access, fresh);
        const std::string at = "seed " + std::to_string(seed) + " max_transfers " + std::to_string(max_transfers);
        for (std::uint32_t stop = 0; stop < fresh.stop_count(); ++stop)
            for (std::uint32_t column = 0; column < fresh.columns(); ++column) {
                ASSERT_EQ(used.label_arrival(StopIdx(stop), column), fresh.label_arrival(StopIdx(stop), column))
                    << at;
                ASSERT_EQ(used.label(StopIdx(stop), column), fresh.label(StopIdx(stop), column))
                    << at << " stop " << stop << " column " << column;
                if (fresh.label(StopIdx(stop), column).kind() == MatrixLabel::Kind::Unreached) continue;
                std::vector<PathToken> used_tokens;
                std::vector<PathToken> fresh_tokens;
                ASSERT_EQ(engine.winner_tokens_into(used, StopIdx(stop), column, used_tokens),
                          engine.winner_tokens_into(fresh, StopIdx(stop), column, fresh_tokens))
                    << at;
                ASSERT_EQ(used_tokens, fresh_tokens) << at << " stop " << stop;
                ++cells;
            }
    });
    EXPECT_GE(cells, 4000);
}

// Every label, its arrival and every segment of two states, or the first
// difference.
std::string state_mismatch(const MatrixState& got, const MatrixState& expected) {
    for (std::uint32_t stop = 0; stop < expected.stop_count(); ++stop)
        for (std::uint32_t column = 0; column < expected.columns(); ++column)
            if (got.label_arrival(StopIdx(stop), column) != expected.label_arrival(StopIdx(stop), column) ||
                !(got.label(StopIdx(stop), column) == expected.label(StopIdx(stop), column)))
                return "stop " + std::to_string(stop) + " column " + std::to_string(column);
    const auto a = got.segments();
    const auto b = expected.segments();
    if (!std::equal(a.begin(), a.end(), b.begin(), b.end())) return "segments";
    return "";
}

// Runs the request of `drawn` on both engines, once at its departure and,
// after a reset, as a one-hour window latest first on the same states:
// after every pass each label and each segment, in order, must be the
// same. Returns the passes compared.
int count_same_passes(const RandomCase& drawn, const TbtrEngine& expected_engine, const TbtrEngine& got_engine,
                      std::uint8_t max_transfers, const std::string& at) {
    const Request& request = drawn.request;
    MatrixState expected(expected_engine, max_transfers);
    MatrixState got(got_engine, max_transfers);
    expected_engine.matrix_pass(request.departure, request.access, expected);
    got_engine.matrix_pass(request.departure, request.access, got);
    EXPECT_EQ(state_mismatch(got, expected), "") << at << ", single pass";
    int passes = 1;
    expected.reset(expected_engine);
    got.reset(got_engine);
    for (const std::uint32_t departure :
         raptor::matrices::departure_candidates(drawn.network.timetable, request, 3600)) {
        expected_engine.matrix_pass(departure, request.access, expected);
        got_engine.matrix_pass(departure, request.access, got);
        EXPECT_EQ(state_mismatch(got, expected), "") << at << ", window at " << departure;
        ++passes;
    }
    return passes;
}

std::string case_text(std::uint64_t seed, std::uint8_t max_transfers) {
    return "seed " + std::to_string(seed) + " max_transfers " + std::to_string(max_transfers);
}

// Over a footpath set with walk groups, the walks after each ride pass over
// the runs their group bounds rule out (bounds taken as a round starts,
// lowered by the labels of each ride's walks) and label the rest in target
// order. A single pass and a window of passes on one state, before and
// after a reset, with groups of one stop to groups of a dozen: every label
// and every segment, in order, equals those of walking every footpath.
TEST(TbtrMatrixPass, WalksPassingOverGroupsKeepTheLabelsAndSegmentsOfWalkingEveryFootpath) {
    int passes = 0;
    for_each_closed_case(150, [&](const RandomCase& drawn, const TbtrEngine& every_walk, std::uint8_t max_transfers,
                                  std::uint64_t seed) {
        const Request& request = drawn.request;
        Transfers grouped = drawn.network.transfers;
        grouped.group_walks(static_cast<std::uint32_t>(1 + seed % 12));
        ASSERT_NE(grouped.walk_groups(), nullptr);
        const TbtrEngine passing_over = TbtrEngine::for_date(drawn.network.timetable, grouped, request.services_today,
                                                             request.services_previous_day);
        passes += count_same_passes(drawn, every_walk, passing_over, max_transfers, case_text(seed, max_transfers));
    });
    EXPECT_GE(passes, 1000);
}

// The scans read the transfer targets as packed words where the set has
// them, split in half words or elsewhere; a set without them (as one too
// large to pack is) is read from its records. Every label and every
// segment, in order, the same each way (see count_same_passes).
TEST(TbtrMatrixPass, PackedAndRecordTargetsKeepTheSameLabelsAndSegments) {
    int passes = 0;
    for_each_closed_case(150, [&](const RandomCase& drawn, const TbtrEngine& half_words, std::uint8_t max_transfers,
                                  std::uint64_t seed) {
        const Request& request = drawn.request;
        const Timetable& timetable = drawn.network.timetable;
        const auto engine_with = [&](std::optional<std::uint32_t> position_bits) {
            tbtr::DayView view =
                tbtr::DayView::for_date(timetable, request.services_today, request.services_previous_day);
            tbtr::TransferSet set = TbtrEngine::transfers_for_view(view, timetable).repacked(position_bits);
            return TbtrEngine::build_engine(timetable, drawn.network.transfers, std::move(view), std::move(set));
        };
        const TbtrEngine from_records = engine_with(std::nullopt);
        const TbtrEngine split_elsewhere = engine_with(12);
        ASSERT_EQ(half_words.transfer_set().packed_targets().position_bits, tbtr::TransferSet::HALF_WORD_POSITION_BITS);
        ASSERT_EQ(from_records.transfer_set().packed_targets().words, nullptr);
        const std::string at = case_text(seed, max_transfers);
        passes += count_same_passes(drawn, from_records, half_words, max_transfers, at + ", half words");
        passes += count_same_passes(drawn, from_records, split_elsewhere, max_transfers, at + ", 12 position bits");
    });
    EXPECT_GE(passes, 2000);
}

// ---------------------------------------------------------------------------
// Queueing by hand, on the line 0 -> 1 -> 2 -> 3 (trips at 08:00 and 08:30,
// one lane of two slots).

struct LineState {
    Network network = routing_kit::fixtures::line();
    TbtrEngine engine = TbtrEngine::for_date(network.timetable, network.transfers, {true}, {});
    MatrixState state{engine, 2};
};

tbtr::Segment access_segment(std::uint32_t slot, StopPosition position, std::uint32_t walk, const char* departure) {
    return tbtr::Segment{tbtr::SegmentOrigin::access(StopIdx(position), walk, clock(departure)), tbtr::ViewTrip(slot),
                         position};
}

TEST(TbtrEnqueueMatrix, OffersPastTheHorizonAreDroppedEarlierOnesMoveTheQueuedScanBack) {
    LineState line;
    TbtrEngine& engine = line.engine;
    MatrixState& state = line.state;
    engine.enqueue_matrix(state, 0, access_segment(0, 2, 0, "07:50"));
    ASSERT_EQ(state.queue(0).size(), 1u);
    EXPECT_EQ(state.queue(0)[0].end, 4) << "the end is the horizon before the offer: the slot's stop count";
    engine.enqueue_matrix(state, 0, access_segment(0, 3, 0, "07:50"));
    engine.enqueue_matrix(state, 0, access_segment(1, 2, 0, "07:50"));  // a later slot of the lane is covered too
    EXPECT_EQ(state.segments().size(), 1u) << "offers past the horizon add nothing";

    const tbtr::Segment earlier = access_segment(0, 1, 60, "07:40");
    engine.enqueue_matrix(state, 0, earlier);
    ASSERT_EQ(state.segments().size(), 1u);
    EXPECT_EQ(state.segments()[0], earlier) << "the queued segment takes the earlier position and its origin";
    ASSERT_EQ(state.queue(0).size(), 1u);
    EXPECT_EQ(state.queue(0)[0].end, 4) << "and keeps its end";
    EXPECT_TRUE(state.queue(1).empty());
}

TEST(TbtrEnqueueMatrix, AnOfferAtTheQueuedPositionReplacesTheOriginWhenReadyEarlierOrCanonicallyPreferred) {
    // Each case queues `held` at slot 0, position 1, then offers `offered`
    // there; ready time = departure + walk.
    const struct {
        const char* name;
        tbtr::Segment held;
        tbtr::Segment offered;
        bool replaces;
    } cases[] = {
        {"ready strictly earlier", access_segment(0, 1, 0, "07:50"), access_segment(0, 1, 0, "07:40"), true},
        {"ready later", access_segment(0, 1, 0, "07:40"), access_segment(0, 1, 600, "07:40"), false},
        {"equally ready, later origin departure", access_segment(0, 1, 300, "07:35"),
         access_segment(0, 1, 0, "07:40"), true},
        {"equally ready, earlier origin departure", access_segment(0, 1, 0, "07:40"),
         access_segment(0, 1, 300, "07:35"), false},
        {"a full tie keeps the queued origin", access_segment(0, 1, 0, "07:40"), access_segment(0, 1, 0, "07:40"),
         false},
    };
    for (const auto& c : cases) {
        LineState line;
        line.engine.enqueue_matrix(line.state, 0, c.held);
        line.engine.enqueue_matrix(line.state, 0, c.offered);
        ASSERT_EQ(line.state.segments().size(), 1u) << c.name;
        EXPECT_EQ(line.state.segments()[0].origin, (c.replaces ? c.offered : c.held).origin) << c.name;
    }
}

// Each contest is with the origin queued now: after 07:40 replaced 07:50,
// an offer ready at 07:45 loses, and one at 07:30 wins again.
TEST(TbtrEnqueueMatrix, AReplacedOriginIsTheOneLaterOffersMeet) {
    LineState line;
    const struct {
        const char* departure;
        const char* queued_after;
    } offers[] = {{"07:50", "07:50"}, {"07:40", "07:40"}, {"07:45", "07:40"}, {"07:30", "07:30"}, {"07:35", "07:30"}};
    for (const auto& offer : offers) {
        line.engine.enqueue_matrix(line.state, 0, access_segment(0, 1, 0, offer.departure));
        ASSERT_EQ(line.state.segments().size(), 1u) << offer.departure;
        EXPECT_EQ(line.state.segments()[0].origin, access_segment(0, 1, 0, offer.queued_after).origin)
            << "after the offer at " << offer.departure;
    }
}

// ---------------------------------------------------------------------------
// Pass edge cases on the hand fixtures.

TEST(TbtrMatrixPass, EdgeCases) {
    const Network line = routing_kit::fixtures::line();
    const TbtrEngine line_engine = TbtrEngine::for_date(line.timetable, line.transfers, {true}, {});
    {
        // A stop twice in the access list: the same walk keeps the first
        // label, a shorter second walk wins.
        MatrixState state(line_engine, 3);
        const StopWalk twice[] = {{StopIdx(1), 300}, {StopIdx(1), 300}, {StopIdx(2), 300}, {StopIdx(2), 120}};
        line_engine.matrix_pass(clock("07:00"), twice, state);
        EXPECT_EQ(state.label(StopIdx(1), 0), MatrixLabel::access(clock("07:00"), 300));
        EXPECT_EQ(state.label(StopIdx(2), 0), MatrixLabel::access(clock("07:00"), 120));
        EXPECT_EQ(state.label_arrival(StopIdx(2), 0), clock("07:02"));
    }
    {
        // 255 transfers: 256 rounds, 257 columns, no cap.
        MatrixState state(line_engine, 255);
        EXPECT_EQ(state.columns(), 257u);
        const StopWalk first[] = {{StopIdx(0), 0}};
        line_engine.matrix_pass(clock("07:00"), first, state);
        EXPECT_EQ(state.label_arrival(StopIdx(3), 1), clock("08:30"));
        EXPECT_EQ(state.least_arrival(StopIdx(3)), clock("08:30"));
    }
    {
        // No boarding at a pattern's last stop.
        MatrixState state(line_engine, 3);
        const StopWalk last[] = {{StopIdx(3), 0}};
        line_engine.matrix_pass(clock("07:00"), last, state);
        EXPECT_TRUE(state.segments().empty());
    }
    {
        // max_transfers 0: one round, two columns, no transfer queued.
        const Network crossing = routing_kit::fixtures::crossing();
        const TbtrEngine engine = TbtrEngine::for_date(crossing.timetable, crossing.transfers, {true}, {});
        MatrixState state(engine, 0);
        EXPECT_EQ(state.columns(), 2u);
        const StopWalk origin[] = {{StopIdx(0), 0}};
        engine.matrix_pass(clock("07:55"), origin, state);
        EXPECT_EQ(state.label_arrival(StopIdx(2), 1), clock("08:20"));
        EXPECT_EQ(state.label_arrival(StopIdx(3), 1), clock("08:12")) << "the walk after the ride";
        EXPECT_EQ(state.label_arrival(StopIdx(5), 1), UNREACHED) << "a second ride needs a transfer";
        EXPECT_EQ(state.segments().size(), 1u);
    }
    {
        // An overnight lane boards a previous-day run at ready + 86400 in
        // its own clock: 24:30 is 00:30 on the date.
        const Network overnight = routing_kit::fixtures::overnight();
        const TbtrEngine engine = TbtrEngine::for_date(overnight.timetable, overnight.transfers, {false, false},
                                                       {false, true});
        const struct {
            const char* ready;
            std::uint32_t expected;
        } cases[] = {{"00:20", clock("01:10")}, {"00:30", clock("01:10")}, {"00:31", UNREACHED}};
        for (const auto& c : cases) {
            MatrixState state(engine, 1);
            const StopWalk at_one[] = {{StopIdx(1), 0}};
            engine.matrix_pass(clock(c.ready), at_one, state);
            EXPECT_EQ(state.label_arrival(StopIdx(2), 1), c.expected) << c.ready;
        }
    }
}

// Two routes tie at stop 3 at 09:00: A from stop 0 at 08:00, B from stop 1
// at 08:10. A window's later departure (08:10) finds B; the earlier one
// (08:00) finds A at the same arrival. RAPTOR's chains end in the round-0
// label of their access stop, which the earlier departure labels anew, so
// both journeys then leave at 08:00 and the path key picks A (the smaller
// trip). The matrix pass reads a chain's root from the current access label
// and keeps the same winner.
TEST(TbtrMatrixPass, AnEarlierDepartureRelabelsTheRootsOfKeptJourneysAsRaptorDoes) {
    const Network network = routing_kit::fixtures::tie_at_stop();
    const Request request = routing_kit::RequestSpec().from(0).from(1).at("08:00").build();
    const TbtrEngine engine = engine_for(network, request);
    MatrixState state(engine, 3);
    Search search(network.timetable, network.transfers, request);
    for (const char* departure : {"08:10", "08:00"}) {
        engine.matrix_pass(clock(departure), request.access, state);
        search.run(clock(departure));
        EXPECT_EQ(label_mismatch(engine, state, search, true), "") << departure;
    }
    std::vector<PathToken> tokens;
    EXPECT_EQ(engine.winner_tokens_into(state, StopIdx(3), 1, tokens), clock("08:00"));
    ASSERT_FALSE(tokens.empty());
    EXPECT_EQ(tokens.front().field(0), network.trip(0).value()) << "route A's trip";
}

}  // namespace
}  // namespace tarnio
