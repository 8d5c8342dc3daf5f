// McRAPTOR and McTBTR against the exhaustive Pareto oracle on seeded random
// networks with fractional figures: metres with decimals (one set per
// pattern, or per trip so that trips of one pattern ride different
// distances) and a factor per trip, so that grams are rounded to the
// microgram at every ride, as on real feeds, and two rounded rides can add
// up to a microgram less than one.
//
// - At a microgram bucket McRAPTOR finds what the oracle finds: it never
//   gets off a trip and back on where it got off (two rounded rides may look
//   a microgram cleaner than the one ride they are), so no journey of its
//   front is cleaner than the oracle allows at its arrival, and every oracle
//   point is met up to a tenth of a milligram: single-precision cumulative
//   metres make a ride and the pieces it could be split into differ by up
//   to about that much, and riders of one trip are compared on grams
//   extrapolated to its first stop.
// - McTBTR neither rides a trip again nor beats the oracle, and meets it up
//   to a milligram (its transfer set has no change to a later run of the
//   same line that only rounding makes micrograms cleaner).
// - At coarser buckets McTBTR keeps what McRAPTOR keeps: measured against
//   the exact front, it stands at no arrival more than one bucket behind
//   McRAPTOR, so it never drops a journey whole where McRAPTOR keeps one
//   within a bucket or two, as it did where a ride arrival merged into one
//   of its bucket lacked the change only the merged arrival's journey had
//   been kept for in the transfer set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "emissions/grams.h"
#include "exhaustive/pareto_oracle.h"
#include "routers/mcraptor/products.h"
#include "routers/mctbtr/engine.h"
#include "routers/raptor/matrices.h"
#include "support/routing_kit.h"

namespace tarnio {
namespace {

using routing_kit::clock;
using routing_kit::FrontJourney;

constexpr double MICROGRAM_BUCKET = 1e-6;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Metres with decimals, drawn per hop of each pattern; with `per_trip` each
// trip rides its pattern's hops scaled by a factor of its own.
geometry::TripGeometry fractional_distances(const Timetable& tt, std::uint64_t seed, bool per_trip,
                                            std::vector<std::vector<float>>& storage) {
    std::mt19937_64 rng(seed * 7 + 3);
    std::vector<std::vector<float>> hops(tt.pattern_count());
    for (std::uint32_t p = 0; p < tt.pattern_count(); ++p)
        for (std::size_t j = 0; j < tt.stops_of(PatternIdx(p)).size(); ++j) {
            const std::uint64_t whole = 100 + rng() % 4000;
            const std::uint64_t thousandths = rng() % 1000;
            hops[p].push_back(static_cast<float>(whole) + static_cast<float>(thousandths) / 1000.0f);
        }
    storage.clear();
    for (std::uint32_t t = 0; t < tt.trip_count(); ++t) {
        const PatternIdx pattern = tt.pattern_of(TripIdx(t));
        const float scale = per_trip ? 1.0f + static_cast<float>(rng() % 5) / 7.0f : 1.0f;
        std::vector<float> row{0.0f};
        for (std::size_t j = 1; j < tt.stops_of(pattern).size(); ++j)
            row.push_back(row.back() + hops[pattern.index()][j] * scale);
        storage.push_back(std::move(row));
    }
    std::vector<geometry::TripDistances> rows;
    for (std::uint32_t t = 0; t < tt.trip_count(); ++t) rows.push_back({TripIdx(t), storage[t]});
    return geometry::TripGeometry::from_trips(tt, rows);
}

// A factor per trip, trips of one pattern drawn apart; now and then none.
std::vector<double> fractional_factors(const Timetable& tt, std::uint64_t seed) {
    std::mt19937_64 rng(seed * 11 + 5);
    const double pool[] = {0.0, 3.3, 10.0, 10.0, 25.5, 40.0, 41.7, 100.0, 17.123, NaN};
    std::vector<double> factors;
    for (std::uint32_t t = 0; t < tt.trip_count(); ++t) factors.push_back(pool[rng() % std::size(pool)]);
    return factors;
}

struct Variant {
    bool per_trip_distances = false;
    bool closed_footpaths = false;  // closed and flagged transitive, else an installed set
};
const Variant VARIANTS[] = {{false, false}, {false, true}, {true, false}, {true, true}};

std::string describe(std::uint64_t seed, const Variant& v) {
    return "seed " + std::to_string(seed) + (v.per_trip_distances ? ", per-trip" : ", shared") + " distances, " +
           (v.closed_footpaths ? "closed" : "open") + " footpaths";
}

// A random network with fractional figures and its request; stays where it
// is built (the day timetable points into the network).
struct FractionalCase {
    Request request;
    routing_kit::FiguredNetwork net;

    FractionalCase(std::uint64_t seed, const Variant& v, bool revisits)
        : FractionalCase(random(seed, v, revisits), seed, v) {}

    mctbtr::McTbtrEngine engine() const {
        return mctbtr::McTbtrEngine::for_date(net.network.timetable, net.network.transfers, net.geometry, net.factors,
                                              request.services_today, request.services_previous_day);
    }

    // The request from one stop to another, walking nowhere.
    Request between(std::uint32_t origin, std::uint32_t destination) const {
        Request r = request;
        r.access = {{StopIdx(origin), 0}};
        r.egress = {{StopIdx(destination), 0}};
        return r;
    }

private:
    static routing_kit::RandomCase random(std::uint64_t seed, const Variant& v, bool revisits) {
        routing_kit::RandomOptions options;
        options.closed_footpaths = v.closed_footpaths;
        options.transitive = v.closed_footpaths;
        options.sparse_calendar = seed % 4 == 1;
        options.max_transfers = static_cast<std::uint8_t>(seed % 4);
        options.revisits = revisits;
        routing_kit::RandomCase c = routing_kit::random_case(seed, options);
        if (seed % 3 == 0) c.request.departure = 6 * 3600 + static_cast<std::uint32_t>(seed % 24) * 600;
        return c;
    }

    FractionalCase(routing_kit::RandomCase c, std::uint64_t seed, const Variant& v)
        : request(c.request),
          net(std::move(c.network),
              [&](const Timetable& tt, std::vector<std::vector<float>>& storage) {
                  return fractional_distances(tt, seed, v.per_trip_distances, storage);
              },
              fractional_factors(c.network.timetable, seed), c.request.services_today,
              c.request.services_previous_day) {}
};

// Empty, or how the journey boards again the trip its previous ride left
// at the stop where it left it.
std::string ridden_again(const Timetable& tt, const Journey& journey) {
    const leg::Ride* previous = nullptr;
    for (const Leg& leg : journey.legs) {
        const auto* ride = std::get_if<leg::Ride>(&leg);
        if (ride != nullptr && previous != nullptr && ride->trip == previous->trip &&
            ride->board_position == previous->alight_position) {
            const StopTime at = tt.trip_stop_times(ride->trip)[ride->board_position];
            if (ride->departure - previous->arrival == at.departure - at.arrival)
                return "trip " + std::to_string(ride->trip.value()) + " ridden again at position " +
                       std::to_string(ride->board_position);
        }
        previous = ride;
    }
    return "";
}

std::vector<FrontJourney> points_of(const FractionalCase& c, const std::vector<Journey>& journeys) {
    std::vector<FrontJourney> points;
    for (const Journey& journey : journeys) {
        EXPECT_EQ(routing_kit::journey_problem(c.net.network, journey), "");
        EXPECT_EQ(ridden_again(c.net.network.timetable, journey), "");
        points.push_back({journey.departure, journey.arrival,
                          routing_kit::journey_grams(c.net.geometry, c.net.factors, journey)});
    }
    std::sort(points.begin(), points.end());
    return points;
}

std::vector<FrontJourney> mcraptor_front(const FractionalCase& c, const Request& request,
                                         const std::vector<std::uint32_t>& departures, double bucket) {
    mcraptor::products::ProfileOptions options;
    options.bucket = bucket;
    return points_of(c, mcraptor::products::profile(*c.net.day, c.net.network.transfers, c.net.geometry,
                                                    c.net.factors, request, departures, options));
}

std::vector<FrontJourney> mctbtr_front(const FractionalCase& c, const mctbtr::McTbtrEngine& engine,
                                       const Request& request, const std::vector<std::uint32_t>& departures,
                                       double bucket) {
    return points_of(c, engine.profile(request, departures, std::nullopt, bucket));
}

// The exact front over the departures: the oracle's points of each
// departure that no point of the same or a later departure matches or
// beats on arrival and grams.
std::vector<FrontJourney> oracle_front(const FractionalCase& c, const Request& request,
                                       const std::vector<std::uint32_t>& departures) {
    std::vector<FrontJourney> all;
    for (const std::uint32_t departure : departures)
        for (const exhaustive::ParetoPoint& point :
             exhaustive::pareto_oracle(*c.net.day, c.net.network.transfers, c.net.geometry, c.net.factors, departure,
                                       request.access, request.egress, request.max_transfers))
            all.push_back({departure, point.arrival, point.grams});
    std::vector<FrontJourney> front;
    for (const FrontJourney& j : all) {
        const auto beats = [&](const FrontJourney& other) {
            return other != j && other.departure >= j.departure && other.arrival <= j.arrival && other.grams <= j.grams;
        };
        if (std::none_of(all.begin(), all.end(), beats)) front.push_back(j);
    }
    std::sort(front.begin(), front.end());
    return front;
}

// Empty when every point of `found` is matched or beaten by an exact point
// (nothing is cleaner than the oracle allows at its arrival) and every
// exact point is met by a found one arriving no later, at most `tolerance`
// grams dirtier; otherwise the first point that is not.
std::string against_exact(const std::vector<FrontJourney>& found, const std::vector<FrontJourney>& exact,
                          double tolerance) {
    for (const FrontJourney& k : found)
        if (std::none_of(exact.begin(), exact.end(), [&](const FrontJourney& j) {
                return j.departure >= k.departure && j.arrival <= k.arrival && j.grams <= k.grams;
            }))
            return "cleaner than the oracle allows: (" + std::to_string(k.arrival) + ", " + std::to_string(k.grams) +
                   ")";
    for (const FrontJourney& j : exact)
        if (std::none_of(found.begin(), found.end(), [&](const FrontJourney& k) {
                return k.departure >= j.departure && k.arrival <= j.arrival && k.grams <= j.grams + tolerance;
            }))
            return "misses (" + std::to_string(j.arrival) + ", " + std::to_string(j.grams) + ")";
    return "";
}

// One ordered pair of distinct stops of a random case: the request between
// them, its departures, the exact front over them and, when asked for, the
// case's McTBTR engine.
struct Pair {
    const FractionalCase& c;
    const mctbtr::McTbtrEngine* engine;
    Request request;
    std::vector<std::uint32_t> departures;
    std::vector<FrontJourney> exact;
    std::string where;
};

// Calls visit(pair) for every pair of the cases of seeds 1 to `last_seed`
// in every variant (`revisits`: patterns may visit a stop twice), at the
// request's departure or, with a `window`, at every departure candidate in
// it; stops at the first fatal failure. Returns the number of exact points.
template <class Visit>
std::size_t for_each_pair(std::uint64_t last_seed, bool revisits, std::uint32_t window, bool with_engine,
                          Visit&& visit) {
    std::size_t points = 0;
    for (std::uint64_t seed = 1; seed <= last_seed; ++seed)
        for (const Variant& variant : VARIANTS) {
            const FractionalCase c(seed, variant, revisits);
            const std::optional<mctbtr::McTbtrEngine> engine =
                with_engine ? std::optional(c.engine()) : std::nullopt;
            const std::uint32_t stops = c.net.network.timetable.stop_count();
            for (std::uint32_t origin = 0; origin < stops; ++origin)
                for (std::uint32_t destination = 0; destination < stops; ++destination) {
                    if (origin == destination) continue;
                    Pair pair{c, engine ? &*engine : nullptr, c.between(origin, destination), {}, {},
                              describe(seed, variant) + ", " + std::to_string(origin) + " -> " +
                                  std::to_string(destination)};
                    pair.departures = window == 0 ? std::vector<std::uint32_t>{pair.request.departure}
                                                  : raptor::matrices::departure_candidates(
                                                        c.net.network.timetable, pair.request, window);
                    pair.exact = oracle_front(c, pair.request, pair.departures);
                    points += pair.exact.size();
                    visit(pair);
                    if (::testing::Test::HasFatalFailure()) return points;
                }
        }
    return points;
}

// ---------------------------------------------------------------------------
// Getting off a trip and back on.

// A line 0 -> 1 -> 2 run twice, 30 minutes apart, at 10 g/km over
// 1000.3 m and 1500.3 m: the ride through to 2 rounds to 25.006001 g, the
// two rides to 1 and on to 2 to 25.006 g.
struct GetOffAndBackOn {
    routing_kit::FiguredNetwork net;

    static routing_kit::Network network() {
        routing_kit::NetworkSpec spec(3);
        const PatternIdx line = spec.pattern({0, 1, 2});
        spec.trip(line, std::vector<std::string>{"08:00", "08:10", "08:20"});
        spec.trip(line, std::vector<std::string>{"08:30", "08:40", "08:50"});
        return spec.build();
    }
    static geometry::TripGeometry distances(const Timetable& tt, std::vector<std::vector<float>>& storage) {
        storage.assign(tt.trip_count(), {0.0f, 1000.3f, 1000.3f + 1500.3f});
        std::vector<geometry::TripDistances> rows;
        for (std::uint32_t t = 0; t < tt.trip_count(); ++t) rows.push_back({TripIdx(t), storage[t]});
        return geometry::TripGeometry::from_trips(tt, rows);
    }

    GetOffAndBackOn() : net(network(), distances, {10.0, 10.0}, {true}, {}) {}
};

// A point of a front with the rides of its journey.
struct Point {
    std::uint32_t arrival = 0;
    double grams = 0.0;
    std::uint32_t rides = 0;
    friend bool operator==(const Point&, const Point&) = default;
    friend void PrintTo(const Point& p, std::ostream* out) {
        *out << "(" << p.arrival << ", " << std::to_string(p.grams) << " g, " << p.rides << " rides)";
    }
};

TEST(McRaptorAgainstTheOracle, GettingOffATripAndBackOnIsNoCleanerJourney) {
    const GetOffAndBackOn f;
    const std::vector<float> metres = f.net.storage[0];
    const double through = emissions::round6(emissions::ride_kilometres(metres[0], metres[2]) * 10.0);
    const double split = emissions::round6(emissions::ride_kilometres(metres[1], metres[2]) * 10.0 +
                                           emissions::round6(emissions::ride_kilometres(metres[0], metres[1]) * 10.0));
    ASSERT_EQ(through, 25.006001);
    ASSERT_EQ(split, 25.006);

    Request request = routing_kit::RequestSpec().from(0).to(2).at("07:55").build();
    // The oracle: the first run through, and (a microgram cleaner, half an
    // hour later) the first run to 1 and the second on.
    std::vector<Point> oracle;
    for (const exhaustive::ParetoPoint& point :
         exhaustive::pareto_oracle(*f.net.day, f.net.network.transfers, f.net.geometry, f.net.factors,
                                   request.departure, request.access, request.egress, request.max_transfers))
        oracle.push_back({point.arrival, point.grams, point.rides});
    ASSERT_EQ(oracle, (std::vector<Point>{{clock("08:20"), through, 1}, {clock("08:50"), split, 2}}));

    mcraptor::products::ProfileOptions options;
    options.bucket = MICROGRAM_BUCKET;
    const std::vector<Journey> journeys =
        mcraptor::products::profile(*f.net.day, f.net.network.transfers, f.net.geometry, f.net.factors, request,
                                    std::vector<std::uint32_t>{request.departure}, options);
    std::vector<Point> found;
    for (const Journey& journey : journeys) {
        EXPECT_EQ(ridden_again(f.net.network.timetable, journey), "");
        const auto rides = std::count_if(journey.legs.begin(), journey.legs.end(),
                                         [](const Leg& leg) { return std::holds_alternative<leg::Ride>(leg); });
        found.push_back({journey.arrival, routing_kit::journey_grams(f.net.geometry, f.net.factors, journey),
                         static_cast<std::uint32_t>(rides)});
    }
    EXPECT_EQ(found, oracle);
}

TEST(McRaptorAgainstTheOracle, NoTripIsRiddenAgainAndTheFrontIsTheOracles) {
    const std::size_t points = for_each_pair(60, /*revisits=*/true, 0, /*with_engine=*/false, [](const Pair& p) {
        ASSERT_EQ(against_exact(mcraptor_front(p.c, p.request, p.departures, MICROGRAM_BUCKET), p.exact, 1e-4), "")
            << p.where;
    });
    EXPECT_GT(points, 20000u);
}

// McTBTR's set changes only to another trip, never back onto the one just
// left even after it loops back to the stop: the networks here visit each
// stop at most once per pattern.
TEST(McTbtrAgainstTheOracle, NoTripIsRiddenAgainAndTheFrontMeetsTheOracles) {
    const std::size_t points = for_each_pair(60, /*revisits=*/false, 0, /*with_engine=*/true, [](const Pair& p) {
        const std::vector<FrontJourney> found = mctbtr_front(p.c, *p.engine, p.request, p.departures, MICROGRAM_BUCKET);
        ASSERT_EQ(against_exact(found, p.exact, 1e-3), "") << p.where;
    });
    EXPECT_GT(points, 20000u);
}

// ---------------------------------------------------------------------------
// Coarse buckets.

std::int64_t bucket_of(double grams, double bucket) { return emissions::bucket_key(grams, bucket); }

// How many buckets dirtier than the exact point `j` the best journey of
// `front` is that leaves no earlier and arrives no later; a large number
// when there is none.
std::int64_t buckets_behind(const std::vector<FrontJourney>& front, const FrontJourney& j, double bucket) {
    std::int64_t least = std::numeric_limits<std::int32_t>::max();
    for (const FrontJourney& k : front)
        if (k.departure >= j.departure && k.arrival <= j.arrival)
            least = std::min(least, bucket_of(k.grams, bucket) - bucket_of(j.grams, bucket));
    return least;
}

// Empty when, at every exact point, the front keeps a journey leaving no
// earlier and arriving no later at most one bucket dirtier than the best
// such journey of McRAPTOR's front at the same bucket (the bucket an early
// merge of two labels of one bucket may cost); otherwise the first exact
// point where it does not. A journey dropped whole, with none kept in its
// stead, fails this wherever McRAPTOR keeps one: so does a kept journey
// that a dropped one beats at the bucket's resolution.
std::string coarse_problem(const std::vector<FrontJourney>& front, const std::vector<FrontJourney>& raptor,
                           const std::vector<FrontJourney>& exact, double bucket) {
    for (const FrontJourney& j : exact) {
        const std::int64_t behind = buckets_behind(front, j, bucket);
        const std::int64_t raptor_behind = buckets_behind(raptor, j, bucket);
        if (behind > raptor_behind + 1)
            return "(" + std::to_string(j.departure) + ", " + std::to_string(j.arrival) + ", " +
                   std::to_string(j.grams) + "): " + std::to_string(behind) + " buckets behind, McRAPTOR " +
                   std::to_string(raptor_behind);
    }
    return "";
}

void check_coarse_buckets(std::uint64_t last_seed, std::uint32_t window) {
    const auto check = [](const Pair& p) {
        for (const double bucket : {1e-3, 1.0, 25.0}) {
            const std::vector<FrontJourney> raptor = mcraptor_front(p.c, p.request, p.departures, bucket);
            const std::vector<FrontJourney> tbtr = mctbtr_front(p.c, *p.engine, p.request, p.departures, bucket);
            ASSERT_EQ(coarse_problem(tbtr, raptor, p.exact, bucket), "") << p.where << ", bucket " << bucket;
        }
    };
    const std::size_t points = for_each_pair(last_seed, /*revisits=*/false, window, /*with_engine=*/true, check);
    EXPECT_GT(points, 10000u);
}

TEST(McTbtrCoarseBuckets, SingleDeparturesKeepWhatMcRaptorKeeps) { check_coarse_buckets(60, 0); }

TEST(McTbtrCoarseBuckets, HalfHourWindowsKeepWhatMcRaptorKeeps) { check_coarse_buckets(20, 1800); }

}  // namespace
}  // namespace tarnio
