// A warm RAPTOR search allocates nothing per run: once a search has run a
// set of requests, resetting it to any of them and running again takes no
// memory from the allocator, whatever the footpath flag, exclusions and
// previous-day lanes, and successive departures without a reset take none
// either.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "allocation_counter.h"
#include "routers/raptor/search.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using raptor::search::Search;
using test::allocations_of;

TEST(RaptorAllocations, WarmSearchesAllocateNothingPerRun) {
    routing_kit::for_each_allocation_case(true, [](const routing_kit::RandomCase& c, std::uint64_t,
                                                   const std::string& description) {
        const std::vector<Request> requests = routing_kit::requests_from_every_stop(c);
        Search search(c.network.timetable, c.network.transfers, requests.front());
        const auto run_all = [&] {
            for (const Request& request : requests) {
                search.reset(request);
                search.run(request.departure);
                search.run(request.departure - 600);
            }
        };
        run_all();
        EXPECT_EQ(allocations_of(run_all), 0u) << description;
    });
}

}  // namespace
}  // namespace tarnio
