// The engine of a time-matrix call: the router picks the alternative, a
// TBTR engine borrows the cached trip-transfer set only for its very date
// text, and every alternative answers a product alike.
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "network_fixture.h"
#include "routers/tbtr/engine.h"
#include "runtime/network/services.h"
#include "runtime/time_matrices/stop_rows.h"
#include "runtime/time_matrices/time_engine.h"

namespace tarnio::time_matrices {
namespace {

// Derives both service masks from one date, so trips running over from the day before are judged
// against the right calendar day.
RequestBasis basis_of(const network::TransportNetwork& net, const std::string& date) {
    RequestBasis basis;
    basis.services_today = network::active_services(net, date);
    basis.services_previous_day = network::active_services_previous(net, date);
    basis.max_transfers = 3;
    return basis;
}

TEST(TimeEngine, TheRouterPicksTheEngineAndTheCacheServesOnlyItsDate) {
    network::TransportNetwork net = network::testing::two_feed_network();
    const std::string monday = "2024-05-06";
    const RequestBasis basis = basis_of(net, monday);

    const TimeEngine raptor = time_engine(net, network::TimeRouter::Raptor, net.transfers, monday, basis);
    ASSERT_TRUE(std::holds_alternative<RaptorEngine>(raptor));
    // Addresses are compared, not contents: the engine refers to the network's transfers, so the
    // network must outlive it.
    EXPECT_EQ(&std::get<RaptorEngine>(raptor).transfers, &net.transfers);

    net.tbtr_time_transfers = network::CachedTbtrSet{
        monday, tbtr::TbtrEngine::transfers_for_date(net.timetable(), basis.services_today,
                                                     basis.services_previous_day)};
    // Taken after the set is in place in the network; assigning the field again would make this
    // pointer useless for the comparison below.
    const tbtr::TransferSet* cached = &net.tbtr_time_transfers->set;
    // The same day spelt otherwise, or another day, builds a set of its own.
    const struct {
        std::string date;
        bool borrows;
    } cases[] = {{monday, true}, {"2024-5-6", false}, {"2024-05-07", false}};
    for (const auto& c : cases) {
        // The basis stays Monday's in all three cases, so the date text alone decides whether the
        // cached set is borrowed.
        const TimeEngine engine = time_engine(net, network::TimeRouter::Tbtr, net.transfers, c.date, basis);
        ASSERT_TRUE(std::holds_alternative<tbtr::TbtrEngine>(engine)) << c.date;
        // An engine that built its own set has it at another address, even when the contents would
        // be equal, as for 2024-5-6.
        EXPECT_EQ(&std::get<tbtr::TbtrEngine>(engine).transfer_set() == cached, c.borrows) << c.date;
    }
}

TEST(TimeEngine, BothEnginesGiveTheSameRowsThroughOneVisit) {
    const network::TransportNetwork net = network::testing::two_feed_network();
    const std::string monday = "2024-05-06";
    const RequestBasis basis = basis_of(net, monday);
    std::vector<StopIdx> origins;
    for (std::uint32_t s = 0; s < net.stop_count(); ++s) origins.push_back(StopIdx(s));
    // Departures at 28500 s (7:55) and 28800 s (8:00) from every stop, so a search starts from
    // each stop at both times.
    const std::vector<Request> requests = slot_requests({7 * 3600 + 55 * 60, 8 * 3600}, origins, basis);

    std::vector<FlatRows> rows;
    for (const network::TimeRouter router : {network::TimeRouter::Raptor, network::TimeRouter::Tbtr}) {
        const TimeEngine engine = time_engine(net, router, net.transfers, monday, basis);
        // The generic lambda is compiled once per engine type, so both engines must offer this
        // method with the same result type.
        rows.push_back(
            on_engine(engine, [&](const auto& e) { return e.one_to_all_many_with_progress(requests, nullptr); }));
    }
    ASSERT_EQ(rows[0].count, requests.size());
    // Rows are compared value by value, which also requires both engines to mark unreached stops
    // alike.
    EXPECT_EQ(rows[0].values, rows[1].values);
    // Something is reached beyond the origins themselves.
    std::size_t reached = 0;
    for (const std::uint32_t v : rows[0].values) reached += v != UNREACHED;
    // Equal rows would prove little if they were empty. An origin reaching itself accounts for one
    // value per request, so the total has to exceed the number of requests.
    EXPECT_GT(reached, requests.size());
}

}  // namespace
}  // namespace tarnio::time_matrices
