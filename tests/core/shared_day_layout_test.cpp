// A date laid out once and shared (as a network keeps it for its queries)
// must answer exactly like a date laid out per call: TBTR engines built
// over one shared layout and set, with different footpath sets, and
// RAPTOR's batched drivers handed a kept day timetable, on the kit's random
// networks with overnight runs and sparse calendars. A kept day of other
// service masks must never be boarded on.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "routers/drivers/flat_rows.h"
#include "routers/raptor/drivers.h"
#include "routers/tbtr/day_timetable.h"
#include "routers/tbtr/engine.h"
#include "routers/tbtr/engine_layout.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using routing_kit::RandomCase;
using routing_kit::RandomOptions;
using tbtr::TbtrEngine;

RandomCase draw(std::uint64_t seed) {
    RandomOptions options;
    options.transitive = seed % 2 == 0;
    options.closed_footpaths = options.transitive;
    options.sparse_calendar = seed % 3 == 0;
    options.max_transfers = static_cast<std::uint8_t>(seed % 4);
    return routing_kit::random_case(seed, options);
}

// The request at a few departures, one of them past midnight.
std::vector<Request> requests_of(const Request& request) {
    std::vector<Request> requests;
    for (const std::uint32_t shift : {0u, 1800u, 5400u, 86400u - 600u}) {
        Request shifted = request;
        shifted.departure = request.departure + shift;
        requests.push_back(shifted);
    }
    return requests;
}

std::vector<std::uint32_t> values(const drivers::FlatRows& rows) {
    return {rows.values.begin(), rows.values.end()};
}

// Every window sample's departure and arrivals, flat.
std::vector<std::uint32_t> samples(const TbtrEngine& engine, const Request& request) {
    std::vector<std::uint32_t> flat;
    for (const auto& sample : engine.window_samples(request, 1200)) {
        flat.push_back(sample.departure);
        flat.insert(flat.end(), sample.arrivals.begin(), sample.arrivals.end());
    }
    return flat;
}

// The same masks with the first running service switched off and the
// first idle one switched on.
std::vector<bool> other_masks(std::vector<bool> services) {
    bool on = false;
    bool off = false;
    for (std::size_t s = 0; s < services.size(); ++s) {
        if (services[s] && !off) {
            services[s] = false;
            off = true;
        } else if (!services[s] && !on) {
            services[s] = true;
            on = true;
        }
    }
    return services;
}

TEST(SharedDayLayout, TbtrEnginesOverOneLayoutAnswerLikeEnginesOfTheirOwn) {
    int compared = 0;
    for (std::uint64_t seed = 0; seed < 300; ++seed) {
        const RandomCase drawn = draw(seed);
        const Timetable& timetable = drawn.network.timetable;
        const Request& request = drawn.request;
        const auto day = tbtr::DayTimetable::for_date(timetable, request.services_today,
                                                      request.services_previous_day);
        const auto layout = tbtr::EngineLayout::for_day(day);
        const auto set = std::make_shared<const tbtr::TransferSet>(TbtrEngine::transfers_for_view(day->view(),
                                                                                                    timetable));
        const std::vector<Request> requests = requests_of(request);
        const Transfers no_footpaths = Transfers::empty(timetable.stop_count());
        for (const Transfers* footpaths : {&drawn.network.transfers, &no_footpaths}) {
            const TbtrEngine own = TbtrEngine::for_date(timetable, *footpaths, request.services_today,
                                                        request.services_previous_day);
            const TbtrEngine shared = TbtrEngine::build_engine(*footpaths, layout, set);
            const TbtrEngine borrowing = TbtrEngine::build_engine(*footpaths, layout, *set);
            ASSERT_EQ(&shared.slots(), &borrowing.slots());  // one layout, not a copy
            const auto expected = values(own.one_to_all_many_with_progress(requests, nullptr));
            ASSERT_EQ(values(shared.one_to_all_many_with_progress(requests, nullptr)), expected) << "seed " << seed;
            ASSERT_EQ(values(borrowing.one_to_all_many_with_progress(requests, nullptr)), expected)
                << "seed " << seed;
            ASSERT_EQ(samples(shared, request), samples(own, request)) << "seed " << seed;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 600);
}

TEST(SharedDayLayout, RaptorDriversBoardOnAKeptDayOnlyWhenItServesTheDate) {
    int foreign_differs = 0;
    for (std::uint64_t seed = 0; seed < 300; ++seed) {
        const RandomCase drawn = draw(seed);
        const Timetable& timetable = drawn.network.timetable;
        const Transfers& transfers = drawn.network.transfers;
        const Request& request = drawn.request;
        const std::vector<Request> requests = requests_of(request);
        const auto kept = tbtr::DayTimetable::for_date(timetable, request.services_today,
                                                       request.services_previous_day);
        const auto foreign = tbtr::DayTimetable::for_date(timetable, other_masks(request.services_today),
                                                          request.services_previous_day);
        const auto rows = [&](std::shared_ptr<const tbtr::DayTimetable> day) {
            return values(
                raptor::drivers::one_to_all_many_with_progress(timetable, transfers, requests, nullptr, day));
        };
        const auto percentiles = [&](std::shared_ptr<const tbtr::DayTimetable> day) {
            const double marks[] = {10.0, 50.0, 90.0};
            return values(raptor::drivers::percentile_matrix_with_progress(
                timetable, transfers, requests, 900, timetable.stop_count(), marks, nullptr, day));
        };
        const auto expected = rows(nullptr);
        ASSERT_EQ(rows(kept), expected) << "seed " << seed;
        ASSERT_EQ(rows(foreign), expected) << "seed " << seed;
        ASSERT_EQ(percentiles(kept), percentiles(nullptr)) << "seed " << seed;
        ASSERT_EQ(percentiles(foreign), percentiles(nullptr)) << "seed " << seed;

        // The foreign day's own date answers differently now and then, so
        // boarding on it would show above.
        std::vector<Request> moved = requests;
        for (Request& r : moved) r.services_today = other_masks(r.services_today);
        if (values(raptor::drivers::one_to_all_many_with_progress(timetable, transfers, moved, nullptr)) != expected)
            ++foreign_differs;
    }
    EXPECT_GT(foreign_differs, 30);
}

}  // namespace
}  // namespace tarnio
