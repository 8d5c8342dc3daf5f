// The arrive-by least-cost rows against a brute force on the routing kit's
// random networks: forward searches from every boarding clock at the origin
// up to the final mark give, per mark and ride count, the latest journey
// arriving by the mark; the marks' (departure, rides)-Pareto journeys are
// priced and the least objective within the budget is elected. Over
// installed walks between lines sharing corridors, where equal rides and
// walks meet often, over closed transitive sets and without walks, the
// rows of the driver's replays (bounded by the deadline, stopping after the
// most rides a state can read) against those of unbounded replays of every
// round for the same candidates.
#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

#include <tbb/task_arena.h>

#include <gtest/gtest.h>

#include "routers/drivers/cost_matrices.h"
#include "routers/raptor/drivers.h"
#include "routers/raptor/matrix_steps.h"
#include "runtime/cost_matrices/arrive_by_least_cost_rows.h"
#include "runtime/options/options.h"
#include "support/arrive_by_election.h"
#include "support/reverse_kit.h"
#include "support/routing_kit.h"

namespace tarnio::cost_matrices {
namespace {

using costs::CostRow;

using testing::Candidate;

// The forward search boards only at the origin (no walk before the first
// ride), so its journeys are those the backward search lists there.

// The fastest row to `target` leaving `origin` at `departure` with at most
// `rides` rides over `footpaths`.
std::optional<CostRow> fastest(const Timetable& tt, const Transfers& footpaths, Request request, StopIdx origin,
                               std::uint32_t departure, std::uint32_t rides, StopIdx target,
                               const costs::CostInputs& inputs) {
    request.access = {{origin, 0}};
    request.egress.clear();
    request.departure = departure;
    request.max_transfers = static_cast<std::uint8_t>(rides - 1);
    const StopIdx targets[] = {target};
    auto rows = raptor::drivers::cost_matrix_with_progress(tt, footpaths, {&request, 1}, targets, inputs, nullptr);
    if (rows[0].empty()) return std::nullopt;
    return rows[0][0];
}

std::optional<CostRow> brute_force_cell(const routing_kit::Network& network, const Request& request,
                                        StopIdx origin, StopIdx destination, std::span<const std::uint32_t> marks,
                                        std::optional<std::uint32_t> budget, const costs::CostInputs& inputs) {
    const Timetable& tt = network.timetable;
    const std::uint32_t final_mark = marks.back();
    const std::uint32_t max_rides = request.max_rides();
    // arrival[(clock, rides)]: the earliest arrival with at most `rides` rides.
    std::vector<testing::FoundJourney> arrivals;
    for (const std::uint32_t clock : reverse_kit::boarding_clocks(tt, request, origin, final_mark))
        for (std::uint32_t rides = 1; rides <= max_rides; ++rides)
            if (const auto row = fastest(tt, network.transfers, request, origin, clock, rides, destination, inputs))
                arrivals.emplace_back(clock, rides, clock + row->travel_time);
    std::set<Candidate> candidates =
        testing::mark_candidates(arrivals, marks, max_rides, [](std::uint32_t) { return std::nullopt; });
    const bool own = origin == destination && !request.excludes_stop(destination);
    if (own) candidates.insert({final_mark, final_mark, 0});
    return testing::least_emissions(candidates, budget, [&](const Candidate& c) {
        if (c.rides == 0) return fastest(tt, network.transfers, request, origin, c.departure, 1, destination, inputs);
        auto row = fastest(tt, network.transfers, request, origin, c.departure, c.rides, destination, inputs);
        if (row && (row->travel_time != c.arrival - c.departure || row->rides != c.rides)) row.reset();
        return row;
    });
}

// A row's fields as comparable values, doubles by their bits (NaN alike).
auto fields(const CostRow& row) {
    return std::tuple(row.target, row.travel_time, row.rides, std::bit_cast<std::uint64_t>(row.transit_distance),
                      std::bit_cast<std::uint64_t>(row.walk_distance), std::bit_cast<std::uint64_t>(row.emissions),
                      std::bit_cast<std::uint64_t>(row.fare), row.access_stop, row.egress_stop);
}

std::vector<decltype(fields(CostRow{}))> all_fields(const CostRows& rows) {
    std::vector<decltype(fields(CostRow{}))> out;
    for (const auto& list : rows)
        for (const CostRow& row : list) out.push_back(fields(row));
    return out;
}

// A random case as the tests price it: whole-number trip distances and
// factors, the request's basis, every stop an origin and a destination.
// Built in place: the inputs refer to the distances.
struct PricedCase {
    std::vector<std::vector<float>> storage;
    geometry::TripGeometry geometry;
    std::vector<double> factors;
    costs::CostInputs inputs{.trip_geometry = geometry, .trip_factors = factors};
    time_matrices::RequestBasis basis;
    std::vector<StopIdx> stops;

    PricedCase(const routing_kit::RandomCase& random, std::uint64_t seed)
        : geometry(routing_kit::random_distances(random.network.timetable, seed, storage,
                                                 routing_kit::Figures::Whole)),
          factors(routing_kit::random_factors(random.network.timetable.trip_count(), seed,
                                              routing_kit::Figures::Whole)),
          basis{random.request.services_today, random.request.services_previous_day, random.request.exclusions,
                random.request.max_transfers} {
        for (std::uint32_t s = 0; s < random.network.timetable.stop_count(); ++s) stops.emplace_back(s);
    }
};

TEST(ArriveByLeastCost, EqualsTheBruteForceOnRandomNetworks) {
    std::size_t priced = 0;
    for (std::uint64_t seed = 0; seed < 60; ++seed) {
        routing_kit::RandomCase random = reverse_kit::random_deadline_case(seed);
        const routing_kit::Network& network = random.network;
        const Timetable& tt = network.timetable;
        const PricedCase priced_case(random, seed);
        const costs::CostInputs& inputs = priced_case.inputs;
        const std::vector<StopIdx>& stops = priced_case.stops;
        const Request& request = random.request;
        const std::uint32_t window = 60 + static_cast<std::uint32_t>(seed % 4) * 900;
        const std::uint32_t arrival = request.departure >= window ? request.departure - window : 0;
        const std::vector<std::uint32_t> marks = options::arrival_marks(arrival, window);
        const std::optional<std::uint32_t> budget =
            seed % 3 == 0 ? std::optional<std::uint32_t>(1800 + seed % 5 * 600) : std::nullopt;
        const ArriveByLeastCostRun run{.origins = stops,
                                       .destinations = stops,
                                       .marks = marks,
                                       .arrival = arrival,
                                       .basis = priced_case.basis,
                                       .inputs = inputs,
                                       .budget = budget,
                                       .objective = costs::Objective::Emissions};
        const CostRows rows = tbb::task_arena(1).execute(
            [&] { return arrive_by_least_cost_rows(tt, network.transfers, run); });
        const CostRows eight = tbb::task_arena(8).execute(
            [&] { return arrive_by_least_cost_rows(tt, network.transfers, run); });
        ASSERT_EQ(all_fields(rows), all_fields(eight)) << "seed " << seed;
        ASSERT_EQ(rows.size(), stops.size());
        for (const StopIdx origin : stops) {
            std::vector<CostRow> expected;
            for (const StopIdx destination : stops)
                if (auto cell = brute_force_cell(network, request, origin, destination, marks, budget, inputs))
                    expected.push_back(std::move(*cell));
            ASSERT_EQ(rows[origin.index()].size(), expected.size()) << "seed " << seed << " origin " << origin.value();
            for (std::size_t k = 0; k < expected.size(); ++k) {
                const CostRow& got = rows[origin.index()][k];
                const CostRow& want = expected[k];
                EXPECT_EQ(std::tie(got.target, got.travel_time, got.rides),
                          std::tie(want.target, want.travel_time, want.rides))
                    << "seed " << seed << " origin " << origin.value();
                EXPECT_EQ(got.emissions, want.emissions) << "seed " << seed << " origin " << origin.value();
                EXPECT_EQ(got.transit_distance, want.transit_distance) << "seed " << seed;
            }
            priced += expected.size();
        }
    }
    EXPECT_GT(priced, 500u);
}

TEST(ArriveByLeastCost, BoundReplaysPriceAsUnboundedOnesOfEveryRound) {
    std::size_t rows_compared = 0;
    std::size_t walk_rows_compared = 0;
    for (std::uint64_t seed = 0; seed < 300; ++seed) {
        // Installed walks two seeds in three, else closed transitive ones
        // or none.
        const bool installed = seed % 3 != 0;
        routing_kit::RandomOptions options;
        options.transitive = !installed;
        options.closed_footpaths = !installed;
        options.twin_lines = true;
        options.exclusions = seed % 5 == 0;
        options.max_transfers = static_cast<std::uint8_t>(1 + seed % 5);
        routing_kit::RandomCase random = routing_kit::random_case(1000 + seed, options);
        const Timetable& tt = random.network.timetable;
        const Transfers no_walks = Transfers::empty(tt.stop_count());
        const Transfers& walks = seed % 6 == 3 ? no_walks : random.network.transfers;
        const PricedCase priced_case(random, seed);
        const costs::CostInputs& inputs = priced_case.inputs;
        const time_matrices::RequestBasis& basis = priced_case.basis;
        const std::vector<StopIdx>& stops = priced_case.stops;
        const std::uint32_t window = 60 + static_cast<std::uint32_t>(seed % 4) * 900;
        const std::uint32_t arrival = random.request.departure + static_cast<std::uint32_t>(seed % 4) * 1800;
        const std::vector<std::uint32_t> marks = options::arrival_marks(arrival, window);
        const ArriveByLeastCostRun run{.origins = stops,
                                       .destinations = stops,
                                       .marks = marks,
                                       .arrival = arrival,
                                       .basis = basis,
                                       .inputs = inputs,
                                       .budget = std::nullopt,
                                       .objective = costs::Objective::Emissions};
        const std::vector<StateLists> candidates = arrive_by_stop_candidates(tt, walks, run);
        const std::vector<Request> requests = time_matrices::origin_stop_requests(stops, arrival, basis);
        const CostRows bounded = raptor::drivers::arrive_by_least_cost_matrix_with_progress(
            tt, walks, requests, candidates, stops, marks.back(), std::nullopt, inputs, costs::Objective::Emissions,
            nullptr);
        const raptor::matrices::SearchCosts unbounded_replays{{tt, walks}, inputs};
        const CostRows unbounded = drivers::arrive_by_stop_rows(unbounded_replays, requests, candidates, marks.back(),
                                                                stops, {std::nullopt, costs::Objective::Emissions},
                                                                nullptr);
        ASSERT_EQ(all_fields(bounded), all_fields(unbounded)) << "seed " << seed;
        rows_compared += all_fields(bounded).size();
        if (walks.walks_apart()) walk_rows_compared += all_fields(bounded).size();
    }
    EXPECT_GT(rows_compared, 15000u);
    EXPECT_GT(walk_rows_compared, 5000u);
}

}  // namespace
}  // namespace tarnio::cost_matrices
