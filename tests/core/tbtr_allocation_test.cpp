// A warm TBTR search state allocates nothing per run: once it has run a
// set of requests, running any of them again (one-to-all runs as the row
// drivers make them, or window runs at successive departures) takes no
// memory from the allocator, whatever the footpath flag and previous-day
// lanes.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "allocation_counter.h"
#include "routers/tbtr/engine.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using test::allocations_of;

TEST(TbtrAllocations, WarmSearchStatesAllocateNothingPerRun) {
    routing_kit::for_each_allocation_case(false, [](const routing_kit::RandomCase& c, std::uint64_t,
                                                    const std::string& description) {
        const std::vector<Request> requests = routing_kit::requests_from_every_stop(c);
        const tbtr::TbtrEngine engine = tbtr::TbtrEngine::for_date(
            c.network.timetable, c.network.transfers, c.request.services_today, c.request.services_previous_day);
        tbtr::SearchState rows(engine);
        tbtr::SearchState windows(engine);
        const auto run_all = [&] {
            for (const Request& request : requests) {
                engine.start_one_run(rows, request);
                engine.run_once(rows, request.departure);
                engine.start_runs(windows, request);
                engine.run_at(windows, request.departure);
                engine.run_at(windows, request.departure - 600);
            }
        };
        run_all();
        EXPECT_EQ(allocations_of(run_all), 0u) << description;
    });
}

}  // namespace
}  // namespace tarnio
