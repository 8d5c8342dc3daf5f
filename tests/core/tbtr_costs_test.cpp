// TBTR cost rows and drivers: RAPTOR's rows on the kit's random networks
// (transitive, closed footpaths), the time searches' travel times on open
// and closed footpath sets, and the row rules on small fixtures.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "geometry/leg_geometry.h"
#include "geometry/trip_geometry.h"
#include "routers/raptor/drivers.h"
#include "routers/raptor/matrices.h"
#include "routers/tbtr/matrix.h"
#include "support/driver_rows.h"
#include "support/routing_kit.h"
#include "support/rule_fares.h"

namespace tarnio {
namespace {

using raptor::costs::AccessMetres;
using raptor::costs::CostInputs;
using raptor::costs::CostRow;
using raptor::costs::Objective;
using routing_kit::clock;
using routing_kit::Network;
using routing_kit::RandomCase;
using routing_kit::RandomOptions;
using tbtr::TbtrEngine;
using CostRows = std::vector<std::vector<CostRow>>;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Pricing inputs for a random network: cumulative distances with uneven
// hops, a factor per trip (every eighth NaN), rule fares over the kit's five
// routes and a leg geometry whose measures are the trips' distances.
struct Pricing {
    std::vector<std::vector<float>> distance_rows;
    geometry::TripGeometry distances;
    std::vector<double> factors;
    fares::FareTables fares;
    std::vector<std::vector<double>> lons, lats, measures;
    std::vector<geometry::PolylineInput> lines;
    std::vector<geometry::TripStopPositions> positions;
    std::optional<geometry::LegGeometry> legs;

    static fares::FareTables rule_fares() { return ::tarnio::rule_fares::random_network_fares(); }

    static geometry::TripGeometry draw_distances(const Network& network, std::uint64_t seed,
                                                 std::vector<std::vector<float>>& rows) {
        std::mt19937_64 rng(seed);
        const Timetable& timetable = network.timetable;
        rows.assign(timetable.trip_count(), {});
        std::vector<geometry::TripDistances> entries;
        for (std::uint32_t t = 0; t < timetable.trip_count(); ++t) {
            float total = 0.0f;
            for (std::size_t i = 0; i < timetable.trip_stop_times(TripIdx(t)).size(); ++i) {
                rows[t].push_back(total);
                total += static_cast<float>(rng() % 5000) / 7.0f;
            }
            entries.push_back({TripIdx(t), rows[t]});
        }
        return geometry::TripGeometry::from_trips(timetable, entries);
    }

    Pricing(const Network& network, std::uint64_t seed)
        : distances(draw_distances(network, seed, distance_rows)), fares(rule_fares()) {
        const std::uint32_t trips = network.timetable.trip_count();
        for (std::uint32_t t = 0; t < trips; ++t) factors.push_back(t % 8 == 7 ? NaN : 20.0 + t % 13);
        for (std::uint32_t t = 0; t < trips; ++t) {
            const auto& row = distance_rows[t];
            lons.emplace_back();
            lats.emplace_back();
            measures.emplace_back();
            for (std::size_t i = 0; i < row.size(); ++i) {
                lons.back().push_back(0.001 * static_cast<double>(i));
                lats.back().push_back(0.001 * t);
                measures.back().push_back(row[i]);
            }
        }
        for (std::uint32_t t = 0; t < trips; ++t) {
            lines.push_back({lons[t], lats[t], measures[t]});
            positions.push_back({TripIdx(t), t, measures[t]});
        }
        legs.emplace(network.timetable, lines, positions);
    }

    CostInputs inputs(bool geometries) const {
        CostInputs inputs{.trip_geometry = distances, .trip_factors = factors};
        inputs.fares = &fares;
        inputs.leg_geometry = &*legs;
        inputs.geometries = geometries;
        inputs.pieces = true;  // TBTR rows never carry them
        return inputs;
    }
};

bool same_double(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Empty when the TBTR row is RAPTOR's apart from pieces (none in TBTR) and
// the rental fields (zero in both here).
std::string row_difference(const CostRow& tbtr, const CostRow& raptor) {
    if (tbtr.pieces) return "TBTR row with pieces";
    if (tbtr.rental_distance != 0.0 || tbtr.rental_transfers != 0 || tbtr.rental_minutes != 0)
        return "TBTR row with rental fields";
    const auto field = [](const char* name, auto a, auto b) {
        return std::string(name) + " " + std::to_string(a) + " vs " + std::to_string(b);
    };
    if (tbtr.target != raptor.target) return field("target", tbtr.target, raptor.target);
    if (tbtr.travel_time != raptor.travel_time) return field("travel_time", tbtr.travel_time, raptor.travel_time);
    if (tbtr.egress_stop != raptor.egress_stop) return field("egress_stop", tbtr.egress_stop, raptor.egress_stop);
    if (tbtr.rides != raptor.rides) return field("rides", tbtr.rides, raptor.rides);
    if (tbtr.access_stop != raptor.access_stop) return field("access_stop", tbtr.access_stop, raptor.access_stop);
    if (!same_double(tbtr.transit_distance, raptor.transit_distance))
        return field("transit_distance", tbtr.transit_distance, raptor.transit_distance);
    if (!same_double(tbtr.walk_distance, raptor.walk_distance))
        return field("walk_distance", tbtr.walk_distance, raptor.walk_distance);
    if (!same_double(tbtr.emissions, raptor.emissions)) return field("emissions", tbtr.emissions, raptor.emissions);
    if (!same_double(tbtr.fare, raptor.fare)) return field("fare", tbtr.fare, raptor.fare);
    if (tbtr.geometry != raptor.geometry) return "geometry";
    return "";
}

std::string rows_difference(const CostRows& tbtr, const CostRows& raptor) {
    if (tbtr.size() != raptor.size()) return "request count";
    for (std::size_t i = 0; i < tbtr.size(); ++i) {
        if (tbtr[i].size() != raptor[i].size())
            return "request " + std::to_string(i) + ": " + std::to_string(tbtr[i].size()) + " rows vs " +
                   std::to_string(raptor[i].size());
        for (std::size_t j = 0; j < tbtr[i].size(); ++j)
            if (auto d = row_difference(tbtr[i][j], raptor[i][j]); !d.empty())
                return "request " + std::to_string(i) + " row " + std::to_string(j) + ": " + d;
    }
    return "";
}

// The footpath sets of the random batches: drawn as they come with the
// flag cleared (as installed sets often are: a walk A -> B and B -> C need
// not give A -> C), closed with the flag cleared (an installed closure),
// and closed with the flag set.
enum class Footpaths { open, closed_cleared, closed_flagged };

// A batch of requests on one random network, closed and transitive unless
// asked otherwise.
struct Batch {
    Network network;
    std::vector<Request> requests;
    // The same from points: their access walks arrive nowhere.
    std::vector<Request> point_requests;
    std::vector<AccessMetres> access_metres;
    std::vector<StopIdx> targets;
    std::vector<std::vector<streets::WalkedStop>> points;
};

Batch random_batch(std::uint64_t seed, std::uint8_t max_transfers,
                   Footpaths footpaths = Footpaths::closed_flagged) {
    RandomOptions options;
    options.closed_footpaths = footpaths != Footpaths::open;
    options.transitive = footpaths == Footpaths::closed_flagged;
    options.max_transfers = max_transfers;
    RandomCase drawn = routing_kit::random_case(seed, options);
    Batch batch{std::move(drawn.network), {}, {}, {}, {}, {}};
    const std::uint32_t stops = batch.network.timetable.stop_count();
    for (std::uint32_t s = 0; s < stops; ++s) batch.targets.push_back(StopIdx(s));
    for (std::uint32_t p = 0; p < 5; ++p)
        batch.points.push_back({{StopIdx((p * 5) % stops), 60 * (p % 3), 70.0 + p},
                                {StopIdx((p * 5 + 3) % stops), 120, 150.0}});
    for (std::uint32_t i = 0; i < 6; ++i) {
        Request request = drawn.request;
        request.access = {{StopIdx((seed + i) % stops), (i % 4) * 60}, {StopIdx((i * 7 + 1) % stops), 300}};
        request.departure += i * 1200;
        batch.access_metres.push_back({{request.access[0].stop, 50.0 + i}});
        batch.requests.push_back(request);
        request.access_arrives = false;
        batch.point_requests.push_back(std::move(request));
    }
    return batch;
}

// The engine of the batch's network on its first request's date.
TbtrEngine engine_of(const Batch& batch) {
    const Request& first = batch.requests.front();
    return TbtrEngine::for_date(batch.network.timetable, batch.network.transfers, first.services_today,
                                first.services_previous_day);
}

struct DriverRows {
    CostRows stops, points, least_stops, least_points;
};

DriverRows raptor_rows(const Batch& batch, const CostInputs& inputs, std::optional<std::uint32_t> budget,
                       Objective objective) {
    namespace drivers = raptor::drivers;
    const Timetable& tt = batch.network.timetable;
    const Transfers& tr = batch.network.transfers;
    return {drivers::cost_matrix_with_progress(tt, tr, batch.requests, batch.targets, inputs, nullptr),
            drivers::cost_matrix_to_points_with_progress(tt, tr, batch.point_requests, batch.access_metres,
                                                         batch.points, inputs, nullptr),
            drivers::least_cost_matrix_with_progress(tt, tr, batch.requests, 3600, batch.targets, budget, inputs,
                                                     objective, nullptr),
            drivers::least_cost_matrix_to_points_with_progress(tt, tr, batch.point_requests, batch.access_metres,
                                                               3600, batch.points, budget, inputs, objective,
                                                               nullptr)};
}

DriverRows tbtr_rows(const TbtrEngine& engine, const Batch& batch, const CostInputs& inputs,
                     std::optional<std::uint32_t> budget, Objective objective, ProgressSink* sink = nullptr) {
    return {engine.cost_matrix_with_progress(batch.requests, batch.targets, inputs, sink),
            engine.cost_matrix_to_points_with_progress(batch.point_requests, batch.access_metres, batch.points,
                                                       inputs, sink),
            engine.least_cost_matrix_with_progress(batch.requests, 3600, batch.targets, budget, inputs, objective,
                                                   sink),
            engine.least_cost_matrix_to_points_with_progress(inputs, batch.point_requests, batch.access_metres,
                                                             batch.points, 3600, budget, objective, sink)};
}

// The four drivers against RAPTOR's on the same inputs, every field bit for
// bit, with and without geometry, fare and emission objectives, a budget
// now and then, NaN factors. Among equally early journeys a matrix pass
// does not always keep RAPTOR's canonical winner (see the matrix pass
// tests); on these networks that shows in one row of seed 279, whose tie
// the two families settle on different trips.
TEST(TbtrCostDrivers, RowsAreRaptorsOnRandomNetworks) {
    int compared = 0;
    std::vector<std::string> differences;
    for (std::uint64_t seed = 0; seed < 250; ++seed) {
        const Batch batch = random_batch(seed, static_cast<std::uint8_t>(seed % 4));
        const TbtrEngine engine = engine_of(batch);
        const Pricing pricing(batch.network, seed);
        const bool geometries = seed % 2 == 0;
        const auto inputs = pricing.inputs(geometries);
        const Objective objective = seed % 3 == 0 ? Objective::Fare : Objective::Emissions;
        const std::optional<std::uint32_t> budget =
            seed % 5 == 0 ? std::optional<std::uint32_t>(2400) : std::nullopt;
        const DriverRows raptor = raptor_rows(batch, inputs, budget, objective);
        const DriverRows tbtr = tbtr_rows(engine, batch, inputs, budget, objective);
        const std::pair<const char*, std::pair<const CostRows*, const CostRows*>> drivers[] = {
            {"cost", {&tbtr.stops, &raptor.stops}},
            {"cost to points", {&tbtr.points, &raptor.points}},
            {"least cost", {&tbtr.least_stops, &raptor.least_stops}},
            {"least cost to points", {&tbtr.least_points, &raptor.least_points}},
        };
        for (const auto& [name, rows] : drivers) {
            if (auto d = rows_difference(*rows.first, *rows.second); !d.empty())
                differences.push_back("seed " + std::to_string(seed) + " " + name + ": " + d);
            ++compared;
        }
    }
    EXPECT_EQ(differences, std::vector<std::string>());
    EXPECT_EQ(compared, 1000);
}

// Without fares and geometries the rows book the steps behind a winner's
// last ride once per request and reuse them for every row through the same
// segments; with fares every row walks its whole chain. Both must give the
// same rows, every field bit for bit (the fare apart), over requests that
// reuse a worker's state, least-cost windows that add segments pass after
// pass, points with access metres, NaN factors, and RAPTOR's rows without
// fares too.
TEST(TbtrCostDrivers, RowsWithoutFaresAreTheWholeChainWalksOnRandomNetworks) {
    const auto without_fares = [](CostRows rows) {
        for (auto& list : rows)
            for (CostRow& row : list) row.fare = NaN;
        return rows;
    };
    int compared = 0;
    std::vector<std::string> differences;
    for (std::uint64_t seed = 0; seed < 250; ++seed) {
        const Batch batch = random_batch(seed, static_cast<std::uint8_t>(seed % 5));
        const TbtrEngine engine = engine_of(batch);
        const Pricing pricing(batch.network, seed);
        CostInputs shared = pricing.inputs(false);
        shared.fares = nullptr;
        const CostInputs walked = pricing.inputs(false);
        const std::optional<std::uint32_t> budget =
            seed % 5 == 0 ? std::optional<std::uint32_t>(2400) : std::nullopt;
        const DriverRows fast = tbtr_rows(engine, batch, shared, budget, Objective::Emissions);
        const DriverRows whole = tbtr_rows(engine, batch, walked, budget, Objective::Emissions);
        const DriverRows raptor = raptor_rows(batch, shared, budget, Objective::Emissions);
        const std::pair<const char*, std::pair<const CostRows*, const CostRows*>> drivers[] = {
            {"cost", {&fast.stops, &whole.stops}},
            {"cost to points", {&fast.points, &whole.points}},
            {"least cost", {&fast.least_stops, &whole.least_stops}},
            {"least cost to points", {&fast.least_points, &whole.least_points}},
        };
        for (const auto& [name, rows] : drivers) {
            if (auto d = rows_difference(*rows.first, without_fares(*rows.second)); !d.empty())
                differences.push_back("seed " + std::to_string(seed) + " " + name + ": " + d);
            ++compared;
        }
        if (auto d = rows_difference(fast.stops, raptor.stops); !d.empty())
            differences.push_back("seed " + std::to_string(seed) + " against RAPTOR: " + d);
        if (auto d = rows_difference(fast.least_points, raptor.least_points); !d.empty())
            differences.push_back("seed " + std::to_string(seed) + " least cost to points against RAPTOR: " + d);
    }
    EXPECT_EQ(differences, std::vector<std::string>());
    EXPECT_EQ(compared, 1000);
}

// The cost cells (what a long-format result without geometry keeps) are
// the numbers of the cost rows bit for bit: without fares and geometries,
// where they walk the priced steps without building a row, and with them,
// where they are read off the whole row. Every footpath set, NaN factors.
TEST(TbtrCostDrivers, CellsAreTheNumbersOfTheRowsOnRandomNetworks) {
    const auto cells_difference = [](const costs::RowCells& cells, const CostRow& row) -> std::string {
        const costs::RowCells expected = costs::RowCells::of(row);
        if (cells.target != expected.target || cells.travel_time != expected.travel_time ||
            cells.rides != expected.rides)
            return "target " + std::to_string(cells.target) + ": target, travel time or rides";
        for (const auto& [name, a, b] :
             {std::tuple{"transit_distance", cells.transit_distance, expected.transit_distance},
              std::tuple{"walk_distance", cells.walk_distance, expected.walk_distance},
              std::tuple{"emissions", cells.emissions, expected.emissions},
              std::tuple{"fare", cells.fare, expected.fare}})
            if (!same_double(a, b)) return "target " + std::to_string(cells.target) + ": " + name;
        return "";
    };
    std::size_t compared = 0;
    std::vector<std::string> differences;
    for (std::uint64_t seed = 0; seed < 120; ++seed) {
        const Footpaths footpaths = std::array{Footpaths::open, Footpaths::closed_cleared,
                                               Footpaths::closed_flagged}[seed % 3];
        const Batch batch = random_batch(seed, static_cast<std::uint8_t>(seed % 4), footpaths);
        const TbtrEngine engine = engine_of(batch);
        const Pricing pricing(batch.network, seed);
        CostInputs plain = pricing.inputs(false);
        plain.fares = nullptr;
        for (const CostInputs& inputs : {plain, pricing.inputs(seed % 2 == 0)}) {
            const CostRows rows = engine.cost_matrix_with_progress(batch.requests, batch.targets, inputs, nullptr);
            const auto cells = engine.cost_cells_with_progress(batch.requests, batch.targets, inputs, nullptr);
            ASSERT_EQ(cells.size(), rows.size());
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (cells[i].size() != rows[i].size()) {
                    differences.push_back("seed " + std::to_string(seed) + ": row count");
                    continue;
                }
                for (std::size_t j = 0; j < rows[i].size(); ++j, ++compared)
                    if (auto d = cells_difference(cells[i][j], rows[i][j]); !d.empty())
                        differences.push_back("seed " + std::to_string(seed) + " request " + std::to_string(i) +
                                              " " + d);
            }
        }
    }
    EXPECT_EQ(differences, std::vector<std::string>());
    EXPECT_GT(compared, 1000u);
}

using driver_rows::CountingSink;

std::vector<unsigned char> bytes_of(const DriverRows& rows) {
    std::vector<unsigned char> out;
    for (const CostRows* list : {&rows.stops, &rows.points, &rows.least_stops, &rows.least_points})
        driver_rows::append_rows(out, *list);
    return out;
}

TEST(TbtrCostDrivers, OneAndEightWorkersGiveTheSameBytesAndTickOncePerRequest) {
    for (const auto& [seed, footpaths] : {std::pair{3, Footpaths::closed_flagged},
                                          std::pair{17, Footpaths::closed_flagged}, std::pair{5, Footpaths::open}}) {
        Batch batch = random_batch(seed, 2, footpaths);
        // Requests of several transfer limits, so worker slots are rebuilt.
        for (std::size_t i = 0; i < batch.requests.size(); ++i) {
            batch.requests[i].max_transfers = static_cast<std::uint8_t>(i % 3 + (i == 4 ? 4 : 0));
            batch.point_requests[i].max_transfers = batch.requests[i].max_transfers;
        }
        const TbtrEngine engine = engine_of(batch);
        const Pricing pricing(batch.network, seed);
        const auto inputs = pricing.inputs(true);
        std::vector<std::vector<unsigned char>> runs;
        for (const int workers : {1, 8}) {
            CountingSink sink;
            tbb::task_arena arena(workers);
            runs.push_back(arena.execute(
                [&] { return bytes_of(tbtr_rows(engine, batch, inputs, 3000, Objective::Fare, &sink)); }));
            EXPECT_EQ(sink.ticks, static_cast<int>(4 * batch.requests.size())) << "once per request and driver";
        }
        EXPECT_EQ(runs[0], runs[1]) << "seed " << seed;
        EXPECT_GT(runs[0].size(), 1000u) << "rows to compare";

        // A request's rows do not depend on what the worker ran before.
        Batch alone = batch;
        alone.requests = {batch.requests.back()};
        alone.point_requests = {batch.point_requests.back()};
        alone.access_metres = {batch.access_metres.back()};
        tbb::task_arena one(1);
        const DriverRows both = one.execute([&] { return tbtr_rows(engine, batch, inputs, 3000, Objective::Fare); });
        const DriverRows single = one.execute([&] { return tbtr_rows(engine, alone, inputs, 3000, Objective::Fare); });
        EXPECT_EQ(both.stops.back(), single.stops.front());
        EXPECT_EQ(both.points.back(), single.points.front());
        EXPECT_EQ(both.least_stops.back(), single.least_stops.front());
        EXPECT_EQ(both.least_points.back(), single.least_points.front());
    }
}

// Travel times of the four drivers against the time searches, cell for
// cell, on open and closed footpath sets, for TBTR and RAPTOR alike. The
// fastest rows are the one-to-all arrivals (and, for points, the least
// arrival plus egress). With every factor 0 all emissions tie and the
// least-emissions rows keep the shortest travel time of the window: the
// least, over the window's departure candidates, of the one-to-all time.
TEST(TbtrCostDrivers, TravelTimesAreTheTimeSearchesOnOpenAndClosedFootpaths) {
    using Cell = std::pair<std::uint32_t, std::uint32_t>;  // target, travel time
    const auto cells_of = [](const std::vector<CostRow>& rows) {
        std::vector<Cell> cells;
        for (const CostRow& row : rows) cells.push_back({row.target, row.travel_time});
        return cells;
    };
    const auto time_at = [](const TbtrEngine& engine, const Request& request, std::uint32_t departure) {
        std::vector<std::uint32_t> times;
        for (const auto& arrival : engine.one_to_all(departure, request.access, request.max_transfers))
            times.push_back(arrival ? *arrival - departure : UNREACHED);
        return times;
    };
    int cells = 0;
    std::vector<std::string> differences;
    for (const Footpaths footpaths : {Footpaths::open, Footpaths::closed_cleared, Footpaths::closed_flagged}) {
        for (std::uint64_t seed = 0; seed < 120; ++seed) {
            const Batch batch = random_batch(seed, static_cast<std::uint8_t>(seed % 4), footpaths);
            const TbtrEngine engine = engine_of(batch);
            Pricing pricing(batch.network, seed);
            pricing.factors.assign(pricing.factors.size(), 0.0);
            const auto inputs = pricing.inputs(false);
            const DriverRows families[] = {tbtr_rows(engine, batch, inputs, std::nullopt, Objective::Emissions),
                                           raptor_rows(batch, inputs, std::nullopt, Objective::Emissions)};
            for (std::size_t r = 0; r < batch.requests.size(); ++r) {
                const Request& request = batch.requests[r];
                const std::vector<std::uint32_t> fastest = time_at(engine, request, request.departure);
                // From a point every arrival rides (its access walks arrive nowhere).
                const std::vector<Request> from_point = {batch.point_requests[r]};
                const auto ridden = engine.one_to_all_many_with_progress(from_point, nullptr);
                std::vector<Cell> stops, points;
                for (const StopIdx target : batch.targets)
                    if (fastest[target.index()] != UNREACHED)
                        stops.push_back({target.value(), fastest[target.index()]});
                for (std::uint32_t p = 0; p < batch.points.size(); ++p) {
                    std::uint64_t best = UNREACHED;
                    for (const streets::WalkedStop& link : batch.points[p]) {
                        const std::uint32_t at = ridden.row(0)[link.stop.index()];
                        if (at != UNREACHED) best = std::min<std::uint64_t>(best, std::uint64_t{at} + link.seconds);
                    }
                    if (best != UNREACHED) points.push_back({p, static_cast<std::uint32_t>(best - request.departure)});
                }
                std::vector<std::uint32_t> shortest(batch.targets.size(), UNREACHED);
                for (const std::uint32_t departure :
                     raptor::matrices::departure_candidates(batch.network.timetable, request, 3600)) {
                    const std::vector<std::uint32_t> times = time_at(engine, request, departure);
                    for (std::size_t t = 0; t < batch.targets.size(); ++t)
                        shortest[t] = std::min(shortest[t], times[batch.targets[t].index()]);
                }
                std::vector<Cell> least;
                for (std::size_t t = 0; t < batch.targets.size(); ++t)
                    if (shortest[t] != UNREACHED) least.push_back({batch.targets[t].value(), shortest[t]});
                for (std::size_t f = 0; f < 2; ++f) {
                    const std::string where = std::string(f == 0 ? "TBTR" : "RAPTOR") + " footpaths " +
                                              std::to_string(static_cast<int>(footpaths)) + " seed " +
                                              std::to_string(seed) + " request " + std::to_string(r);
                    if (cells_of(families[f].stops[r]) != stops) differences.push_back(where + ": cost");
                    if (cells_of(families[f].points[r]) != points) differences.push_back(where + ": cost to points");
                    if (cells_of(families[f].least_stops[r]) != least) differences.push_back(where + ": least cost");
                    cells += static_cast<int>(stops.size() + points.size() + least.size());
                }
            }
        }
    }
    EXPECT_EQ(differences, std::vector<std::string>());
    EXPECT_GT(cells, 50000);
}

// Over an open footpath set a ride walks on from a stop whatever labels
// the stop holds. Line O -> A 07:50 -> 07:55 and a footpath A -> s of
// 300 s reach s at 08:00 with one ride; line O -> B 07:50 -> 07:52 then
// B -> s 07:58 -> 08:05 reaches s later with two, and only that ride walks
// on to u (60 s): u at 08:06 in every family. Over the same set flagged
// closed (which it is not), only the ride that improves s walks, and u
// stays unreached in both families.
TEST(TbtrCostDrivers, ARideWalksOnFromAStopReachedSoonerOnFootOverAnOpenSet) {
    enum : std::uint32_t { O, A, S, B, U };
    const auto build = [](bool transitive) {
        routing_kit::NetworkSpec net(5);
        net.line({O, A}, {"07:50", "07:55"});
        net.line({O, B}, {"07:50", "07:52"});
        net.line({B, S}, {"07:58", "08:05"});
        net.footpath(A, S, 300);
        net.footpath(S, U, 60);
        return net.build(transitive);
    };
    const Request request = routing_kit::RequestSpec().from(O).at("07:50").build();
    const Request requests[] = {request};
    const StopIdx targets[] = {StopIdx(S), StopIdx(U)};
    for (const bool transitive : {false, true}) {
        const Network network = build(transitive);
        const TbtrEngine engine = TbtrEngine::for_date(network.timetable, network.transfers, {true}, {});
        const Pricing pricing(network, 1);
        const auto inputs = pricing.inputs(false);
        const auto tbtr = engine.cost_matrix_with_progress(requests, targets, inputs, nullptr);
        const auto raptor = raptor::drivers::cost_matrix_with_progress(network.timetable, network.transfers,
                                                                       requests, targets, inputs, nullptr);
        const auto least = engine.least_cost_matrix_with_progress(requests, 600, targets, std::nullopt, inputs,
                                                                  Objective::Emissions, nullptr);
        const std::optional<std::uint32_t> to_u =
            transitive ? std::nullopt : std::optional<std::uint32_t>(clock("08:06"));
        EXPECT_EQ(Raptor::one_to_all(network.timetable, network.transfers, request)[U], to_u);
        EXPECT_EQ(engine.one_to_all(request.departure, request.access, request.max_transfers)[U], to_u);
        for (const auto* rows : {&tbtr, &raptor, &least}) {
            ASSERT_EQ((*rows)[0].size(), transitive ? 1u : 2u) << "transitive " << transitive;
            EXPECT_EQ((*rows)[0][0].travel_time, clock("08:00") - clock("07:50"));
            if (transitive) continue;
            const CostRow& u = (*rows)[0][1];
            EXPECT_EQ(u.target, U);
            EXPECT_EQ(u.travel_time, clock("08:06") - clock("07:50"));
            EXPECT_EQ(u.rides, 2u);
        }
    }
}

// Row rules on the crossing: line A 0 -> 1 -> 2 (08:00, 08:10, 08:20),
// line B 3 -> 4 -> 5 (08:15, 08:25, 08:35), footpath 1 <-> 3 of 120 s and
// 120 m; origin 0 at 08:00 without a walk.
TEST(TbtrCostRows, EdgeCases) {
    const Network crossing = routing_kit::fixtures::crossing();
    const TbtrEngine engine = TbtrEngine::for_date(crossing.timetable, crossing.transfers, {true}, {});
    Pricing pricing(crossing, 5);
    const std::uint32_t trip_b = crossing.trip(1).value();
    pricing.factors.assign(crossing.timetable.trip_count(), 30.0);
    pricing.factors[trip_b] = NaN;
    const auto inputs = pricing.inputs(true);
    const Request request = routing_kit::RequestSpec().from(0).at("08:00").build();
    const Request requests[] = {request};
    const AccessMetres metres[] = {{{StopIdx(0), 40.0}}};

    const StopIdx targets[] = {StopIdx(0), StopIdx(5)};
    const auto rows = engine.cost_matrix_with_progress(requests, targets, inputs, nullptr);
    ASSERT_EQ(rows[0].size(), 2u);
    const CostRow& at_origin = rows[0][0];
    EXPECT_EQ(at_origin.rides, 0u) << "an access stop as target";
    EXPECT_EQ(at_origin.transit_distance, 0.0);
    EXPECT_EQ(at_origin.emissions, 0.0);
    EXPECT_EQ(at_origin.fare, 0.0) << "no fare legs cost nothing";
    EXPECT_EQ(at_origin.access_stop, 0u);
    ASSERT_TRUE(at_origin.geometry);
    EXPECT_EQ(at_origin.geometry->size(), 9u) << "the empty MultiLineString";
    const CostRow& across = rows[0][1];
    EXPECT_EQ(across.rides, 2u);
    EXPECT_EQ(across.travel_time, 35u * 60u);
    EXPECT_EQ(across.walk_distance, 120.0) << "the transfer's footpath metres";
    EXPECT_TRUE(std::isnan(across.emissions)) << "the second ride has no factor";
    EXPECT_GT(across.transit_distance, 0.0);
    EXPECT_FALSE(std::isnan(across.fare));
    EXPECT_FALSE(across.pieces) << "TBTR rows carry no pieces";

    // Points: stop 5 at 08:35 + 0 s and stop 4 at 08:25 + 600 s tie; the
    // earlier entry is kept. A point linked to the origin alone has no row:
    // a walk through a stop is no journey (the direct walk between two
    // points stands for walking).
    const std::vector<std::vector<streets::WalkedStop>> points = {
        {{StopIdx(5), 0, 7.0}, {StopIdx(4), 600, 900.0}},
        {{StopIdx(4), 600, 900.0}, {StopIdx(5), 0, 7.0}},
        {{StopIdx(0), 60, 5.0}},
    };
    const Request from_point = routing_kit::RequestSpec().from(0).at("08:00").from_a_point().build();
    const Request point_requests[] = {from_point};
    const auto point_rows =
        engine.cost_matrix_to_points_with_progress(point_requests, metres, points, inputs, nullptr);
    ASSERT_EQ(point_rows[0].size(), 2u);
    EXPECT_EQ(point_rows[0][0].egress_stop, 5u);
    EXPECT_EQ(point_rows[0][0].walk_distance, 120.0 + 40.0 + 7.0) << "footpath, access and egress metres";
    EXPECT_EQ(point_rows[0][1].egress_stop, 4u);
    EXPECT_EQ(point_rows[0][1].walk_distance, 120.0 + 40.0 + 900.0);

    // Least cost by fare over a one-second window: a travel time equal to
    // the budget qualifies, one second more does not.
    const StopIdx far[] = {StopIdx(5)};
    for (const auto& [budget, kept] : {std::pair{35u * 60u, true}, std::pair{35u * 60u - 1u, false}}) {
        const auto least = engine.least_cost_matrix_with_progress(requests, 1, far, budget, inputs, Objective::Fare,
                                                                  nullptr);
        EXPECT_EQ(least[0].size(), kept ? 1u : 0u) << "budget " << budget;
    }
    const auto least_points = engine.least_cost_matrix_to_points_with_progress(
        inputs, point_requests, metres, points, 1, std::nullopt, Objective::Fare, nullptr);
    ASSERT_EQ(least_points[0].size(), 2u);
    EXPECT_EQ(least_points[0][0].target, 0u);
    EXPECT_EQ(least_points[0][1].target, 1u) << "the walk-only point has no least-cost row";
}

}  // namespace
}  // namespace tarnio
