// The McTBTR matrices against McRAPTOR's on the random cases (fronts and
// least-emissions values; the journeys behind equal points may differ), 1
// worker against 8, the fold's cost rows and the profiling line.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <tbb/task_arena.h>

#include "routers/mcraptor/products.h"
#include "routers/mctbtr/engine.h"
#include "support/mc_cases.h"
#include "support/routing_kit.h"
#include "support/scoped_env.h"

namespace tarnio {
namespace {

using mc_cases::Figured;
using routing_kit::FrontJourney;

// A request from every stop of the case (access closed under footpaths).
std::vector<Request> requests_of(const Figured& f) {
    std::vector<Request> requests;
    for (std::uint32_t s = 0; s < f.net.network.timetable.stop_count(); ++s) {
        Request r = f.request;
        // The origin itself costs 0 s, and the stops one footpath away are entered with the walk's
        // seconds, so boarding after an initial walk needs no transfer in the search.
        r.access = {{StopIdx(s), 0}};
        for (const Transfer& edge : f.net.network.transfers.edges_from(StopIdx(s)))
            r.access.push_back({edge.target, edge.seconds});
        // The matrix calls take their destinations as a separate argument, so the egress copied
        // from the case's own request is dropped.
        r.egress.clear();
        requests.push_back(std::move(r));
    }
    return requests;
}

// Every stop once, and stop 0 again: repeats share a slot.
std::vector<std::uint32_t> destinations_of(const Figured& f) {
    std::vector<std::uint32_t> stops;
    for (std::uint32_t s = 0; s < f.net.network.timetable.stop_count(); ++s) stops.push_back(s);
    stops.push_back(0);
    return stops;
}

using Fronts = std::vector<std::vector<std::vector<FrontJourney>>>;
// Keeps the nesting of origin, then destination, but reduces a journey to its departure, arrival
// and grams. Those grams are recomputed from the rides instead of being taken from the router, and
// the journey is checked for consistency on the way.
Fronts fronts_of(const Figured& f, const mcraptor::products::FrontierRows& rows) {
    Fronts fronts;
    for (const auto& per_destination : rows) {
        auto& out = fronts.emplace_back();
        for (const std::vector<Journey>& journeys : per_destination) {
            auto& points = out.emplace_back();
            for (const Journey& j : journeys) {
                EXPECT_EQ(routing_kit::journey_problem(f.net.network, j), "");
                points.push_back({j.departure, j.arrival, mc_cases::ride_grams(f, j)});
            }
            // Points are sorted because two equal fronts may list them in a different order.
            std::sort(points.begin(), points.end());
        }
    }
    return fronts;
}

// Whether some pattern visits a stop twice. There McRAPTOR may alight and
// board the same run again further on (waiting at the stop while the run
// loops, riding fewer kilometres), which the McTBTR transfer set never
// offers: such networks are compared in a test of their own.
bool visits_a_stop_twice(const Timetable& timetable) {
    for (std::uint32_t p = 0; p < timetable.pattern_count(); ++p) {
        // Sorts a copy, since adjacent_find sees nothing but neighbours: 0, 1, 2, 1, 3 becomes 0,
        // 1, 1, 2, 3 and the repeated 1 shows. The timetable's own stop order is left alone.
        std::vector<StopIdx> stops(timetable.stops_of(PatternIdx(p)).begin(), timetable.stops_of(PatternIdx(p)).end());
        std::sort(stops.begin(), stops.end());
        if (std::adjacent_find(stops.begin(), stops.end()) != stops.end()) return true;
    }
    return false;
}

// The product run on 1 and on 8 workers.
template <class Run>
auto on_1_and_8_workers(Run&& run) {
    // decltype does not run the product, it just names the result type, which must be
    // default-constructible because both results are assigned inside the arenas.
    decltype(run()) one, eight;
    // An arena caps how many threads work on the tasks started inside it, so the same call runs
    // serially here and on up to 8 threads in the next line.
    tbb::task_arena(1).execute([&] { one = run(); });
    tbb::task_arena(8).execute([&] { eight = run(); });
    return std::pair(std::move(one), std::move(eight));
}

mctbtr::McTbtrEngine engine_of(const Figured& f) {
    return mctbtr::McTbtrEngine::for_date(f.net.network.timetable, f.net.network.transfers, f.net.geometry,
                                          f.net.factors, f.request.services_today, f.request.services_previous_day);
}

// visit(case, engine, requests, destination stops, seed) for the random
// cases without a stop visited twice.
template <class Visit>
void for_each_matrix_case(Visit&& visit) {
    for (std::uint64_t seed = 1; seed <= 160; ++seed) {
        const Figured f(seed, /*with_exclusions=*/false);
        // Skipped before the engine is built. The case with a repeated stop has different right
        // answers in the two routers and would fail the comparison for no fault of either.
        if (visits_a_stop_twice(f.net.network.timetable)) continue;
        // The engine, requests and stops are temporaries that live until visit returns, so a
        // visitor must not keep references to them.
        visit(f, engine_of(f), requests_of(f), destinations_of(f), seed);
    }
}

TEST(McTbtrProducts, FrontierMatricesMatchMcRaptor) {
    // Summed over both max_slower settings and checked at the end, so that the test cannot pass on
    // empty fronts alone.
    std::size_t journeys = 0;
    for_each_matrix_case([&](const Figured& f, const mctbtr::McTbtrEngine& engine,
                             const std::vector<Request>& requests, const std::vector<std::uint32_t>& stops,
                             std::uint64_t seed) {
        const mcraptor::products::Destinations destinations{false, stops, {}, static_cast<std::uint32_t>(stops.size())};
        for (const std::optional<std::uint32_t> max_slower : {std::optional<std::uint32_t>(), std::optional(900u)}) {
            const auto [one, eight] = on_1_and_8_workers([&] {
                return engine.frontier_matrix_with_progress(requests, destinations, 1.0, 3600, max_slower, nullptr);
            });
            // Compares whole journeys, legs included: the number of workers may not even change
            // which of several equal journeys is chosen. An ASSERT inside this lambda leaves only
            // the lambda, so the later seeds still run after a failure.
            ASSERT_EQ(one, eight) << "seed " << seed;
            const mcraptor::products::FrontierRows raptor = mcraptor::products::frontier_matrix_with_progress(
                *f.net.day, f.net.network.transfers, f.net.geometry, f.net.factors, 1.0, requests, destinations, 3600,
                max_slower, nullptr);
            const Fronts tbtr_fronts = fronts_of(f, one);
            // Against McRAPTOR just the points are compared, as the routers may pick different
            // journeys for the same point.
            ASSERT_EQ(tbtr_fronts, fronts_of(f, raptor)) << "seed " << seed;
            for (const auto& row : tbtr_fronts) {
                ASSERT_EQ(row.size(), stops.size());
                EXPECT_EQ(row.front(), row.back());  // stop 0 twice
                for (const auto& points : row) journeys += points.size();
            }
        }
    });
    EXPECT_GT(journeys, 2000u);
}

// A row's values with its doubles as bits (a NaN fare equals itself).
using RowValue = std::tuple<std::uint32_t, std::uint32_t, std::uint64_t, std::uint32_t, std::uint64_t>;
// Distances and the access and egress stops are left out, because they belong to the journey
// chosen and may differ between routers at equal values. Comparing emissions as bits allows no
// rounding difference at all.
std::vector<std::vector<RowValue>> values_of(const mcraptor::products::CostRows& rows) {
    std::vector<std::vector<RowValue>> values;
    for (const auto& per_origin : rows) {
        auto& out = values.emplace_back();
        for (const costs::CostRow& row : per_origin)
            out.emplace_back(row.target, row.travel_time, std::bit_cast<std::uint64_t>(row.emissions), row.rides,
                             std::bit_cast<std::uint64_t>(row.fare));
    }
    return values;
}

// Every field of every row, doubles as bits.
std::vector<std::string> row_texts(const mcraptor::products::CostRows& rows) {
    // Used to compare runs of the same engine, where the choice of journey must agree too, so the
    // distances and stops are included here. The optional geometry and pieces enter merely as
    // present or absent.
    std::vector<std::string> texts;
    for (const auto& per_origin : rows)
        for (const costs::CostRow& r : per_origin)
            texts.push_back(fmt::format("{} {} {} {} {} {} {} {} {} {} {} {} {} {}", r.target, r.travel_time, r.rides,
                                        std::bit_cast<std::uint64_t>(r.transit_distance),
                                        std::bit_cast<std::uint64_t>(r.walk_distance),
                                        std::bit_cast<std::uint64_t>(r.rental_distance),
                                        std::bit_cast<std::uint64_t>(r.emissions), std::bit_cast<std::uint64_t>(r.fare),
                                        r.geometry.has_value(), r.access_stop, r.egress_stop, r.rental_transfers,
                                        r.rental_minutes, r.pieces.has_value()));
    return texts;
}

TEST(McTbtrProducts, LeastEmissionsMatricesMatchMcRaptor) {
    std::size_t rows = 0;
    for_each_matrix_case([&](const Figured& f, const mctbtr::McTbtrEngine& engine,
                             const std::vector<Request>& requests, const std::vector<std::uint32_t>& stops,
                             std::uint64_t seed) {
        const costs::CostInputs inputs{f.net.geometry, f.net.factors};
        // Stop 0 is listed twice but has one slot, hence one egress list fewer than there are
        // destinations. The access metres are per request instead.
        const std::vector<std::vector<mcraptor::search::SlotEgress>> no_egress(stops.size() - 1);
        const std::vector<std::vector<mcraptor::search::AccessStopMetres>> no_metres(requests.size());
        // Runs without a time budget and with one of 1800 s.
        for (const std::optional<std::uint32_t> budget : {std::optional<std::uint32_t>(), std::optional(1800u)}) {
            const auto [one, eight] = on_1_and_8_workers([&] {
                return engine.least_emissions_matrix_with_progress(inputs, requests, stops, 1.0, 3600, budget, nullptr);
            });
            ASSERT_EQ(row_texts(one), row_texts(eight)) << "seed " << seed;
            const mcraptor::products::CostRows raptor = mcraptor::products::least_emissions_matrix_with_progress(
                *f.net.day, f.net.network.transfers, inputs, 1.0, requests, stops, no_egress, no_metres, false, 3600,
                budget, nullptr);
            // Weaker than the check between worker counts: McRAPTOR has to agree on target, time,
            // emissions, rides and fare, but not on the journey behind them.
            ASSERT_EQ(values_of(one), values_of(raptor)) << "seed " << seed;
            for (const auto& origin_rows : one) {
                rows += origin_rows.size();
                for (const costs::CostRow& row : origin_rows) {
                    // The rows carry no fare and no geometry. NaN differs from itself under ==,
                    // which is why the helpers above compare bits.
                    EXPECT_TRUE(std::isnan(row.fare));
                    EXPECT_FALSE(row.geometry.has_value());
                }
            }
        }
    });
    EXPECT_GT(rows, 2000u);
}

TEST(McTbtrProducts, NeverReboardsTheRunItLeft) {
    // 0 -> 1 -> 2 -> 1 -> 3 on one run, 1 km a hop. McRAPTOR may leave at
    // the first visit of 1 and board the same run again at its second,
    // riding 2 km instead of 4 for the same arrival; McTBTR's transfer set
    // never holds a change back onto the run just left, so it keeps only
    // staying on.
    routing_kit::NetworkSpec net(4);
    net.line({0, 1, 2, 1, 3}, {"08:00", "08:05", "08:10", "08:15", "08:20"});
    const routing_kit::Network network = net.build();
    // Metres from the start by position, not by stop: stop 1 appears at 1000 m and again at 3000
    // m.
    std::vector<std::vector<float>> storage{{0.0f, 1000.0f, 2000.0f, 3000.0f, 4000.0f}};
    const geometry::TripGeometry geometry = geometry::TripGeometry::from_trips(
        network.timetable, std::vector<geometry::TripDistances>{{TripIdx(0), storage[0]}});
    // At 10 g/km, staying on for 4 km costs 40 g, while leaving at the first visit of stop 1 and
    // boarding again at the second costs 2 × 10 = 20 g. Both arrive at 08:20.
    const std::vector<double> factors{10.0};
    const auto day = tbtr::DayTimetable::for_date(network.timetable, {true}, {});
    const Request request = routing_kit::RequestSpec().from(0).to(3).at("08:00").build();
    const std::vector<std::uint32_t> departures{request.departure};
    const auto rides_of = [&](const std::vector<Journey>& journeys) {
        std::vector<std::size_t> rides;
        for (const Journey& j : journeys) rides.push_back(j.rides());
        return rides;
    };
    mcraptor::products::ProfileOptions options;
    // McRAPTOR: the two rides of 1 km each beat staying on for 4 km.
    EXPECT_EQ(rides_of(mcraptor::products::profile(*day, network.transfers, geometry, factors, request, departures,
                                                   options)),
              (std::vector<std::size_t>{2}));
    const mctbtr::McTbtrEngine engine =
        mctbtr::McTbtrEngine::for_date(network.timetable, network.transfers, geometry, factors, {true}, {});
    // The same request gives the single ride, so the two routers differ here by rule. This is why
    // networks with a repeated stop are kept out of the matrix comparisons.
    EXPECT_EQ(rides_of(engine.profile(request, departures, std::nullopt, 1.0)), (std::vector<std::size_t>{1}));
}

TEST(McTbtrProducts, FoldRowsWalkTheFirstFootpathInStoredOrder) {
    // A 0 -> 1; footpaths 1 -> 2 twice, stored faster first (60 s, 300 m;
    // then 120 s, 100 m); B 2 -> 3. Destinations: 3, 0 (the access), 2
    // (by walk), 1.
    routing_kit::NetworkSpec net(4);
    net.line({0, 1}, {"08:00", "08:10"});
    net.line({2, 3}, {"08:20", "08:30"});
    // The 120 s footpath is listed first here, yet the rows below walk the 300 m one: the order
    // that counts is the one Transfers stores, not the order of this list.
    const std::vector<TransferEdge> edges{{StopIdx(1), StopIdx(2), 120, 100.0}, {StopIdx(1), StopIdx(2), 60, 300.0}};
    routing_kit::Network network = net.build();
    // Replaces the footpaths of the built network with edges that carry metres as well as seconds.
    // It has to happen before the engine is made, since the engine works out its changes from
    // these transfers.
    network.transfers = Transfers::from_edges(4, edges);
    std::vector<std::vector<float>> storage;
    const geometry::TripGeometry geometry =
        routing_kit::random_distances(network.timetable, 1, storage, routing_kit::Figures::Whole);
    const std::vector<double> factors(network.timetable.trip_count(), 2.0);
    const mctbtr::McTbtrEngine engine =
        mctbtr::McTbtrEngine::for_date(network.timetable, network.transfers, geometry, factors, {true}, {});
    const costs::CostInputs inputs{geometry, factors};
    const std::vector<Request> requests{routing_kit::RequestSpec().from(0).at("08:00").build()};
    const std::vector<std::uint32_t> stops{3, 0, 2, 1};
    // The result has one entry per request, and its rows follow the order of stops: 3, 0, 2, 1.
    const auto rows = engine.least_emissions_matrix_with_progress(inputs, requests, stops, 1.0, 60, std::nullopt, nullptr);
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 4u);
    const costs::CostRow& to_three = rows[0][0];
    EXPECT_EQ(to_three.target, 3u);
    EXPECT_EQ(to_three.rides, 2u);
    // Line A arrives at 08:10, so the walks end at 08:11 and 08:12 and both catch the 08:20. Time
    // and emissions are equal either way, and the metres alone show which footpath was taken.
    EXPECT_EQ(to_three.walk_distance, 300.0);  // the first footpath, though a later one is shorter
    EXPECT_EQ(to_three.access_stop, 0u);
    const costs::CostRow& at_access = rows[0][1];
    // A destination that is the access stop itself gets a row of zeros instead of no row, unlike
    // profile, which gives no journey without a ride.
    EXPECT_EQ(std::make_tuple(at_access.target, at_access.rides, at_access.transit_distance, at_access.walk_distance,
                              at_access.access_stop, at_access.emissions),
              std::make_tuple(0u, 0u, 0.0, 0.0, 0u, 0.0));
    const costs::CostRow& walked = rows[0][2];
    // 600 s on line A and 60 s on foot make 660 s. The walk adds no ride, so the count stays at 1.
    EXPECT_EQ(std::make_tuple(walked.rides, walked.walk_distance, walked.travel_time), std::make_tuple(1u, 300.0, 660u));

    // A destination nothing reaches has no row.
    const std::vector<Request> late{routing_kit::RequestSpec().from(0).at("09:00").build()};
    const std::vector<std::uint32_t> three{3};
    EXPECT_TRUE(engine.least_emissions_matrix_with_progress(inputs, late, three, 1.0, 60, std::nullopt, nullptr)[0].empty());
}

TEST(McTbtrProducts, FrontierMatrixReportsItsStatisticsWhenProfiling) {
    const Figured f(7, false);
    const mctbtr::McTbtrEngine engine = engine_of(f);
    const std::vector<Request> requests = requests_of(f);
    const std::vector<std::uint32_t> stops = destinations_of(f);
    const mcraptor::products::Destinations destinations{false, stops, {}, static_cast<std::uint32_t>(stops.size())};
    const costs::CostInputs inputs{f.net.geometry, f.net.factors};
    struct Case {
        std::optional<std::string> value;
        std::size_t lines;
    };
    // Being set is what counts, not the text: the empty value prints a line just as "1" does, and
    // an unset variable prints none. The two-byte value in the last case prints nothing either.
    for (const Case& c : std::vector<Case>{{std::nullopt, 0}, {"", 1}, {"1", 1}, {"\xff\xfe", 0}}) {
        const testing_env::ScopedEnv env("TARNIO_MCTBTR_PROF", c.value);
        ::testing::internal::CaptureStderr();
        (void)engine.frontier_matrix_with_progress(requests, destinations, 1.0, 600, std::nullopt, nullptr);
        (void)engine.least_emissions_matrix_with_progress(inputs, requests, stops, 1.0, 600, std::nullopt, nullptr);
        const std::string printed = ::testing::internal::GetCapturedStderr();
        // Both matrices run under the capture, but one line at most is expected: it comes from the
        // frontier matrix, and the least-emissions matrix adds none. Anything else written to
        // stderr with a newline would upset the count.
        EXPECT_EQ(static_cast<std::size_t>(std::count(printed.begin(), printed.end(), '\n')), c.lines);
        if (c.lines == 1) {
            // rfind with position 0 can match only at the start, so this tests a prefix. The
            // figures after it depend on the run.
            EXPECT_EQ(printed.rfind("MCTBTR-STATS frontier_matrix closure_edge_records_loaded=", 0), 0u) << printed;
        }
    }
    // No requests: one line of zeros.
    const testing_env::ScopedEnv env("TARNIO_MCTBTR_PROF", "");
    ::testing::internal::CaptureStderr();
    (void)engine.frontier_matrix_with_progress({}, destinations, 1.0, 600, std::nullopt, nullptr);
    // The comparison is exact because line ends with its own newline and nothing was searched, so
    // even the timings are 0.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), mctbtr::SearchStats{}.line("frontier_matrix"));
}

TEST(McTbtrStats, LineAbsorbAndProbedCounters) {
    // Fixes the names, order and separators of the whole line, so a counter added, renamed or
    // moved has to be changed here too.
    const std::string zero = mctbtr::SearchStats{}.line("x");
    EXPECT_EQ(zero,
              "MCTBTR-STATS x closure_edge_records_loaded=0 closure_label_edge_relaxations=0 closure_points_offered=0 "
              "closure_points_live=0 closure_points_batch_evicted=0 closure_source_batches=0 "
              "closure_target_admissions=0 walk_boards_recorded=0 segments_enqueued=0 segments_cancelled_pending=0 "
              "segments_skipped_cancelled=0 segments_scanned_live=0 suffix_context_evaluations=0 closure_bag_calls=0 "
              "closure_bag_rejections=0 closure_bag_reject_entries_examined=0 closure_mtf_front_rejections=0 "
              "closure_mtf_swaps=0 closure_mtf_swap_distance=0 closure_bag_reject_depth_histogram=0,0,0,0,0,0,0,0,0 "
              "closure_bag_admit_entries_examined=0 closure_bag_retain_entries_examined=0 "
              "closure_bag_length_histogram=0,0,0,0,0,0,0,0,0 direct_scan_ms=0 closure_ms=0 expand_ms=0 "
              "walk_board_ms=0\n");
    mctbtr::SearchStats a, b;
    // The largest 64-bit value plus 2 wraps round to 1, as unsigned arithmetic defines.
    a.segments_enqueued = ~std::uint64_t{0};
    b.segments_enqueued = 2;
    // Nanoseconds are added before they are turned into milliseconds: 1.5 ms and 1.6 ms make 3.1
    // ms, printed as 3. Rounding each down first would give 2.
    a.closure_ns = 1500000;
    b.closure_ns = 1600000;
    // Histograms are added bucket by bucket, so the 4 must turn up in the fourth place of the
    // merged line.
    b.closure_bag_length_histogram[3] = 4;
    a.absorb(b);
    EXPECT_EQ(a.segments_enqueued, 1u);  // wraps
    EXPECT_NE(a.line("y").find(" closure_ms=3 "), std::string::npos);
    EXPECT_NE(a.line("y").find("closure_bag_length_histogram=0,0,0,4,0,0,0,0,0"), std::string::npos);

    // The probed fields move only with TARNIO_MCTBTR_PROF_OPS; the search's
    // result is the same either way.
    const Figured f(11, false);
    const mctbtr::McTbtrEngine engine = engine_of(f);
    const std::vector<std::uint32_t> departures{f.request.departure};
    std::vector<mctbtr::SearchStats> stats(2);
    std::vector<std::vector<mctbtr::scan::Arrived>> labels(2);
    for (const int probed : {0, 1}) {
        // Set before the state is made and the passes run, so the setting covers both. An empty
        // value switches the probes on, as with the other variable.
        const testing_env::ScopedEnv env("TARNIO_MCTBTR_PROF_OPS",
                                         probed != 0 ? std::optional<std::string>("") : std::nullopt);
        mctbtr::PassState state = engine.new_state();
        engine.passes(state, f.request, departures, {{}, 1.0, nullptr, nullptr, nullptr}, stats[probed]);
        // Copied out because the state ends with this turn of the loop, while the labels are
        // compared after it.
        labels[probed].assign(state.labels().begin(), state.labels().end());
    }
    EXPECT_EQ(labels[0], labels[1]);
    EXPECT_EQ(stats[0].closure_bag_calls, 0u);
    // A probed call ends in an admission or a rejection, so the two must add up to the calls. A
    // new way out of the bag that counts neither would break this.
    EXPECT_EQ(stats[1].closure_bag_calls, stats[1].closure_target_admissions + stats[1].closure_bag_rejections);
    // This counter belongs to the ordinary ones that run without probes. Equal values show that
    // probing did not change the amount of search work.
    EXPECT_EQ(stats[0].segments_enqueued, stats[1].segments_enqueued);
}

}  // namespace
}  // namespace tarnio
