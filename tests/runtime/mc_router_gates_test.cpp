// The multicriteria router gates: which engine "auto" picks from the cached
// McTBTR set, and the engine that borrows that set or builds its own.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network_fixture.h"
#include "routers/mctbtr/set_search.h"
#include "runtime/network/router_gates.h"
#include "runtime/network/services.h"
#include "support/errors.h"

namespace tarnio::network {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// The cached set is matched by this text, not by the day it names, so "2024-5-6" counts as another
// date.
const std::string DATE = "2024-05-06";  // a Monday

// The fixture network with trip distances (1 km a hop) and a McTBTR set
// cached for DATE and the factors.
struct GatedNetwork {
    TransportNetwork net = testing::two_feed_network();
    std::vector<std::vector<float>> rows;

    // Builds in the order the data needs: distances, then the geometry made from them, then the
    // transfer set, which reads that geometry and the services for DATE. The date text and factors
    // are stored beside the set as the key that "auto" compares.
    explicit GatedNetwork(const std::vector<double>& factors) {
        std::vector<geometry::TripDistances> entries;
        const Timetable& tt = net.timetable();
        // Sized in full before the loop, so no row moves after an entry has been made from it.
        rows.resize(tt.trip_count());
        for (std::uint32_t t = 0; t < tt.trip_count(); ++t) {
            for (std::size_t j = 0; j < tt.stops_of(tt.pattern_of(TripIdx(t))).size(); ++j)
                rows[t].push_back(1000.0f * static_cast<float>(j));
            entries.push_back({TripIdx(t), rows[t]});
        }
        net.geometry = geometry::TripGeometry::from_trips(tt, entries);
        const tbtr::DayView view =
            tbtr::DayView::for_date(tt, active_services(net, DATE), active_services_previous(net, DATE));
        net.mctbtr_transfers =
            tbtr::MctbtrTransfers{DATE, factors, mctbtr::set::transfer_set(view, tt, *net.geometry, factors)};
    }
};

TEST(McRouterGate, AutoPicksMcTbtrOnlyForTheCachedDateAndFactors) {
    const std::vector<double> cached{1.0, NaN, 0.0};
    const GatedNetwork g(cached);
    struct Case {
        const char* router;
        std::string date;
        std::vector<double> factors;
        bool raptor_only;
        McRouter expected;
    };
    // With "auto", Tbtr needs an equal date text, equal factors and raptor_only false; the next
    // five rows each break one of these. A plain == on the factors would get two rows wrong, since
    // NaN never equals itself and -0.0 equals 0.0. Explicit names skip the comparison: "tbtr"
    // holds with another date, other factors and raptor_only set, and "raptor" holds despite a
    // full match.
    const std::vector<Case> cases = {
        {"auto", DATE, {1.0, NaN, 0.0}, false, McRouter::Tbtr},  // NaN patterns match
        {"auto", DATE, {1.0, NaN, -0.0}, false, McRouter::Raptor},  // -0.0 is not 0.0
        {"auto", DATE, {1.0, NaN}, false, McRouter::Raptor},
        {"auto", "2024-5-6", {1.0, NaN, 0.0}, false, McRouter::Raptor},  // the same day, another text
        {"auto", "2024-05-07", {1.0, NaN, 0.0}, false, McRouter::Raptor},
        {"auto", DATE, {1.0, NaN, 0.0}, true, McRouter::Raptor},
        {"tbtr", "2024-05-07", {2.0}, true, McRouter::Tbtr},
        {"raptor", DATE, {1.0, NaN, 0.0}, false, McRouter::Raptor},
    };
    for (const Case& c : cases)
        EXPECT_EQ(g.net.resolve_mc_router(c.router, c.date, c.factors, c.raptor_only), c.expected)
            << c.router << " " << c.date << " " << c.raptor_only;

    // Without a cached set "auto" falls back to Raptor, while an explicit "tbtr" is still
    // honoured.
    TransportNetwork empty = testing::two_feed_network();
    EXPECT_EQ(empty.resolve_mc_router("auto", DATE, cached, false), McRouter::Raptor);
    EXPECT_EQ(empty.resolve_mc_router("tbtr", DATE, cached, false), McRouter::Tbtr);
    // Names must match exactly: other case, a trailing space and an empty string are refused, and
    // the message quotes the input as given.
    for (const char* bad : {"TBTR", "Auto", "tbtr ", ""}) {
        try {
            (void)g.net.resolve_mc_router(bad, DATE, cached, false);
            FAIL() << bad;
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), "router must be 'auto', 'raptor', or 'tbtr', not \"" + std::string(bad) + "\"");
        }
    }
}

TEST(McTbtrEngineGate, BorrowsTheMatchingSetAndBuildsOtherwise) {
    const std::vector<double> cached{1.0, 2.0, 3.0};
    const GatedNetwork g(cached);
    const TransportNetwork& net = g.net;
    const auto engine_for = [&](const std::string& date, const std::vector<double>& factors) {
        return net.mctbtr_engine(net.transfers, *net.geometry, factors, date, active_services(net, date),
                                 active_services_previous(net, date));
    };
    const mctbtr::McTbtrEngine borrowed = engine_for(DATE, cached);
    // Same address, not just equal content: the engine refers to the set held by the network,
    // which must therefore outlive it.
    EXPECT_EQ(&borrowed.transfer_set(), &net.mctbtr_transfers->set);

    const std::vector<double> other{1.0, 2.0, -0.0};
    // Each pair changes one part of the key, first the factors, then the date, and either change
    // is enough to make the engine build its own set.
    for (const auto& [date, factors] : std::vector<std::pair<std::string, std::vector<double>>>{
             {DATE, other}, {"2024-05-07", cached}}) {
        const mctbtr::McTbtrEngine built = engine_for(date, factors);
        EXPECT_NE(&built.transfer_set(), &net.mctbtr_transfers->set);
        EXPECT_EQ(net.mctbtr_transfers->date, DATE);  // the cache stays
    }
    // Built afresh for the cached date and factors, the engine answers alike.
    const mctbtr::McTbtrEngine fresh = mctbtr::McTbtrEngine::for_date(
        net.timetable(), net.transfers, *net.geometry, cached, active_services(net, DATE),
        active_services_previous(net, DATE));
    // Compared by value this time, as the two engines hold separate sets.
    EXPECT_EQ(fresh.transfer_set(), borrowed.transfer_set());
    // Asks for every ordered pair of stops, a stop to itself included, with zero access and egress
    // time, so the answers are compared across the whole small network.
    for (std::uint32_t from = 0; from < net.timetable().stop_count(); ++from)
        for (std::uint32_t to = 0; to < net.timetable().stop_count(); ++to) {
            Request request;
            request.access = {{StopIdx(from), 0}};
            request.egress = {{StopIdx(to), 0}};
            request.departure = 0;
            request.max_transfers = 3;
            const std::vector<std::uint32_t> departures{0};
            EXPECT_EQ(borrowed.profile(request, departures, std::nullopt, 1.0),
                      fresh.profile(request, departures, std::nullopt, 1.0));
        }
}

}  // namespace
}  // namespace tarnio::network
