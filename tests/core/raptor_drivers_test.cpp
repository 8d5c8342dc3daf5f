/*
 * Tests two layers of the matrix code: the small steps (departure samples, percentile choice,
 * folding stop times into points) against values worked out by hand, and the drivers that run
 * those searches for many requests. The driver tests use small fixtures with known timetables,
 * plus a random batch of forty requests. That batch feeds ten drivers, whose output must have the
 * same bytes on one worker and on eight. Pricing supplies the distances and factors for the cost
 * drivers, while the batch also carries arrive-by states computed by a reverse search. Lists in
 * the batch that vary by request share one index, so they have to be filled together.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "geometry/trip_geometry.h"
#include "routers/drivers/percentiles.h"
#include "routers/drivers/point_fold.h"
#include "routers/raptor/drivers.h"
#include "routers/raptor/matrix_steps.h"
#include "routers/reverse/profile.h"
#include "support/driver_rows.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using raptor::costs::ArriveByState;
using raptor::costs::CostRow;
using tarnio::drivers::WindowSample;
using routing_kit::clock;
using routing_kit::Network;
using routing_kit::RequestSpec;
namespace drivers = raptor::drivers;
namespace matrices = raptor::matrices;
namespace steps = tarnio::drivers;
namespace fixtures = routing_kit::fixtures;

// Serves both as a percentile that is not a number and as the factor of a trip that has none.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Samples start at the request's departure and step by 60 s while still below departure + window,
// so 61 s gives two samples and 60 s only one. A window of 0 still gives the departure itself. The
// expected lists are compared in order, so the ascending order of departures is part of what is
// checked.
TEST(MatrixSteps, WindowSamplesEveryMinuteLatestFirst) {
    const auto random = routing_kit::random_case(3, {});
    const Network& network = random.network;
    const std::uint32_t d = random.request.departure;
    const struct {
        std::uint32_t departure;
        std::uint32_t window;
        std::vector<std::uint32_t> departures;
    } cases[] = {
        {d, 0, {d}},
        {d, 1, {d}},
        {d, 60, {d}},
        {d, 61, {d, d + 60}},
        {d, 121, {d, d + 60, d + 120}},
        {UNREACHED - 100, 180, {UNREACHED - 100, UNREACHED - 40}},  // d + 120 would wrap
    };
    for (const auto& c : cases) {
        Request request = random.request;
        request.departure = c.departure;
        // A new slot for each case, so that no case can lean on a search left behind by the one
        // before.
        matrices::SearchSlot slot;
        const auto samples = matrices::window_samples(slot, network.timetable, network.transfers, request, c.window);
        std::vector<std::uint32_t> departures;
        for (const WindowSample& sample : samples) departures.push_back(sample.departure);
        EXPECT_EQ(departures, c.departures) << "window " << c.window;
    }

    // An hour: 60 samples, each equal to a fresh search at its departure
    // (the samples before share one search, which must not leak into it).
    matrices::SearchSlot slot;
    // All sixty samples come from one call on one slot, while the reference below runs anew for
    // each departure. State carried over from one sample to the next would show up as a difference
    // in arrivals.
    const auto hour = matrices::window_samples(slot, network.timetable, network.transfers, random.request, 3600);
    ASSERT_EQ(hour.size(), 60u);
    for (const WindowSample& sample : hour) {
        Request at = random.request;
        at.departure = sample.departure;
        EXPECT_EQ(sample.arrivals, routing_kit::reference_bests(network, at).back()) << sample.departure;
    }
}

// The index into the n sorted times is p / 100 * (n - 1), rounded half up. With four times, 50
// gives 1.5 and so index 2 (30), 16.7 gives 0.501 and index 1 (20), 16.6 gives 0.498 and index 0
// (10). No value is interpolated: the result is one of the samples, which keeps UNREACHED from
// being averaged into a time.
TEST(MatrixSteps, PercentileRule) {
    const struct {
        const char* name;
        std::vector<std::uint32_t> times;
        std::vector<double> percentiles;
        std::vector<std::uint32_t> values;
    } cases[] = {
        {"one sample gives its time for every percentile", {700}, {0, 37.5, 50, 100}, {700, 700, 700, 700}},
        {"p 0 is the fastest, p 100 the slowest", {900, 300, 600}, {0, 100}, {300, 900}},
        {"an unreached sample sorts last", {UNREACHED, 300, 600}, {0, 50, 100}, {300, 600, UNREACHED}},
        {"the index rounds half up", {10, 20, 30, 40}, {50, 49, 16.7, 16.6}, {30, 20, 20, 10}},
        {"percentiles keep their given order", {10, 20, 30}, {100, 0, 50}, {30, 10, 20}},
    };
    for (const auto& c : cases) {
        // The call gets its own copy, so the row of the table stays as written whatever happens to
        // the input. The output has to be sized beforehand, one value for each percentile.
        std::vector<std::uint32_t> times = c.times;
        std::vector<std::uint32_t> out(c.percentiles.size());
        steps::percentile_values_into(times, c.percentiles, out);
        EXPECT_EQ(out, c.values) << c.name;
    }
    // Values no caller passes still give an index, never undefined behaviour.
    EXPECT_EQ(steps::percentile_index(NaN, 5), 0u);
    // Out-of-range percentiles are clamped to the first or last index. Converting a double that
    // does not fit an integer type is undefined in C++, so the clamp has to come before the
    // conversion.
    EXPECT_EQ(steps::percentile_index(-50.0, 5), 0u);
    EXPECT_EQ(steps::percentile_index(1e300, 5), 4u);
    EXPECT_EQ(steps::percentile_index(std::numeric_limits<double>::infinity(), 5), 4u);
    // With no samples there is no valid index to clamp to, so this is an error and not index 0.
    EXPECT_THROW(steps::percentile_index(50.0, 0), InternalError);
}

TEST(MatrixSteps, AccessFloorAndCandidateDepartures) {
    // Stop 2 is listed three times, with its least walk neither first nor last: the floor must be
    // the minimum, 120, not the first or latest entry. Stops 1 and 3 have no access walk and stay
    // UNREACHED.
    const std::vector<StopWalk> access = {{StopIdx(2), 300}, {StopIdx(0), 60}, {StopIdx(2), 120}, {StopIdx(2), 500}};
    EXPECT_EQ(steps::access_floor(4, access), (std::vector<std::uint32_t>{60, UNREACHED, 120, UNREACHED}));
    // With two stops the valid indices are 0 and 1, so the walk to stop 2 must be refused instead
    // of written past the end.
    EXPECT_THROW(steps::access_floor(2, access), InternalError);

    const std::vector<std::vector<ArriveByState>> states = {
        {{500, 900, 1}, {700, 950, 2}}, {}, {{500, 880, 2}, {100, 400, 1}}};
    // The departures of all targets are merged, latest first and without duplicates: 500 occurs
    // for two targets but is listed once, and the target without states adds nothing.
    EXPECT_EQ(matrices::candidate_departures(states), (std::vector<std::uint32_t>{700, 500, 100}));
}

TEST(MatrixSteps, PointPercentilesGoThroughLinksOnly) {
    // A point's time at a sample is its least arrival by ride through a
    // link: a walk to a stop and on to the point is none (the direct walk
    // stands for walking).
    const std::vector<WindowSample> samples = {{100, {200, UNREACHED, 150}}, {160, {230, 400, UNREACHED}}};
    const std::vector<std::vector<StopWalk>> points = {
        {{StopIdx(0), 10}, {StopIdx(1), 30}},  // 210 - 100 = 110, 240 - 160 = 80
        {{StopIdx(2), 0}},                     // 50, then unreached
        {},                                    // no link at all
        {{StopIdx(1), UNREACHED - 300}},       // arrival sums overflow: no time
    };
    // Two percentiles over two samples give the least and the greatest time. The result is flat,
    // point by point with the percentiles side by side, so the first point fills entries 0 and 1
    // with 80 and 110, in sorted order although the samples gave 110 first.
    const std::vector<double> percentiles = {0, 100};
    const auto views = steps::sample_views(samples);
    EXPECT_EQ(steps::propagate_point_percentiles(views, 3, points, percentiles),
              (std::vector<std::uint32_t>{80, 110, 50, UNREACHED, UNREACHED, UNREACHED, UNREACHED, UNREACHED}));
    // Only stops 0 to 2 exist here, so a link to stop 3 has no arrival to read.
    const std::vector<std::vector<StopWalk>> outside = {{{StopIdx(3), 0}}};
    EXPECT_THROW(steps::propagate_point_percentiles(views, 3, outside, percentiles), InternalError);
}

TEST(MatrixSteps, PointFoldTakesTheLeastLinkAndNeverASumPastTheClock) {
    // The last arrival lies ten seconds below UNREACHED, so walks of 9 and 10 seconds test both
    // sides of the limit.
    const std::vector<std::uint32_t> arrivals = {200, UNREACHED, 150, UNREACHED - 10};
    const std::vector<std::vector<StopWalk>> points = {
        {{StopIdx(0), 10}, {StopIdx(2), 70}},   // 210 then 220: 210 - 100
        {{StopIdx(1), 0}},                      // its only stop unreached
        {},                                     // not linked
        {{StopIdx(3), 9}},                      // UNREACHED - 1: still a clock
        {{StopIdx(3), 10}, {StopIdx(0), 0}},    // the sum equal to UNREACHED is no candidate
        {{StopIdx(3), UNREACHED}},              // past 32 bits: no candidate
    };
    std::vector<std::uint32_t> out(points.size());
    steps::fold_point_arrivals(arrivals, 100, points, out);
    // The departure, 100, is subtracted after the least sum is found. For the fourth point that is
    // (UNREACHED - 10) + 9 - 100 = UNREACHED - 101. In the fifth, the rejected sum leaves 200 + 0
    // - 100 = 100 from the other link.
    EXPECT_EQ(out, (std::vector<std::uint32_t>{110, UNREACHED, UNREACHED, UNREACHED - 101, 100, UNREACHED}));
    // There are four arrivals, so index 4 is the first one outside.
    const std::vector<std::vector<StopWalk>> outside = {{{StopIdx(4), 0}}};
    std::vector<std::uint32_t> one(1);
    EXPECT_THROW(steps::fold_point_arrivals(arrivals, 100, outside, one), InternalError);
}

TEST(RaptorDrivers, PercentileMatrixBoundsAccessStopsByTheirWalk) {
    // Line 0 -> 1 -> 2 -> 3 at 08:00 and 08:30 (arriving 08:30 and 09:00);
    // access 0 with a 120 s walk; samples 07:50 to 08:49.
    const Network line = fixtures::line();
    // The 120 s walk decides which sample still catches a trip: leaving at 08:28 reaches stop 0 at
    // 08:30 exactly, leaving at 08:29 is a minute late for the last one.
    const std::vector<Request> requests = {RequestSpec().from(0, 120).at("07:50").build()};
    const std::vector<double> percentiles = {0, 100};
    const auto rows = drivers::percentile_matrix_with_progress(line.timetable, line.transfers, requests, 3600, 4,
                                                               percentiles, nullptr);
    ASSERT_EQ(rows.row_count(), 1u);
    // Stop 0: 120 s every time. Stop 3: fastest 32 minutes (leaving 07:58 or
    // 08:28); from 08:29 on nothing reaches it in time.
    EXPECT_EQ(rows.row(0)[0], 120u);
    EXPECT_EQ(rows.row(0)[1], 120u);
    // A row holds the percentiles of each stop side by side, so with two percentiles stop 3 starts
    // at index 3 * 2 = 6. The fastest time is 2 minutes of walking plus 30 of riding, 1920 s; the
    // slowest is UNREACHED because the samples from 08:29 on have no trip left.
    EXPECT_EQ(rows.row(0)[6], 1920u);
    EXPECT_EQ(rows.row(0)[7], UNREACHED);

    // From a point with the same walk to 0: a point 60 s from 3 as above; a
    // point 30 s from 0 only walks through 0, which is no time of the
    // matrix (the direct walk between the points stands for walking).
    const std::vector<Request> from_point = {RequestSpec().from(0, 120).at("07:50").from_a_point().build()};
    // The first point adds its 60 s to the 1920 s of stop 3, giving 1980. The second is linked
    // only to the stop where the access walk ends, so it stays unreached at both percentiles.
    const std::vector<std::vector<StopWalk>> points = {{{StopIdx(3), 60}}, {{StopIdx(0), 30}}};
    const auto to_points = drivers::percentile_matrix_to_points_with_progress(
        line.timetable, line.transfers, from_point, 3600, 4, points, percentiles, nullptr);
    EXPECT_EQ(std::vector<std::uint32_t>(to_points.row(0).begin(), to_points.row(0).end()),
              (std::vector<std::uint32_t>{1980, UNREACHED, UNREACHED, UNREACHED}));
}

TEST(RaptorDrivers, AnOutputPastTheAddressSpaceIsAnAllocationFailure) {
    const Network line = fixtures::line();
    const std::vector<Request> requests(3, RequestSpec().from(0).at("07:50").build());
    const std::vector<double> percentiles = {0, 50, 100};
    // Half the range of size_t: multiplied by three requests and three percentiles, the number of
    // values itself no longer fits. A wrapped product would ask for a small buffer and then be
    // written past its end.
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
    EXPECT_THROW(drivers::percentile_matrix_with_progress(line.timetable, line.transfers, requests, 60, huge,
                                                          percentiles, nullptr),
                 std::bad_alloc);
    // Here the count fits but the bytes do not: three requests times an eighth of the range is 3/8
    // of it, and four bytes a value bring that to 1.5 times the range. A std::vector asked for
    // more than its max_size throws std::length_error, so expecting std::bad_alloc also fixes the
    // type of the error.
    EXPECT_THROW(drivers::percentile_matrix_with_progress(line.timetable, line.transfers, requests, 60, huge / 4,
                                                          std::vector<double>{50}, nullptr),
                 std::bad_alloc);
    // A modest output, but each worker's samples by stop cannot be allocated.
    const std::vector<Request> from_points(3, RequestSpec().from(0).at("07:50").from_a_point().build());
    const std::vector<std::vector<StopWalk>> points = {{{StopIdx(3), 0}}};
    // With three requests and an arena of four slots, the failing allocation can happen on a
    // thread other than the caller's. TBB carries the exception out of the parallel work, and
    // execute throws it again here.
    const auto in_arena = [&] {
        return tbb::task_arena(4).execute([&] {
            return drivers::percentile_matrix_to_points_with_progress(line.timetable, line.transfers, from_points, 60,
                                                                      huge / 8, points, percentiles, nullptr);
        });
    };
    EXPECT_THROW(in_arena(), std::bad_alloc) << "a failure on a worker reaches the caller";
}

// ---------------------------------------------------------------------------
// Every driver on one and on eight workers.

// Cumulative distances of 1 km a stop, 40 g per km, no factor for every
// fifth trip.
geometry::TripGeometry kilometre_stops(const Network& network, std::vector<std::vector<float>>& rows) {
    const Timetable& timetable = network.timetable;
    // All rows exist before the first entry is made, so the outer vector does not grow while
    // entries are collected. The rows belong to the caller and outlive this function.
    rows.assign(timetable.trip_count(), {});
    std::vector<geometry::TripDistances> entries;
    for (std::uint32_t t = 0; t < timetable.trip_count(); ++t) {
        for (std::size_t i = 0; i < timetable.trip_stop_times(TripIdx(t)).size(); ++i)
            rows[t].push_back(1000.0f * static_cast<float>(i));
        // The entry is made once its row is complete. A trip with four stops has the row 0, 1000,
        // 2000, 3000 by then; adding to a row afterwards could move its storage.
        entries.push_back({TripIdx(t), rows[t]});
    }
    return geometry::TripGeometry::from_trips(timetable, entries);
}

struct Pricing {
    // Must stay declared before distances: members are initialised in order of declaration, and
    // the initialiser of distances fills this vector. The other way round, it would write to a
    // vector not yet constructed.
    std::vector<std::vector<float>> rows;
    geometry::TripGeometry distances;
    std::vector<double> factors;

    // Trips 4, 9, 14 and so on get NaN, so a larger network has rides without a factor, while the
    // first four trips of a small fixture all have one.
    explicit Pricing(const Network& network) : distances(kilometre_stops(network, rows)) {
        for (std::uint32_t t = 0; t < network.timetable.trip_count(); ++t)
            factors.push_back(t % 5 == 4 ? NaN : 40.0);
    }
    raptor::costs::CostInputs inputs() const {
        return {.trip_geometry = distances, .trip_factors = factors, .pieces = true};
    }
};

using driver_rows::bytes_of;
using driver_rows::CountingSink;

// A batch on one random network: origins, departures and ride limits vary,
// so worker tasks reuse and rebuild their searches.
struct Batch {
    // The network, targets, points and deadline are common to the whole batch. The requests, their
    // point versions, access metres and both lists of states run in parallel: entry i of each
    // belongs to request i.
    Network network;
    std::vector<Request> requests;
    // The same from points: their access walks arrive nowhere.
    std::vector<Request> point_requests;
    std::vector<raptor::costs::AccessMetres> access_metres;
    std::vector<StopIdx> targets;
    std::vector<std::vector<streets::WalkedStop>> egress_points;
    std::vector<std::vector<StopWalk>> points;
    // Indexed by request, then by target in the order of targets; point_states is the same with
    // points in place of targets.
    std::vector<std::vector<std::vector<ArriveByState>>> target_states;
    std::vector<std::vector<std::vector<ArriveByState>>> point_states;
    std::uint32_t deadline = 0;
};

// Arrive-by states of each target for one request: the tagged reverse
// search's boarding states at the access stops, less the walk there.
std::vector<std::vector<ArriveByState>> arrive_by_states(const Network& network, const Request& request,
                                                         std::span<const StopWalk> targets, std::uint32_t deadline) {
    // The targets become the egress and the deadline becomes the departure, so the search runs
    // back in time from the deadline towards the access stops.
    Request backward = request;
    backward.egress.assign(targets.begin(), targets.end());
    backward.departure = deadline;
    std::vector<std::uint32_t> tags(targets.size());
    // Each tag is the target's position in the list, not its stop number. It is what lets a state
    // found at an access stop be filed under the right target, even if two targets share a stop.
    for (std::uint32_t j = 0; j < tags.size(); ++j) tags[j] = j;
    const auto per_stop = reverse::search::reverse_one_to_all_tagged(
        network.timetable, ReversedTransfers::build(network.transfers), backward, tags);
    // A boarding at 08:00 behind a 120 s walk becomes a departure at 07:58. Times are unsigned, so
    // a state earlier than its walk is long must be skipped: the subtraction would wrap to a very
    // late departure. States from several access stops are simply appended, neither sorted nor
    // pruned.
    std::vector<std::vector<ArriveByState>> states(targets.size());
    for (const StopWalk& access : request.access)
        for (const auto& state : per_stop[access.stop.index()])
            if (state.time >= access.seconds)
                states[state.tag].push_back({state.time - access.seconds, state.arrival, state.round});
    return states;
}

Batch random_batch(std::uint64_t seed) {
    auto random = routing_kit::random_case(seed, {});
    // Only the network is moved out of random; its request is still read below. The values follow
    // the order in which Batch declares its members, so a new member needs its place here too.
    Batch batch{std::move(random.network), {}, {}, {}, {}, {}, {}, {}, {}, 0};
    const std::uint32_t stops = batch.network.timetable.stop_count();
    for (std::uint32_t s = 0; s < stops; s += 2) batch.targets.push_back(StopIdx(s));
    for (std::uint32_t p = 0; p < 6; ++p) {
        // The modulo keeps both stops valid on a network of any size. Point 4, for instance, links
        // to stops 20 and 23, each modulo the stop count, with walks of 60 and 120 s.
        const StopIdx a((p * 5) % stops);
        const StopIdx b((p * 5 + 3) % stops);
        batch.egress_points.push_back({{a, 60 * (p % 3), 70.0}, {b, 120, 150.0}});
        // The same two links as in egress_points, without the metres, so both forms describe the
        // same points.
        batch.points.push_back({{a, 60 * (p % 3)}, {b, 120}});
    }
    std::vector<StopWalk> target_walks;
    for (const StopIdx t : batch.targets) target_walks.push_back({t, 0});
    // The latest departure set below is 4 * 1200 = 4800 s after the base one, so each request has
    // at least 6000 s before this deadline.
    batch.deadline = random.request.departure + 3 * 3600;
    for (std::uint32_t i = 0; i < 40; ++i) {
        Request request = random.request;
        // Each round starts from a new copy of the random request, so the change to the departure
        // below does not add up over the rounds.
        request.access = {{StopIdx(i % stops), (i % 4) * 60}, {StopIdx((i * 7 + 1) % stops), 300}};
        request.departure += (i % 5) * 1200;
        // Ranges from 0 to 5: i = 1 allows 1 transfer, i = 14 allows 2 + 3 = 5. Neighbouring
        // requests thus differ in their limit, and a search reused between them has to adapt.
        request.max_transfers = static_cast<std::uint8_t>(i % 3 + (i % 7 == 0 ? 3 : 0));
        batch.access_metres.push_back({{request.access[0].stop, 50.0 + i}});
        batch.target_states.push_back(arrive_by_states(batch.network, request, target_walks, batch.deadline));
        std::vector<std::vector<ArriveByState>> per_point;
        for (const auto& links : batch.points) {
            // Here the links of one point act as the targets, giving one list of states for each
            // link. A point can be reached through any of them, so the lists are joined into one.
            auto merged = arrive_by_states(batch.network, request, links, batch.deadline);
            std::vector<ArriveByState> all;
            for (const auto& list : merged) all.insert(all.end(), list.begin(), list.end());
            per_point.push_back(all);
        }
        batch.point_states.push_back(per_point);
        // The request is stored before its flag is cleared. In the other order, the stop drivers
        // would also get requests whose access walks arrive nowhere.
        batch.requests.push_back(request);
        request.access_arrives = false;
        batch.point_requests.push_back(std::move(request));
    }
    return batch;
}

TEST(RaptorDrivers, PointRowsAreTheOneToAllRowsFoldedThroughTheLinks) {
    const Batch batch = random_batch(11);
    const Timetable& tt = batch.network.timetable;
    // Both drivers get the same point requests, so each point row can be derived again from the
    // stop row of the same index. The fold used for that is checked on its own, by hand-worked
    // values, in an earlier test.
    const auto all =
        drivers::one_to_all_many_with_progress(tt, batch.network.transfers, batch.point_requests, nullptr);
    const auto points = drivers::one_to_points_many_with_progress(tt, batch.network.transfers, batch.point_requests,
                                                                  batch.points, nullptr);
    ASSERT_EQ(points.row_count(), batch.point_requests.size());
    ASSERT_EQ(points.width, batch.points.size());
    for (std::size_t r = 0; r < batch.point_requests.size(); ++r) {
        std::vector<std::uint32_t> folded(batch.points.size());
        steps::fold_point_arrivals(all.row(r), batch.point_requests[r].departure, batch.points, folded);
        // Compares the lengths as well as the values.
        EXPECT_TRUE(std::ranges::equal(points.row(r), folded)) << r;
    }
}

TEST(RaptorDrivers, EveryDriverGivesTheSameBytesOnOneAndEightWorkers) {
    const Batch batch = random_batch(11);
    const Network& network = batch.network;
    const Timetable& tt = network.timetable;
    const Transfers& tr = network.transfers;
    const Pricing pricing(network);
    const auto inputs = pricing.inputs();
    const std::vector<double> percentiles = {0, 25, 50, 90, 100};
    const auto emissions = raptor::costs::Objective::Emissions;
    const std::uint32_t stop_count = tt.stop_count();

    // The drivers return different row types, so each case reduces its result to bytes and one
    // loop can check them all. Comparing bytes also lets a NaN match itself, which comparing
    // values would not. The lambdas capture the locals by reference and run before the test
    // returns.
    const struct {
        const char* name;
        std::function<std::vector<unsigned char>(ProgressSink*)> run;
    } cases[] = {
        {"one_to_all_many",
         [&](ProgressSink* sink) {
             return bytes_of(drivers::one_to_all_many_with_progress(tt, tr, batch.requests, sink));
         }},
        {"one_to_points_many",
         [&](ProgressSink* sink) {
             return bytes_of(
                 drivers::one_to_points_many_with_progress(tt, tr, batch.point_requests, batch.points, sink));
         }},
        {"percentile_matrix",
         [&](ProgressSink* sink) {
             // A window of 1800 s means 30 samples for each request.
             return bytes_of(drivers::percentile_matrix_with_progress(tt, tr, batch.requests, 1800, stop_count,
                                                                      percentiles, sink));
         }},
        {"percentile_matrix_to_points",
         [&](ProgressSink* sink) {
             return bytes_of(drivers::percentile_matrix_to_points_with_progress(
                 tt, tr, batch.point_requests, 1800, stop_count, batch.points, percentiles, sink));
         }},
        {"cost_matrix",
         [&](ProgressSink* sink) {
             return bytes_of(drivers::cost_matrix_with_progress(tt, tr, batch.requests, batch.targets, inputs, sink));
         }},
        {"cost_matrix_to_points",
         [&](ProgressSink* sink) {
             return bytes_of(drivers::cost_matrix_to_points_with_progress(
                 tt, tr, batch.point_requests, batch.access_metres, batch.egress_points, inputs, sink));
         }},
        {"least_cost_matrix",
         [&](ProgressSink* sink) {
             // The optional argument after the targets has a value here and is empty in the three
             // cases that follow, so both forms are run.
             return bytes_of(drivers::least_cost_matrix_with_progress(tt, tr, batch.requests, 1800, batch.targets,
                                                                      7200, inputs, emissions, sink));
         }},
        {"least_cost_matrix_to_points",
         [&](ProgressSink* sink) {
             return bytes_of(drivers::least_cost_matrix_to_points_with_progress(
                 tt, tr, batch.point_requests, batch.access_metres, 1800, batch.egress_points, std::nullopt, inputs,
                 emissions, sink));
         }},
        {"arrive_by_least_cost_matrix",
         [&](ProgressSink* sink) {
             return bytes_of(drivers::arrive_by_least_cost_matrix_with_progress(
                 tt, tr, batch.requests, batch.target_states, batch.targets, batch.deadline, std::nullopt, inputs,
                 emissions, sink));
         }},
        {"arrive_by_least_cost_matrix_to_points",
         [&](ProgressSink* sink) {
             return bytes_of(drivers::arrive_by_least_cost_matrix_to_points_with_progress(
                 tt, tr, inputs, batch.point_requests, batch.access_metres, batch.egress_points, batch.point_states,
                 batch.deadline, std::nullopt, emissions, sink));
         }},
    };
    for (const auto& c : cases) {
        // Each run has its own sink, so the ticks of the two runs cannot add up and hide a missing
        // one.
        CountingSink one_sink;
        CountingSink eight_sink;
        const auto one = tbb::task_arena(1).execute([&] { return c.run(&one_sink); });
        // The number given to the arena is an upper bound on the threads at work, not a promise.
        // The one-worker run is the sequential reference.
        const auto eight = tbb::task_arena(8).execute([&] { return c.run(&eight_sink); });
        EXPECT_EQ(one, eight) << c.name;
        // One tick for each of the forty requests, however the work was split.
        EXPECT_EQ(one_sink.ticks.load(), 40) << c.name;
        EXPECT_EQ(eight_sink.ticks.load(), 40) << c.name;
        // Two empty results would be equal as well. Requiring more than 640 bytes keeps the
        // comparison from passing on nothing.
        EXPECT_GT(one.size(), 40u * 16) << c.name << ": the batch finds rows";
    }
}

// ---------------------------------------------------------------------------
// Cost drivers on small fixtures.

TEST(RaptorDrivers, CostMatrixPricesReachedTargetsOnTheirFewestRides) {
    // Crossing lines: A 0 -> 1 -> 2, B 3 -> 4 -> 5, footpath 1 <-> 3.
    const Network crossing = fixtures::crossing();
    const Pricing pricing(crossing);
    const std::vector<Request> requests = {RequestSpec().from(0).at("07:55").build(),
                                           RequestSpec().from(5).at("07:55").build()};
    // Deliberately not in stop order: the rows must follow the order of this list.
    const std::vector<StopIdx> targets = {StopIdx(5), StopIdx(1), StopIdx(0)};
    CountingSink sink;
    const auto rows = drivers::cost_matrix_with_progress(crossing.timetable, crossing.transfers, requests, targets,
                                                         pricing.inputs(), &sink);
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[0].size(), 3u);
    EXPECT_EQ(rows[0][0].target, 5u);
    EXPECT_EQ(rows[0][0].rides, 2u);
    // Counted from the requested 07:55, so the wait before the first trip is included: 40 minutes.
    EXPECT_EQ(rows[0][0].travel_time, clock("08:35") - clock("07:55"));
    EXPECT_EQ(rows[0][1].target, 1u);
    EXPECT_EQ(rows[0][1].rides, 1u);
    EXPECT_EQ(rows[0][2].target, 0u);
    EXPECT_EQ(rows[0][2].rides, 0u) << "the origin stop is reached by the access walk";
    EXPECT_EQ(rows[0][2].travel_time, 0u);
    // Unreached targets are left out instead of being filled with UNREACHED, so a position in the
    // row need not match a position in targets. The target field has to be read to know which one
    // it is.
    ASSERT_EQ(rows[1].size(), 1u) << "nothing leaves stop 5: only the origin itself has a row";
    EXPECT_EQ(rows[1][0].target, 5u);
    EXPECT_EQ(rows[1][0].rides, 0u);
    EXPECT_EQ(sink.ticks.load(), 2) << "an empty row still ticks";
}

TEST(RaptorDrivers, LeastCostRowsAreEmptyWithoutCandidates) {
    const Network line = fixtures::line();
    const Pricing pricing(line);
    const std::vector<Request> requests = {RequestSpec().from(0).at("07:55").build()};
    const std::vector<StopIdx> targets = {StopIdx(3)};
    const auto emissions = raptor::costs::Objective::Emissions;
    CountingSink sink;
    // A window of 0 offers no departure at all here, unlike window_samples, which still returns
    // the requested one.
    const auto no_window = drivers::least_cost_matrix_with_progress(line.timetable, line.transfers, requests, 0,
                                                                    targets, std::nullopt, pricing.inputs(),
                                                                    emissions, &sink);
    EXPECT_TRUE(no_window.at(0).empty());
    const auto hour = drivers::least_cost_matrix_with_progress(line.timetable, line.transfers, requests, 3600,
                                                               targets, std::nullopt, pricing.inputs(), emissions,
                                                               &sink);
    ASSERT_EQ(hour.at(0).size(), 1u);
    // The 08:00 and 08:30 trips both cost 120, so cost alone does not decide between the samples.
    EXPECT_EQ(hour[0][0].emissions, 3 * 40.0) << "three stops of 1 km";
    // Leaving at 07:55 for the 08:00 trip would take 35 minutes at the same cost. The sample at
    // 08:00 takes 30 and wins.
    EXPECT_EQ(hour[0][0].travel_time, clock("08:30") - clock("08:00")) << "ties go to the shorter travel time";

    // Arrive-by: only the states' departures are searched.
    const std::vector<std::vector<std::vector<ArriveByState>>> states = {
        {{{clock("08:30"), clock("09:00"), 1}}}};
    const auto arrive_by = drivers::arrive_by_least_cost_matrix_with_progress(
        line.timetable, line.transfers, requests, states, targets, clock("09:00"), std::nullopt, pricing.inputs(),
        emissions, &sink);
    ASSERT_EQ(arrive_by.at(0).size(), 1u);
    EXPECT_EQ(arrive_by[0][0].travel_time, clock("09:00") - clock("08:30"));
    // The state still offers 08:30 as a departure, but its ride arrives at 09:00, a minute past
    // this deadline. The deadline given to the driver therefore applies in its own right, whatever
    // the states hold.
    const auto too_late = drivers::arrive_by_least_cost_matrix_with_progress(
        line.timetable, line.transfers, requests, states, targets, clock("08:59"), std::nullopt, pricing.inputs(),
        emissions, &sink);
    EXPECT_TRUE(too_late.at(0).empty());
    // Four calls with one request each, and the two that found nothing count too.
    EXPECT_EQ(sink.ticks.load(), 4);

    // One entry for the one request, but with no list for its single target. The states must match
    // the targets in number, otherwise indexing them by target would read past the end.
    const std::vector<std::vector<std::vector<ArriveByState>>> unequal = {{}};
    EXPECT_THROW(drivers::arrive_by_least_cost_matrix_with_progress(line.timetable, line.transfers, requests,
                                                                    unequal, targets, clock("09:00"), std::nullopt,
                                                                    pricing.inputs(), emissions, nullptr),
                 InternalError);
}

}  // namespace
}  // namespace tarnio
