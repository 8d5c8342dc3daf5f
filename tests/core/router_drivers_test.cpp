// The driver layer every router family shares: the frontier rows of bag
// results over a small adapter, and the cost drivers' argument checks, which
// give one message per fault whichever family runs them.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "geometry/trip_geometry.h"
#include "routers/drivers/frontier_rows.h"
#include "routers/raptor/drivers.h"
#include "routers/tbtr/engine.h"
#include "support/driver_rows.h"
#include "support/errors.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using routing_kit::clock;
using routing_kit::Network;
namespace fixtures = routing_kit::fixtures;

// A toy bag router: target t of a request keeps t % 3 labels (departure + t
// + k, rides k + runs), so rows show their order, empty frontiers, which
// request they belong to, and whether a reused state was reset.
struct ToyBags {
    using State = std::vector<std::uint32_t>;  // the departures run since the reset
    using Entry = std::pair<std::uint32_t, std::uint32_t>;

    const Timetable& network;

    const Timetable& timetable() const { return network; }
    State make_state() const { return {}; }
    void reset(State& state, const Request&) const { state.clear(); }
    void run(State& state, std::uint32_t departure) const { state.push_back(departure); }
    void frontier_into(const State& state, StopIdx target, std::vector<Entry>& out) const {
        for (std::uint32_t k = 0; k < target.value() % 3; ++k)
            out.emplace_back(state.back() + target.value() + k, k + static_cast<std::uint32_t>(state.size()));
    }
};

TEST(FrontierRows, ListEachTargetsFrontierInTargetOrderForAnyWorkerCount) {
    const Network network = fixtures::line();
    std::vector<Request> requests(40);
    for (std::size_t i = 0; i < requests.size(); ++i) requests[i].departure = clock("07:00") + 60 * i;
    const std::vector<StopIdx> targets = {StopIdx(2), StopIdx(0), StopIdx(1), StopIdx(3), StopIdx(2)};

    const auto rows_on = [&](int workers) {
        driver_rows::CountingSink sink;
        tbb::task_arena arena(workers);
        auto rows = arena.execute(
            [&] { return drivers::frontier_rows(ToyBags{network.timetable}, requests, targets, &sink); });
        EXPECT_EQ(sink.ticks.load(), static_cast<int>(requests.size()));
        return rows;
    };
    const auto one = rows_on(1);
    const auto eight = rows_on(8);
    ASSERT_EQ(one.size(), requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        ASSERT_EQ(one[i].target_count(), targets.size());
        for (std::size_t j = 0; j < targets.size(); ++j) {
            std::vector<ToyBags::Entry> expected;
            for (std::uint32_t k = 0; k < targets[j].value() % 3; ++k)
                expected.emplace_back(requests[i].departure + targets[j].value() + k, k + 1);
            const auto got = one[i].at(j);
            EXPECT_EQ(std::vector(got.begin(), got.end()), expected) << "request " << i << ", target " << j;
        }
        EXPECT_EQ(one[i].entries, eight[i].entries);
        EXPECT_EQ(one[i].offsets, eight[i].offsets);
    }

    const std::vector<StopIdx> outside = {StopIdx(4)};
    EXPECT_THROW(drivers::frontier_rows(ToyBags{network.timetable}, requests, outside, nullptr), InternalError);
}

// The cost entry points of both families on the line fixture, each given
// one argument fault.
struct FaultCase {
    std::string entry_point;
    std::function<void()> call;
};

TEST(CostDrivers, EveryFamilyReportsAFaultWithTheSameMessage) {
    const Network line = fixtures::line();
    const Timetable& timetable = line.timetable;
    std::vector<std::vector<float>> distance_rows(timetable.trip_count());
    std::vector<geometry::TripDistances> entries;
    for (std::uint32_t t = 0; t < timetable.trip_count(); ++t) {
        for (std::size_t i = 0; i < timetable.trip_stop_times(TripIdx(t)).size(); ++i)
            distance_rows[t].push_back(1000.0f * static_cast<float>(i));
        entries.push_back({TripIdx(t), distance_rows[t]});
    }
    const auto distances = geometry::TripGeometry::from_trips(timetable, entries);
    const std::vector<double> factors(timetable.trip_count(), 40.0);
    const raptor::costs::CostInputs inputs{.trip_geometry = distances, .trip_factors = factors};
    const auto emissions = raptor::costs::Objective::Emissions;

    Request request;
    request.access = {{StopIdx(0), 0}};
    request.services_today = {true};
    request.services_previous_day = {false};
    request.departure = clock("07:55");
    request.max_transfers = 2;
    const std::vector<Request> requests = {request};
    const tbtr::TbtrEngine engine =
        tbtr::TbtrEngine::for_date(timetable, line.transfers, request.services_today, request.services_previous_day);

    const std::vector<StopIdx> targets = {StopIdx(3)};
    const std::vector<StopIdx> outside = {StopIdx(1), StopIdx(4)};
    const std::vector<std::vector<streets::WalkedStop>> points = {{{StopIdx(3), 60, 80.0}}};
    const std::vector<raptor::costs::AccessMetres> metres = {{{StopIdx(0), 0.0}}};
    const std::vector<raptor::costs::AccessMetres> no_metres;
    const std::vector<std::vector<std::vector<raptor::costs::ArriveByState>>> states = {{{}}};
    const std::vector<std::vector<std::vector<raptor::costs::ArriveByState>>> no_states;
    const std::uint32_t deadline = clock("09:00");
    namespace raptor_drivers = raptor::drivers;

    const std::vector<std::pair<std::string, std::vector<FaultCase>>> faults = {
        {"internal error: target stop outside the timetable",
         {{"RAPTOR cost",
           [&] {
               raptor_drivers::cost_matrix_with_progress(timetable, line.transfers, requests, outside, inputs,
                                                         nullptr);
           }},
          {"TBTR cost", [&] { engine.cost_matrix_with_progress(requests, outside, inputs, nullptr); }},
          {"RAPTOR least cost",
           [&] {
               raptor_drivers::least_cost_matrix_with_progress(timetable, line.transfers, requests, 600, outside,
                                                               std::nullopt, inputs, emissions, nullptr);
           }},
          {"TBTR least cost",
           [&] {
               engine.least_cost_matrix_with_progress(requests, 600, outside, std::nullopt, inputs, emissions,
                                                      nullptr);
           }},
          {"RAPTOR arrive-by",
           [&] {
               raptor_drivers::arrive_by_least_cost_matrix_with_progress(
                   timetable, line.transfers, requests, states, outside, deadline, std::nullopt, inputs, emissions,
                   nullptr);
           }}}},
        {"internal error: access metres and requests of unequal length",
         {{"RAPTOR cost to points",
           [&] {
               raptor_drivers::cost_matrix_to_points_with_progress(timetable, line.transfers, requests, no_metres,
                                                                   points, inputs, nullptr);
           }},
          {"TBTR cost to points",
           [&] { engine.cost_matrix_to_points_with_progress(requests, no_metres, points, inputs, nullptr); }},
          {"RAPTOR least cost to points",
           [&] {
               raptor_drivers::least_cost_matrix_to_points_with_progress(timetable, line.transfers, requests,
                                                                         no_metres, 600, points, std::nullopt,
                                                                         inputs, emissions, nullptr);
           }},
          {"TBTR least cost to points",
           [&] {
               engine.least_cost_matrix_to_points_with_progress(inputs, requests, no_metres, points, 600,
                                                                std::nullopt, emissions, nullptr);
           }},
          {"RAPTOR arrive-by to points",
           [&] {
               raptor_drivers::arrive_by_least_cost_matrix_to_points_with_progress(
                   timetable, line.transfers, inputs, requests, no_metres, points, states, deadline, std::nullopt,
                   emissions, nullptr);
           }}}},
        {"internal error: reverse states and requests of unequal length",
         {{"RAPTOR arrive-by",
           [&] {
               raptor_drivers::arrive_by_least_cost_matrix_with_progress(
                   timetable, line.transfers, requests, no_states, targets, deadline, std::nullopt, inputs,
                   emissions, nullptr);
           }},
          {"RAPTOR arrive-by to points",
           [&] {
               raptor_drivers::arrive_by_least_cost_matrix_to_points_with_progress(
                   timetable, line.transfers, inputs, requests, metres, points, no_states, deadline, std::nullopt,
                   emissions, nullptr);
           }}}},
    };
    for (const auto& [message, cases] : faults) {
        for (const FaultCase& fault : cases) {
            try {
                fault.call();
                ADD_FAILURE() << fault.entry_point << " accepted the fault: " << message;
            } catch (const InternalError& error) {
                EXPECT_EQ(std::string(error.what()), message) << fault.entry_point;
            }
        }
    }
}

}  // namespace
}  // namespace tarnio
