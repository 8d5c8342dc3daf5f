// The driver layer every router family shares: the frontier rows of bag
// results over a small adapter, the point fold that revisits only changed
// egress stops against the fold of every point, and the cost drivers'
// argument checks, which give one message per fault whichever family runs
// them.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "geometry/trip_geometry.h"
#include "routers/drivers/cost_rows.h"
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

// Label columns a test writes by hand: arrivals per (stop, column), priced
// into rows whose fields show which label won (emissions repeat, so ties
// fall to the travel time; some are NaN).
struct HandLabels {
    std::uint32_t stops = 0;
    std::uint32_t width = 0;
    std::vector<std::uint32_t> arrivals;  // [column][stop]

    std::uint32_t columns() const { return width; }
    std::uint32_t stop_count() const { return stops; }
    std::uint32_t arrival(StopIdx stop, std::uint32_t column) const {
        return arrivals[column * stops + stop.value()];
    }
    costs::CostRow price(StopIdx stop, std::uint32_t column, const costs::AccessMetres*) const {
        const std::uint32_t at = arrival(stop, column);
        costs::CostRow row;
        row.rides = column;
        row.access_stop = at;
        const std::uint32_t mix = stop.value() * 7 + column * 3 + at;
        row.emissions = mix % 11 == 0 ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(mix % 4);
        row.plain_emissions = row.emissions;  // as a row priced from its rides
        return row;
    }
};

// The same columns with what their last run changed, as a search that
// lists its changed stops reports it.
struct ListingLabels : HandLabels {
    drivers::RunChanges changes;
    drivers::RunChanges run_changes(std::uint32_t) const { return changes; }
};

bool same_rows(const std::vector<std::optional<costs::CostRow>>& a,
               const std::vector<std::optional<costs::CostRow>>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].has_value() != b[i].has_value()) return false;
        if (!a[i]) continue;
        const double ea = a[i]->emissions;
        const double eb = b[i]->emissions;
        costs::CostRow left = *a[i];
        costs::CostRow right = *b[i];
        left.emissions = right.emissions = left.plain_emissions = right.plain_emissions = 0.0;
        if (!(left == right) || !(ea == eb || (std::isnan(ea) && std::isnan(eb)))) return false;
    }
    return true;
}

// A window of departures whose labels mostly fall and sometimes rise or
// drop back to unreached, points with empty, repeated and clock-edge egress
// walks, with and without a budget: after every departure the fold of the
// changed points leaves the frontier and rows the fold of every point
// leaves; so does the fold of labels that list the stops their run changed
// (with unchanged ones among them, in any order), which reads every stop
// when a run lists none or runs were made in between, whose lists are then
// short of changed stops. The first run lists what it reached, as a run on
// clean rows does, now and then.
TEST(CostDrivers, ChangedPointFoldIsTheFoldOfEveryPoint) {
    constexpr std::uint32_t CLOCK_EDGE = UNREACHED - 30;
    int compared = 0;
    for (std::uint64_t seed = 0; seed < 200; ++seed) {
        std::mt19937_64 rng(seed);
        const auto draw = [&](std::uint32_t below) { return static_cast<std::uint32_t>(rng() % below); };
        HandLabels labels{.stops = 3 + draw(10), .width = 2 + draw(4), .arrivals = {}};
        labels.arrivals.assign(std::size_t{labels.stops} * labels.width, UNREACHED);
        std::vector<std::vector<streets::WalkedStop>> egress(1 + draw(12));
        for (auto& walks : egress)
            for (std::uint32_t k = draw(5); k > 0; --k)
                walks.push_back({StopIdx(draw(labels.stops)), draw(4) == 0 ? 60u : draw(400), 1.0 * draw(900)});
        const costs::FoldOptions options{seed % 3 == 0 ? std::optional<std::uint32_t>(700) : std::nullopt,
                                         costs::Objective::Emissions};
        const std::size_t cells = egress.size() * labels.width;
        std::vector<std::uint32_t> every_frontier(cells, UNREACHED), changed_frontier(cells, UNREACHED);
        std::vector<std::uint32_t> listed_frontier(cells, UNREACHED);
        std::vector<std::optional<costs::CostRow>> every_rows(egress.size()), changed_rows(egress.size());
        std::vector<std::optional<costs::CostRow>> listed_rows(egress.size());
        const drivers::EgressIndex index(egress, labels.stops);
        drivers::EgressChanges changes;
        drivers::EgressChanges listed_changes;
        changes.forget();
        listed_changes.forget();
        ListingLabels listing;
        std::vector<std::uint32_t> changed_stops;
        for (std::uint32_t departure = 5000; departure > 5000 - 60 * 12; departure -= 60) {
            const std::vector<std::uint32_t> before = labels.arrivals;
            for (std::uint32_t& arrival : labels.arrivals) {
                const std::uint32_t roll = draw(10);
                if (roll < 3) arrival = std::min(arrival, departure + draw(1500));
                if (roll == 3) arrival = departure + draw(1500);
                if (roll == 4 && draw(4) == 0) arrival = draw(2) == 0 ? UNREACHED : CLOCK_EDGE + draw(60);
            }
            // Changed stops (and now and then an unchanged one), last first;
            // a skipped run count leaves out the changes of a run between.
            // The first run lists everything it reached when on clean rows;
            // otherwise its list is short of changes, as after runs between.
            const bool first = departure == 5000;
            const bool on_clean_rows = first && draw(3) != 0;
            const bool runs_between = first ? !on_clean_rows : draw(6) == 0;
            changed_stops.clear();
            for (std::uint32_t stop = labels.stops; stop-- > 0;) {
                bool changed = draw(5) == 0;
                for (std::uint32_t c = 0; c < labels.width; ++c)
                    changed |= labels.arrivals[c * labels.stops + stop] != before[c * labels.stops + stop];
                if (changed && !(runs_between && draw(2) == 0)) changed_stops.push_back(stop);
            }
            static_cast<HandLabels&>(listing) = labels;
            listing.changes.run += runs_between ? 2 : 1;
            listing.changes.on_clean_rows = on_clean_rows;
            listing.changes.stops = draw(7) == 0 ? std::nullopt
                                                 : std::optional<std::span<const std::uint32_t>>(changed_stops);
            drivers::fold_points(labels, departure, egress, options, nullptr, {every_frontier, every_rows});
            drivers::fold_changed_points(labels, departure, egress, index, options, nullptr,
                                         {changed_frontier, changed_rows}, changes);
            drivers::fold_changed_points(listing, departure, egress, index, options, nullptr,
                                         {listed_frontier, listed_rows}, listed_changes);
            ASSERT_EQ(changed_frontier, every_frontier) << "seed " << seed << " departure " << departure;
            ASSERT_TRUE(same_rows(changed_rows, every_rows)) << "seed " << seed << " departure " << departure;
            ASSERT_EQ(listed_frontier, every_frontier) << "seed " << seed << " departure " << departure;
            ASSERT_TRUE(same_rows(listed_rows, every_rows)) << "seed " << seed << " departure " << departure;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 200 * 12);
}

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
