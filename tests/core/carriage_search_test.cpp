/*
 * Checks the carriage search, which keeps two planes of arrival times per stop: Carrying, with the
 * vehicle along, and Free, without it. Parking leads from the first plane to the second. Tests
 * build a network, wrap it in a CarriageSetup, adjust its park stops, vehicle permissions or
 * services, and pass setup.query() with a CarriageRequest to the search. Random networks are
 * compared with RAPTOR, with a plain reference search and with reused search objects, while small
 * hand-made networks fix single rules. The last part checks that the matrix over many origins
 * equals single searches and does not depend on the number of workers.
 */
#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include <atomic>

#include <string>
#include <vector>

#include "routers/carriage/matrix.h"
#include "routers/carriage/search.h"
#include "routers/raptor/search.h"
#include "support/carriage_kit.h"
#include "support/errors.h"

namespace tarnio {
namespace {

using carriage::CarriageRequest;
using carriage::CarriageSearch;
using carriage::CarriageStep;
using carriage::PlaneIndex;
using routing_kit::CarriageSetup;
using routing_kit::clock;

// The value of an unreached cell. It is also the largest 32-bit number, so a minimum taken from it
// gives way to any real arrival.
constexpr std::uint32_t NONE = 0xFFFFFFFFu;

// Row `round` holds the best arrivals up to and including that round, one per stop. They are
// copied into a vector so that whole rows compare with == and print on failure.
std::vector<std::uint32_t> best_row(const CarriageSearch& search, PlaneIndex plane, std::uint32_t round) {
    const auto row = search.plane(plane).best_row(round);
    return {row.begin(), row.end()};
}

// Seeds the Carrying plane alone, at one stop and with no access time. The Free plane gets no
// seed, so in these requests it can be reached only by parking.
CarriageRequest carrying_from(std::uint32_t stop, std::string_view at, std::uint8_t max_transfers = 3) {
    CarriageRequest request;
    // The false flag leaves footpaths open after parking at this stop; with true, parking there
    // would still reach the stop in the Free plane but open no footpath from it.
    request.carrying_access = {{StopIdx(stop), 0, false}};
    request.departure = clock(at);
    request.max_transfers = max_transfers;
    return request;
}

// Each plane seeded alone, with no footpaths, no park stops and every trip
// taking the vehicle, is plain RAPTOR: the rows agree round by round.
void expect_planes_match_raptor(const routing_kit::RandomCase& c, const std::string& what) {
    const Transfers none = Transfers::empty(c.network.timetable.stop_count());
    raptor::search::Search raptor(c.network.timetable, none, c.request);
    raptor.run(c.request.departure);
    // Footpaths are off here to match the empty Transfers given to RAPTOR; with walks on one side
    // only, the rows could not be expected to agree.
    CarriageSetup setup(c.network, c.request, /*footpaths=*/false);
    for (const PlaneIndex plane : {PlaneIndex::Carrying, PlaneIndex::Free}) {
        CarriageRequest request;
        request.departure = c.request.departure;
        request.max_transfers = c.request.max_transfers;
        for (const StopWalk& access : c.request.access) {
            // Only the plane under test is seeded. With both seeded, a result found in one plane
            // could not be told from one that came over from the other.
            if (plane == PlaneIndex::Carrying)
                request.carrying_access.push_back({access.stop, access.seconds, false});
            else
                request.free_access.push_back({access.stop, access.seconds});
        }
        const CarriageSearch search = carriage::search(setup.query(), request);
        // Round 0 holds the access seeds before any ride, and the upper end is included, so the
        // last ride's row is compared too.
        for (std::uint32_t round = 0; round <= raptor.rounds(); ++round) {
            const auto expected = raptor.bests(round);
            // A failed ASSERT returns from this helper alone, so the caller's loop goes on to the
            // next seed; the message therefore has to name the case.
            ASSERT_EQ(best_row(search, plane, round), std::vector<std::uint32_t>(expected.begin(), expected.end()))
                << what << " plane " << static_cast<int>(plane) << " round " << round;
        }
    }
}

TEST(CarriageSearch, EachPlaneAloneIsRaptorOnRandomNetworks) {
    for (std::uint64_t seed = 0; seed < 150; ++seed) {
        routing_kit::RandomOptions options;
        // Cycles the limit through 0 to 3 transfers, so the networks are searched with one to four
        // rides.
        options.max_transfers = static_cast<std::uint8_t>(seed % 4);
        expect_planes_match_raptor(routing_kit::random_case(seed, options), "seed " + std::to_string(seed));
        expect_planes_match_raptor(routing_kit::sparse_case(seed, true, false, seed % 2 == 0),
                                   "sparse seed " + std::to_string(seed));
    }
}

TEST(CarriageSearch, MatchesAPlainTwoPlaneSearchWithParkingFootpathsAndACarriageSet) {
    for (std::uint64_t seed = 0; seed < 300; ++seed) {
        routing_kit::RandomOptions options;
        options.max_transfers = static_cast<std::uint8_t>(seed % 4);
        // The transfer limit repeats every 4 seeds and this option every 3, so any 12 seeds in a
        // row cover each pairing of the two.
        options.sparse_calendar = seed % 3 == 0;
        options.transitive = false;
        const routing_kit::RandomCase c = routing_kit::random_case(seed, options);
        CarriageSetup setup(c.network, c.request);
        routing_kit::randomize_carriage(setup, seed);
        const CarriageRequest request = routing_kit::random_carriage_request(c, seed);
        const CarriageSearch search = carriage::search(setup.query(), request);
        // The reference rows are indexed by the plane's enum value first and by round second, so
        // the casts below depend on the enum's order.
        const auto expected = routing_kit::reference_carriage_bests(setup, request);
        for (const PlaneIndex plane : {PlaneIndex::Carrying, PlaneIndex::Free})
            for (std::uint32_t round = 0; round <= search.last_round(); ++round)
                ASSERT_EQ(best_row(search, plane, round), expected[static_cast<int>(plane)][round])
                    << "seed " << seed << " plane " << static_cast<int>(plane) << " round " << round;
    }
}

TEST(CarriageSearch, ReusedSearchEqualsFreshOnesAndJourneysChain) {
    for (std::uint64_t seed = 0; seed < 60; ++seed) {
        const routing_kit::RandomCase c = routing_kit::random_carriage_network(seed, 2);
        CarriageSetup setup(c.network, c.request);
        routing_kit::randomize_carriage(setup, seed);
        // One object serves four requests in a row. Anything a run leaves behind for the next,
        // such as an old label or mark, would show up as a difference from the fresh search.
        CarriageSearch reused(c.network.timetable.stop_count(), 2);
        for (std::uint64_t origin = 0; origin < 4; ++origin) {
            // Origins stay below 7, so no two networks share a request seed: seed 0 uses 0 to 3,
            // seed 1 uses 7 to 10.
            const CarriageRequest request = routing_kit::random_carriage_request(c, seed * 7 + origin);
            reused.run(setup.query(), request);
            const CarriageSearch fresh = carriage::search(setup.query(), request);
            for (const PlaneIndex plane : {PlaneIndex::Carrying, PlaneIndex::Free}) {
                for (std::uint32_t round = 0; round <= fresh.last_round(); ++round) {
                    ASSERT_EQ(best_row(reused, plane, round), best_row(fresh, plane, round)) << seed;
                    // Labels are compared as well as times, because two different ways of reaching
                    // a stop can arrive at the same second.
                    for (std::uint32_t s = 0; s < c.network.timetable.stop_count(); ++s)
                        ASSERT_EQ(reused.plane(plane).label(round, StopIdx(s)), fresh.plane(plane).label(round, StopIdx(s)));
                }
                // Every reached stop rebuilds into a journey that chains in
                // time and place and ends where and when the plane says.
                for (std::uint32_t s = 0; s < c.network.timetable.stop_count(); ++s) {
                    // Gives the round in which the stop's best arrival was set, or nothing if the
                    // stop was not reached. Reconstruction needs that round, since a later one may
                    // hold no label of its own for the stop.
                    const auto round = fresh.achieving_round(plane, fresh.last_round(), StopIdx(s));
                    if (!round) continue;
                    const auto steps = fresh.reconstruct(c.network.timetable, plane, *round, StopIdx(s));
                    ASSERT_FALSE(steps.empty());
                    EXPECT_EQ(steps.front().kind, CarriageStep::Kind::Access);
                    EXPECT_EQ(steps.back().to_stop, StopIdx(s));
                    EXPECT_EQ(steps.back().arrival, fresh.plane(plane).best(fresh.last_round(), StopIdx(s)));
                    // Tracks whether the traveller still has the vehicle. The first step's plane
                    // sets it, and a park step is the one thing that clears it.
                    bool carrying = steps.front().plane == PlaneIndex::Carrying;
                    for (std::size_t i = 1; i < steps.size(); ++i) {
                        EXPECT_EQ(steps[i].from_stop, steps[i - 1].to_stop) << seed;
                        // Equality is allowed, as a step may start the second the last one ends; a
                        // gap is waiting time.
                        EXPECT_LE(steps[i - 1].arrival, steps[i].departure) << seed;
                        if (steps[i].kind == CarriageStep::Kind::Park) {
                            // Parking needs the vehicle at hand, so a second park step in one
                            // journey, or one after a Free start, fails here.
                            EXPECT_TRUE(carrying);
                            carrying = false;
                        }
                        if (steps[i].kind == CarriageStep::Kind::Ride) {
                            EXPECT_EQ(steps[i].bike_aboard, carrying);
                        }
                    }
                    // A journey to the Carrying plane must end with the vehicle and so contains no
                    // parking. One to the Free plane either started without the vehicle or parked
                    // it on the way.
                    EXPECT_EQ(carrying, plane == PlaneIndex::Carrying);
                }
            }
        }
    }
}

// A trip leaving the middle stop at the same second as the held one but
// arriving earlier further on replaces it, in both planes.
TEST(CarriageSearch, EqualDepartureSwitchesToTheTripArrivingEarlier) {
    routing_kit::NetworkSpec net(3);
    const PatternIdx p = net.pattern({0, 1, 2});
    net.trip(p, std::vector<std::string>{"07:55", "08:02", "08:10"});
    net.trip(p, std::vector<std::string>{"08:00", "08:02", "08:20"});
    const routing_kit::Network network = net.build();
    const Request basis = routing_kit::RequestSpec().build();
    CarriageSetup setup(network, basis);
    CarriageRequest request;
    request.departure = clock("08:00");
    request.max_transfers = 0;
    // At stop 0 the traveller is ready at 08:00, too late for the 07:55 departure, so the scan
    // holds the second trip. At stop 1 the other seed is ready at 08:01 and can catch the first
    // trip at 08:02. Keeping the held trip would give 08:20 at stop 2 instead of 08:10.
    request.carrying_access = {{StopIdx(0), 0, false}, {StopIdx(1), 60, false}};
    request.free_access = {{StopIdx(0), 0}, {StopIdx(1), 60}};
    const CarriageSearch search = carriage::search(setup.query(), request);
    EXPECT_EQ(search.arrivals(PlaneIndex::Carrying)[2], clock("08:10"));
    EXPECT_EQ(search.arrivals(PlaneIndex::Free)[2], clock("08:10"));
}

// Stops 0 -> 1 -> 2: the 08:05 trip refuses the vehicle, the 08:30 one
// takes it. Stop 0 is a park stop.
struct ParkFixture {
    // Holds the network and a default request. Each test sets the refusal and the park stop on its
    // own CarriageSetup, so tests that set neither have two ordinary trips and nowhere to park.
    routing_kit::Network network;
    Request basis = routing_kit::RequestSpec().build();
    ParkFixture() {
        routing_kit::NetworkSpec net(3);
        const PatternIdx p = net.pattern({0, 1, 2});
        net.trip(p, std::vector<std::string>{"08:05", "08:15", "08:25"});
        net.trip(p, std::vector<std::string>{"08:30", "08:40", "08:50"});
        network = net.build();
    }
};

TEST(CarriageSearch, RefusedTripIsRiddenOnlyAfterParking) {
    ParkFixture f;
    CarriageSetup setup(f.network, f.basis);
    // trip(0) is the first trip added, the 08:05 one. Permissions are looked up by the trip's
    // index in the built timetable, not by its place in the spec.
    setup.vehicle_allowed[f.network.trip(0).index()] = false;
    const CarriageRequest request = carrying_from(0, "08:00", 0);

    CarriageSearch search = carriage::search(setup.query(), request);
    // The vehicle has to wait for the 08:30 trip, which reaches stop 2 at 08:50.
    EXPECT_EQ(search.arrivals(PlaneIndex::Carrying)[2], clock("08:50"));
    EXPECT_EQ(search.arrivals(PlaneIndex::Free)[2], std::nullopt);  // no park stops

    // Parking at stop 0 takes the traveller into the Free plane at 08:00, in time for the 08:05
    // trip. The Carrying result must stay as it was, since parking adds a choice and takes none
    // away. The query is built again after the change.
    setup.park_mask[0] = true;
    search.run(setup.query(), request);
    EXPECT_EQ(search.arrivals(PlaneIndex::Carrying)[2], clock("08:50"));
    EXPECT_EQ(search.arrivals(PlaneIndex::Free)[2], clock("08:25"));
    // Round 1 means one ride. Access and parking belong to the journey but use up no round, which
    // is why three steps fit.
    const auto steps = search.reconstruct(f.network.timetable, PlaneIndex::Free, 1, StopIdx(2));
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].kind, CarriageStep::Kind::Access);
    EXPECT_EQ(steps[0].plane, PlaneIndex::Carrying);
    EXPECT_EQ(steps[1].kind, CarriageStep::Kind::Park);
    EXPECT_EQ(steps[1].from_stop, StopIdx(0));
    EXPECT_EQ(steps[2].kind, CarriageStep::Kind::Ride);
    EXPECT_FALSE(steps[2].bike_aboard);
    EXPECT_EQ(steps[2].trip, f.network.trip(0));
    // The same stop and round in the other plane: access and the 08:30 ride, with no park step.
    const auto carried = search.reconstruct(f.network.timetable, PlaneIndex::Carrying, 1, StopIdx(2));
    ASSERT_EQ(carried.size(), 2u);
    EXPECT_TRUE(carried[1].bike_aboard);
}

// Carrying rides to stop 1, parks there and walks on to 3 (Free); the
// reconstruction reads Carrying ride, park, Free transfer.
TEST(CarriageSearch, ReconstructsCarryingParkFree) {
    routing_kit::NetworkSpec net(4);
    net.line({0, 1}, {"08:05", "08:15"});
    net.line({3, 2}, {"08:30", "08:40"});
    net.footpath(1, 3, 300);
    const routing_kit::Network network = net.build(false);
    CarriageSetup setup(network, routing_kit::RequestSpec().build());
    setup.park_mask[1] = true;
    // Refusing the vehicle on the second line, together with the single park stop, leaves one way
    // to stop 2: park at stop 1, walk to stop 3 and ride on without it.
    setup.vehicle_allowed[network.trip(1).index()] = false;
    const CarriageSearch search = carriage::search(setup.query(), carrying_from(0, "08:00", 1));
    EXPECT_EQ(search.arrivals(PlaneIndex::Free)[2], clock("08:40"));
    const auto round = search.achieving_round(PlaneIndex::Free, search.last_round(), StopIdx(2));
    // Two rides make round 2; the parking and the walk between them add no round.
    ASSERT_EQ(round, 2u);
    const auto steps = search.reconstruct(network.timetable, PlaneIndex::Free, *round, StopIdx(2));
    std::vector<CarriageStep::Kind> kinds;
    for (const CarriageStep& step : steps) kinds.push_back(step.kind);
    using K = CarriageStep::Kind;
    EXPECT_EQ(kinds, (std::vector<K>{K::Access, K::Ride, K::Park, K::Transfer, K::Ride}));
    EXPECT_TRUE(steps[1].bike_aboard);
    // Parking takes no time here: it starts as the ride arrives at 08:15, and the 300-second walk
    // then ends at 08:20.
    EXPECT_EQ(steps[2].departure, clock("08:15"));
    // The edge is a plain footpath, not one covered by a carried mode.
    EXPECT_FALSE(steps[3].ride);
    EXPECT_EQ(steps[3].arrival, clock("08:20"));
    EXPECT_FALSE(steps[4].bike_aboard);
}

// The edge cases of the search, one network each.
TEST(CarriageSearch, EdgeCases) {
    ParkFixture f;
    {  // max_transfers 0: one ride at most, rows 0 and 1 only.
        CarriageSetup setup(f.network, f.basis);
        const CarriageSearch search = carriage::search(setup.query(), carrying_from(0, "08:00", 0));
        // The last round is max_transfers + 1, and row 0 for the access seeds brings the row count
        // to 2.
        EXPECT_EQ(search.last_round(), 1u);
        EXPECT_EQ(search.plane(PlaneIndex::Carrying).row_count(), 2u);
    }
    {  // A seed that would reach 4294967295 or beyond is dropped.
        CarriageSetup setup(f.network, f.basis);
        CarriageRequest request;
        // With this departure, 10 seconds give exactly NONE, which would read as unreached, and 11
        // would wrap round to 0 and look like a very early arrival. Nine seconds give NONE - 1,
        // the latest time that can be stored.
        request.departure = NONE - 10;
        request.carrying_access = {{StopIdx(0), 10, false}, {StopIdx(1), 11, false}, {StopIdx(2), 9, false}};
        const CarriageSearch search = carriage::search(setup.query(), request);
        EXPECT_EQ(search.arrivals(PlaneIndex::Carrying),
                  (std::vector<std::optional<std::uint32_t>>{std::nullopt, std::nullopt, NONE - 1}));
    }
    {  // Two carrying seeds for one stop at equal seconds: the first row's
       // flag stands, so parking there opens no footpath.
        routing_kit::NetworkSpec net(2);
        net.footpath(0, 1, 60);
        const routing_kit::Network network = net.build(false);
        CarriageSetup setup(network, f.basis);
        setup.park_mask[0] = true;
        CarriageRequest request;
        request.departure = 1000;
        // Both rows reach stop 0 at 1005. The second is no improvement, so the first row's flag
        // stays. Stop 0 is still reached in the Free plane, but the walk to stop 1 is closed.
        request.carrying_access = {{StopIdx(0), 5, true}, {StopIdx(0), 5, false}};
        const CarriageSearch search = carriage::search(setup.query(), request);
        EXPECT_EQ(search.arrivals(PlaneIndex::Free)[0], 1005u);
        EXPECT_EQ(search.arrivals(PlaneIndex::Free)[1], std::nullopt);
        request.carrying_access = {{StopIdx(0), 5, false}, {StopIdx(0), 5, true}};
        // With the rows swapped, the open flag comes first and the walk counts: 1000 + 5 + 60 =
        // 1065.
        EXPECT_EQ(carriage::search(setup.query(), request).arrivals(PlaneIndex::Free)[1], 1065u);
    }
    {  // Previous-day trips: reported 86400 lower; not boarded from
       // 4294880896 on, nor when no service runs the day before.
        routing_kit::NetworkSpec net(2);
        net.line({0, 1}, {"24:10", "24:30"}, 1);
        const routing_kit::Network network = net.build();
        // Service 1 runs yesterday but not today. A traveller at 00:05 can thus board the trip
        // listed at 24:10 as today's 00:10 and arrive at 24:30 less a day, 00:30.
        const Request basis = routing_kit::RequestSpec().today({false, false}).yesterday({false, true}).build();
        CarriageSetup setup(network, basis);
        CarriageRequest request = carrying_from(0, "00:05", 0);
        CarriageSearch search = carriage::search(setup.query(), request);
        EXPECT_EQ(search.arrivals(PlaneIndex::Carrying)[1], clock("00:30"));
        const auto steps = search.reconstruct(network.timetable, PlaneIndex::Carrying, 1, StopIdx(1));
        EXPECT_EQ(steps[1].departure, clock("00:10"));
        // This is 2^32 - 86400. Moving it onto the previous day's clock adds 86400, which would
        // wrap to 0 in 32 bits and make the 24:10 trip look catchable.
        request.departure = 4294880896u;
        search.run(setup.query(), request);
        EXPECT_EQ(search.arrivals(PlaneIndex::Carrying)[1], std::nullopt);
        // The departure goes back to 00:05, so the missing service is now the one reason the trip
        // cannot be boarded.
        setup.previous = {false, false};
        request.departure = clock("00:05");
        search.run(setup.query(), request);
        EXPECT_EQ(search.arrivals(PlaneIndex::Carrying)[1], std::nullopt);
    }
    {  // A carried-mode ride edge and a walk reaching a stop at the same
       // second: the ride's label stands, though the walk was collected
       // first. A transfer never follows a transfer.
        routing_kit::NetworkSpec net(5);
        net.line({0, 1, 2}, {"08:00", "08:10", "08:11"});
        const routing_kit::Network network = net.build(false);
        CarriageSetup setup(network, f.basis);
        // The flags go with the edges by position, so the edge from stop 2 to stop 3 is the ridden
        // one. The walk leaves stop 1 at 08:10 and takes 120 seconds, the ride leaves stop 2 at
        // 08:11 and takes 60, and both arrive at 08:12.
        setup.carry_over(Transfers::from_edges(5, std::vector<TransferEdge>{{StopIdx(1), StopIdx(3), 120, 120.0},
                                                                            {StopIdx(2), StopIdx(3), 60, 60.0},
                                                                            {StopIdx(3), StopIdx(4), 60, 60.0}}),
                         {false, true, false});
        const CarriageSearch search = carriage::search(setup.query(), carrying_from(0, "08:00", 1));
        const auto& label = search.plane(PlaneIndex::Carrying).label(1, StopIdx(3));
        EXPECT_EQ(search.arrivals(PlaneIndex::Carrying)[3], clock("08:12"));
        EXPECT_TRUE(label.ridden);
        EXPECT_EQ(label.from, StopIdx(2));
        // Stop 4 has an edge from stop 3 alone, and stop 3 was itself reached by a transfer, so
        // the search must not go on to it.
        EXPECT_EQ(search.arrivals(PlaneIndex::Carrying)[4], std::nullopt);
    }
    {  // A stop that did not improve in round k - 1 is not boarded from in
       // round k: stop 1 is reached at 08:00 in round 0 and again (later)
       // by the ride in round 1, so the 1 -> 2 trip is boarded in round 1
       // already and in no later round.
        routing_kit::NetworkSpec net(3);
        net.line({0, 1}, {"08:00", "08:05"});
        net.line({1, 2}, {"08:10", "08:20"});
        const routing_kit::Network network = net.build();
        CarriageSetup setup(network, f.basis);
        CarriageRequest request = carrying_from(0, "08:00", 2);
        request.carrying_access.push_back({StopIdx(1), 0, false});
        const CarriageSearch search = carriage::search(setup.query(), request);
        // arrival gives what a round itself found, not the best so far. Round 1 rides 1 -> 2 from
        // the seed at stop 1. The ride from stop 0 gets to stop 1 at 08:05, later than the seeded
        // 08:00, so it leaves no entry and gives round 2 nothing to board from.
        EXPECT_EQ(search.plane(PlaneIndex::Carrying).arrival(1, StopIdx(2)), clock("08:20"));
        EXPECT_EQ(search.plane(PlaneIndex::Carrying).arrival(2, StopIdx(2)), NONE);
        EXPECT_EQ(search.plane(PlaneIndex::Carrying).arrival(1, StopIdx(1)), NONE);
    }
}

TEST(CarriageSearch, ReconstructingAnUnreachedCellIsAnInternalError) {
    ParkFixture f;
    CarriageSetup setup(f.network, f.basis);
    const CarriageSearch search = carriage::search(setup.query(), carrying_from(0, "08:00", 0));
    // Only the Carrying plane is seeded and there is no park stop, so the Free cell has no label
    // to follow. The exception is caught by hand because its text is compared as well as its type.
    try {
        (void)search.reconstruct(f.network.timetable, PlaneIndex::Free, 1, StopIdx(2));
        FAIL();
    } catch (const InternalError& error) {
        EXPECT_STREQ(error.what(),
                     "internal error: entered unreachable code: carriage reconstruction hit an unreached label");
    }
}

}  // namespace
}  // namespace tarnio

namespace tarnio {
namespace {

struct CountingSink : ProgressSink {
    // Atomic because matrix workers may report finished origins at the same time.
    std::atomic<std::size_t> ticks{0};
    void tick() override { ++ticks; }
};

// The matrix folds each origin's planes as a single search would, and one
// worker and eight give the same rows.
TEST(CarriageMatrix, RowsAreSingleSearchFoldsOnAnyNumberOfWorkers) {
    for (std::uint64_t seed = 0; seed < 30; ++seed) {
        const routing_kit::RandomCase c = routing_kit::random_carriage_network(seed, 2);
        CarriageSetup setup(c.network, c.request);
        routing_kit::randomize_carriage(setup, seed);
        carriage::CarriageQuery query = setup.query();
        // The matrix query gets a DayTimetable built from the setup's own two service days, so it
        // describes the same trips as the single searches that check it.
        query.day = tbtr::DayTimetable::for_date(c.network.timetable, setup.today, setup.previous);
        const std::uint32_t n = c.network.timetable.stop_count();
        std::vector<CarriageRequest> requests;
        for (std::uint64_t origin = 0; origin < 12; ++origin)
            requests.push_back(routing_kit::random_carriage_request(c, seed * 31 + origin));
        // The extra destination at the end has no egress rows, so its cell must come out as NONE
        // for every origin.
        std::vector<carriage::PlaneEgress> destinations(n + 1);
        for (std::uint32_t s = 0; s < n; ++s) {
            // Egress is 0, 60 or 120 seconds by stop number; stop 5, for example, gets 2 * 60 =
            // 120. The Free rows add a second way in from the next stop, so the fold has to choose
            // among rows as well as planes.
            destinations[s].carrying = {{StopIdx(s), s % 3 * 60}};
            destinations[s].free = {{StopIdx(s), 0}, {StopIdx((s + 1) % n), 120}};
        }
        CountingSink one_sink;
        CountingSink eight_sink;
        // Parallel work started inside execute is limited to the arena's width, so the two calls
        // differ only in how many threads may share the origins.
        const auto one = tbb::task_arena(1).execute(
            [&] { return carriage::carriage_time_rows(query, requests, destinations, &one_sink); });
        const auto eight = tbb::task_arena(8).execute(
            [&] { return carriage::carriage_time_rows(query, requests, destinations, &eight_sink); });
        ASSERT_EQ(std::vector<std::uint32_t>(one.values.begin(), one.values.end()),
                  std::vector<std::uint32_t>(eight.values.begin(), eight.values.end()));
        // One tick per origin, however the origins are divided among workers.
        EXPECT_EQ(one_sink.ticks, requests.size());
        EXPECT_EQ(eight_sink.ticks, requests.size());
        for (std::size_t i = 0; i < requests.size(); ++i) {
            const CarriageSearch search = carriage::search(setup.query(), requests[i]);
            const auto carrying = search.arrivals(PlaneIndex::Carrying);
            const auto free = search.arrivals(PlaneIndex::Free);
            for (std::size_t d = 0; d < destinations.size(); ++d) {
                // Summed in 64 bits so that a late arrival plus its egress cannot wrap round to a
                // small number and win the minimum.
                std::uint64_t best = NONE;
                for (const StopWalk& row : destinations[d].carrying)
                    if (carrying[row.stop.index()]) best = std::min<std::uint64_t>(best, *carrying[row.stop.index()] + row.seconds);
                for (const StopWalk& row : destinations[d].free)
                    if (free[row.stop.index()]) best = std::min<std::uint64_t>(best, *free[row.stop.index()] + row.seconds);
                // Cells hold seconds since the origin's own departure, not clock times: leaving at
                // 28800 and arriving at 30000 with 120 seconds of egress gives 1320. A total of
                // NONE or more counts as unreached.
                const std::uint32_t expected =
                    best >= NONE ? NONE : static_cast<std::uint32_t>(best - requests[i].departure);
                ASSERT_EQ(one.row(i)[d], expected) << "seed " << seed << " origin " << i << " destination " << d;
            }
        }
    }
}

}  // namespace
}  // namespace tarnio
