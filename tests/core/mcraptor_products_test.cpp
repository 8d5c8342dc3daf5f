// The multicriteria products: trimming destination sets, profiles against
// the brute-force front, the max_slower filter, the frontier and
// least-emissions matrices (slots, windows, workers, progress) and their
// internal checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <variant>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <tbb/task_arena.h>

#include "routers/mc_bounds/resolved_bounds.h"
#include "routers/mcraptor/cap_entries.h"
#include "routers/mcraptor/matrix_profiling.h"
#include "routers/mcraptor/product_steps.h"
#include "routers/mcraptor/products.h"
#include "routers/mcraptor/slots.h"
#include "routers/raptor/matrices.h"
#include "routers/time_sums.h"
#include "support/errors.h"
#include "support/routing_kit.h"
#include "support/scoped_env.h"

namespace tarnio {
namespace {

using mcraptor::products::cap_entries;
using mcraptor::search::Arrived;
using routing_kit::FrontJourney;

// NaN compares unequal to everything, itself included, so the tests that pass it in compare
// messages or labels and not the number itself.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Serves both as a bucket that must be refused and as the start value of the minima below, where
// the first finite gram value replaces it.
constexpr double INFINITE = std::numeric_limits<double>::infinity();

// Builds one destination entry from the fields a case varies; the rest stay 0. The label takes no
// part in the ranking the cases describe: it identifies an entry so that labels_of can read the
// outcome back.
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

// Keeps the order of the entries, so one comparison checks both which entries survived and how
// they were ranked.
std::vector<std::uint32_t> labels_of(const std::vector<Arrived>& entries) {
    std::vector<std::uint32_t> labels;
    for (const Arrived& a : entries) labels.push_back(a.label);
    return labels;
}

// The message of the InternalError a call stops with; empty when it returns.
std::string refusal(auto&& call) {
    // Only an InternalError is turned into text. Any other exception passes through and fails the
    // calling test, so it can't be mistaken for a call that returned.
    try {
        call();
    } catch (const InternalError& e) {
        return e.what();
    }
    return "";
}

// Checks the cap on hand-made sets in which each entry's label tells it apart. The limit cuts
// entries that another strictly dominates; the undominated ones stay even when they alone exceed
// it.
TEST(McRaptorCapEntries, StrictEntriesAlwaysStayThenTheSmallestGapsKeyAndGrams) {
    // Three strict entries (a later departure, an earlier arrival, a lower
    // key) survive a limit of 1, ordered by key (their gaps are all 0).
    const std::vector<Arrived> strict{entry(600, 1000, 5, 5, 0, 0), entry(500, 900, 5, 5, 0, 1),
                                      entry(500, 1000, 3, 3, 0, 2)};
    // The keys are 5, 5 and 3, so label 2 leads. Labels 0 and 1 tie on gap, key and grams, which
    // leaves them in input order.
    EXPECT_EQ(labels_of(cap_entries(strict, 1)), (std::vector<std::uint32_t>{2, 0, 1}));
    // A limit of 0 still returns all three, because none of them is dominated.
    EXPECT_EQ(labels_of(cap_entries(strict, 0)), (std::vector<std::uint32_t>{2, 0, 1}));

    // Entries dominated by label 0 (arrival 1000) by 30 and by 5 seconds of
    // effective arrival (slack counts); the smaller gap comes first.
    const std::vector<Arrived> gaps{entry(600, 1030, 5, 5, 0, 10), entry(600, 1000, 5, 5, 0, 0),
                                    entry(600, 1000, 5, 5, 5, 11)};
    EXPECT_EQ(labels_of(cap_entries(gaps, 1)), (std::vector<std::uint32_t>{0}));
    // The strict entry counts towards the limit, so 2 leaves room for one dominated entry. Label
    // 11 takes it with 1000 + 5 - 1000 = 5 seconds, against 1030 - 1000 = 30 for label 10.
    EXPECT_EQ(labels_of(cap_entries(gaps, 2)), (std::vector<std::uint32_t>{0, 11}));
    EXPECT_EQ(labels_of(cap_entries(gaps, 3)), (std::vector<std::uint32_t>{0, 11, 10}));

    // Equal gaps: the smaller key first, then grams in the total order
    // (negative zero before positive zero, NaN last), then entry order.
    const std::vector<Arrived> ties{entry(600, 1000, 1, 1, 0, 0),   entry(600, 1010, 4, 4.5, 0, 20),
                                    entry(600, 1010, 2, NaN, 0, 21), entry(600, 1010, 2, 0.0, 0, 22),
                                    entry(600, 1010, 2, -0.0, 0, 23), entry(600, 1010, 2, 0.0, 0, 24)};
    // The five dominated entries share a gap of 10. Label 21 has NaN grams and still precedes
    // label 20, since key 2 is compared with key 4 before any grams are. Labels 22 and 24 agree in
    // gap, key and grams, so entry order decides between them.
    EXPECT_EQ(labels_of(cap_entries(ties, 6)), (std::vector<std::uint32_t>{0, 23, 22, 24, 21, 20}));
    // A full tie is no strict domination: both stay strict.
    const std::vector<Arrived> twins{entry(600, 1000, 1, 1, 0, 0), entry(600, 1000, 1, 2, 0, 1)};
    // The twins differ in grams (1 and 2) and yet neither dominates the other: domination looks at
    // departure, effective arrival and key. Both therefore outlast a limit of 1.
    EXPECT_EQ(labels_of(cap_entries(twins, 1)), (std::vector<std::uint32_t>{0, 1}));
}

TEST(McRaptorProductSteps, InternalChecksStopWithTheirMessages) {
    // Infinity is refused with the same message although it is positive. NaN needs care in such a
    // check: every ordered comparison with it is false, so a condition like bucket <= 0 would not
    // catch it.
    for (const double bucket : {0.0, -0.0, -1.0, INFINITE, -INFINITE, NaN})
        EXPECT_EQ(refusal([&] { mcraptor::products::require_bucket(bucket); }), "the emissions bucket must be positive")
            << bucket;
    // 5e-324 is the smallest positive double, so this pins down that there is no lower limit above
    // zero.
    EXPECT_EQ(refusal([] { mcraptor::products::require_bucket(5e-324); }), "");
    const std::vector<std::uint32_t> departures{900, 600, 300};
    // The list runs from the latest departure to the earliest, and the result is an index into it.
    // The tests below use that index to pick the bounds of the same pass.
    EXPECT_EQ(mcraptor::products::departure_position(departures, 600), 1u);
    EXPECT_EQ(mcraptor::products::departure_position(departures, 300), 2u);
    // 500 falls between two passes and 901 lies beyond the first. Both must stop, because a
    // nearest position would pair an entry with the bounds of another departure.
    EXPECT_EQ(refusal([&] { mcraptor::products::departure_position(departures, 500); }),
              "every entry comes from a pass departure");
    EXPECT_EQ(refusal([&] { mcraptor::products::departure_position(departures, 901); }),
              "every entry comes from a pass departure");
}

// Slots are numbered in the order in which stops first appear: 5 gets slot 0, 7 gets slot 1, the
// second 5 reuses slot 0, and stop 0 gets slot 2. Three slots thus serve four destinations.
TEST(McRaptorSlots, RepeatedStopsShareTheirFirstSeenSlot) {
    const std::vector<std::uint32_t> destinations{5, 7, 5, 0};
    const auto slots = mcraptor::products::number_slots(8, destinations);
    EXPECT_EQ(slots.slot_count, 3u);
    EXPECT_EQ(slots.slot_of_destination, (std::vector<std::uint32_t>{0, 1, 0, 2}));
    // The per-stop table stores the slot plus one, so that 0 can mean a stop without a slot. Stop
    // 5 has slot 0 and holds 1, stop 7 holds 2, and stop 0 has slot 2 and holds 3.
    EXPECT_EQ(slots.slot_of_stop, (std::vector<std::uint32_t>{3, 0, 0, 0, 0, 1, 0, 2}));
    // With eight stops the indices run from 0 to 7, so 8 is the first one out of range.
    EXPECT_THROW(mcraptor::products::number_slots(8, std::vector<std::uint32_t>{8}), InternalError);

    std::vector<std::vector<mcraptor::search::SlotEgress>> egress(4);
    egress[3] = {{1, 60, 70.0}, {0, 30, 35.0}};
    egress[1] = {{2, 0, 0.0}};
    // The entries come out by ascending stop, and within a stop in the order given: stop 3 lists
    // slot 1 before slot 0. A triple holds stop, slot and seconds; the third number of a
    // SlotEgress is dropped.
    EXPECT_EQ(mcraptor::products::frontier_egress_entries(egress),
              (std::vector<mcraptor::products::EgressTriple>{{1, 2, 0}, {3, 1, 60}, {3, 0, 30}}));
}

// A random network with whole-kilometre distances and whole-number
// factors, so that every gram is exact and a bucket of 1 compares grams,
// and requests from stops without footpaths (the brute-force front never
// walks right after the access) to a few stops elsewhere. Stays where it is
// built: the day timetable points into the network.
struct ProductCase : routing_kit::FiguredNetwork {
    // May be empty when no stop qualified as an origin. Tests that need a request assert that
    // there is one; the others loop over none.
    std::vector<Request> requests;  // one per origin without footpaths, egress to `destinations`
    // Up to three drawn stops that are no origin, followed by the first of them once more. The
    // draws may also repeat each other. Empty when all three hit origins, which the tests that
    // need a destination check for.
    std::vector<std::uint32_t> destinations;

    // Construction is delegated in steps so that one random case outlives them all: the case is
    // drawn, the factors are drawn from its trip count, and then its network is moved into the
    // base while its request is still read.
    explicit ProductCase(std::uint64_t seed) : ProductCase(random_case(seed), seed) {}

private:
    ProductCase(routing_kit::RandomCase&& c, std::uint64_t seed)
        : ProductCase(
              c, routing_kit::random_factors(c.network.timetable.trip_count(), seed, routing_kit::Figures::Whole),
              seed) {}
    // The factors are drawn before the network moves into place.
    ProductCase(routing_kit::RandomCase& c, std::vector<double> trip_factors, std::uint64_t seed)
        : FiguredNetwork(
              std::move(c.network),
              [seed](const Timetable& tt, std::vector<std::vector<float>>& rows) {
                  return routing_kit::random_distances(tt, seed, rows, routing_kit::Figures::Whole);
              },
              std::move(trip_factors), c.request.services_today, c.request.services_previous_day) {
        // A generator of its own, seeded from the case's seed, makes each case repeatable. The
        // draws below form one sequence, so adding, removing or reordering one changes the later
        // draws of the same case, and with them the counts that the tests require at their end.
        std::mt19937_64 rng(seed * 17 + 3);
        const std::uint32_t stop_count = network.timetable.stop_count();
        std::vector<std::uint32_t> origins;
        // The coin is tossed only for stops without footpaths, as && stops at the first false
        // operand. At most three origins are taken, lowest stop index first.
        for (std::uint32_t s = 0; s < stop_count && origins.size() < 3; ++s)
            if (network.transfers.edges_from(StopIdx(s)).empty() && rng() % 2 == 0) origins.push_back(s);
        // A draw that hits an origin is dropped and not repeated, so no request has a destination
        // equal to its own access stop.
        for (std::uint32_t k = 0; k < 3; ++k) {
            const auto stop = static_cast<std::uint32_t>(rng() % stop_count);
            if (std::find(origins.begin(), origins.end(), stop) == origins.end()) destinations.push_back(stop);
        }
        // Draws of 4, 2 and 6 become 4, 2, 6, 4. The matrix tests rely on the last destination
        // being equal to the first when they compare the two cells.
        if (!destinations.empty()) destinations.push_back(destinations.front());  // a repeated destination
        for (const std::uint32_t origin : origins) {
            // The copy keeps what is not replaced below, so a case's exclusions and transfer limit
            // apply to each of its requests.
            Request request = c.request;
            // One access stop with a walk of 0, 60 or 120 seconds. WalkedDestinations relies on
            // the single access when it looks for origins with front().
            request.access = {{StopIdx(origin), static_cast<std::uint32_t>(rng() % 3) * 60}};
            request.egress.clear();
            // All destinations become ways out of one request, each with a walk of 0. A profile of
            // it therefore searches for the best arrival at any of them; the matrix tests narrow
            // the egress to a single destination first.
            for (const std::uint32_t stop : destinations) request.egress.push_back({StopIdx(stop), 0});
            // Even seeds start between 06:00 and 09:50 in ten-minute steps: a draw of 23 gives
            // 21600 + 13800 = 35400 seconds. Odd seeds keep the departure of the random case and
            // draw nothing here.
            if (seed % 2 == 0) request.departure = 6 * 3600 + static_cast<std::uint32_t>(rng() % 24) * 600;
            requests.push_back(std::move(request));
        }
    }

public:
    // Spreads the variants over the seeds by remainder. Seed 9 has exclusions (9 % 3 = 0), a
    // sparse calendar (9 % 4 = 1) and one transfer. Both the calendar and the transfer limit come
    // from seed % 4, so a sparse calendar goes with a limit of one transfer. The function is
    // static because it runs before the object exists.
    static routing_kit::RandomCase random_case(std::uint64_t seed) {
        routing_kit::RandomOptions options;
        options.closed_footpaths = true;
        options.exclusions = seed % 3 == 0;
        options.sparse_calendar = seed % 4 == 1;
        options.max_transfers = static_cast<std::uint8_t>(seed % 4);
        return routing_kit::random_case(seed, options);
    }

    // The returned list has to be the one used throughout a check: profile runs it,
    // resolved_bounds gives one set of bounds per element, and departure_position finds a
    // journey's element in it.
    std::vector<std::uint32_t> departures(const Request& request, std::uint32_t window) const {
        return raptor::matrices::departure_candidates(network.timetable, request, window);
    }
    // Request and departures are passed separately, so the caller must take both from the same
    // request; nothing here checks that they belong together.
    std::vector<Journey> profile(const Request& request, const std::vector<std::uint32_t>& departures,
                                 mcraptor::products::ProfileOptions options = {}) const {
        return mcraptor::products::profile(*day, network.transfers, geometry, factors, request, departures, options);
    }
    // Runs all requests of the case at once, so row r belongs to requests[r]. The bucket is fixed
    // at 1.0, which compares the whole grams of these networks exactly.
    mcraptor::products::FrontierRows frontier(const mcraptor::products::Destinations& to, std::uint32_t window,
                                              std::optional<std::uint32_t> max_slower = {},
                                              ProgressSink* progress = nullptr) const {
        return mcraptor::products::frontier_matrix_with_progress(*day, network.transfers, geometry, factors, 1.0,
                                                                 requests, to, window, max_slower, progress);
    }
    // Stop mode: false selects it, and the egress map stays empty. The slot count is the length of
    // the list with its repeats, since a count that differs from the number of destination stops
    // is refused.
    mcraptor::products::Destinations stop_destinations() const {
        return {false, destinations, {}, static_cast<std::uint32_t>(destinations.size())};
    }
};

// Grams of a journey's rides, by the ride rule, in journey order.
double ride_grams(const ProductCase& p, const Journey& journey) {
    double grams = 0.0;
    // Only rides add grams; legs of any other kind are passed over.
    for (const Leg& leg : journey.legs)
        if (const auto* ride = std::get_if<leg::Ride>(&leg)) {
            const float metres = p.geometry.leg_distance(ride->trip, ride->board_position, ride->alight_position);
            // The running total goes into each step and is rounded to six decimals after every
            // ride, so the journey order of the legs is part of the rule. A ride of 12 km at
            // factor 3 gives 36, and one of 5 km at factor 2 on top gives 46; whole values pass
            // the rounding unchanged.
            const double unrounded = static_cast<double>(metres) / 1000.0 * p.factors[ride->trip.index()] + grams;
            grams = std::round(unrounded * 1e6) / 1e6;
        }
    return grams;
}

// Reduces journeys to departure, arrival and grams and sorts them, so that they can be compared
// with the reference front as vectors. Duplicates are kept: two journeys with equal values would
// make the lists differ in length.
std::vector<FrontJourney> front_of(const ProductCase& p, const std::vector<Journey>& journeys) {
    std::vector<FrontJourney> front;
    for (const Journey& j : journeys) front.push_back({j.departure, j.arrival, ride_grams(p, j)});
    std::sort(front.begin(), front.end());
    return front;
}

// Ascending by departure, then arrival, then number of rides. Journeys equal in all three may
// follow each other in either order.
bool in_journey_order(const std::vector<Journey>& journeys) {
    return std::is_sorted(journeys.begin(), journeys.end(), [](const Journey& a, const Journey& b) {
        return std::make_tuple(a.departure, a.arrival, a.rides()) < std::make_tuple(b.departure, b.arrival, b.rides());
    });
}

// Compares profile with the brute-force front for a single departure and for a one-hour window.
// Order is checked first on the profile's own list, because front_of sorts and would hide a wrong
// order.
TEST(McRaptorProfile, JourneysAreTheBruteForceFrontInJourneyOrder) {
    std::size_t journeys = 0;
    for (std::uint64_t seed = 1; seed <= 300; ++seed) {
        const ProductCase p(seed);
        for (const Request& request : p.requests) {
            for (const std::uint32_t window : {0u, 3600u}) {
                // The single departure is passed as it is and not as a window of 0: over such a
                // window the matrices below find no journeys at all.
                const auto departures =
                    window == 0 ? std::vector<std::uint32_t>{request.departure} : p.departures(request, window);
                const std::vector<Journey> got = p.profile(request, departures);
                ASSERT_TRUE(in_journey_order(got)) << "seed " << seed;
                ASSERT_EQ(front_of(p, got), routing_kit::reference_front(p.network, request, departures, p.geometry,
                                                                         p.factors, 1.0))
                    << "seed " << seed;
                journeys += got.size();
            }
        }
    }
    // The comparisons above also hold when both sides are empty, so this floor makes sure that the
    // random networks really produced journeys. The counts at the end of the other tests serve the
    // same purpose.
    EXPECT_GT(journeys, 300u);
}

// With max_slower the bounds cut labels and the result keeps the journeys
// within max_slower of the fastest arrival of their departure: with 0 only
// journeys that arrive at that bound remain, and with a bound far beyond
// every arrival nothing changes.
TEST(McRaptorProfile, MaxSlowerKeepsJourneysNearTheFastestOfTheirDeparture) {
    std::size_t at_bound = 0;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        const ProductCase p(seed);
        for (const Request& request : p.requests) {
            const auto departures = p.departures(request, 3600);
            const std::vector<Journey> all = p.profile(request, departures);
            mcraptor::products::ProfileOptions far;
            // Three days in seconds, far enough beyond the arrivals that the bounds may cut
            // nothing.
            far.max_slower = 3 * 86400;
            ASSERT_EQ(p.profile(request, departures, far), all) << "seed " << seed;

            mcraptor::products::ProfileOptions none_slower;
            none_slower.max_slower = 0;
            // Indexed first by position in departures and then by stop, which is why the same
            // departures vector goes to profile and to this call.
            const auto bounds = mc_bounds::resolved_bounds(*p.day, p.network.timetable, p.network.transfers,
                                                           p.factors, request, departures);
            for (const Journey& j : p.profile(request, departures, none_slower)) {
                const std::size_t i = mcraptor::products::departure_position(departures, j.departure);
                std::uint32_t fastest = UNREACHED;
                // The bounds are per stop, so the fastest arrival is the least sum of bound and
                // walk over the ways out. The sum must saturate: an unsigned sum that wrapped
                // around would look like a very early arrival and win the minimum.
                for (const StopWalk& egress : request.egress)
                    fastest = std::min(fastest, saturating_sum(bounds[i][egress.stop.index()], egress.seconds));
                ASSERT_EQ(j.arrival, fastest) << "seed " << seed;
                ++at_bound;
            }
        }
    }
    EXPECT_GT(at_bound, 50u);
}

// Runs each request uncapped, with a cap as large as the result, and with a cap of 1. The
// tolerance is what gives the cap something to drop, since without it the set holds just the
// front.
TEST(McRaptorProfile, OptionsAreCappedWithoutDroppingJourneysNothingBeats) {
    std::size_t capped = 0;
    for (std::uint64_t seed = 1; seed <= 200; ++seed) {
        const ProductCase p(seed);
        for (const Request& request : p.requests) {
            // A tolerance keeps journeys that another beats by less than it:
            // exactly the ones a cap may drop.
            const auto departures = p.departures(request, 3600);
            mcraptor::products::ProfileOptions tolerant;
            tolerant.slack = 900;
            const std::vector<Journey> all = p.profile(request, departures, tolerant);
            mcraptor::products::ProfileOptions enough = tolerant;
            // A cap equal to the size of the uncapped result must change nothing, neither the
            // choice nor the order.
            enough.max_options = all.size();
            ASSERT_EQ(p.profile(request, departures, enough), all);
            mcraptor::products::ProfileOptions one = tolerant;
            one.max_options = 1;
            const std::vector<Journey> few = p.profile(request, departures, one);
            // The bound is the uncapped size and not 1, because several journeys that nothing
            // beats may remain under a cap of 1.
            ASSERT_LE(few.size(), all.size());
            ASSERT_TRUE(in_journey_order(few));
            // What is kept is a subset, and every journey nothing else
            // strictly beats is kept (the grams here are whole: key = grams).
            for (const Journey& j : few) ASSERT_NE(std::find(all.begin(), all.end(), j), all.end());
            // One journey beats another when it is no worse in departure, arrival and grams and
            // better in at least one. The last part keeps equal journeys from beating each other,
            // and a journey from beating itself, so the loop below can compare x with the whole
            // list without leaving x out.
            const auto beats = [&](const Journey& y, const Journey& x) {
                const double gy = ride_grams(p, y), gx = ride_grams(p, x);
                return y.departure >= x.departure && y.arrival <= x.arrival && gy <= gx &&
                       (y.departure > x.departure || y.arrival < x.arrival || gy < gx);
            };
            for (const Journey& x : all) {
                if (std::any_of(all.begin(), all.end(), [&](const Journey& y) { return beats(y, x); })) continue;
                ASSERT_NE(std::find(few.begin(), few.end(), x), few.end()) << "seed " << seed;
            }
            // The sizes are unsigned; the assertion above that few is no larger than all keeps
            // this difference from wrapping.
            capped += all.size() - few.size();
        }
    }
    EXPECT_GT(capped, 0u);
}

// Each set of options has one thing to refuse, so the message shows which rule stopped the call: a
// bucket of 0, max_slower next to an access meter, and a footpath meter without an access meter.
TEST(McRaptorProfile, PolicyCombinationsAreRefused) {
    const ProductCase p(4);
    // The test needs a request, and whether seed 4 has one depends on the draws in ProductCase.
    // Without this check, front() on an empty vector would be undefined behaviour.
    ASSERT_FALSE(p.requests.empty());
    const Request& request = p.requests.front();
    const std::vector<std::uint32_t> departures{request.departure};
    const auto refused = [&](const mcraptor::products::ProfileOptions& options) {
        return refusal([&] { p.profile(request, departures, options); });
    };
    mcraptor::products::ProfileOptions zero_bucket;
    zero_bucket.bucket = 0.0;
    EXPECT_EQ(refused(zero_bucket), "the emissions bucket must be positive");
    mcraptor::products::ProfileOptions slower_with_policy;
    slower_with_policy.max_slower = 60;
    slower_with_policy.access_meter = mcraptor::search::AccessMeter{};
    EXPECT_EQ(refused(slower_with_policy), "max_slower is unsupported beside a street policy");
    // One value and one mark per transfer, so that the footpath meter fits the network and the
    // refusal concerns the combination of options.
    const std::vector<double> values(p.network.transfers.transfers().size(), 1.0);
    const std::vector<std::uint8_t> marks(values.size(), 1);
    mcraptor::products::ProfileOptions meter_alone;
    meter_alone.footpath_meter = mcraptor::search::FootpathMeter{values, marks, 2.0};
    EXPECT_EQ(refused(meter_alone), "a merged transfer set rides only policy queries");
}

class CountingProgress : public ProgressSink {
public:
    void tick() override { ++ticks; }
    // Atomic so that the count stays right when ticks come from several threads.
    std::atomic<std::size_t> ticks{0};
};

// Runs the call inside an arena of the given size, so the parallel work it starts is limited to
// that many threads. With 1 the work is done by one thread, which gives the reference; 8 is an
// upper limit, and fewer may take part. The result of the call is handed back.
template <class Call>
auto on_workers(int workers, Call&& call) {
    tbb::task_arena arena(workers);
    return arena.execute(std::forward<Call>(call));
}

// Works on its own copy, so the case's requests keep their full egress for the next cell.
Request with_egress(Request request, std::vector<StopWalk> egress) {
    request.egress = std::move(egress);
    return request;
}

// A cell of the frontier matrix holds the journeys a profile of its origin
// finds to that destination alone over the same window; repeated
// destination stops get equal lists; any number of workers gives the same
// rows, with one progress tick per origin.
TEST(McRaptorFrontierMatrix, StopCellsAreProfilesToEachDestination) {
    std::size_t journeys = 0;
    for (std::uint64_t seed = 1; seed <= 120; ++seed) {
        const ProductCase p(seed);
        if (p.destinations.empty()) continue;
        const auto to = p.stop_destinations();
        CountingProgress progress;
        const auto rows = on_workers(1, [&] { return p.frontier(to, 3600, {}, &progress); });
        EXPECT_EQ(progress.ticks.load(), p.requests.size());
        // The same matrix on up to eight workers must give equal rows in equal order: the origin
        // of a row may not depend on which worker finished first.
        ASSERT_EQ(on_workers(8, [&] { return p.frontier(to, 3600); }), rows) << "seed " << seed;
        ASSERT_EQ(rows.size(), p.requests.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            ASSERT_EQ(rows[r].size(), p.destinations.size());
            EXPECT_EQ(rows[r].back(), rows[r].front());  // the repeated destination
            for (std::size_t k = 0; k < p.destinations.size(); ++k) {
                // Narrowing the egress to one destination makes the profile a separate search for
                // just this cell. The departure candidates are taken again from the narrowed
                // request, so the expected value shares nothing with the matrix but the network.
                const Request alone = with_egress(p.requests[r], {{StopIdx(p.destinations[k]), 0}});
                ASSERT_EQ(rows[r][k], p.profile(alone, p.departures(alone, 3600))) << "seed " << seed << " cell " << k;
                journeys += rows[r][k].size();
            }
        }
        // With a window of 0 the cells are still there, and each one is empty.
        for (const auto& row : p.frontier(to, 0))
            for (const auto& cell : row) EXPECT_TRUE(cell.empty()) << "seed " << seed;
    }
    EXPECT_GT(journeys, 200u);
}

// Records what a frontier run hands over, origin by origin (each origin
// is handed over by one worker at a time, so its records need no lock).
class RecordingSink final : public mcraptor::products::FrontierSink {
public:
    // The outer vectors get their full size before the run. Workers on different origins then
    // write to different elements, and no outer vector grows while another thread uses it.
    explicit RecordingSink(std::size_t origins) : calls(origins), rows(origins), threads(origins) {}

    // The journeys are moved out of the caller's vector, which the non-const reference allows.
    // What the caller finds in it afterwards is unspecified.
    void cell(std::size_t origin, std::uint32_t destination, std::vector<Journey>& journeys) override {
        record(origin, "cell " + std::to_string(destination));
        rows[origin].push_back(std::move(journeys));
    }
    void origin_done(std::size_t origin, std::uint64_t) override { record(origin, "done"); }

    std::vector<std::vector<std::string>> calls;
    // Cells are appended as they come, so a position equals its destination only if the cells
    // arrive in order; the recorded calls check exactly that.
    mcraptor::products::FrontierRows rows;
    // A set of thread ids per origin: one element means that a single thread made all of the
    // origin's calls.
    std::vector<std::set<std::thread::id>> threads;

private:
    void record(std::size_t origin, std::string call) {
        calls[origin].push_back(std::move(call));
        threads[origin].insert(std::this_thread::get_id());
    }
};

// A sink is handed each origin's cells in destination order, then the
// origin's end, all by the worker that searched it, and the journeys are
// the matrix's, on any number of workers.
TEST(McRaptorFrontierMatrix, ASinkIsHandedEachOriginsCellsInOrderByItsWorker) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        const ProductCase p(seed);
        if (p.destinations.empty()) continue;
        const auto to = p.stop_destinations();
        const auto rows = p.frontier(to, 3600);
        std::vector<std::string> expected;
        // One call is expected per position in the destination list, so a repeated destination
        // gets a call of its own and an empty cell is handed over too. Four destinations give cell
        // 0 to cell 3, then done.
        for (std::size_t k = 0; k < p.destinations.size(); ++k) expected.push_back("cell " + std::to_string(k));
        expected.push_back("done");
        for (const int workers : {1, 8}) {
            RecordingSink sink(p.requests.size());
            on_workers(workers, [&] {
                mcraptor::products::frontier_matrix_into(*p.day, p.network.transfers, p.geometry, p.factors, 1.0,
                                                         p.requests, to, 3600, std::nullopt, sink, nullptr);
                return 0;
            });
            // The sink is read only after the arena's call has returned, when no worker writes to
            // it any more.
            ASSERT_EQ(sink.rows, rows) << "seed " << seed << ", " << workers << " workers";
            for (std::size_t r = 0; r < p.requests.size(); ++r) {
                EXPECT_EQ(sink.calls[r], expected) << "seed " << seed << " origin " << r;
                EXPECT_EQ(sink.threads[r].size(), 1u) << "seed " << seed << " origin " << r;
            }
        }
    }
}

// Two destinations, each reached on foot from up to three stops that are
// no origin's: the egress map of a matrix and each destination's walks.
struct WalkedDestinations {
    // Holds the same walks in two shapes: by stop for the matrices, and by destination for the
    // profiles the cells are compared with. Both must be filled together, or the comparison would
    // be between different problems.
    std::vector<std::vector<mcraptor::search::SlotEgress>> egress_by_stop;
    std::vector<std::vector<StopWalk>> walks;

    WalkedDestinations(const ProductCase& p, std::uint64_t seed)
        : egress_by_stop(p.network.timetable.stop_count()), walks(2) {
        const std::uint32_t stop_count = p.network.timetable.stop_count();
        std::mt19937_64 rng(seed * 5 + 1);
        for (std::uint32_t j = 0; j < 2; ++j)
            for (int w = 0; w < 3; ++w) {
                const auto stop = static_cast<std::uint32_t>(rng() % stop_count);
                const auto seconds = static_cast<std::uint32_t>(rng() % 5) * 60;
                // The walk is skipped when its stop is the access stop of any request, since one
                // egress map serves all origins. Its two draws are used up all the same, and a
                // destination may end with fewer than three walks or with none.
                if (std::any_of(p.requests.begin(), p.requests.end(),
                                [&](const Request& r) { return r.access.front().stop.value() == stop; }))
                    continue;
                // The walk takes 0 to 240 seconds, and the third number is 1.5 times the seconds:
                // 120 gives 180. The same stop may be drawn twice for a destination, and then both
                // entries stay.
                egress_by_stop[stop].push_back({j, seconds, 1.5 * seconds});
                walks[j].push_back({StopIdx(stop), seconds});
            }
    }
    // Egress mode: the stop list is empty and the slots are defined by the map alone. There are 2
    // slots even if one of them got no walk, so the rows keep their shape.
    mcraptor::products::Destinations destinations() const { return {true, {}, egress_by_stop, 2}; }
};

TEST(McRaptorFrontierMatrix, EgressCellsAreProfilesOverTheirWalks) {
    std::size_t journeys = 0;
    for (std::uint64_t seed = 1; seed <= 120; ++seed) {
        const ProductCase p(seed);
        const WalkedDestinations walked(p, seed);
        const auto rows = on_workers(1, [&] { return p.frontier(walked.destinations(), 3600); });
        ASSERT_EQ(on_workers(8, [&] { return p.frontier(walked.destinations(), 3600); }), rows) << "seed " << seed;
        for (std::size_t r = 0; r < rows.size(); ++r)
            for (std::uint32_t j = 0; j < 2; ++j) {
                // The profile gets all walks of the destination as ways out of one request, just
                // as the slot is reached through all of them. When walks[j] is empty, the two
                // results are still compared.
                const Request over = with_egress(p.requests[r], walked.walks[j]);
                ASSERT_EQ(rows[r][j], p.profile(over, p.departures(over, 3600))) << "seed " << seed << " slot " << j;
                journeys += rows[r][j].size();
            }
    }
    EXPECT_GT(journeys, 100u);
}

// With max_slower 0 a slot keeps only the journeys that arrive at the
// fastest arrival its bounds allow for their departure (the least bound
// plus walk over the ways into the slot); with a max_slower beyond every
// arrival nothing changes. Stops and egress walks alike.
TEST(McRaptorFrontierMatrix, MaxSlowerZeroKeepsTheFastestArrivalOfEachDeparture) {
    std::size_t kept = 0;
    for (std::uint64_t seed = 1; seed <= 120; ++seed) {
        const ProductCase p(seed);
        const WalkedDestinations walked(p, seed);
        // Gives stop mode the shape of the walks, a list of ways per slot with a walk of 0, so
        // that one loop can check both modes.
        std::vector<std::vector<StopWalk>> stop_ways;  // per destination of stop mode
        for (const std::uint32_t stop : p.destinations) stop_ways.push_back({{StopIdx(stop), 0}});
        // Each mode is paired with a pointer to its ways. Both lists are locals of this iteration
        // and outlive the loop over the modes.
        const std::pair<mcraptor::products::Destinations, const std::vector<std::vector<StopWalk>>*> modes[] = {
            {p.stop_destinations(), &stop_ways}, {walked.destinations(), &walked.walks}};
        for (const auto& [to, ways] : modes) {
            const auto rows = p.frontier(to, 3600, 0);
            ASSERT_EQ(p.frontier(to, 3600, 3 * 86400), p.frontier(to, 3600)) << "seed " << seed;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                const auto departures = p.departures(p.requests[r], 3600);
                // The bounds are per departure and stop, so one computation per origin serves all
                // of its slots.
                const auto bounds = mc_bounds::resolved_bounds(*p.day, p.network.timetable, p.network.transfers,
                                                               p.factors, p.requests[r], departures);
                for (std::size_t k = 0; k < ways->size(); ++k)
                    for (const Journey& j : rows[r][k]) {
                        const std::size_t i = mcraptor::products::departure_position(departures, j.departure);
                        std::uint32_t fastest = UNREACHED;
                        // With a bound of 36000 and a walk of 120 seconds at one stop, and a bound
                        // of 36060 and no walk at another, the fastest arrival is 36060.
                        for (const StopWalk& way : (*ways)[k])
                            fastest = std::min(fastest, saturating_sum(bounds[i][way.stop.index()], way.seconds));
                        ASSERT_EQ(j.arrival, fastest) << "seed " << seed;
                        ++kept;
                    }
            }
        }
    }
    EXPECT_GT(kept, 100u);
}

TEST(McRaptorFrontierMatrix, MapsOfTheWrongSizeAreRefused) {
    const ProductCase p(4);
    // One list short of the stop count, the smallest mismatch there is.
    const std::vector<std::vector<mcraptor::search::SlotEgress>> short_map(p.network.timetable.stop_count() - 1);
    EXPECT_EQ(refusal([&] { p.frontier({true, {}, short_map, 1}, 3600); }), "the egress map must be per stop");
    const std::vector<std::uint32_t> stops{0, 1};
    // Two stops with three slots: the third slot would have no stop behind it.
    EXPECT_EQ(refusal([&] { p.frontier({false, stops, {}, 3}, 3600); }),
              "stop mode takes one slot per destination stop");
    // The destinations fit here, two stops and two slots, so the NaN bucket is what stops the
    // call. The matrix is called directly because the helper frontier fixes the bucket at 1.0.
    EXPECT_EQ(refusal([&] {
                  mcraptor::products::frontier_matrix_with_progress(*p.day, p.network.transfers, p.geometry, p.factors,
                                                                    NaN, p.requests, {false, stops, {}, 2}, 3600, {},
                                                                    nullptr);
              }),
              "the emissions bucket must be positive");
}

// Rows compared with their doubles bit for bit (a row's fare is NaN here).
std::vector<std::vector<std::string>> row_bits(const mcraptor::products::CostRows& rows) {
    // An ordinary comparison would call two rows with NaN fares different even when they agree.
    // The bit patterns avoid that, and they also tell 0.0 from -0.0. The geometry enters only by
    // whether it is present.
    std::vector<std::vector<std::string>> bits;
    for (const auto& list : rows) {
        // Added before the rows are read, so that an origin without rows still has its place and
        // the positions of later origins don't shift.
        bits.emplace_back();
        for (const costs::CostRow& r : list)
            bits.back().push_back(fmt::format("{} {} {} {} {:x} {:x} {:x} {:x} {} {}", r.target, r.travel_time, r.rides,
                                              r.access_stop, std::bit_cast<std::uint64_t>(r.transit_distance),
                                              std::bit_cast<std::uint64_t>(r.walk_distance),
                                              std::bit_cast<std::uint64_t>(r.emissions),
                                              std::bit_cast<std::uint64_t>(r.fare), r.egress_stop,
                                              r.geometry.has_value()));
    }
    return bits;
}

// Supplies distances and factors and no fare data, which is why row_bits has to cope with NaN
// fares.
costs::CostInputs cost_inputs(const ProductCase& p) {
    return costs::CostInputs{p.geometry, p.factors};
}

// The meaning of values depends on the mode: in stop mode they are the destination stops, in
// egress mode the target written to the row of each slot. The requests are a parameter so that a
// test can also pass none.
mcraptor::products::CostRows least_emissions(const ProductCase& p, std::span<const std::uint32_t> values,
                                             std::span<const std::vector<mcraptor::search::SlotEgress>> egress_by_stop,
                                             bool egress_mode, std::uint32_t window,
                                             std::span<const Request> requests, ProgressSink* progress = nullptr) {
    // One empty list per request: nothing is measured on the access side, but a map whose size
    // differs from the number of requests is refused.
    const std::vector<std::vector<mcraptor::search::AccessStopMetres>> access_metres(requests.size());
    return mcraptor::products::least_emissions_matrix_with_progress(*p.day, p.network.transfers, cost_inputs(p), 1.0,
                                                                    requests, values, egress_by_stop, access_metres,
                                                                    egress_mode, window, {}, progress);
}

// With whole grams, the least-emissions row of a destination away from the
// origin carries the fewest grams among the frontier's journeys there, and
// a destination has a row exactly when it has journeys.
TEST(McRaptorLeastEmissionsMatrix, RowsCarryTheFewestGramsOfTheFrontier) {
    std::size_t rows_seen = 0;
    for (std::uint64_t seed = 1; seed <= 120; ++seed) {
        const ProductCase p(seed);
        if (p.destinations.empty()) continue;
        // Stop mode has no walks to offer, yet the map still gets one empty list per stop.
        const std::vector<std::vector<mcraptor::search::SlotEgress>> no_egress(p.network.timetable.stop_count());
        CountingProgress progress;
        const auto rows = on_workers(1, [&] {
            return least_emissions(p, p.destinations, no_egress, false, 3600, p.requests, &progress);
        });
        EXPECT_EQ(progress.ticks.load(), p.requests.size());
        ASSERT_EQ(row_bits(on_workers(8, [&] {
                      return least_emissions(p, p.destinations, no_egress, false, 3600, p.requests);
                  })),
                  row_bits(rows))
            << "seed " << seed;
        const auto frontier = p.frontier(p.stop_destinations(), 3600);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // Destinations without journeys have no row, so the rows need a counter of their own
            // beside k. If the cells hold 0, 2 and 1 journeys, row 0 belongs to k = 1 and row 1 to
            // k = 2.
            std::size_t next = 0;
            for (std::size_t k = 0; k < p.destinations.size(); ++k) {
                const auto& cell = frontier[r][k];
                if (cell.empty()) continue;
                ASSERT_LT(next, rows[r].size()) << "seed " << seed;
                const costs::CostRow& row = rows[r][next++];
                EXPECT_EQ(row.target, p.destinations[k]);
                double fewest = INFINITE;
                for (const Journey& j : cell) fewest = std::min(fewest, ride_grams(p, j));
                // Exact equality of doubles is right here, because whole-kilometre distances and
                // whole factors give whole grams.
                EXPECT_EQ(row.emissions, fewest) << "seed " << seed;
                ++rows_seen;
            }
            // Catches surplus rows; the assertion inside the loop catches missing ones.
            EXPECT_EQ(next, rows[r].size()) << "seed " << seed;
        }
        for (const auto& row : least_emissions(p, p.destinations, no_egress, false, 0, p.requests))
            EXPECT_TRUE(row.empty());
    }
    EXPECT_GT(rows_seen, 100u);
}

TEST(McRaptorLeastEmissionsMatrix, EgressRowsCarryTheFewestGramsOverTheirWalks) {
    std::size_t rows_seen = 0;
    for (std::uint64_t seed = 1; seed <= 120; ++seed) {
        const ProductCase p(seed);
        const WalkedDestinations walked(p, seed);
        // Both targets are 0, so a row's target doesn't tell its slot. Only the order of the rows
        // links them to slots 0 and 1.
        const std::vector<std::uint32_t> values{0, 0};  // each row's target: a value per destination
        const auto rows = on_workers(1, [&] {
            return least_emissions(p, values, walked.egress_by_stop, true, 3600, p.requests);
        });
        ASSERT_EQ(row_bits(on_workers(8, [&] {
                      return least_emissions(p, values, walked.egress_by_stop, true, 3600, p.requests);
                  })),
                  row_bits(rows))
            << "seed " << seed;
        const auto frontier = p.frontier(walked.destinations(), 3600);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // As in stop mode, a slot without journeys has no row, and this counter moves on only
            // for slots that have some.
            std::size_t next = 0;
            for (std::uint32_t j = 0; j < 2; ++j) {
                if (frontier[r][j].empty()) continue;
                ASSERT_LT(next, rows[r].size()) << "seed " << seed;
                double fewest = INFINITE;
                for (const Journey& journey : frontier[r][j]) fewest = std::min(fewest, ride_grams(p, journey));
                EXPECT_EQ(rows[r][next++].emissions, fewest) << "seed " << seed;
                ++rows_seen;
            }
            EXPECT_EQ(next, rows[r].size()) << "seed " << seed;
        }
    }
    EXPECT_GT(rows_seen, 50u);
}

TEST(McRaptorLeastEmissionsMatrix, MapsOfTheWrongSizeAreRefused) {
    const ProductCase p(4);
    const std::uint32_t stop_count = p.network.timetable.stop_count();
    const std::vector<std::vector<mcraptor::search::SlotEgress>> egress(stop_count);
    const std::vector<std::vector<mcraptor::search::SlotEgress>> short_map(stop_count - 1);
    const std::vector<std::uint32_t> values{0};
    EXPECT_EQ(refusal([&] { least_emissions(p, values, short_map, true, 3600, p.requests); }),
              "the egress map must be per stop");
    EXPECT_EQ(refusal([&] {
                  // The outer list is empty, so its size differs from the number of requests
                  // unless there are none; the expected message depends on that.
                  const std::vector<std::vector<mcraptor::search::AccessStopMetres>> none;
                  mcraptor::products::least_emissions_matrix_with_progress(*p.day, p.network.transfers, cost_inputs(p),
                                                                           1.0, p.requests, values, egress, none, false,
                                                                           3600, {}, nullptr);
              }),
              p.requests.empty() ? "" : "the access-meter map must be per request");
    // The stop count is one past the last valid stop index. Here the type of the error is checked
    // and not its text.
    const std::vector<std::uint32_t> beyond{stop_count};
    EXPECT_THROW(least_emissions(p, beyond, egress, false, 3600, p.requests), InternalError);
}

// Checks the printed lines on hand-made counters, where each expected figure can be worked out by
// hand.
TEST(McRaptorMatrixProfiling, OriginLinesAndTheirSummary) {
    mcraptor::products::OriginProfile origin;
    // One nanosecond short of 13 ms and printed as 12: milliseconds are cut off, not rounded.
    origin.wall_ns = 12999999;
    origin.journeys = 7;
    origin.stats.departure_passes = 3;
    origin.stats.rounds_entered = 9;
    origin.stats.rode_labels = 40;
    origin.stats.footpath_label_edge_relaxations = 25;
    // The line prints one figure for both kinds of bag calls: 50 + 20 = 70.
    origin.stats.route_bag_calls = 50;
    origin.stats.footpath_bag_calls = 20;
    origin.stats.labels_created = 60;
    EXPECT_EQ(mcraptor::products::origin_line(4, origin),
              "MCRAPTOR-ORIGIN index=4 wall_ms=12 departure_passes=3 rounds=9 rode_labels=40 footpath_relaxations=25 "
              "bag_calls=70 labels_created=60 rows=7\n");
    // One origin: every percentile is its wall time; the share is 1 when
    // it relaxed a footpath.
    EXPECT_EQ(mcraptor::products::origins_line(std::vector{origin}),
              "MCRAPTOR-ORIGINS min_ms=12 p50_ms=12 p90_ms=12 max_ms=12 max_over_p50=1.00 "
              "slowest_relaxation_share=1.000\n");
    // With a wall time of 0 and no relaxations, both ratios would be 0 divided by 0. They have to
    // print as zeros and not as NaN.
    mcraptor::products::OriginProfile idle;
    EXPECT_EQ(mcraptor::products::origins_line(std::vector{idle}),
              "MCRAPTOR-ORIGINS min_ms=0 p50_ms=0 p90_ms=0 max_ms=0 max_over_p50=0.00 "
              "slowest_relaxation_share=0.000\n");
    // Eleven origins (2 to 22 ms, the sixth raised to 22): p50 is the 6th
    // sorted wall time (14), p90 the 10th (22); the share (30 of 130) is
    // that of the last origin in request order as slow as the slowest.
    std::vector<mcraptor::products::OriginProfile> origins(11);
    for (std::size_t i = 0; i < origins.size(); ++i) {
        origins[i].wall_ns = (11 - i) * 2000000;  // 22, 20, ... 2 ms
        origins[i].stats.footpath_label_edge_relaxations = 10;
    }
    // This origin would have had 12 ms. At 22 ms it ties with origin 0 for the slowest, and its 30
    // relaxations show which of the two is picked: 30 / 130 = 0.231 for this one, where origin 0
    // would give 10 / 130 = 0.077.
    origins[5].wall_ns = 22000000;
    origins[5].stats.footpath_label_edge_relaxations = 30;
    // Sorted, the times are 2, 4, 6, 8, 10, 14, 16, 18, 20, 22 and 22 ms. The ratio is 22 / 14 =
    // 1.57.
    EXPECT_EQ(mcraptor::products::origins_line(origins),
              "MCRAPTOR-ORIGINS min_ms=2 p50_ms=14 p90_ms=22 max_ms=22 max_over_p50=1.57 "
              "slowest_relaxation_share=0.231\n");
}

// Captures what the call writes to the standard error stream and splits it at the line feeds,
// which are left out of the results. GoogleTest allows one such capture at a time, so calls to
// this helper must not be nested.
std::vector<std::string> stderr_lines(auto&& call) {
    testing::internal::CaptureStderr();
    call();
    const std::string text = testing::internal::GetCapturedStderr();
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each turn takes the text up to the next line feed and goes on behind it. For two lines "a"
    // and "b", start moves from 0 to 2 to 4, the size of the text. An unfinished last line is not
    // returned, but it leaves start short of the size and fails the check below.
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every line ends with a line feed";
    return lines;
}

TEST(McRaptorMatrixProfiling, TheMatricesPrintTheirLinesOnlyWithTheSwitch) {
    const ProductCase p(4);
    ASSERT_FALSE(p.requests.empty());
    ASSERT_FALSE(p.destinations.empty());
    const std::vector<Request> no_requests;
    const std::vector<std::vector<mcraptor::search::SlotEgress>> no_egress(p.network.timetable.stop_count());
    // Takes the requests as a parameter so that the same matrix can be run with the case's origins
    // and with none.
    const auto frontier_of = [&](std::span<const Request> requests) {
        return mcraptor::products::frontier_matrix_with_progress(*p.day, p.network.transfers, p.geometry, p.factors,
                                                                 1.0, requests, p.stop_destinations(), 3600, {},
                                                                 nullptr);
    };
    {
        // The inner block ends this setting before the next one is made, so the two don't overlap.
        const testing_env::ScopedEnv off("TARNIO_MCRAPTOR_PROF", std::nullopt);
        EXPECT_TRUE(stderr_lines([&] { frontier_of(p.requests); }).empty());
        EXPECT_TRUE(
            stderr_lines([&] { least_emissions(p, p.destinations, no_egress, false, 3600, p.requests); }).empty());
        EXPECT_TRUE(stderr_lines([&] { p.profile(p.requests.front(), {p.requests.front().departure}); }).empty());
    }
    const testing_env::ScopedEnv on("TARNIO_MCRAPTOR_PROF", "");
    // Without origins the frontier matrix prints nothing, not even its summary. The
    // least-emissions matrix below behaves differently.
    EXPECT_TRUE(stderr_lines([&] { EXPECT_TRUE(frontier_of(no_requests).empty()); }).empty());
    const auto lines = stderr_lines([&] { frontier_of(p.requests); });
    // One line per origin, then the summary over the origins, then the merged counters: two
    // requests give four lines.
    ASSERT_EQ(lines.size(), p.requests.size() + 2);
    // The origin lines have to come in request order, whichever worker searched an origin first.
    for (std::size_t i = 0; i < p.requests.size(); ++i)
        EXPECT_TRUE(lines[i].starts_with(fmt::format("MCRAPTOR-ORIGIN index={} wall_ms=", i))) << lines[i];
    EXPECT_TRUE(lines[p.requests.size()].starts_with("MCRAPTOR-ORIGINS min_ms=")) << lines[p.requests.size()];
    EXPECT_TRUE(lines.back().starts_with("MCRAPTOR-STATS frontier_matrix access_ms=")) << lines.back();

    const auto zero = stderr_lines([&] {
        EXPECT_TRUE(least_emissions(p, p.destinations, no_egress, false, 3600, no_requests).empty());
    });
    ASSERT_EQ(zero.size(), 1u);
    // With no requests this matrix still prints its one line, equal to that of counters that were
    // never raised. The line feed is added back because stderr_lines removed it.
    EXPECT_EQ(zero[0] + "\n", mcraptor::McRaptorStats{}.line("least_emissions_matrix"));
    const auto merged = stderr_lines([&] { least_emissions(p, p.destinations, no_egress, false, 3600, p.requests); });
    // This matrix prints one line for all origins together and no line per origin.
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_TRUE(merged[0].starts_with("MCRAPTOR-STATS least_emissions_matrix ")) << merged[0];
    const auto profiled = stderr_lines([&] { p.profile(p.requests.front(), {p.requests.front().departure}); });
    ASSERT_EQ(profiled.size(), 1u);
    EXPECT_TRUE(profiled[0].starts_with("MCRAPTOR-STATS profile access_ms=")) << profiled[0];
    // One departure was passed in, so one pass is counted. The space after the 1 keeps values such
    // as 10 from matching.
    EXPECT_TRUE(profiled[0].find(" departure_passes=1 ") != std::string::npos) << profiled[0];
}

}  // namespace
}  // namespace tarnio
