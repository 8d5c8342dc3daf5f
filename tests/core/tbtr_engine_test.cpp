#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "routers/raptor/matrices.h"
#include "routers/tbtr/engine.h"
#include "support/errors.h"
#include "support/driver_rows.h"
#include "support/fnv_digest.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using routing_kit::clock;
using routing_kit::Network;
using routing_kit::NetworkSpec;
using tbtr::SearchState;
using tbtr::Segment;
using tbtr::SegmentOrigin;
using tbtr::SegmentIdx;
using tbtr::TbtrEngine;
using tbtr::TransferSet;
using tbtr::ViewTrip;
namespace fixtures = routing_kit::fixtures;
using Arrivals = std::vector<std::optional<std::uint32_t>>;

TbtrEngine engine_for(const Network& network, std::vector<bool> today = {true}, std::vector<bool> previous = {}) {
    return TbtrEngine::for_date(network.timetable, network.transfers, today, previous);
}

std::vector<StopWalk> access(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> entries) {
    std::vector<StopWalk> list;
    for (const auto& [stop, walk] : entries) list.push_back({StopIdx(stop), walk});
    return list;
}

Arrivals times(std::initializer_list<const char*> clocks) {
    Arrivals result;
    for (const char* c : clocks) result.push_back(c == nullptr ? std::nullopt : std::optional(clock(c)));
    return result;
}

TEST(TbtrOneToAll, AccessAndBoardingRules) {
    const Network network = fixtures::line();  // 0 -> 1 -> 2 -> 3 at 08:00 and 08:30, 10 min a hop
    const TbtrEngine engine = engine_for(network);
    const struct {
        const char* name;
        const char* departure;
        std::vector<StopWalk> access;
        Arrivals expected;
    } cases[] = {
        {"no access reaches nothing", "08:00", {}, times({nullptr, nullptr, nullptr, nullptr})},
        {"a run leaving exactly at departure + walk is boarded", "07:59", access({{0, 60}}),
         times({"08:00", "08:10", "08:20", "08:30"})},
        {"one second late takes the next run", "07:59", access({{0, 61}}),
         times({"08:00:01", "08:40", "08:50", "09:00"})},
        {"a stop listed twice keeps the smaller time", "07:59", access({{0, 300}, {0, 60}}),
         times({"08:00", "08:10", "08:20", "08:30"})},
        {"an access stop is reached even when nothing boards", "09:00", access({{1, 30}}),
         times({nullptr, "09:00:30", nullptr, nullptr})},
        {"a last stop boards nothing", "08:00", access({{3, 0}}), times({nullptr, nullptr, nullptr, "08:00"})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine.one_to_all(clock(c.departure), c.access, 3), c.expected) << c.name;
}

TEST(TbtrOneToAll, TransferLimitAndSingleFootpaths) {
    // A 0 -> 1 -> 2 (08:00 ..), B 3 -> 4 -> 5 (08:15 ..), footpath 1 <-> 3 of 120 s.
    const Network crossing = fixtures::crossing();
    const TbtrEngine engine = engine_for(crossing);
    EXPECT_EQ(engine.one_to_all(clock("08:00"), access({{0, 0}}), 0),
              times({"08:00", "08:10", "08:20", "08:12", nullptr, nullptr}));
    EXPECT_EQ(engine.one_to_all(clock("08:00"), access({{0, 0}}), 1),
              times({"08:00", "08:10", "08:20", "08:12", "08:25", "08:35"}));

    // Footpaths 1 -> 2 -> 3 without 1 -> 3: one footpath per ride.
    const Network chain = fixtures::footpath_chain();
    EXPECT_EQ(engine_for(chain).one_to_all(clock("08:00"), access({{0, 0}}), 3),
              times({"08:00", "08:10", "08:11", nullptr}));
}

TEST(TbtrOneToAll, WalkingRuleFollowsTheFootpathFlag) {
    // Stop 2 is first reached by a walk (1 -> 2 at 08:11); a later ride of
    // the same round arrives there at 08:20. With the transitive rule the
    // ride does not improve 2 and does not walk on to 4; without it, it
    // does. (RAPTOR relaxes footpaths only after all rides of a round, so
    // with the transitive rule on this open chain of footpaths it reaches
    // 4 at 08:21: the two agree only on closed sets, where an edge 1 -> 4
    // would exist.)
    const auto build = [](bool transitive) {
        NetworkSpec net(5);
        net.line({0, 1}, {"08:00", "08:10"});
        net.line({0, 3, 2}, {"08:00", "08:05", "08:20"});
        net.footpath(1, 2, 60);
        net.footpath(2, 4, 60);
        return net.build(transitive);
    };
    for (const bool transitive : {true, false}) {
        const Network network = build(transitive);
        const auto request = routing_kit::RequestSpec().from(0).at("08:00").build();
        const Arrivals tbtr = engine_for(network).one_to_all(request.departure, request.access, 3);
        EXPECT_EQ(tbtr[4], transitive ? std::nullopt : std::optional(clock("08:21")));
        EXPECT_EQ(tbtr[2], clock("08:11"));
        if (!transitive) {
            EXPECT_EQ(tbtr, Raptor::one_to_all(network.timetable, network.transfers, request));
        }
    }
}

TEST(TbtrOneToAll, PreviousDayRunsOnTheDateClock) {
    // 0 at 23:50, 1 at 24:30, 2 at 25:10, service 1, running the day before.
    const Network network = fixtures::overnight();
    const TbtrEngine engine = engine_for(network, {true}, {false, true});
    EXPECT_EQ(engine.one_to_all(clock("00:20"), access({{1, 0}}), 3), times({nullptr, "00:20", "01:10"}));
    // Position 0 departs before midnight: not boardable on the date.
    EXPECT_EQ(engine.one_to_all(0, access({{0, 0}}), 3), times({"00:00", nullptr, nullptr}));
    // Without a previous-day service the run is not in the view.
    EXPECT_EQ(engine_for(network).one_to_all(clock("00:20"), access({{1, 0}}), 3), times({nullptr, "00:20", nullptr}));
}

TEST(TbtrOneToAll, ReusedStateAnswersLikeAFreshOne) {
    for (std::uint64_t seed = 0; seed < 60; ++seed) {
        routing_kit::RandomOptions options;
        options.transitive = false;
        const auto a = routing_kit::random_case(seed, options);
        const Network& network = a.network;
        const TbtrEngine engine =
            engine_for(network, a.request.services_today, a.request.services_previous_day);
        SearchState state(engine);
        // Request A, then B with another limit, another departure and other
        // access stops, then A again.
        const auto b_access = access({{static_cast<std::uint32_t>(seed % network.timetable.stop_count()), 0}});
        const Arrivals first = engine.one_to_all(state, a.request.departure, a.request.access, 3);
        const Arrivals b_reused = engine.one_to_all(state, a.request.departure + 3600, b_access, 1);
        EXPECT_EQ(b_reused, engine.one_to_all(a.request.departure + 3600, b_access, 1)) << "seed " << seed;
        EXPECT_EQ(engine.one_to_all(state, a.request.departure, a.request.access, 3), first) << "seed " << seed;
        // A window on the same state, then a one-to-all again.
        const auto samples = engine.window_samples(state, a.request, 300);
        EXPECT_EQ(samples, engine.window_samples(a.request, 300)) << "seed " << seed;
        EXPECT_EQ(engine.one_to_all(state, a.request.departure, a.request.access, 3), first) << "seed " << seed;
    }
}

using driver_rows::CountingSink;

TEST(TbtrOneToAll, ManyRunsEveryListInOrderAndTicksOncePerList) {
    const auto drawn = routing_kit::random_case(7, {});
    const Network& network = drawn.network;
    const TbtrEngine engine =
        engine_for(network, drawn.request.services_today, drawn.request.services_previous_day);
    std::vector<std::vector<StopWalk>> lists;
    for (std::uint32_t s = 0; s < network.timetable.stop_count(); ++s) lists.push_back(access({{s, 0}, {0, 600}}));
    lists.push_back({});
    std::vector<Request> requests;
    for (const auto& list : lists) {
        Request request = drawn.request;
        request.access = list;
        request.max_transfers = 2;
        requests.push_back(std::move(request));
    }
    for (const int workers : {1, 8}) {
        CountingSink sink;
        tbb::task_arena arena(workers);
        const auto rows = arena.execute([&] { return engine.one_to_all_many_with_progress(requests, &sink); });
        ASSERT_EQ(rows.row_count(), lists.size());
        ASSERT_EQ(rows.width, network.timetable.stop_count());
        for (std::size_t i = 0; i < lists.size(); ++i) {
            Arrivals row;
            for (const std::uint32_t arrival : rows.row(i))
                row.push_back(arrival == UNREACHED ? std::nullopt : std::optional<std::uint32_t>(arrival));
            EXPECT_EQ(row, engine.one_to_all(drawn.request.departure, lists[i], 2)) << "list " << i;
        }
        EXPECT_EQ(sink.ticks, static_cast<int>(lists.size()));
    }
    EXPECT_EQ(engine.one_to_all_many_with_progress({}, nullptr).row_count(), 0u);
}

TEST(TbtrEngine, RefusesForeignSetsAndStops) {
    const Network line = fixtures::line();
    const Network crossing = fixtures::crossing();
    const TransferSet other_set = TbtrEngine::transfers_for_date(crossing.timetable, {true}, {});
    EXPECT_THROW(TbtrEngine::build_engine(line.timetable, line.transfers,
                                          tbtr::DayView::for_date(line.timetable, {true}, {}), other_set),
                 InternalError);
    // A footpath set over fewer stops has no edges beyond them; one leading
    // outside the timetable is refused.
    const Transfers smaller = Transfers::empty(2);
    EXPECT_EQ(TbtrEngine::for_date(line.timetable, smaller, {true}, {}).one_to_all(clock("08:00"), access({{0, 0}}), 3),
              times({"08:00", "08:10", "08:20", "08:30"}));
    const TransferEdge outside[] = {{StopIdx(1), StopIdx(5), 60, 60.0}};
    const Transfers larger = Transfers::from_edges(6, outside);
    EXPECT_THROW(TbtrEngine::for_date(line.timetable, larger, {true}, {}), InternalError);
    EXPECT_THROW(TransferSet::for_view(tbtr::DayView::for_date(line.timetable, {true}, {}), line.timetable, larger),
                 InternalError);
    const TbtrEngine engine = engine_for(line);
    EXPECT_THROW(engine.one_to_all(0, access({{4, 0}}), 3), InternalError);
    // A view of another timetable.
    const Network overnight = fixtures::overnight();
    EXPECT_THROW(TbtrEngine::build_engine(overnight.timetable, overnight.transfers,
                                          tbtr::DayView::for_date(line.timetable, {true}, {}), TransferSet()),
                 InternalError);

    // A cached set is borrowed, not copied.
    const TransferSet cached = TbtrEngine::transfers_for_date(line.timetable, {true}, {});
    const TbtrEngine borrowing = TbtrEngine::build_engine(line.timetable, line.transfers,
                                                          tbtr::DayView::for_date(line.timetable, {true}, {}), cached);
    EXPECT_EQ(&borrowing.transfer_set(), &cached);
}

// ---------------------------------------------------------------------------
// Windows

TEST(TbtrWindow, SampleDeparturesAscendAndStayWithin32Bits) {
    const Network network = fixtures::line();
    const TbtrEngine engine = engine_for(network);
    const auto departures = [&](std::uint32_t departure, std::uint32_t window) {
        const auto request = routing_kit::RequestSpec().from(0).at(departure).build();
        std::vector<std::uint32_t> result;
        for (const auto& sample : engine.window_samples(request, window)) result.push_back(sample.departure);
        return result;
    };
    EXPECT_EQ(departures(100, 0), std::vector<std::uint32_t>{100});
    EXPECT_EQ(departures(100, 60), std::vector<std::uint32_t>{100});
    EXPECT_EQ(departures(100, 61), (std::vector<std::uint32_t>{100, 160}));
    EXPECT_EQ(departures(100, 180), (std::vector<std::uint32_t>{100, 160, 220}));
    const std::uint32_t late = UNREACHED - 70;
    EXPECT_EQ(departures(late, 180), (std::vector<std::uint32_t>{late, late + 60}));
}

TEST(TbtrWindow, EarlierSamplesKeepLaterArrivalsAndTheTransferLimit) {
    // From 0 over 07:58 .. 08:03: the 08:00 run for the first three
    // samples, the 08:30 run (arriving 08:40 at 1) for the last three.
    const Network line = fixtures::line();
    const auto request = routing_kit::RequestSpec().from(0).at("07:58").build();
    const auto samples = engine_for(line).window_samples(request, 360);
    ASSERT_EQ(samples.size(), 6u);
    for (std::size_t j = 0; j < samples.size(); ++j)
        EXPECT_EQ(samples[j].arrivals[1], clock(j < 3 ? "08:10" : "08:40")) << "sample " << j;

    // Stops 4 and 5 need a second ride.
    const Network crossing = fixtures::crossing();
    const auto limited = routing_kit::RequestSpec().from(0).at("07:50").transfers(0).build();
    for (const auto& sample : engine_for(crossing).window_samples(limited, 600)) {
        EXPECT_EQ(sample.arrivals[4], UNREACHED);
        EXPECT_EQ(sample.arrivals[3], clock("08:12"));
        EXPECT_EQ(sample.arrivals[0], sample.departure);
    }
}

TEST(TbtrWindow, PercentileRowsComeInRequestOrderWithOneTickEach) {
    // From 0 over 07:58 .. 08:03 (six samples): 1 is 12, 11, 10 minutes
    // away for the first three, 39, 38, 37 for the last three (the 08:30
    // run, at 08:40).
    const Network line = fixtures::line();
    const TbtrEngine engine = engine_for(line);
    const std::vector<Request> requests = {routing_kit::RequestSpec().from(0).at("07:58").build(),
                                           routing_kit::RequestSpec().from(3, 90).at("07:58").build()};
    const std::vector<double> percentiles = {0.0, 50.0, 100.0};
    CountingSink sink;
    const auto rows = engine.percentile_matrix_with_progress(requests, 360, 4, percentiles, &sink);
    EXPECT_EQ(sink.ticks, 2);
    ASSERT_EQ(rows.count, 2u);
    ASSERT_EQ(rows.width, 12u);
    const auto first = rows.row(0);
    EXPECT_EQ(std::vector<std::uint32_t>(first.begin() + 3, first.begin() + 6),
              (std::vector<std::uint32_t>{600, 2220, 2340}));
    // An access stop never exceeds its walk; nothing else is reached.
    const auto second = rows.row(1);
    EXPECT_EQ(std::vector<std::uint32_t>(second.begin(), second.end()),
              (std::vector<std::uint32_t>{UNREACHED, UNREACHED, UNREACHED, UNREACHED, UNREACHED, UNREACHED, UNREACHED,
                                          UNREACHED, UNREACHED, 90, 90, 90}));
}

// ---------------------------------------------------------------------------
// Path keys

ViewTrip slot_of(const TbtrEngine& engine, TripIdx trip, std::uint32_t offset = 0) {
    const auto& view = engine.view();
    for (std::uint32_t s = 0; s < view.slot_count(); ++s)
        if (view.slot_trip()[s] == trip && view.lane_offset()[view.slot_lane()[s]] == offset) return ViewTrip(s);
    throw std::out_of_range("trip not in the view");
}

// The index of the segment that rode `slot`.
SegmentIdx segment_of(const SearchState& state, ViewTrip slot) {
    const auto segments = state.segments();
    for (std::uint32_t g = 0; g < segments.size(); ++g)
        if (segments[g].trip == slot) return SegmentIdx(g);
    throw std::out_of_range("slot never boarded");
}

TEST(TbtrTokens, RidesWalksAndAccessNewestFirst) {
    // Walk between rides: A 0 -> 1, walk 1 -> 3 (120 s), B 3 -> 5.
    const Network crossing = fixtures::crossing();
    const TbtrEngine engine = engine_for(crossing);
    SearchState state(engine);
    engine.one_to_all(state, clock("08:00"), access({{0, 0}}), 3);
    const TripIdx a = crossing.trip(0);
    const TripIdx b = crossing.trip(1);
    std::vector<PathToken> tokens;
    const SegmentIdx g = segment_of(state, slot_of(engine, b));
    EXPECT_EQ(engine.segment_tokens_into(state.segments(), g, 2, tokens), clock("08:00"));
    EXPECT_EQ(tokens, (std::vector<PathToken>{PathToken::ride(b.value(), 0, 0, 2),
                                              PathToken::walk(StopIdx(1), StopIdx(3), 120),
                                              PathToken::ride(a.value(), 0, 0, 1), PathToken::access(StopIdx(0), 0)}));
    const Segment& boarded = state.segments()[g.index()];
    EXPECT_EQ(engine.origin_ready(state.segments(), boarded.origin, boarded.position, boarded.trip), clock("08:12"));
    tokens.clear();
    EXPECT_EQ(engine.origin_tokens_into(state.segments(), boarded.origin, boarded.position, boarded.trip, tokens),
              clock("08:00"));
    EXPECT_EQ(tokens, (std::vector<PathToken>{PathToken::walk(StopIdx(1), StopIdx(3), 120),
                                              PathToken::ride(a.value(), 0, 0, 1),
                                              PathToken::access(StopIdx(0), 0)}));
}

TEST(TbtrTokens, SameStopTransfersAddNoWalkAndMissingFootpathsWalkZero) {
    NetworkSpec net(4);
    net.line({0, 1}, {"08:00", "08:10"});
    net.line({1, 2}, {"08:15", "08:25"});
    const Network network = net.build();
    const TbtrEngine engine = engine_for(network);
    SearchState state(engine);
    engine.one_to_all(state, clock("07:55"), access({{0, 300}}), 3);
    std::vector<PathToken> tokens;
    const SegmentIdx g = segment_of(state, slot_of(engine, network.trip(1)));
    EXPECT_EQ(engine.segment_tokens_into(state.segments(), g, 1, tokens), clock("07:55"));
    EXPECT_EQ(tokens, (std::vector<PathToken>{PathToken::ride(network.trip(1).value(), 0, 0, 1),
                                              PathToken::ride(network.trip(0).value(), 0, 0, 1),
                                              PathToken::access(StopIdx(0), 300)}));

    // Boarding at stop 1 from an access at stop 3 with no footpath between.
    const SegmentOrigin far = SegmentOrigin::access(StopIdx(3), 30, 1000);
    const ViewTrip second = slot_of(engine, network.trip(1));
    EXPECT_EQ(engine.origin_ready({}, far, 0, second), 1030u);
    tokens.clear();
    EXPECT_EQ(engine.origin_tokens_into({}, far, 0, second, tokens), 1000u);
    EXPECT_EQ(tokens,
              (std::vector<PathToken>{PathToken::walk(StopIdx(3), StopIdx(1), 0), PathToken::access(StopIdx(3), 30)}));
}

TEST(TbtrTokens, PreviousDayRideCarriesItsDayOffset) {
    const Network network = fixtures::overnight();
    const TbtrEngine engine = engine_for(network, {true}, {false, true});
    SearchState state(engine);
    engine.one_to_all(state, clock("00:20"), access({{1, 0}}), 3);
    const ViewTrip slot = slot_of(engine, network.trip(0), 86400);
    std::vector<PathToken> tokens;
    EXPECT_EQ(engine.segment_tokens_into(state.segments(), segment_of(state, slot), 2, tokens), clock("00:20"));
    EXPECT_EQ(tokens, (std::vector<PathToken>{PathToken::ride(network.trip(0).value(), 86400, 1, 2),
                                              PathToken::access(StopIdx(1), 0)}));
    EXPECT_THROW(engine.segment_tokens_into(state.segments(), SegmentIdx(99), 2, tokens), InternalError);
}


// Replays a token list (newest first) on the network: the access step
// starts at the origin, each ride boards where the traveller stands no
// earlier than they are ready, each walk follows a footpath. Returns the
// arrival at the last alighting stop, or a description of the first fault.
std::variant<std::uint32_t, std::string> replay(const Network& network, const std::vector<PathToken>& tokens,
                                                std::uint32_t departure) {
    if (tokens.empty() || tokens.back().kind() != PathToken::Kind::Access) return std::string("no access step");
    std::uint32_t stop = tokens.back().field(0);
    std::uint32_t ready = departure + tokens.back().field(1);
    for (auto token = tokens.rbegin() + 1; token != tokens.rend(); ++token) {
        if (token->kind() == PathToken::Kind::Walk) {
            if (token->field(0) != stop) return std::string("walk starts elsewhere");
            bool edge = false;
            for (const Transfer& walk : network.transfers.from_stop(StopIdx(stop)))
                edge = edge || (walk.target.value() == token->field(1) && walk.seconds == token->field(2));
            if (!edge) return std::string("walk follows no footpath");
            stop = token->field(1);
            ready += token->field(2);
            continue;
        }
        if (token->kind() != PathToken::Kind::Ride) return std::string("access step in the middle");
        const TripIdx trip(token->field(0));
        const std::uint32_t offset = token->field(1);
        const auto board = static_cast<StopPosition>(token->field(2));
        const auto alight = static_cast<StopPosition>(token->field(3));
        const auto stops = network.timetable.stops_of(network.timetable.pattern_of(trip));
        const auto row = network.timetable.trip_stop_times(trip);
        if (board >= alight || alight >= stops.size()) return std::string("ride positions out of order");
        if (stops[board].value() != stop) return std::string("ride boards elsewhere");
        if (std::uint64_t{row[board].departure} < std::uint64_t{ready} + offset) return std::string("ride missed");
        stop = stops[alight].value();
        ready = row[alight].arrival - offset;
    }
    return ready;
}

TEST(TbtrTokens, EverySegmentOfARandomSearchReplaysOnTheNetwork) {
    for (const bool transitive : {true, false}) {
        for (std::uint64_t seed = 0; seed < 120; ++seed) {
            routing_kit::RandomOptions options;
            options.transitive = transitive;
            options.closed_footpaths = transitive;
            const auto drawn = routing_kit::random_case(seed, options);
            const Network& network = drawn.network;
            const Request& request = drawn.request;
            const TbtrEngine engine = engine_for(network, request.services_today, request.services_previous_day);
            SearchState state(engine);
            const Arrivals arrivals = engine.one_to_all(state, request.departure, request.access, 3);
            const auto segments = state.segments();
            std::vector<PathToken> tokens;
            for (std::uint32_t g = 0; g < segments.size(); ++g) {
                const ViewTrip slot = segments[g].trip;
                for (std::uint32_t q = segments[g].position + 1u; q < engine.slots().stop_count(slot); ++q) {
                    tokens.clear();
                    const auto alight = static_cast<StopPosition>(q);
                    const std::uint32_t origin = engine.segment_tokens_into(segments, SegmentIdx(g), alight, tokens);
                    EXPECT_EQ(origin, request.departure);
                    const auto replayed = replay(network, tokens, origin);
                    ASSERT_TRUE(std::holds_alternative<std::uint32_t>(replayed))
                        << "seed " << seed << " segment " << g << ": " << std::get<std::string>(replayed);
                    // No journey beats the search's best arrival.
                    const std::uint32_t stop = engine.slots().stop(slot, alight).value();
                    EXPECT_GE(std::get<std::uint32_t>(replayed), arrivals[stop].value_or(0)) << "seed " << seed;
                    EXPECT_EQ(std::get<std::uint32_t>(replayed), engine.slots().arrival(slot, alight));
                }
                // The ready time of the boarding never lies after the boarded
                // run leaves.
                const Segment& segment = segments[g];
                const std::uint32_t ready = engine.origin_ready(segments, segment.origin, segment.position, segment.trip);
                EXPECT_LE(std::int64_t{ready}, engine.slots().signed_departure(slot, segment.position))
                    << "seed " << seed;
            }
        }
    }
}

// A digest of what a search leaves for its journeys: every arrival and
// every segment (run, position, and how it was boarded).
struct SearchDigest : test::FnvDigest {
    void add_segments(std::span<const Segment> segments) {
        add(segments.size());
        for (const Segment& segment : segments) {
            add(segment.trip.value());
            add(segment.position);
            add(static_cast<std::uint64_t>(segment.origin.kind()));
            if (segment.origin.kind() == SegmentOrigin::Kind::Access) {
                add(segment.origin.stop().value());
                add(segment.origin.walk());
            } else {
                add(segment.origin.alight_position());
                add(segment.origin.parent().value());
            }
        }
    }
    void add_times(std::span<const std::uint32_t> times) {
        for (const std::uint32_t t : times) add(t);
    }
};

// The segments and arrivals of one-to-all searches and window samples on
// random networks, with both footpath rules, against the digest of the
// code that decided every ride, walk boarding and list entry by a branch.
// Arrivals alone would let a boarding move to another walked stop of the
// same run, or a segment change its place in the list, unseen: journeys
// are rebuilt from the segments.
TEST(TbtrOneToAll, SegmentsAndArrivalsKeepTheirRecordedDigestOnRandomNetworks) {
    SearchDigest digest;
    for (const bool transitive : {false, true}) {
        for (const std::uint8_t max_transfers : {1, 3, 6}) {
            for (std::uint64_t seed = 0; seed < 1000; ++seed) {
                routing_kit::RandomOptions options;
                options.transitive = transitive;
                options.closed_footpaths = transitive;
                options.max_transfers = max_transfers;
                options.sparse_calendar = seed % 3 == 1;
                options.twin_lines = seed % 4 == 2;
                const auto drawn = routing_kit::random_case(seed, options);
                const Request& request = drawn.request;
                // The drawn footpaths, and (open rule only) none at all.
                const Transfers none = Transfers::empty(drawn.network.timetable.stop_count());
                for (const Transfers* footpaths : {&drawn.network.transfers, transitive ? nullptr : &none}) {
                    if (footpaths == nullptr) continue;
                    const TbtrEngine engine = TbtrEngine::for_date(drawn.network.timetable, *footpaths,
                                                                   request.services_today,
                                                                   request.services_previous_day);
                    SearchState state(engine);
                    engine.start_one_run(state, request);
                    engine.run_once(state, request.departure);
                    digest.add_times(state.best_arrivals());
                    digest.add_segments(state.segments());
                    for (const auto& sample : engine.window_samples(state, request, 1800)) {
                        digest.add(sample.departure);
                        digest.add_times(sample.arrivals);
                    }
                    digest.add_segments(state.segments());
                }
            }
        }
    }
    EXPECT_EQ(digest.value, 3286260339362381589ULL);
}

// A one-to-all search makes its decisions along a scan and after the walks
// its own way (batched, by selects, one horizon entry per slot); a window
// of one sample runs the same search on the branchy path with horizons per
// round. Both must queue the same segments in the same order and reach the
// same arrivals, on open footpaths (the rule that boards after walks), on
// networks with ties, previous-day runs, loops and twin lines, and on a
// state reused for another departure and back. A shortcut in the walk
// boardings of one-to-all searches that moves a tie shows here even where
// the recorded digest happens to stay the same.
TEST(TbtrOneToAll, SegmentsEqualThoseOfASingleSampleWindowOnRandomNetworks) {
    int compared = 0;
    for (const std::uint8_t max_transfers : {2, 4, 7}) {
        for (std::uint64_t seed = 0; seed < 1500; ++seed) {
            routing_kit::RandomOptions options;
            options.transitive = false;
            options.max_transfers = max_transfers;
            options.sparse_calendar = seed % 3 == 1;
            options.twin_lines = seed % 4 == 2;
            const auto drawn = routing_kit::random_case(seed, options);
            const Request& request = drawn.request;
            const TbtrEngine engine = TbtrEngine::for_date(drawn.network.timetable, drawn.network.transfers,
                                                           request.services_today, request.services_previous_day);
            SearchState one_to_all(engine);
            SearchState window(engine);
            for (const std::uint32_t departure : {request.departure, request.departure + 600, request.departure}) {
                Request at = request;
                at.departure = departure;
                engine.start_one_run(one_to_all, at);
                engine.run_once(one_to_all, departure);
                const auto samples = engine.window_samples(window, at, 0);
                ASSERT_EQ(samples.size(), 1u);
                const std::span<const std::uint32_t> bests = one_to_all.best_arrivals();
                ASSERT_EQ(std::vector<std::uint32_t>(bests.begin(), bests.end()), samples.front().arrivals)
                    << "seed " << seed;
                const std::span<const Segment> batched = one_to_all.segments();
                const std::span<const Segment> branchy = window.segments();
                ASSERT_EQ(std::vector<Segment>(batched.begin(), batched.end()),
                          std::vector<Segment>(branchy.begin(), branchy.end()))
                    << "seed " << seed << " transfers " << int{max_transfers} << " departure " << departure;
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 3 * 1500 * 3);
}

// A random case (open and closed sets, flagged transitive or not, with
// ties, previous-day runs and twin lines) and two engines over its
// footpaths: one walking every footpath, one over the same set grouped
// `group_size` stops a group. Built in place: the engines borrow its sets.
struct GroupedEngines {
    GroupedEngines(std::uint64_t seed, std::uint8_t max_transfers, std::uint32_t group_size)
        : drawn(draw(seed, max_transfers)),
          grouped(grouped_copy(drawn.network.transfers, group_size)),
          every_walk(TbtrEngine::for_date(drawn.network.timetable, drawn.network.transfers,
                                          drawn.request.services_today, drawn.request.services_previous_day)),
          passing_over(TbtrEngine::for_date(drawn.network.timetable, grouped, drawn.request.services_today,
                                            drawn.request.services_previous_day)) {}
    GroupedEngines(const GroupedEngines&) = delete;
    GroupedEngines& operator=(const GroupedEngines&) = delete;

    static routing_kit::RandomCase draw(std::uint64_t seed, std::uint8_t max_transfers) {
        routing_kit::RandomOptions options;
        options.transitive = seed % 3 == 0;
        options.closed_footpaths = options.transitive || seed % 3 == 1;
        options.max_transfers = max_transfers;
        options.sparse_calendar = seed % 5 == 1;
        options.twin_lines = seed % 4 == 2;
        return routing_kit::random_case(seed, options);
    }
    static Transfers grouped_copy(const Transfers& transfers, std::uint32_t group_size) {
        Transfers copy = transfers;
        copy.group_walks(group_size);
        return copy;
    }

    const routing_kit::RandomCase drawn;
    const Transfers grouped;
    const TbtrEngine every_walk;
    const TbtrEngine passing_over;
};

// Over a footpath set grouped `group_size` stops a group, a one-to-all
// search equals one walking every footpath of the same set: every best
// arrival and every segment, in order, at three departures on one state.
void expect_grouped_walks_keep_the_segments(std::uint64_t seed, std::uint32_t group_size) {
    const GroupedEngines engines(seed, static_cast<std::uint8_t>(2 + seed % 6), group_size);
    ASSERT_NE(engines.grouped.walk_groups(), nullptr);
    const Request& request = engines.drawn.request;
    const TbtrEngine& every_walk = engines.every_walk;
    const TbtrEngine& passing_over = engines.passing_over;
    SearchState expected(every_walk);
    SearchState got(passing_over);
    for (const std::uint32_t departure : {request.departure, request.departure + 900, request.departure}) {
        Request at = request;
        at.departure = departure;
        every_walk.start_one_run(expected, at);
        every_walk.run_once(expected, departure);
        passing_over.start_one_run(got, at);
        passing_over.run_once(got, departure);
        const auto a = got.best_arrivals();
        const auto b = expected.best_arrivals();
        ASSERT_EQ(std::vector<std::uint32_t>(a.begin(), a.end()), std::vector<std::uint32_t>(b.begin(), b.end()))
            << "seed " << seed << " groups of " << group_size;
        const auto x = got.segments();
        const auto y = expected.segments();
        ASSERT_EQ(std::vector<Segment>(x.begin(), x.end()), std::vector<Segment>(y.begin(), y.end()))
            << "seed " << seed << " groups of " << group_size << " departure " << departure;
    }
}

// Over a footpath set with walk groups, one-to-all searches pass over the
// runs of walks their group bounds rule out and walk the rest in target
// order. On open and closed sets, flagged transitive or not, with ties,
// previous-day runs and twin lines, and on a state reused for other
// departures, every best arrival and every segment, in order, equals those
// of a search walking every footpath of the same set.
TEST(TbtrOneToAll, WalksPassingOverGroupsKeepTheSegmentsOfWalkingEveryFootpath) {
    for (std::uint64_t seed = 0; seed < 1200; ++seed)
        expect_grouped_walks_keep_the_segments(seed, static_cast<std::uint32_t>(1 + seed % 4));
}

// The walks of the runs let through are applied run by run, group after
// group, not in target order; the stops a walk step adds to the round's
// walked list must still come in target order, or a run passing two walked
// stops is boarded from the other one on a tie. Groups as large as a dense
// set's put many targets of one step in each run, out of target order.
TEST(TbtrOneToAll, WalksAppliedRunByRunListTheirNewStopsInTargetOrder) {
    for (std::uint64_t seed = 0; seed < 900; ++seed)
        expect_grouped_walks_keep_the_segments(seed + 5000, static_cast<std::uint32_t>(5 + seed % 12));
}

// Window samples label every (stop, round): over a footpath set with walk
// groups their walks pass over the runs whose fastest walk cannot beat the
// round's labels of the group (bounds taken as a closed set's round starts,
// or before an open set's walks) and take the rest in target order. On
// open and closed sets, flagged transitive or not, two windows on one state
// give every sample and every segment, in order, of walking every footpath.
TEST(TbtrWindows, WalksPassingOverGroupsKeepTheSamplesAndSegmentsOfWalkingEveryFootpath) {
    int samples = 0;
    for (std::uint64_t seed = 0; seed < 1000; ++seed) {
        const GroupedEngines engines(seed, static_cast<std::uint8_t>(1 + seed % 5),
                                     static_cast<std::uint32_t>(1 + seed % 12));
        ASSERT_NE(engines.grouped.walk_groups(), nullptr);
        SearchState expected(engines.every_walk);
        SearchState got(engines.passing_over);
        for (const std::uint32_t window : {1800u, 600u}) {
            const auto a = engines.passing_over.window_samples(got, engines.drawn.request, window);
            const auto b = engines.every_walk.window_samples(expected, engines.drawn.request, window);
            ASSERT_EQ(a, b) << "seed " << seed << " window " << window;
            const auto x = got.segments();
            const auto y = expected.segments();
            ASSERT_EQ(std::vector<Segment>(x.begin(), x.end()), std::vector<Segment>(y.begin(), y.end()))
                << "seed " << seed << " window " << window;
            samples += static_cast<int>(a.size());
        }
    }
    EXPECT_GE(samples, 2000);
}

}  // namespace
}  // namespace tarnio
