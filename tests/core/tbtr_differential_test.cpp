// TBTR against RAPTOR and the naive reference on the kit's random networks:
// the same arrivals for every one-to-all search and every window sample,
// with both footpath rules, overnight lanes and several transfer limits.
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "routers/raptor/drivers.h"
#include "routers/raptor/matrices.h"
#include "routers/raptor/matrix_steps.h"
#include "routers/tbtr/engine.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using routing_kit::Network;
using routing_kit::RandomCase;
using routing_kit::RandomOptions;
using tbtr::TbtrEngine;

// A random case whose footpaths suit the flag: closed when transitive, as
// drawn otherwise.
RandomCase draw(std::uint64_t seed, bool transitive, std::uint8_t max_transfers, bool previous_day = true) {
    RandomOptions options;
    options.transitive = transitive;
    options.max_transfers = max_transfers;
    options.previous_day = previous_day;
    // This flag has to follow the transitive one. Under the transitive rule a ride that reaches a
    // stop no earlier than a walk did does not walk on from it, while RAPTOR relaxes footpaths
    // after all rides of a round. The two agree only where each chain of walks also has its direct
    // edge, so an open set drawn here with the transitive rule could make the routers differ.
    options.closed_footpaths = transitive;
    return routing_kit::random_case(seed, options);
}

// Writes an empty optional as UNREACHED, the form that the matrix rows and window samples already
// use, so results of different calls compare as plain vectors, stop by stop.
std::vector<std::uint32_t> as_times(const std::vector<std::optional<std::uint32_t>>& row) {
    std::vector<std::uint32_t> times;
    for (const auto& t : row) times.push_back(t.value_or(UNREACHED));
    return times;
}

// Passes the whole request on, so a changed departure, access list or access_arrives flag takes
// effect here without further arguments.
std::vector<std::uint32_t> raptor_arrivals(const Network& network, const Request& request) {
    return as_times(Raptor::one_to_all(network.timetable, network.transfers, request));
}

struct Variant {
    bool transitive;
    std::uint8_t max_transfers;
};
// Three limits for each footpath rule. A limit of 0 still allows one ride and the walk after it;
// it rules out the second boarding.
constexpr Variant VARIANTS[] = {{true, 0}, {true, 1}, {true, 3}, {false, 0}, {false, 2}, {false, 4}};

TEST(TbtrDifferential, OneToAllMatchesRaptorAndTheReference) {
    int compared = 0;
    for (const Variant& variant : VARIANTS) {
        for (std::uint64_t seed = 0; seed < 400; ++seed) {
            // Every fifth seed, from 0 on, turns previous_day off: 80 of the 400 seeds of a
            // variant, leaving 320 with it on.
            const RandomCase drawn = draw(seed, variant.transitive, variant.max_transfers, seed % 5 != 0);
            const Network& network = drawn.network;
            const Request& request = drawn.request;
            const TbtrEngine engine = TbtrEngine::for_date(network.timetable, network.transfers,
                                                           request.services_today, request.services_previous_day);
            const auto tbtr = as_times(engine.one_to_all(request.departure, request.access, request.max_transfers));
            const auto raptor = raptor_arrivals(network, request);
            const auto reference = routing_kit::reference_bests(network, request).back();
            // A fatal assertion ends the whole test at the first mismatch, so the message carries
            // what is needed to draw the case again: seed, footpath rule and limit. Equality with
            // RAPTOR here and with the reference below also makes those two equal.
            ASSERT_EQ(tbtr, raptor) << "seed " << seed << " transitive " << variant.transitive << " max_transfers "
                                    << int{variant.max_transfers};
            ASSERT_EQ(tbtr, reference) << "seed " << seed;
            ++compared;
        }
    }
    // Six variants of 400 seeds give exactly 2400. The check fails if the variants or the seed
    // range are cut below that.
    EXPECT_GE(compared, 2400);
}

// From a point the access walks board but arrive nowhere: every arrival is
// a ride's, a ride into a stop first reached on foot included, alike on
// both routers and the reference.
TEST(TbtrDifferential, PointOneToAllRidesOnlyMatchesRaptorAndTheReference) {
    int compared = 0;
    int ridden_into_walked = 0;
    for (const Variant& variant : VARIANTS) {
        for (std::uint64_t seed = 0; seed < 300; ++seed) {
            const RandomCase drawn = draw(seed, variant.transitive, variant.max_transfers, seed % 5 != 0);
            const Network& network = drawn.network;
            Request request = drawn.request;
            const std::uint32_t stop_count = network.timetable.stop_count();
            // Adds a stop that varies with the seed, 240 s away: with 8 stops, seed 5 gives (35 +
            // 3) % 8 = 6. The stop may already be in the list, and a stop listed twice keeps its
            // smaller walk.
            request.access.push_back({StopIdx(static_cast<std::uint32_t>((seed * 7 + 3) % stop_count)), 240});
            // Must run before access_arrives is cleared. This row counts the access walks as
            // arrivals and is the baseline for the count further down; taken later, it would equal
            // the other RAPTOR row and the count would stay 0.
            const auto from_stops = raptor_arrivals(network, request);
            request.access_arrives = false;
            const TbtrEngine engine = TbtrEngine::for_date(network.timetable, network.transfers,
                                                           request.services_today, request.services_previous_day);
            const std::vector<Request> requests = {request};
            // The batch call takes complete requests and so sees access_arrives. The one_to_all
            // call of the test above takes just a departure, an access list and a limit, with no
            // place for the flag.
            const auto tbtr = engine.one_to_all_many_with_progress(requests, nullptr);
            const std::vector<std::uint32_t> tbtr_row(tbtr.row(0).begin(), tbtr.row(0).end());
            const auto raptor = raptor_arrivals(network, request);
            const auto reference = routing_kit::reference_bests(network, request).back();
            ASSERT_EQ(tbtr_row, raptor) << "seed " << seed << " transitive " << variant.transitive
                                        << " max_transfers " << int{variant.max_transfers};
            ASSERT_EQ(raptor, reference) << "seed " << seed;
            // Counts access stops that a ride reaches later than the walk did. With a walk
            // arriving at 08:04 and the first ride at 08:20, the baseline holds 08:04 and this row
            // 08:20. UNREACHED has to be excluded, since it would compare as later than the walk.
            for (const StopWalk& walk : request.access)
                if (raptor[walk.stop.index()] != UNREACHED && raptor[walk.stop.index()] > from_stops[walk.stop.index()])
                    ++ridden_into_walked;
            ++compared;
        }
    }
    EXPECT_GE(compared, 1800);
    // Shows that the seeds really produce the case this test is about; without such stops the
    // comparisons above could pass without exercising it.
    EXPECT_GT(ridden_into_walked, 50) << "rides into stops first reached on foot";
}

TEST(TbtrDifferential, WindowSamplesMatchRaptorAtEachSampleDeparture) {
    for (const Variant& variant : VARIANTS) {
        for (std::uint64_t seed = 1000; seed < 1100; ++seed) {
            const RandomCase drawn = draw(seed, variant.transitive, variant.max_transfers);
            const Network& network = drawn.network;
            Request request = drawn.request;
            const TbtrEngine engine = TbtrEngine::for_date(network.timetable, network.transfers,
                                                           request.services_today, request.services_previous_day);
            // Windows run from 600 to 2400 s in steps of 300; seed 1000 has remainder 6 and gets
            // 2400.
            const std::uint32_t window = 600 + static_cast<std::uint32_t>(seed % 7) * 300;
            const auto samples = engine.window_samples(request, window);
            // One sample a minute, rounded up: 600 s gives 659 / 60 = 10 samples and 2400 s gives
            // 40.
            ASSERT_EQ(samples.size(), (window + 59) / 60);
            raptor::matrices::SearchSlot slot;
            const auto raptor_samples =
                raptor::matrices::window_samples(slot, network.timetable, network.transfers, request, window);
            ASSERT_EQ(raptor_samples.size(), samples.size());
            for (std::size_t j = 0; j < samples.size(); ++j) {
                EXPECT_EQ(samples[j].departure, raptor_samples[j].departure);
                EXPECT_EQ(samples[j].arrivals, raptor_samples[j].arrivals) << "seed " << seed << " sample " << j;
            }
            // The second pass checks the samples against separate one-to-all searches, which would
            // reveal an error shared by both window searches.
            for (std::size_t j = 0; j < samples.size(); ++j) {
                // Counted from the drawn departure, not from the previous value, so the offsets do
                // not add up. Both window calls have already read the request by now.
                request.departure = drawn.request.departure + static_cast<std::uint32_t>(60 * j);
                ASSERT_EQ(samples[j].departure, request.departure);
                ASSERT_EQ(samples[j].arrivals, raptor_arrivals(network, request))
                    << "seed " << seed << " sample " << j << " transitive " << variant.transitive;
            }
        }
    }
}


TEST(TbtrDifferential, PercentileMatricesMatchRaptorCellForCell) {
    // 0 and 100 take in the fastest and slowest sample, where an error in ranking would pick a
    // wrong neighbour or run past the end.
    const std::vector<double> percentiles = {0.0, 25.0, 50.0, 90.0, 100.0};
    for (const Variant& variant : VARIANTS) {
        for (std::uint64_t seed = 2000; seed < 2040; ++seed) {
            const RandomCase drawn = draw(seed, variant.transitive, variant.max_transfers);
            const Network& network = drawn.network;
            const std::uint32_t stop_count = network.timetable.stop_count();
            // Three origins of the drawn request's day, one of them with two
            // access stops.
            std::vector<Request> requests(3, drawn.request);
            requests[1].access = {{StopIdx(static_cast<std::uint32_t>(seed % stop_count)), 120}};
            // A different departure in the same batch shows whether a row uses its own request's
            // time; half an hour is 30 samples later.
            requests[2].departure += 1800;
            // Points linked to two stops each, one without links.
            std::vector<std::vector<StopWalk>> points;
            // Point 1 is linked to stop 1 at 60 s and to stop 10 % stop_count at 300 s. In a small
            // network both links can name the same stop.
            for (std::uint32_t p = 0; p < 4; ++p)
                points.push_back({{StopIdx(p % stop_count), 60 * p}, {StopIdx((p * 7 + 3) % stop_count), 300}});
            // The empty point must still take up its cells, or the rows would be narrower than the
            // width checked below.
            points.push_back({});

            const TbtrEngine engine = TbtrEngine::for_date(network.timetable, network.transfers,
                                                           drawn.request.services_today,
                                                           drawn.request.services_previous_day);
            // Between 900 and 1860 s, which is 15, 19, 23, 27 or 31 samples.
            const std::uint32_t window = 900 + static_cast<std::uint32_t>(seed % 5) * 240;
            const auto tbtr_stops =
                engine.percentile_matrix_with_progress(requests, window, stop_count, percentiles, nullptr);
            const auto raptor_stops = raptor::drivers::percentile_matrix_with_progress(
                network.timetable, network.transfers, requests, window, stop_count, percentiles, nullptr);
            // The values are one flat list, so the shape is settled first; equal values in rows of
            // another width would belong to other stops.
            ASSERT_EQ(tbtr_stops.width, raptor_stops.width);
            ASSERT_EQ(tbtr_stops.count, raptor_stops.count);
            EXPECT_EQ(tbtr_stops.values, raptor_stops.values) << "seed " << seed;

            // The same origins as points: their access walks arrive nowhere.
            std::vector<Request> from_points = requests;
            // The flag is changed on a copy, so the stop matrices and the point matrices start
            // from the same departures and access lists.
            for (Request& request : from_points) request.access_arrives = false;
            const auto tbtr_points = engine.percentile_matrix_to_points_with_progress(
                from_points, window, stop_count, points, percentiles, nullptr);
            const auto raptor_points = raptor::drivers::percentile_matrix_to_points_with_progress(
                network.timetable, network.transfers, from_points, window, stop_count, points, percentiles, nullptr);
            // Five points with five percentiles each make 25 cells a row.
            ASSERT_EQ(tbtr_points.width, points.size() * percentiles.size());
            EXPECT_EQ(tbtr_points.values, raptor_points.values) << "seed " << seed;
        }
    }
}

}  // namespace
}  // namespace tarnio
