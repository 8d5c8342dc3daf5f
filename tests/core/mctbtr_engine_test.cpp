// The McTBTR engine's rules on hand-made networks: destination and trip-bag
// ties, the prune envelope, street legs, the journeys it assembles and its
// failures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "routers/mctbtr/engine.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using mctbtr::NONE;
using mctbtr::scan::Arrived;

// A network with whole-kilometre distances (1 km a hop) and factors by
// trip source.
struct Fixture {
    // Members are initialised in the order they are declared, not in the order of the
    // constructor's list, and the later ones read the earlier: geometry needs network and storage,
    // factors needs network, and engine needs all of them. Moving a field would hand the engine
    // something not yet built.
    routing_kit::Network network;
    // Filled by one_km_hops while geometry is being initialised. It is missing from the
    // constructor's list, so it starts empty, and it must stand above geometry to exist by then.
    std::vector<std::vector<float>> storage;
    geometry::TripGeometry geometry;
    std::vector<double> factors;
    mctbtr::McTbtrEngine engine;

    // The service flags {true} and {} run one service today and none carried over from the
    // previous day.
    Fixture(routing_kit::Network built, const std::vector<double>& by_source)
        : network(std::move(built)),
          geometry(one_km_hops(network.timetable, storage)),
          factors(by_trip(network, by_source)),
          engine(mctbtr::McTbtrEngine::for_date(network.timetable, network.transfers, geometry, factors, {true},
                                                {})) {}

    // Works in two passes: the first completes the metre rows in storage, the second pairs them
    // with their trips. Nothing is appended to storage once rows begin to take from it, so no
    // growth can disturb what they were given.
    static geometry::TripGeometry one_km_hops(const Timetable& tt, std::vector<std::vector<float>>& storage) {
        storage.clear();
        std::vector<geometry::TripDistances> rows;
        for (std::uint32_t t = 0; t < tt.trip_count(); ++t) {
            std::vector<float> row;
            // Distances are cumulative from the trip's first stop, so a trip with three stops gets
            // 0, 1000 and 2000 m, and a ride's length is the difference of two entries.
            for (std::size_t j = 0; j < tt.stops_of(tt.pattern_of(TripIdx(t))).size(); ++j)
                row.push_back(1000.0f * static_cast<float>(j));
            storage.push_back(row);
        }
        for (std::uint32_t t = 0; t < tt.trip_count(); ++t) rows.push_back({TripIdx(t), storage[t]});
        return geometry::TripGeometry::from_trips(tt, rows);
    }
    // Callers list factors in the order the trips were added, but the engine wants them by trip
    // index, so network.trip(s) translates. Trips beyond the end of by_source keep a factor of
    // 1.0.
    static std::vector<double> by_trip(const routing_kit::Network& network, const std::vector<double>& by_source) {
        std::vector<double> factors(network.timetable.trip_count(), 1.0);
        for (std::uint32_t s = 0; s < by_source.size(); ++s) factors[network.trip(s).index()] = by_source[s];
        return factors;
    }
};

std::vector<std::string> leg_names(const Journey& journey) {
    std::vector<std::string> names;
    for (const Leg& leg : journey.legs) names.emplace_back(leg_type_name(leg));
    return names;
}

TEST(McTbtrDestinations, TiesAndDominance) {
    // The kept label has key 5, 5.5 g, departure 100 and arrival 200. Its segment is 0, where the
    // offered ones carry 9, so a full tie can still be told apart.
    const Arrived base{5, 5.5, std::nullopt, 100, 200, 0, 1};
    struct Case {
        const char* what;
        Arrived offered;
        std::size_t size_after;
        bool kept;
    };
    const auto with = [&](std::uint32_t departure, std::uint32_t arrival, std::int64_t key, double grams) {
        Arrived a = base;
        a.departure = departure;
        a.arrival = arrival;
        a.key = key;
        a.grams = grams;
        a.segment = 9;  // tells the offered label from the kept one
        return a;
    };
    // Grams count only when departure, arrival and key all tie. The departure at 99 is refused
    // although it has just 1.0 g, and key 4 wins although it comes with 9.0 g. An earlier arrival
    // with a higher key is a real trade-off, so both labels stay.
    const std::vector<Case> cases = {
        {"full tie, equal grams: rejected", with(100, 200, 5, 5.5), 1, false},
        {"full tie, more grams: rejected", with(100, 200, 5, 6.0), 1, false},
        {"full tie, fewer grams: replaces", with(100, 200, 5, 5.0), 1, true},
        {"earlier departure, otherwise equal: rejected", with(99, 200, 5, 1.0), 1, false},
        {"later departure: replaces", with(101, 200, 5, 5.5), 1, true},
        {"earlier arrival, higher key: both", with(100, 199, 6, 5.5), 2, true},
        {"same arrival, lower key: replaces", with(100, 200, 4, 9.0), 1, true},
    };
    for (const Case& c : cases) {
        std::vector<Arrived> labels{base};
        mctbtr::scan::offer(labels, c.offered);
        EXPECT_EQ(labels.size(), c.size_after) << c.what;
        // An accepted offer stands last in the list, whether it replaced the base label or joined
        // it. A refused one leaves the base label there, with segment 0.
        EXPECT_EQ(labels.back() == c.offered, c.kept) << c.what;
    }
}

TEST(McTbtrPruneEnvelope, LeastKeyArrivingNoLater) {
    std::vector<Arrived> labels;
    // Arrivals come unsorted and 200 comes twice, so build has to sort them and merge the
    // duplicates.
    for (const auto& [arrival, key] : std::vector<std::pair<std::uint32_t, std::int64_t>>{
             {300, 7}, {100, 9}, {200, 4}, {200, 8}, {400, 5}})
        labels.push_back({key, 0.0, std::nullopt, 0, arrival, 0, 0});
    mctbtr::PruneEnvelope envelope;
    envelope.build(labels);
    EXPECT_EQ(std::vector<std::uint32_t>(envelope.arrivals().begin(), envelope.arrivals().end()),
              (std::vector<std::uint32_t>{100, 200, 300, 400}));
    // The keys are a running minimum over the sorted arrivals: 9 at 100, then min(4, 8) = 4 at
    // 200. The 7 at 300 and the 5 at 400 are worse than that 4, so it carries on through both.
    EXPECT_EQ(std::vector<std::int64_t>(envelope.keys().begin(), envelope.keys().end()),
              (std::vector<std::int64_t>{9, 4, 4, 4}));
    struct Case {
        std::uint32_t arrival;
        std::int64_t key;
        bool pruned;
    };
    // A query uses the last entry arriving no later than it, and an equal key is enough to prune.
    // Arrival 250 falls back on the entry at 200 with key 4, so key 4 is pruned and key 3 is not.
    // Before 100 there is no entry, so even key 0 survives at 99, while 5000 still uses the last
    // one.
    for (const Case& c : std::vector<Case>{{99, 0, false}, {100, 9, true}, {100, 8, false}, {250, 4, true},
                                           {250, 3, false}, {5000, 4, true}})
        EXPECT_EQ(envelope.prunes(c.arrival, c.key), c.pruned) << c.arrival << " " << c.key;
}

TEST(McTbtrLeastEmissionsFold, LabelGramsAMicrogramApartTieWhenTheirPlainSumsDo) {
    // Labels by segment: their grams rounded after every ride, and the plain
    // sums of their rides. Segments 0 and 1 ride 3,602 m at 97.3 g/km in one
    // trip and in two; segments 2 and 3 carry equal label grams over plain
    // sums a microgram apart.
    const double same = 3602.0 / 1000.0 * 97.3;
    // Indexed by segment. Segments 0 and 1 share one plain sum, 3.602 km at 97.3 g/km = 350.4746
    // g, whereas segment 3 lies 0.000001 g below segment 2.
    const std::vector<double> plain{same, same, 0.8, 0.799999};
    const auto plain_grams = [&](double, std::uint32_t segment, StopPosition) { return plain[segment]; };
    // The entry for stop 0 is 1, yet its result is read from records[0]: the entries stand one
    // above the index of the record.
    const std::vector<std::uint32_t> slot_of_stop{1};
    const auto kept = [](const mctbtr::FoldRecord& r) { return std::pair{r.segment, r.elapsed}; };
    // The label of the two-trip journey is lower, 350.474599 against 350.4746, but the plain sums
    // tie, so the 1800 s journey must win over the 2400 s one. Both orders are run because the
    // outcome must not depend on which journey arrives first.
    for (const bool quicker_first : {true, false}) {
        mctbtr::LeastEmissionsFold fold{std::nullopt, slot_of_stop, {mctbtr::FoldRecord{}}};
        const auto one_ride = [&] { fold.update(0, 350.4746, 1800, 0, 2, mctbtr::FoldRecord::AtStop, plain_grams); };
        if (quicker_first) one_ride();
        fold.update(0, 350.474599, 2400, 1, 1, mctbtr::FoldRecord::AtStop, plain_grams);
        if (!quicker_first) one_ride();
        EXPECT_EQ(kept(fold.records[0]), std::pair(0u, 1800u)) << quicker_first;
    }
    // Here the label grams are equal at 0.8 and would leave the choice to the elapsed time. The
    // plain sums are asked first, and 0.799999 beats 0.8, so the journey that takes 900 s longer
    // is kept.
    mctbtr::LeastEmissionsFold fold{std::nullopt, slot_of_stop, {mctbtr::FoldRecord{}}};
    fold.update(0, 0.8, 600, 2, 1, mctbtr::FoldRecord::AtStop, plain_grams);
    fold.update(0, 0.8, 1500, 3, 1, mctbtr::FoldRecord::AtStop, plain_grams);
    EXPECT_EQ(kept(fold.records[0]), std::pair(3u, 1500u));  // a microgram cheaper, slower
    // far apart, the label grams decide without pricing a plain sum
    fold.update(0, 0.5, 2000, 7, 1, mctbtr::FoldRecord::AtStop,
                [](double, std::uint32_t, StopPosition) -> double { throw std::logic_error("priced"); });
    EXPECT_EQ(kept(fold.records[0]), std::pair(7u, 2000u));
    // Label grams that stray further from their plain sums than rounding
    // (McTBTR's own ride pricing): within the ride slack the plain sums
    // decide, and equal ones go to the quicker journey.
    const std::vector<double> same_plain{100.0, 100.0};
    const auto by_segment = [&](double, std::uint32_t segment, StopPosition) { return same_plain[segment]; };
    // The labels differ by 0.00008 g. With a slack of 0 that is a real difference, so the lower
    // label, segment 1, wins. A slack of 0.0001 covers it, the plain sums tie at 100 g, and
    // segment 0 wins with 600 s against 1500 s.
    for (const auto& [slack, segment] : {std::pair{0.0, 1u}, std::pair{1e-4, 0u}}) {
        mctbtr::LeastEmissionsFold strayed{std::nullopt, slot_of_stop, {mctbtr::FoldRecord{}}, 2, slack};
        strayed.update(0, 100.00008, 600, 0, 1, mctbtr::FoldRecord::AtStop, by_segment);
        strayed.update(0, 100.0, 1500, 1, 1, mctbtr::FoldRecord::AtStop, by_segment);
        EXPECT_EQ(strayed.records[0].segment, segment) << slack;
    }
}

TEST(McTbtrEngine, JourneysOfSameStopAndWalkingChanges) {
    // Line A 0 -> 1 -> 2 (08:00, 08:10, 08:20); line B 1 -> 3 (08:15,
    // 08:25); line C 4 -> 3 (08:20, 08:24), footpath 2 -> 4 of 120 s.
    routing_kit::NetworkSpec net(5);
    net.line({0, 1, 2}, {"08:00", "08:10", "08:20"});
    net.line({1, 3}, {"08:15", "08:25"});
    net.line({4, 3}, {"08:23", "08:26"});
    // Line A reaches stop 2 at 08:20, so the walk ends at stop 4 at 08:22, in time for the 08:23
    // departure that reaches stop 3 at 08:26.
    net.footpath(2, 4, 120);
    // At 1 km a hop, changing at stop 1 costs 1 × 1 + 1 × 10 = 11 g, and riding on to walk costs 2
    // × 1 + 1 × 2 = 4 g. The later arrival is the cleaner one, so neither journey dominates the
    // other.
    const Fixture f(net.build(), {1.0, 10.0, 2.0});
    const Request request = routing_kit::RequestSpec().from(0).to(3).at("08:00").build();
    const std::vector<std::uint32_t> departures{request.departure};
    const std::vector<Journey> journeys = f.engine.profile(request, departures, std::nullopt, 1.0);
    ASSERT_EQ(journeys.size(), 2u);
    // 08:25 over the same-stop change at 1: no transfer leg.
    EXPECT_EQ(journeys[0].arrival, routing_kit::clock("08:25"));
    EXPECT_EQ(leg_names(journeys[0]), (std::vector<std::string>{"access", "transit", "transit", "egress"}));
    // 08:26 over the walk at 2, cleaner: a transfer leg with the walk's seconds.
    EXPECT_EQ(journeys[1].arrival, routing_kit::clock("08:26"));
    ASSERT_EQ(leg_names(journeys[1]), (std::vector<std::string>{"access", "transit", "transfer", "transit", "egress"}));
    const auto& walk = std::get<leg::Transfer>(journeys[1].legs[2]);
    EXPECT_EQ(walk.arrival - walk.departure, 120u);
    for (const Journey& j : journeys) EXPECT_EQ(routing_kit::journey_problem(f.network, j), "");

    // With no transfer allowed only the direct rides remain: none here.
    const Request direct = routing_kit::RequestSpec().from(0).to(3).at("08:00").transfers(0).build();
    EXPECT_TRUE(f.engine.profile(direct, departures, std::nullopt, 1.0).empty());
    // A walk in the last round still reaches a destination.
    const Request to_four = routing_kit::RequestSpec().from(0).to(4).at("08:00").transfers(0).build();
    mctbtr::PassState state = f.engine.new_state();
    mctbtr::SearchStats stats;
    f.engine.passes(state, to_four, departures, {{}, 1.0, nullptr, nullptr, nullptr}, stats);
    ASSERT_EQ(state.labels().size(), 1u);
    EXPECT_EQ(state.labels()[0].arrival, routing_kit::clock("08:22"));
    // With no round left to board in, the walk is offered to the destination alone: one admission
    // is counted, but no walking board and no closure point.
    EXPECT_EQ(stats.walk_boards_recorded, 0u);
    EXPECT_EQ(stats.closure_target_admissions, 1u);
    EXPECT_EQ(stats.closure_points_offered, 0u);
}

TEST(McTbtrEngine, WalkOnlyLabelsNeedStreetLegs) {
    const Fixture f(routing_kit::fixtures::line(), {1.0, 1.0});
    const std::vector<std::uint32_t> departures{routing_kit::clock("08:00")};
    // An origin that is also a destination yields no label without a ride.
    const Request same = routing_kit::RequestSpec().from(1).to(1).at("08:00").build();
    EXPECT_TRUE(f.engine.profile(same, departures, std::nullopt, 1.0).empty());

    // The access leg reaches stop 1 in 60 s for 2.5 g and the egress leg leaves it in 30 s for
    // 1.25 g. Together they give the 90 s and 3.75 g checked below.
    const mctbtr::StreetLegs legs{{{2.5, 1, 60}}, {{1, 30, 1.25}}};
    // Names neither origin nor destination stops, so the street legs are the one way in and out.
    const Request none = routing_kit::RequestSpec().at("08:00").build();
    mctbtr::PassState state = f.engine.new_state();
    mctbtr::SearchStats stats;
    f.engine.passes(state, none, departures, {{}, 1.0, nullptr, nullptr, &legs}, stats);
    ASSERT_EQ(state.labels().size(), 1u);
    const Arrived& label = state.labels()[0];
    EXPECT_EQ(label.segment, NONE);
    EXPECT_EQ(label.grams, 3.75);  // not rounded, walked grams added
    EXPECT_EQ(label.arrival, routing_kit::clock("08:00") + 90);
    const Journey journey = f.engine.assemble(label, state.segments());
    EXPECT_EQ(leg_names(journey), (std::vector<std::string>{"access", "egress"}));

    // With segment NONE there is no ride to trace back, so assemble depends on the label's walk to
    // find its access leg. Without it the label must be refused with an error instead of giving a
    // journey with a gap.
    Arrived broken = label;
    broken.walk.reset();
    try {
        (void)f.engine.assemble(broken, state.segments());
        FAIL();
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "an access-floor arrival carries its seed in `walk`");
    }
    try {
        (void)f.engine.profile(none, departures, 60u, 1.0, nullptr, &legs);
        FAIL();
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "max_slower is unsupported beside a street policy");
    }
}

TEST(McTbtrEngine, RefusesBucketsThatAreNotPositiveAndFinite) {
    const Fixture f(routing_kit::fixtures::line(), {1.0, 1.0});
    const Request request = routing_kit::RequestSpec().from(0).to(3).at("08:00").build();
    const std::vector<std::uint32_t> departures{request.departure};
    for (const double bucket : {0.0, -1.0, std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()}) {
        try {
            (void)f.engine.profile(request, departures, std::nullopt, bucket);
            FAIL() << bucket;
        } catch (const InternalError& e) {
            EXPECT_STREQ(e.what(), "the emissions bucket must be positive");
        }
    }
    // The check concerns sign and finiteness, not size: the smallest positive double is accepted,
    // and the journey must still come back although grams divided by so small a bucket can exceed
    // a double's range.
    EXPECT_EQ(f.engine.profile(request, departures, std::nullopt, std::numeric_limits<double>::denorm_min()).size(),
              1u);
}

TEST(McTbtrEngine, BorrowsACachedSetWithTheSameAnswers) {
    const Fixture f(routing_kit::fixtures::crossing(), {1.0, 3.0});
    // Uses the same service flags as the fixture's engine, because the borrowed transfer set
    // refers to the trips of that day.
    auto day = tbtr::DayTimetable::for_date(f.network.timetable, {true}, {});
    // The transfer set is passed as a pointer into f.engine, so f has to outlive this engine.
    const mctbtr::McTbtrEngine borrowed(day, mctbtr::CleanerChains::build(day->view(), f.factors),
                                        &f.engine.transfer_set(), f.network.transfers, f.geometry, f.factors);
    const Request request = routing_kit::RequestSpec().from(0).to(5).at("08:00").build();
    const std::vector<std::uint32_t> departures{request.departure};
    EXPECT_EQ(borrowed.profile(request, departures, std::nullopt, 1.0),
              f.engine.profile(request, departures, std::nullopt, 1.0));
    // Pins the size as well, since two empty answers would also compare equal.
    EXPECT_EQ(borrowed.profile(request, departures, std::nullopt, 1.0).size(), 1u);
}

}  // namespace
}  // namespace tarnio
