// A warm backward search allocates nothing per run: once a worker's state
// has served a set of requests on the call's shared day timetable, serving
// any of them again takes no memory from the allocator, whatever the
// footpath flag, exclusions and previous-day lanes, and whichever labels
// the searches keep, and with the floors of the winners read.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "allocation_counter.h"
#include "routers/reverse/search.h"
#include "routers/tbtr/day_timetable.h"
#include "support/reverse_kit.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using reverse::search::Keep;
using reverse::search::ReverseSearch;
using reverse::search::ReverseState;
using test::allocations_of;

TEST(ReverseAllocations, WarmStatesAllocateNothingPerRunOnASharedDayTimetable) {
    routing_kit::for_each_allocation_case(true, [](routing_kit::RandomCase c, std::uint64_t seed,
                                                   const std::string& description) {
        c.request = reverse_kit::arrive_by_request(c, seed);
        const ReversedTransfers reversed = ReversedTransfers::build(c.network.transfers);
        // One destination per stop, as the arrive-by matrices ask.
        std::vector<Request> requests;
        for (std::uint32_t stop = 0; stop < c.network.timetable.stop_count(); ++stop) {
            Request request = c.request;
            request.egress = {{StopIdx(stop), 0}};
            requests.push_back(std::move(request));
        }
        const auto day = tbtr::DayTimetable::for_date(c.network.timetable, c.request.services_today,
                                                      c.request.services_previous_day);
        // Whatever labels the searches keep.
        for (const Keep kept : {Keep::all, Keep::winners, Keep::winners_by_arrival}) {
            ReverseState state;
            const auto run_all = [&] {
                for (const Request& request : requests)
                    ReverseSearch(c.network.timetable, reversed, request, day).keep(kept).run(state);
            };
            run_all();
            EXPECT_EQ(allocations_of(run_all), 0u) << description << ", kept " << static_cast<int>(kept);
        }
        // And for the winners of some stops, with their floors.
        std::vector<StopIdx> read;
        for (std::uint32_t stop = 0; stop < c.network.timetable.stop_count(); stop += 2) read.push_back(StopIdx(stop));
        const reverse::search::WinnerReads reads(reversed, read);
        ReverseState state;
        const auto run_read = [&] {
            for (const Request& request : requests)
                ReverseSearch(c.network.timetable, reversed, request, day).keep(Keep::winners).read_winners(&reads).run(state);
        };
        run_read();
        EXPECT_EQ(allocations_of(run_read), 0u) << description << ", winners of some stops";
    });
}

}  // namespace
}  // namespace tarnio
