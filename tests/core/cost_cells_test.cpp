// The cost drivers' cells: the numbers of the fastest rows in long-format
// columns, as a result without geometry or pieces keeps them. On random
// networks over every footpath kind they are the numbers of the full rows
// bit for bit, for RAPTOR and for TBTR, without fares (where the routers
// price the steps they share) and with them (where the cells are read off
// whole rows); a call runs several blocks of requests, repeats targets and
// gives the same columns on one worker (which writes them straight into
// the columns) and on eight (which go through blocks of requests).
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "geometry/trip_geometry.h"
#include "routers/drivers/cost_matrices.h"
#include "routers/raptor/drivers.h"
#include "routers/tbtr/engine.h"
#include "support/driver_rows.h"
#include "support/routing_kit.h"
#include "support/rule_fares.h"

namespace tarnio {
namespace {

using costs::CostInputs;
using costs::CostRow;
using costs::RowCells;
using routing_kit::Network;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// random_batch maps these to two switches: open sets neither, closed_cleared asks for closed
// footpaths without the transitive flag, and closed_flagged asks for both.
enum class Footpaths { open, closed_cleared, closed_flagged };

// Cumulative distances with uneven hops, a factor per trip (every sixth
// NaN) and rule fares over the random networks' five routes.
struct Pricing {
    // Declared ahead of distances because members are set up in this order: the initializer of
    // distances fills rows, which has to exist by then.
    std::vector<std::vector<float>> rows;
    geometry::TripGeometry distances;
    std::vector<double> factors;
    fares::FareTables fares;

    static geometry::TripGeometry draw_distances(const Network& network, std::uint64_t seed,
                                                 std::vector<std::vector<float>>& rows) {
        std::mt19937_64 rng(seed);
        rows.assign(network.timetable.trip_count(), {});
        std::vector<geometry::TripDistances> entries;
        for (std::uint32_t t = 0; t < rows.size(); ++t) {
            float total = static_cast<float>(rng() % 100) / 10.0f;
            for (std::size_t i = 0; i < network.timetable.trip_stop_times(TripIdx(t)).size(); ++i) {
                // The total is stored before the hop is added, so a trip starts at 0 to 9.9 and
                // not necessarily at zero. Hops are sevenths, which a float mostly rounds.
                rows[t].push_back(total);
                total += static_cast<float>(rng() % 5000) / 7.0f;
            }
            entries.push_back({TripIdx(t), rows[t]});
        }
        return geometry::TripGeometry::from_trips(network.timetable, entries);
    }

    Pricing(const Network& network, std::uint64_t seed)
        : distances(draw_distances(network, seed, rows)), fares(rule_fares::random_network_fares()) {
        std::mt19937_64 rng(seed + 1);
        // On average one factor in six is NaN; the others are thirds from 0 to 199 / 3, about
        // 66.3. Sums of such values can differ in their last bits when added in another order.
        for (std::uint32_t t = 0; t < network.timetable.trip_count(); ++t)
            factors.push_back(rng() % 6 == 0 ? NaN : static_cast<double>(rng() % 200) / 3.0);
    }
    // The fares go in as a pointer to this object's member, so the Pricing has to outlive the
    // inputs. Null stands for a call without fares.
    CostInputs inputs(bool with_fares) const {
        return {.trip_geometry = distances, .trip_factors = factors, .fares = with_fares ? &fares : nullptr};
    }
};

// More requests than one block of the cells driver, on one random network:
// origins, departures and ride limits vary, so worker slots are reused and
// rebuilt. Targets: every stop, then a few again.
struct Batch {
    Network network;
    std::vector<Request> requests;
    std::vector<StopIdx> targets;
};

Batch random_batch(std::uint64_t seed, Footpaths footpaths) {
    routing_kit::RandomOptions options;
    options.closed_footpaths = footpaths != Footpaths::open;
    options.transitive = footpaths == Footpaths::closed_flagged;
    routing_kit::RandomCase drawn = routing_kit::random_case(seed, options);
    Batch batch{std::move(drawn.network), {}, {}};
    const std::uint32_t stops = batch.network.timetable.stop_count();
    for (std::uint32_t s = 0; s < stops; ++s) batch.targets.push_back(StopIdx(s));
    // On a network of more than three stops this adds stop 3 twice and stop 0 once, so stop 3 is a
    // target three times. The modulo keeps the indices valid on smaller networks.
    for (const std::uint32_t s : {3u, 0u, 3u}) batch.targets.push_back(StopIdx(s % stops));
    // Tied to the driver's constant, so the batch still runs past one block if the block size
    // changes.
    const std::size_t count = drivers::CELL_REQUESTS_PER_BLOCK + 45;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Each request starts from a fresh copy of the drawn one, so the departure shifts do not
        // add up. Request 6 of seed 5 gets stop 11 with 120 and stop 43 with 300, both modulo the
        // stop count, a departure 6 * 900 = 5400 later and 6 % 4 = 2 transfers.
        Request request = drawn.request;
        request.access = {{StopIdx((seed + i) % stops), (i % 4) * 60}, {StopIdx((i * 7 + 1) % stops), 300}};
        request.departure += (i % 9) * 900;
        request.max_transfers = static_cast<std::uint8_t>(i % 4);
        batch.requests.push_back(std::move(request));
    }
    return batch;
}

tbtr::TbtrEngine engine_of(const Batch& batch) {
    // One engine serves the whole batch because its requests differ in access, departure and
    // transfer limit but share the service days of the drawn request. The batch must not be empty.
    const Request& first = batch.requests.front();
    return tbtr::TbtrEngine::for_date(batch.network.timetable, batch.network.transfers, first.services_today,
                                      first.services_previous_day);
}

// Comparing bytes lets a NaN match the same NaN and tells 0.0 from -0.0; == would do neither.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Empty when the cells are the rows' numbers and their requests, in order.
std::string cells_difference(const drivers::CellRows& cells, const std::vector<std::vector<CostRow>>& rows) {
    if (cells.size() != rows.size()) return "request count";
    const drivers::CellColumns& columns = cells.columns;
    for (const auto* column : {&columns.to, &columns.travel_time, &columns.rides})
        if (column->size() != columns.size()) return "column lengths";
    // Position in the columns, counted across requests. If request 0 has 2 rows, row 0 of request
    // 1 is at 2, and the from column has to hold 1 there.
    std::size_t at = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (cells[i].size() != rows[i].size()) return "row count of request " + std::to_string(i);
        for (std::size_t j = 0; j < rows[i].size(); ++j, ++at) {
            const RowCells expected = RowCells::of(rows[i][j]);
            const RowCells found = cells[i][j];
            const std::string where = "request " + std::to_string(i) + " row " + std::to_string(j) + ": ";
            if (columns.from[at] != i) return where + "from";
            if (found.target != expected.target || found.travel_time != expected.travel_time ||
                found.rides != expected.rides)
                return where + "target, travel time or rides";
            if (!same_bits(found.transit_distance, expected.transit_distance) ||
                !same_bits(found.walk_distance, expected.walk_distance) ||
                !same_bits(found.emissions, expected.emissions) || !same_bits(found.fare, expected.fare))
                return where + "distances, emissions or fare";
        }
    }
    // The loops stop after the last expected row, so surplus rows at the end of the columns show
    // up here alone.
    if (at != columns.size()) return "rows past the last request";
    return "";
}

template <class Value, class Allocator>
void append_column(std::vector<unsigned char>& out, const std::vector<Value, Allocator>& column) {
    // The length goes first, so a value that moves from the end of one column to the start of the
    // next changes the bytes.
    driver_rows::append_bytes(out, column.size());
    for (const Value value : column) driver_rows::append_bytes(out, value);
}

std::vector<unsigned char> bytes_of(const drivers::CellRows& cells) {
    std::vector<unsigned char> out;
    const drivers::CellColumns& c = cells.columns;
    for (const auto* column : {&c.from, &c.to, &c.travel_time, &c.rides}) append_column(out, *column);
    for (const auto* column : {&c.transit_distance, &c.walk_distance, &c.emissions, &c.fare})
        append_column(out, *column);
    // The ends tell which rows belong to which request, so equal columns that are split
    // differently still count as a difference.
    for (const std::size_t end : cells.ends) driver_rows::append_bytes(out, end);
    return out;
}

// The cells and rows of RAPTOR and of TBTR for one batch and pricing.
struct RouterCalls {
    const char* name;
    std::function<drivers::CellRows(std::span<const Request>, const CostInputs&, ProgressSink*)> cells;
    std::function<std::vector<std::vector<CostRow>>(const CostInputs&)> rows;
};

// The lambdas hold the batch and the engine by reference, so both have to outlive the returned
// calls; the tests keep them in the same scope.
std::vector<RouterCalls> router_calls(const Batch& batch, const tbtr::TbtrEngine& engine) {
    const Timetable& tt = batch.network.timetable;
    const Transfers& tr = batch.network.transfers;
    return {
        {"raptor",
         [&](std::span<const Request> requests, const CostInputs& inputs, ProgressSink* sink) {
             return raptor::drivers::cost_cells_with_progress(tt, tr, requests, batch.targets, inputs, sink);
         },
         [&](const CostInputs& inputs) {
             return raptor::drivers::cost_matrix_with_progress(tt, tr, batch.requests, batch.targets, inputs,
                                                               nullptr);
         }},
        {"tbtr",
         [&](std::span<const Request> requests, const CostInputs& inputs, ProgressSink* sink) {
             return engine.cost_cells_with_progress(requests, batch.targets, inputs, sink);
         },
         [&](const CostInputs& inputs) {
             return engine.cost_matrix_with_progress(batch.requests, batch.targets, inputs, nullptr);
         }},
    };
}

TEST(CostCells, AreTheNumbersOfTheRowsOnRandomNetworks) {
    // Differences are gathered instead of stopping at the first, so a failure names each router,
    // seed and worker count concerned. 18 seeds, 2 routers, 2 pricings and 2 worker counts give
    // 144 comparisons.
    std::vector<std::string> differences;
    std::size_t compared = 0;
    for (std::uint64_t seed = 0; seed < 18; ++seed) {
        const Footpaths footpaths =
            std::array{Footpaths::open, Footpaths::closed_cleared, Footpaths::closed_flagged}[seed % 3];
        const Batch batch = random_batch(seed, footpaths);
        const tbtr::TbtrEngine engine = engine_of(batch);
        const Pricing pricing(batch.network, seed);
        for (const RouterCalls& calls : router_calls(batch, engine)) {
            for (const bool with_fares : {false, true}) {
                const CostInputs inputs = pricing.inputs(with_fares);
                // The full rows are computed once per pricing, outside the fixed arenas, and serve
                // as the reference for both worker counts.
                const auto rows = calls.rows(inputs);
                // One worker writes the rows straight into the columns,
                // more go through blocks of requests.
                for (const int workers : {1, 8}) {
                    const auto cells = tbb::task_arena(workers).execute(
                        [&] { return calls.cells(batch.requests, inputs, nullptr); });
                    compared += cells.columns.size();
                    if (const std::string d = cells_difference(cells, rows); !d.empty())
                        differences.push_back(std::string(calls.name) + " seed " + std::to_string(seed) + " on " +
                                              std::to_string(workers) + (with_fares ? " with fares: " : ": ") + d);
                }
            }
        }
    }
    EXPECT_EQ(differences, std::vector<std::string>());
    // No rows against no rows is no difference, so this floor keeps the test from passing on empty
    // results.
    EXPECT_GT(compared, 100000u);
}

TEST(CostCells, OneAndEightWorkersGiveTheSameColumnsAndTickOncePerRequest) {
    const Batch batch = random_batch(5, Footpaths::closed_flagged);
    const tbtr::TbtrEngine engine = engine_of(batch);
    const Pricing pricing(batch.network, 5);
    const CostInputs inputs = pricing.inputs(false);
    for (const RouterCalls& calls : router_calls(batch, engine)) {
        // Separate sinks keep the two runs' counts apart; each has to reach one tick per request,
        // whether or not the rows go through blocks.
        driver_rows::CountingSink one_sink;
        driver_rows::CountingSink eight_sink;
        const auto one = tbb::task_arena(1).execute([&] { return calls.cells(batch.requests, inputs, &one_sink); });
        const auto eight =
            tbb::task_arena(8).execute([&] { return calls.cells(batch.requests, inputs, &eight_sink); });
        EXPECT_EQ(bytes_of(one), bytes_of(eight)) << calls.name;
        EXPECT_EQ(one_sink.ticks.load(), static_cast<int>(batch.requests.size())) << calls.name;
        EXPECT_EQ(eight_sink.ticks.load(), static_cast<int>(batch.requests.size())) << calls.name;
        // More rows than requests means that some request has at least two, so the equality above
        // was not checked on empty columns.
        EXPECT_GT(one.columns.size(), batch.requests.size()) << calls.name << ": the batch finds rows";

        // No requests and a null sink must give an empty result rather than fail.
        const auto none = calls.cells({}, inputs, nullptr);
        EXPECT_EQ(none.size(), 0u) << calls.name;
        EXPECT_EQ(none.columns.size(), 0u) << calls.name;
    }
}

}  // namespace
}  // namespace tarnio
