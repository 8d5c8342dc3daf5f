// McTBTR against McRAPTOR and the brute-force multicriteria front on the
// seeded random networks without exclusions (McTBTR does not consult them),
// with whole-number figures so that a bucket of 1 compares grams exactly;
// also on networks with twin lines, metres per hop and factors per route.
// Journeys behind equal points may differ between the routers: only the
// fronts are compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "routers/mcraptor/products.h"
#include "routers/mctbtr/engine.h"
#include "routers/raptor/matrices.h"
#include "support/mc_cases.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using mc_cases::Figured;
using routing_kit::FrontJourney;

std::vector<FrontJourney> front(const Figured& f, const std::vector<Journey>& journeys) {
    std::vector<FrontJourney> points;
    for (const Journey& journey : journeys) {
        EXPECT_EQ(routing_kit::journey_problem(f.net.network, journey), "");
        points.push_back({journey.departure, journey.arrival, mc_cases::ride_grams(f, journey)});
    }
    std::sort(points.begin(), points.end());
    return points;
}

mctbtr::McTbtrEngine engine_of(const Figured& f) {
    return mctbtr::McTbtrEngine::for_date(f.net.network.timetable, f.net.network.transfers, f.net.geometry,
                                          f.net.factors, f.request.services_today, f.request.services_previous_day);
}

void check_fronts(bool window, bool twin_lines = false) {
    std::size_t journeys = 0;
    for (std::uint64_t seed = 1; seed <= 600; ++seed) {
        const Figured f(seed, /*with_exclusions=*/false, twin_lines);
        ASSERT_EQ(f.request.exclusions, nullptr);
        const std::vector<std::uint32_t> departures =
            window ? raptor::matrices::departure_candidates(f.net.network.timetable, f.request, 3600)
                   : std::vector<std::uint32_t>{f.request.departure};
        const mctbtr::McTbtrEngine engine = engine_of(f);
        const std::vector<FrontJourney> tbtr = front(f, engine.profile(f.request, departures, std::nullopt, 1.0));
        mcraptor::products::ProfileOptions options;
        const std::vector<FrontJourney> raptor =
            front(f, mcraptor::products::profile(*f.net.day, f.net.network.transfers, f.net.geometry, f.net.factors,
                                                 f.request, departures, options));
        ASSERT_EQ(tbtr, raptor) << "seed " << seed;
        const std::vector<FrontJourney> expected = routing_kit::reference_front(
            f.net.network, f.request, departures, f.net.geometry, f.net.factors, 1.0);
        ASSERT_EQ(tbtr, expected) << "seed " << seed;
        journeys += tbtr.size();

        // Bounded by max_slower, both routers keep the same points.
        options.max_slower = 600;
        const std::vector<FrontJourney> bounded = front(f, engine.profile(f.request, departures, 600u, 1.0));
        const std::vector<FrontJourney> bounded_raptor =
            front(f, mcraptor::products::profile(*f.net.day, f.net.network.transfers, f.net.geometry, f.net.factors,
                                                 f.request, departures, options));
        ASSERT_EQ(bounded, bounded_raptor) << "seed " << seed;
    }
    EXPECT_GT(journeys, 400u);
}

TEST(McTbtrDifferential, SingleDeparturesMatchMcRaptor) { check_fronts(false); }

TEST(McTbtrDifferential, OneHourWindowsMatchMcRaptor) { check_fronts(true); }

// Twin lines sharing hops at equal grams, the faster leaving first: from
// the stop where both leave, the later one ties the faster at every stop
// of a line both change to, while from a line arriving there only the
// faster one counts. The transfer set must keep a change for such journeys.
TEST(McTbtrDifferential, TwinLinesMatchMcRaptor) {
    check_fronts(false, true);
    check_fronts(true, true);
}

}  // namespace
}  // namespace tarnio
