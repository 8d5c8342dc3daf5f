/*
 * Checks, on a small network merged from two feeds, how ids, dates and router names given as text
 * turn into indices, masks, penalties and a router choice. Each test builds its own network or
 * works on plain values, so no state passes between tests. Error texts are compared whole through
 * one helper, so rewording a message breaks a test here. Stop ids that cannot be resolved raise,
 * whereas unknown routes and trips are passed over.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "network_fixture.h"
#include "runtime/network/router_gates.h"
#include "runtime/network/services.h"
#include "support/errors.h"

namespace tarnio::network {
namespace {

using testing::two_feed_network;

// Only an exception of type Error is turned into its message; another type escapes and fails the
// test. If f returns normally, the marker text makes the comparison fail visibly.
template <class Error, class F>
std::string error_of(F&& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "<no error>";
}

TEST(StopIdentifiers, PlainAndQualifiedForms) {
    const TransportNetwork net = two_feed_network();
    EXPECT_EQ(net.resolve_stop("0:S1"), StopIdx(0));
    EXPECT_EQ(net.resolve_stop("1:S1"), StopIdx(2));
    EXPECT_EQ(net.resolve_stop("S3"), StopIdx(3));
    EXPECT_EQ(net.resolve_stop("1:S3"), StopIdx(3));
    // S1 exists in both feeds, so the bare id is refused rather than resolved to the first match.
    // S3 occurs in one feed and needs no prefix.
    EXPECT_EQ(error_of<KeyError>([&] { net.resolve_stop("S1"); }),
              "stop_id 'S1' occurs in several feeds; qualify it as '<feed_index>:S1'");
    EXPECT_EQ(error_of<KeyError>([&] { net.resolve_stop("0:S3"); }), "unknown stop_id '0:S3'");
    EXPECT_EQ(error_of<KeyError>([&] { net.resolve_stop("s3"); }), "unknown stop_id 's3'");
    EXPECT_EQ(net.public_stop_id(StopIdx(3)), "1:S3");
    // The prefix is put on without checking that the feed exists: this network has no feed 12.
    EXPECT_EQ(net.public_id(12, "S1"), "12:S1");
    EXPECT_EQ(net.trip_ids().keys(), (std::vector<std::string>{"0:T1", "1:T1", "1:T2"}));
}

TEST(ActiveServices, DatesAndPreviousDays) {
    const TransportNetwork net = two_feed_network();
    EXPECT_EQ(active_services(net, "2024-05-06"), (std::vector<bool>{true, true}));  // a Monday
    EXPECT_EQ(active_services_previous(net, "2024-05-06"), (std::vector<bool>{false, false}));
    EXPECT_EQ(active_services_previous(net, "2024-03-02"), (std::vector<bool>{true, true}));  // Fri 1 March
    EXPECT_EQ(error_of<ValueError>([&] { active_services(net, "2024-02-30"); }),
              "invalid date '2024-02-30': input is out of range");
    // The date given is validated before the step back, so the message quotes the caller's text,
    // not the day before.
    EXPECT_EQ(error_of<ValueError>([&] { active_services_previous(net, "2024-13-01"); }),
              "invalid date '2024-13-01': input is out of range");
}

TEST(ExclusionMasks, UnknownRoutesAndTripsExcludeNothing) {
    const TransportNetwork net = two_feed_network();
    EXPECT_EQ(exclusion_masks(net, {}, {}, {}), nullptr);
    // With two feeds a bare route id matches nothing.
    EXPECT_EQ(exclusion_masks(net, {"R1", "nope"}, {"T1"}, {}), nullptr);
    const auto masks = exclusion_masks(net, {"1:R1"}, {"0:T1"}, {"S3"});
    ASSERT_NE(masks, nullptr);
    EXPECT_EQ(masks->routes, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(masks->stops, (std::vector<bool>{false, false, false, true}));
    EXPECT_TRUE(masks->trips.at(0));
    // The valid route in the same call does not help: an ambiguous stop raises, while a bare route
    // or trip id is ignored.
    EXPECT_EQ(error_of<KeyError>([&] { exclusion_masks(net, {"1:R1"}, {}, {"S1"}); }),
              "stop_id 'S1' occurs in several feeds; qualify it as '<feed_index>:S1'");
}

TEST(RoutePenaltyMask, BanWinsAndPenaltiesSaturate) {
    const TransportNetwork net = two_feed_network();
    EXPECT_TRUE(route_penalty_mask(net, {}, {}).empty());
    // Route 0 gets 5,000,000,000, more than 32 bits hold, and is clamped to 4294967294. That stays
    // one below 4294967295, the value of a banned route, so a huge penalty never turns into a ban.
    // Route 1 is both banned and penalised by 5, and the ban stands.
    const auto table = route_penalty_mask(net, {"1:R1"}, {{"1:R1", 5}, {"0:R1", 10}, {"0:R1", 5'000'000'000}, {"x", 1}});
    EXPECT_EQ(table, (std::vector<std::uint32_t>{4294967294u, 4294967295u, 0}));
}

TEST(TimeRouterGate, NamesDatesAndExclusions) {
    const std::string cached = "2024-05-06";
    EXPECT_EQ(resolve_time_router("auto", "2024-05-06", nullptr, false), TimeRouter::Raptor);
    EXPECT_EQ(resolve_time_router("auto", "2024-05-06", &cached, false), TimeRouter::Tbtr);
    // The cached date is matched as text, so another spelling of the same day falls back to
    // Raptor.
    EXPECT_EQ(resolve_time_router("auto", "2024-5-6", &cached, false), TimeRouter::Raptor);
    EXPECT_EQ(resolve_time_router("auto", "2024-05-07", &cached, false), TimeRouter::Raptor);
    EXPECT_EQ(resolve_time_router("auto", "2024-05-06", &cached, true), TimeRouter::Raptor);
    EXPECT_EQ(resolve_time_router("tbtr", "2024-05-07", nullptr, false), TimeRouter::Tbtr);
    EXPECT_EQ(resolve_time_router("raptor", "2024-05-06", &cached, true), TimeRouter::Raptor);
    // Asking for tbtr by name needs no cached set, but exclusions are refused instead of silently
    // switching the router.
    EXPECT_EQ(error_of<ValueError>([] { resolve_time_router("tbtr", "2024-05-06", nullptr, true); }),
              "route/trip/stop exclusions require router='raptor'");
    for (const char* bad : {"TBTR", "Auto", "tbtr ", ""})
        EXPECT_EQ(error_of<ValueError>([&] { resolve_time_router(bad, "2024-05-06", nullptr, false); }),
                  "router must be 'auto', 'raptor', or 'tbtr', not \"" + std::string(bad) + "\"");
}

}  // namespace
}  // namespace tarnio::network
