// A warm RAPTOR search allocates nothing per run: once a search has run a
// set of requests, resetting it to any of them and running again takes no
// memory from the allocator, whatever the footpath flag, exclusions and
// previous-day lanes, and successive departures without a reset take none
// either.
#include <cstdint>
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
    for (const bool transitive : {true, false})
        for (const bool exclusions : {false, true})
            for (std::uint64_t seed = 1; seed <= 12; ++seed) {
                routing_kit::RandomOptions options;
                options.sparse_calendar = seed % 2 == 0;
                options.transitive = transitive;
                options.closed_footpaths = transitive;
                options.exclusions = exclusions;
                const routing_kit::RandomCase c = routing_kit::random_case(seed, options);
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
                EXPECT_EQ(allocations_of(run_all), 0u)
                    << "seed " << seed << (transitive ? ", transitive" : ", installed") << " footpaths"
                    << (exclusions ? ", exclusions" : "");
            }
}

}  // namespace
}  // namespace tarnio
