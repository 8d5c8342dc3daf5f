// The arrive-by least-cost rows between points against a brute force on
// the routing kit's random networks, with synthetic access walks, egress
// walks and direct walks: forward searches from the point at every clock it
// can leave to board at one of its access stops give, per mark and ride
// count, the latest journey arriving by the mark; a mark's own direct walk
// removes the journeys leaving no later than it; the marks' survivors are
// priced and the least emissions within the budget elected; then the
// direct walk competes as in the forward point runs.
#include <cmath>
#include <optional>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include <tbb/task_arena.h>

#include <gtest/gtest.h>

#include "routers/raptor/drivers.h"
#include "runtime/cost_matrices/arrive_by_point_cost_rows.h"
#include "runtime/cost_matrices/least_cost_rows.h"
#include "runtime/options/options.h"
#include "runtime/points/points.h"
#include "support/arrive_by_election.h"
#include "support/reverse_kit.h"
#include "support/routing_kit.h"

namespace tarnio::cost_matrices {
namespace {

using costs::CostRow;
using streets::WalkedStop;

// Origins walk to even stops and destinations from odd ones, and nothing
// walks between stops, so every journey from an origin to a destination
// rides: a journey without a ride is never a candidate of the run (the
// direct walk stands in for walking), which the forward brute force could
// not tell apart from the fastest ridden one.
struct Points {
    Transfers footpaths;
    std::vector<std::vector<WalkedStop>> access;
    // One map per origin, built from that origin's access list; the two vectors share the origin
    // index, so they have to grow together.
    std::vector<costs::AccessMetres> walk_maps;
    std::vector<std::vector<WalkedStop>> egress;
    // Indexed by origin, then destination; an empty cell means the pair has no direct walk.
    DirectWalks walks;
};

// Draws up to three distinct stops of one parity, each with a walking time and distance. It needs
// a stop_count of at least 2, because the draw is taken modulo stop_count / 2.
std::vector<WalkedStop> random_walks(std::mt19937_64& random, std::uint32_t stop_count, std::uint32_t parity) {
    std::vector<WalkedStop> walks;
    const std::size_t count = random() % 4;  // none: a point that links nowhere
    std::set<std::uint32_t> seen;
    for (std::size_t k = 0; k < count; ++k) {
        // Halving and doubling keeps the stop in range and on the wanted parity: with 7 stops the
        // draw is 0 to 2, which gives 0, 2 or 4, or 1, 3 or 5 with parity 1.
        const auto stop = static_cast<std::uint32_t>(random() % (stop_count / 2) * 2 + parity);
        // A repeated stop is dropped, not drawn again, so the list can be shorter than count.
        if (!seen.insert(stop).second) continue;
        // Gives 0, 150, 300 or 450 s. The distances that follow from them, 0, 187.5, 375 and
        // 562.5, are exact in binary floating point.
        const auto seconds = static_cast<std::uint32_t>(random() % 4 * 150);
        walks.push_back({StopIdx(stop), seconds, seconds * 1.25});
    }
    return walks;
}

// One generator feeds all the draws, so their order is part of what a seed means: adding or moving
// a draw changes the points drawn after it.
Points random_points(std::uint64_t seed, std::uint32_t stop_count, std::size_t origins, std::size_t destinations) {
    std::mt19937_64 random(seed * 7919 + 17);
    Points points;
    points.footpaths = Transfers::empty(stop_count);
    for (std::size_t o = 0; o < origins; ++o) {
        points.access.push_back(random_walks(random, stop_count, 0));
        points.walk_maps.push_back(points::WalkMaps(points.access.back(), {}).origin);
        std::vector<graph::WalkCell> row;
        for (std::size_t d = 0; d < destinations; ++d) {
            // About a third of the pairs get no walk. The others take 0 to 7080 s in steps of 120,
            // so they fall on both sides of the test's budgets of 1800 to 4200 s.
            if (random() % 3 == 0) row.emplace_back();
            else row.emplace_back(std::pair(static_cast<std::uint32_t>(random() % 60 * 120), 99.0));
        }
        points.walks.push_back(std::move(row));
    }
    for (std::size_t d = 0; d < destinations; ++d) points.egress.push_back(random_walks(random, stop_count, 1));
    return points;
}

// Runs one forward search for a single origin and destination and returns its row, or nothing when
// no journey is found. The request is taken by value, so the changes below never reach the
// caller's copy. rides must be at least 1.
std::optional<CostRow> fastest(const routing_kit::Network& network, Request request, const Points& points,
                               std::size_t o, std::size_t d, std::uint32_t departure, std::uint32_t rides,
                               const costs::CostInputs& inputs) {
    request.access = streets::request_offsets(points.access[o]);
    request.access_arrives = false;  // from a point: every arrival rides
    request.egress.clear();
    request.departure = departure;
    // This is a cap, not an exact count: rides = 3 allows two transfers, and the row that comes
    // back may ride fewer times. A value of 0 would wrap round to 255.
    request.max_transfers = static_cast<std::uint8_t>(rides - 1);
    const auto rows = raptor::drivers::cost_matrix_to_points_with_progress(
        network.timetable, points.footpaths, {&request, 1}, {&points.walk_maps[o], 1}, {&points.egress[d], 1},
        inputs, nullptr);
    if (rows[0].empty()) return std::nullopt;
    CostRow row = rows[0][0];
    // The search was given a single destination, so the row needs that destination's index in the
    // whole matrix before it can be compared.
    row.target = static_cast<std::uint32_t>(d);
    return row;
}

using testing::Candidate;

// Works out one cell of the matrix from forward searches. marks must not be empty and must ascend,
// since the last one bounds the boarding clocks and the direct walk. Nothing is returned when
// neither a ride nor the walk qualifies.
std::optional<CostRow> brute_force_cell(const routing_kit::Network& network, const Request& request,
                                        const Points& points, std::size_t o, std::size_t d,
                                        std::span<const std::uint32_t> marks, std::optional<std::uint32_t> budget,
                                        const costs::CostInputs& inputs) {
    const std::uint32_t final_mark = marks.back();
    std::set<std::uint32_t> departures;
    // Each boarding clock is turned into the latest moment to leave the point and still board: a
    // boarding at 36000 after a 300 s walk means leaving at 35700. Clocks smaller than the walk
    // are skipped, as the unsigned subtraction would wrap. The set merges equal departures from
    // different stops.
    for (const WalkedStop& walk : points.access[o])
        for (const std::uint32_t clock :
             reverse_kit::boarding_clocks(network.timetable, request, walk.stop, final_mark))
            if (clock >= walk.seconds) departures.insert(clock - walk.seconds);
    // Holds one entry per departure and ride cap. The count stored is the cap, so a one-ride
    // journey can also appear under caps 2 and 3; the check on the priced row sorts that out.
    std::vector<testing::FoundJourney> arrivals;
    for (const std::uint32_t departure : departures)
        for (std::uint32_t rides = 1; rides <= request.max_rides(); ++rides)
            if (const auto row = fastest(network, request, points, o, d, departure, rides, inputs))
                arrivals.emplace_back(departure, rides, departure + row->travel_time);
    const graph::WalkCell& walk = points.walks[o][d];
    // The mark's walk leaves at mark - W with no ride: only a journey
    // leaving later, with rides, survives beside it.
    const auto walk_floor = [&](std::uint32_t mark) -> std::optional<std::uint32_t> {
        // A mark of 36000 with a walk of 1200 s gives a floor of 34800. A walk longer than the
        // mark would have to start before clock 0, so it sets no floor.
        if (walk && walk->first <= mark) return mark - walk->first;
        return std::nullopt;
    };
    const std::set<Candidate> candidates =
        testing::mark_candidates(arrivals, marks, request.max_rides(), walk_floor);
    std::optional<CostRow> best = testing::least_emissions(candidates, budget, [&](const Candidate& c) {
        auto row = fastest(network, request, points, o, d, c.departure, c.rides, inputs);
        // The repeated search is only capped at c.rides, so it may return a journey with fewer
        // rides. Such a row is not this candidate's journey and is refused, so that a candidate is
        // priced only by a row matching both its duration and its ride count.
        if (row && (row->travel_time != c.arrival - c.departure || row->rides != c.rides)) row.reset();
        return row;
    });
    // The walk is held to the final mark alone, not to each mark, and to the budget when there is
    // one.
    const bool admitted = walk && walk->first <= final_mark && (!budget || walk->first <= *budget);
    // The walk wins over a ride with any emissions, however slow it is within the budget. Against
    // a ride of zero emissions it has to be strictly faster: beside a 900 s ride, a walk of 780 s
    // wins and one of 900 s loses.
    if (admitted && (!best || best->emissions > 0.0 || (best->emissions == 0.0 && walk->first < best->travel_time)))
        best = walking_row(static_cast<std::uint32_t>(d), walk->first, walk->second, false);
    return best;
}

// Produces the rows under test in two steps, ridden journeys first and direct walks merged in
// after, the same order in which brute_force_cell settles a cell. run.marks must not be empty.
CostRows point_rows(const routing_kit::Network& network, const time_matrices::RequestBasis& basis,
                    const costs::CostInputs& inputs, const Points& points, const PointArriveBy& run) {
    const ArriveByLinks links{points.access, points.walk_maps, points.egress, points.walks};
    CostRows rows = arrive_by_linked_rows(network.timetable, points.footpaths, basis, inputs, links, run);
    // The latest arrival is the last mark, matching the bound the brute force puts on the walk.
    const WalkRules rules{.least_cost = true, .objective = run.objective, .budget = run.budget,
                          .latest = run.marks.back()};
    merge_point_walks(rows, points.walks, points.egress.size(), rules,
                      [](std::size_t, std::size_t d, const graph::WalkCell& walk) {
                          return walking_row(static_cast<std::uint32_t>(d), walk->first, walk->second, false);
                      });
    return rows;
}

TEST(ArriveByPointCost, EqualsTheBruteForceOnRandomNetworks) {
    std::size_t transit = 0;
    std::size_t walked = 0;
    for (std::uint64_t seed = 0; seed < 80; ++seed) {
        routing_kit::RandomCase random = reverse_kit::random_deadline_case(seed);
        const routing_kit::Network& network = random.network;
        const Timetable& tt = network.timetable;
        std::vector<std::vector<float>> storage;
        const geometry::TripGeometry geometry =
            routing_kit::random_distances(tt, seed, storage, routing_kit::Figures::Whole);
        std::vector<double> factors = routing_kit::random_factors(tt.trip_count(), seed, routing_kit::Figures::Whole);
        // With all factors at zero, the tie between a ride and a walk of no emissions is decided
        // by time, a branch that positive emissions would not reach.
        if (seed % 4 == 1)
            for (double& f : factors) f = 0.0;  // clean rides: the walk must be strictly faster
        const costs::CostInputs inputs{.trip_geometry = geometry, .trip_factors = factors};
        const Request& request = random.request;
        const time_matrices::RequestBasis basis{request.services_today, request.services_previous_day,
                                                request.exclusions, request.max_transfers};
        // The windows are 60, 960, 1860 or 2760 s long, by seed.
        const std::uint32_t window = 60 + static_cast<std::uint32_t>(seed % 4) * 900;
        // The case's departure serves as the end of the window. When it is smaller than the
        // window, the start stops at 0 instead of wrapping.
        const std::uint32_t arrival = request.departure >= window ? request.departure - window : 0;
        const std::vector<std::uint32_t> marks = options::arrival_marks(arrival, window);
        // Every third seed has a budget: seed 9 gives 1800 + 4 * 600 = 4200 s.
        const std::optional<std::uint32_t> budget =
            seed % 3 == 0 ? std::optional<std::uint32_t>(1800 + seed % 5 * 600) : std::nullopt;
        const Points points = random_points(seed, tt.stop_count(), 8, 8);
        const PointArriveBy run{.marks = marks, .arrival = arrival, .budget = budget};
        // The same rows are computed with one worker and with eight, to show that the split of the
        // work does not change them.
        const auto rows_on = [&](int workers) {
            return tbb::task_arena(workers).execute([&] { return point_rows(network, basis, inputs, points, run); });
        };
        const CostRows rows = rows_on(1);
        const CostRows eight = rows_on(8);
        ASSERT_EQ(rows.size(), eight.size());
        for (std::size_t o = 0; o < rows.size(); ++o) {
            ASSERT_EQ(rows[o].size(), eight[o].size());
            for (std::size_t k = 0; k < rows[o].size(); ++k) {
                const CostRow& a = rows[o][k];
                const CostRow& b = eight[o][k];
                EXPECT_EQ(std::tie(a.target, a.travel_time, a.rides, a.access_stop, a.egress_stop),
                          std::tie(b.target, b.travel_time, b.rides, b.access_stop, b.egress_stop)) << seed;
                EXPECT_EQ(a.pieces.has_value(), b.pieces.has_value()) << seed;
                EXPECT_EQ(a.geometry.has_value(), b.geometry.has_value()) << seed;
                // The figures are compared exactly, so a sum taken in a different order under more
                // workers would show up here if it rounded differently.
                EXPECT_EQ(std::tie(a.emissions, a.walk_distance, a.transit_distance),
                          std::tie(b.emissions, b.walk_distance, b.transit_distance))
                    << seed;
            }
        }
        ASSERT_EQ(rows.size(), points.access.size());
        for (std::size_t o = 0; o < points.access.size(); ++o) {
            // Cells are appended by ascending destination and those without a journey are left
            // out, so the comparison also fixes the order of the rows and which destinations are
            // absent.
            std::vector<CostRow> expected;
            for (std::size_t d = 0; d < points.egress.size(); ++d)
                if (auto cell = brute_force_cell(network, request, points, o, d, marks, budget, inputs))
                    expected.push_back(std::move(*cell));
            ASSERT_EQ(rows[o].size(), expected.size()) << "seed " << seed << " origin " << o;
            for (std::size_t k = 0; k < expected.size(); ++k) {
                const CostRow& got = rows[o][k];
                const CostRow& want = expected[k];
                EXPECT_EQ(std::tie(got.target, got.travel_time, got.rides),
                          std::tie(want.target, want.travel_time, want.rides))
                    << "seed " << seed << " origin " << o;
                EXPECT_EQ(got.emissions, want.emissions) << "seed " << seed << " origin " << o;
                EXPECT_EQ(got.walk_distance, want.walk_distance) << "seed " << seed << " origin " << o;
                (want.rides > 0 ? transit : walked) += 1;
            }
        }
    }
    // These floors keep the comparison from passing on nearly empty matrices: both ridden and
    // walked winners must turn up often.
    EXPECT_GT(transit, 150u);
    EXPECT_GT(walked, 100u);
}

}  // namespace
}  // namespace tarnio::cost_matrices
