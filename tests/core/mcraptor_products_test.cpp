// The multicriteria products: trimming destination sets, profiles against
// the brute-force front, the max_slower filter, the frontier and
// least-emissions matrices (slots, windows, workers, progress) and their
// internal checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "routers/mc_bounds/resolved_bounds.h"
#include "routers/mcraptor/cap_entries.h"
#include "routers/mcraptor/product_steps.h"
#include "routers/mcraptor/slots.h"
#include "routers/raptor/matrices.h"
#include "support/errors.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using mcraptor::products::cap_entries;
using mcraptor::search::Arrived;
using routing_kit::FrontJourney;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double INFINITE = std::numeric_limits<double>::infinity();

Arrived entry(std::uint32_t departure, std::uint32_t arrival, std::int64_t key, double grams = 0.0,
              std::uint32_t slack = 0, std::uint32_t label = 0) {
    Arrived a;
    a.departure = departure;
    a.arrival = arrival;
    a.key = key;
    a.grams = grams;
    a.slack = slack;
    a.label = label;
    return a;
}

std::vector<std::uint32_t> labels_of(const std::vector<Arrived>& entries) {
    std::vector<std::uint32_t> labels;
    for (const Arrived& a : entries) labels.push_back(a.label);
    return labels;
}

TEST(McRaptorCapEntries, StrictEntriesAlwaysStayThenTheSmallestGapsKeyAndGrams) {
    // Three strict entries (a later departure, an earlier arrival, a lower
    // key) survive a limit of 1, ordered by key (their gaps are all 0).
    const std::vector<Arrived> strict{entry(600, 1000, 5, 5, 0, 0), entry(500, 900, 5, 5, 0, 1),
                                      entry(500, 1000, 3, 3, 0, 2)};
    EXPECT_EQ(labels_of(cap_entries(strict, 1)), (std::vector<std::uint32_t>{2, 0, 1}));
    EXPECT_EQ(labels_of(cap_entries(strict, 0)), (std::vector<std::uint32_t>{2, 0, 1}));

    // Entries dominated by label 0 (arrival 1000) by 30 and by 5 seconds of
    // effective arrival (slack counts); the smaller gap comes first.
    const std::vector<Arrived> gaps{entry(600, 1030, 5, 5, 0, 10), entry(600, 1000, 5, 5, 0, 0),
                                    entry(600, 1000, 5, 5, 5, 11)};
    EXPECT_EQ(labels_of(cap_entries(gaps, 1)), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(labels_of(cap_entries(gaps, 2)), (std::vector<std::uint32_t>{0, 11}));
    EXPECT_EQ(labels_of(cap_entries(gaps, 3)), (std::vector<std::uint32_t>{0, 11, 10}));

    // Equal gaps: the smaller key first, then grams in the total order
    // (negative zero before positive zero, NaN last), then entry order.
    const std::vector<Arrived> ties{entry(600, 1000, 1, 1, 0, 0),   entry(600, 1010, 4, 4.5, 0, 20),
                                    entry(600, 1010, 2, NaN, 0, 21), entry(600, 1010, 2, 0.0, 0, 22),
                                    entry(600, 1010, 2, -0.0, 0, 23), entry(600, 1010, 2, 0.0, 0, 24)};
    EXPECT_EQ(labels_of(cap_entries(ties, 6)), (std::vector<std::uint32_t>{0, 23, 22, 24, 21, 20}));
    // A full tie is no strict domination: both stay strict.
    const std::vector<Arrived> twins{entry(600, 1000, 1, 1, 0, 0), entry(600, 1000, 1, 2, 0, 1)};
    EXPECT_EQ(labels_of(cap_entries(twins, 1)), (std::vector<std::uint32_t>{0, 1}));
}

TEST(McRaptorProductSteps, InternalChecksStopWithTheirMessages) {
    const auto message = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const InternalError& e) {
            return e.what();
        }
        return "";
    };
    for (const double bucket : {0.0, -0.0, -1.0, INFINITE, -INFINITE, NaN})
        EXPECT_EQ(message([&] { mcraptor::products::require_bucket(bucket); }), "the emissions bucket must be positive")
            << bucket;
    EXPECT_EQ(message([] { mcraptor::products::require_bucket(5e-324); }), "");
    const std::vector<std::uint32_t> departures{900, 600, 300};
    EXPECT_EQ(mcraptor::products::departure_position(departures, 600), 1u);
    EXPECT_EQ(mcraptor::products::departure_position(departures, 300), 2u);
    EXPECT_EQ(message([&] { mcraptor::products::departure_position(departures, 500); }),
              "every entry comes from a pass departure");
    EXPECT_EQ(message([&] { mcraptor::products::departure_position(departures, 901); }),
              "every entry comes from a pass departure");
}

TEST(McRaptorSlots, RepeatedStopsShareTheirFirstSeenSlot) {
    const std::vector<std::uint32_t> destinations{5, 7, 5, 0};
    const auto slots = mcraptor::products::number_slots(8, destinations);
    EXPECT_EQ(slots.slot_count, 3u);
    EXPECT_EQ(slots.slot_of_destination, (std::vector<std::uint32_t>{0, 1, 0, 2}));
    EXPECT_EQ(slots.slot_of_stop, (std::vector<std::uint32_t>{3, 0, 0, 0, 0, 1, 0, 2}));
    EXPECT_THROW(mcraptor::products::number_slots(8, std::vector<std::uint32_t>{8}), InternalError);

    std::vector<std::vector<mcraptor::search::SlotEgress>> egress(4);
    egress[3] = {{1, 60, 70.0}, {0, 30, 35.0}};
    egress[1] = {{2, 0, 0.0}};
    EXPECT_EQ(mcraptor::products::frontier_egress_entries(egress),
              (std::vector<mcraptor::products::EgressTriple>{{1, 2, 0}, {3, 1, 60}, {3, 0, 30}}));
}

}  // namespace
}  // namespace tarnio
