#pragma once
// Shared kit for routing tests: a compact way to declare networks and
// requests, hand fixtures, a seeded random network generator and a naive
// reference search that the routers are checked against.
//
//     routing_kit::NetworkSpec net(4);
//     net.line({0, 1, 2}, {"08:00", "08:10", "08:20"});          // service 0
//     net.line({2, 3}, {"08:25 08:26", "08:40"}, /*service=*/1);  // "arrival departure"
//     net.footpath(1, 3, 120, routing_kit::TwoWay);
//     const routing_kit::Network network = net.build(/*transitive=*/true);
//     Request request = routing_kit::RequestSpec().from(0).to(3).at("08:00").build();
//
// Trip sources count up from 0 in declaration order, so tests find a trip
// after the builder's renumbering with Network::trip(source).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geometry/trip_geometry.h"
#include "journey/journey.h"
#include "emissions/grams.h"
#include "routers/router/request.h"
#include "routers/tbtr/day_timetable.h"
#include "support/saturate.h"
#include "timetable/builder.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio::routing_kit {

// "HH:MM" or "HH:MM:SS", hours past 23 allowed ("25:10" is 90600).
inline std::uint32_t clock(std::string_view text) {
    std::uint32_t parts[3] = {0, 0, 0};
    int part = 0;
    for (const char c : text) {
        if (c == ':') {
            ++part;
            continue;
        }
        parts[part] = parts[part] * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

// One stop time: "08:10" (arrival = departure) or "08:10 08:11".
inline StopTime stop_time(std::string_view text) {
    const auto space = text.find(' ');
    if (space == std::string_view::npos) {
        const std::uint32_t t = clock(text);
        return {t, t};
    }
    return {clock(text.substr(0, space)), clock(text.substr(space + 1))};
}

enum Direction { OneWay, TwoWay };

struct Network {
    Timetable timetable;
    Transfers transfers;
    std::vector<TransferEdge> edges;

    // The timetable trip built from the trip declared `source`-th.
    TripIdx trip(std::uint32_t source) const {
        const auto sources = timetable.trip_source();
        for (std::uint32_t t = 0; t < sources.size(); ++t)
            if (sources[t] == source) return TripIdx(t);
        throw std::out_of_range("no trip with that source");
    }
};

class NetworkSpec {
public:
    explicit NetworkSpec(std::uint32_t stop_count) : builder_(stop_count), stop_count_(stop_count) {}

    // A pattern of its own (route = its declaration index unless given).
    PatternIdx pattern(const std::vector<std::uint32_t>& stops, std::optional<std::uint32_t> route = {}) {
        std::vector<StopIdx> ids;
        for (const std::uint32_t s : stops) ids.emplace_back(s);
        const std::uint32_t route_value = route.value_or(static_cast<std::uint32_t>(builder_.pattern_count()));
        return builder_.add_pattern(ids, route_value);
    }

    // A trip of a declared pattern; returns its source.
    std::uint32_t trip(PatternIdx pattern, const std::vector<StopTime>& times, std::uint32_t service = 0) {
        builder_.add_trip(pattern, times, next_source_, service);
        return next_source_++;
    }
    std::uint32_t trip(PatternIdx pattern, const std::vector<std::string>& times, std::uint32_t service = 0) {
        std::vector<StopTime> rows;
        for (const std::string& t : times) rows.push_back(stop_time(t));
        return trip(pattern, rows, service);
    }

    // A pattern with one trip; returns the trip's source.
    std::uint32_t line(const std::vector<std::uint32_t>& stops, const std::vector<std::string>& times,
                       std::uint32_t service = 0) {
        return trip(pattern(stops), times, service);
    }

    void footpath(std::uint32_t from, std::uint32_t to, std::uint32_t seconds, Direction direction = OneWay) {
        edges_.push_back({StopIdx(from), StopIdx(to), seconds, static_cast<double>(seconds)});
        if (direction == TwoWay) edges_.push_back({StopIdx(to), StopIdx(from), seconds, static_cast<double>(seconds)});
    }

    // Replaces the footpaths by their closure: an edge for every pair joined
    // by a chain of footpaths, with the chain's least seconds.
    void close_footpaths() {
        std::vector<std::uint64_t> seconds(std::size_t{stop_count_} * stop_count_, UNREACHED);
        const auto at = [&](std::uint32_t a, std::uint32_t b) -> std::uint64_t& {
            return seconds[std::size_t{a} * stop_count_ + b];
        };
        for (const TransferEdge& e : edges_) at(e.from.value(), e.to.value()) = std::min<std::uint64_t>(at(e.from.value(), e.to.value()), e.seconds);
        for (std::uint32_t via = 0; via < stop_count_; ++via)
            for (std::uint32_t a = 0; a < stop_count_; ++a)
                for (std::uint32_t b = 0; b < stop_count_; ++b)
                    at(a, b) = std::min(at(a, b), at(a, via) + at(via, b));
        edges_.clear();
        for (std::uint32_t a = 0; a < stop_count_; ++a)
            for (std::uint32_t b = 0; b < stop_count_; ++b)
                if (a != b && at(a, b) < UNREACHED) footpath(a, b, static_cast<std::uint32_t>(at(a, b)));
    }

    Network build(bool transitive = true) {
        Network network{std::move(builder_).finish(), Transfers::from_edges(stop_count_, edges_), edges_};
        network.transfers.set_transitive(transitive);
        return network;
    }

private:
    TimetableBuilder builder_;
    std::uint32_t stop_count_;
    std::uint32_t next_source_ = 0;
    std::vector<TransferEdge> edges_;
};

// A request declared field by field. By default service 0 runs today,
// nothing runs the day before, and max_transfers is 3.
class RequestSpec {
public:
    RequestSpec& from(std::uint32_t stop, std::uint32_t walk = 0) {
        request_.access.push_back({StopIdx(stop), walk});
        return *this;
    }
    RequestSpec& to(std::uint32_t stop, std::uint32_t walk = 0) {
        request_.egress.push_back({StopIdx(stop), walk});
        return *this;
    }
    RequestSpec& at(std::string_view time) { return at(clock(time)); }
    RequestSpec& at(std::uint32_t seconds) {
        request_.departure = seconds;
        return *this;
    }
    RequestSpec& transfers(std::uint8_t max_transfers) {
        request_.max_transfers = max_transfers;
        return *this;
    }
    RequestSpec& today(std::vector<bool> services) {
        request_.services_today = std::move(services);
        return *this;
    }
    RequestSpec& yesterday(std::vector<bool> services) {
        request_.services_previous_day = std::move(services);
        return *this;
    }
    // The access walks come from a coordinate: they board at their stops
    // but arrive nowhere (Request::access_arrives).
    RequestSpec& from_a_point() {
        request_.access_arrives = false;
        return *this;
    }
    RequestSpec& excluding(Exclusions exclusions) {
        request_.exclusions = std::make_shared<const Exclusions>(std::move(exclusions));
        return *this;
    }
    Request build() const { return request_; }

private:
    Request request_{.access = {}, .egress = {}, .services_today = {true}, .services_previous_day = {},
                     .exclusions = nullptr, .departure = 0, .max_transfers = 3};
};

inline Exclusions exclude_stops(std::uint32_t stop_count, std::initializer_list<std::uint32_t> stops) {
    Exclusions exclusions;
    exclusions.stops.assign(stop_count, false);
    for (const std::uint32_t s : stops) exclusions.stops[s] = true;
    return exclusions;
}

// ---------------------------------------------------------------------------
// Hand fixtures. Stop numbers are given in each comment.

namespace fixtures {

// A line 0 -> 1 -> 2 -> 3, trips at 08:00 and 08:30, 10 minutes a hop.
inline Network line(bool transitive = true) {
    NetworkSpec net(4);
    const PatternIdx p = net.pattern({0, 1, 2, 3});
    net.trip(p, std::vector<std::string>{"08:00", "08:10", "08:20", "08:30"});
    net.trip(p, std::vector<std::string>{"08:30", "08:40", "08:50", "09:00"});
    return net.build(transitive);
}

// Two lines crossing with a footpath between them:
// line A 0 -> 1 -> 2 (08:00, 08:10, 08:20), line B 3 -> 4 -> 5
// (08:15, 08:25, 08:35); footpath 1 -> 3 of 120 s, both ways.
inline Network crossing(bool transitive = true) {
    NetworkSpec net(6);
    net.line({0, 1, 2}, {"08:00", "08:10", "08:20"});
    net.line({3, 4, 5}, {"08:15", "08:25", "08:35"});
    net.footpath(1, 3, 120, TwoWay);
    return net.build(transitive);
}

// Two routes tie at stop 3 from different departures: route A leaves 0 at
// 08:00 and reaches 3 at 09:00 (source 0); route B leaves 1 at 08:10 and
// reaches 3 at 09:00 too (source 1). Access 0 and 1 with no walk.
inline Network tie_at_stop(bool transitive = true) {
    NetworkSpec net(4);
    net.line({0, 2, 3}, {"08:00", "08:30", "09:00"});
    net.line({1, 3}, {"08:10", "09:00"});
    return net.build(transitive);
}

// An overnight trip of the previous service day (service 1): 0 at 23:50,
// 1 at 24:30, 2 at 25:10.
inline Network overnight(bool transitive = true) {
    NetworkSpec net(3);
    net.line({0, 1, 2}, {"23:50", "24:30", "25:10"}, 1);
    return net.build(transitive);
}

// A pattern visiting stop 1 twice: 0 -> 1 -> 2 -> 1 -> 3.
inline Network loop(bool transitive = true) {
    NetworkSpec net(4);
    net.line({0, 1, 2, 1, 3}, {"08:00", "08:05", "08:10", "08:15", "08:20"});
    return net.build(transitive);
}

// Footpaths 1 -> 2 and 2 -> 3 (60 s each) without 1 -> 3; a line 0 -> 1.
inline Network footpath_chain(bool transitive = true) {
    NetworkSpec net(4);
    net.line({0, 1}, {"08:00", "08:10"});
    net.footpath(1, 2, 60);
    net.footpath(2, 3, 60);
    return net.build(transitive);
}

}  // namespace fixtures

// ---------------------------------------------------------------------------
// Seeded random networks.

struct RandomOptions {
    bool previous_day = true;    // some services run the day before
    bool exclusions = false;     // draw random stop, trip and route masks
    bool transitive = true;      // the footpath flag
    // Replace the footpaths by their transitive closure (fastest chains),
    // as a set flagged transitive is meant to be. Runs at successive
    // departures on one search agree with fresh runs only for closed sets
    // when the flag is set.
    bool closed_footpaths = false;
    std::uint8_t max_transfers = 3;
    // Eight services and up to 24 trips a pattern, of which only two
    // services run on the query date and two the day before: most trips of
    // every pattern do not run, as on a timetable covering a whole year.
    bool sparse_calendar = false;
    // Now and then a pattern gets a twin: the same stops and route and one
    // more stop at the end, each trip matched by one that leaves a few
    // minutes earlier and stays ahead all the way (two lines sharing a
    // corridor, the faster one leaving first).
    bool twin_lines = false;
    // Now and then a pattern visits a stop twice (a loop); without, every
    // pattern visits each stop once.
    bool revisits = true;
};

struct RandomCase {
    Network network;
    Request request;
};

// Tens of stops, patterns of 2 to 7 stops (now and then one visiting a
// stop twice), trips on a 5-minute grid with whole-minute hops so that
// exact ties are common, equal departures with different speeds, two
// service days with after-midnight runs, one- and two-way footpaths.
// A trip that leaves earlier than `row` yet departs position `meet` at
// the same second and then arrives a minute earlier everywhere after it:
// a passenger holding `row` who reaches `meet` should switch.
inline std::vector<StopTime> catch_up_twin(std::vector<StopTime> row, std::size_t meet) {
    for (std::size_t j = 0; j < row.size(); ++j) {
        if (j < meet) {
            row[j].arrival = row[j].arrival >= 300 ? row[j].arrival - 300 : 0;
            row[j].departure = row[j].departure >= 300 ? row[j].departure - 300 : 0;
        } else if (j > meet) {
            row[j].arrival -= 60;
            row[j].departure -= 60;
        }
    }
    return row;
}

inline RandomCase random_case(std::uint64_t seed, const RandomOptions& options) {
    std::mt19937_64 rng(seed);
    const auto pick = [&rng](std::uint32_t low, std::uint32_t high) {  // inclusive
        return static_cast<std::uint32_t>(low + rng() % (std::uint64_t{high} - low + 1));
    };
    const std::uint32_t stop_count = pick(6, 24);
    NetworkSpec net(stop_count);
    const std::uint32_t service_count = options.sparse_calendar ? 8 : 3;
    const std::uint32_t pattern_count = pick(3, 12);
    for (std::uint32_t p = 0; p < pattern_count; ++p) {
        const std::uint32_t length = options.revisits ? pick(2, 7) : std::min(pick(2, 7), stop_count);
        std::vector<std::uint32_t> stops;
        while (stops.size() < length) {
            const std::uint32_t s = pick(0, stop_count - 1);
            const bool repeat_allowed = pick(0, 9) == 0 && options.revisits && stops.size() >= 2 && s != stops.back();
            if (std::find(stops.begin(), stops.end(), s) == stops.end() || repeat_allowed) stops.push_back(s);
        }
        const std::uint32_t route = pick(0, 4);
        const PatternIdx pattern = net.pattern(stops, route);
        std::vector<std::pair<std::vector<StopTime>, std::uint32_t>> twinned;
        std::vector<std::uint32_t> hops(length, 0);
        for (std::uint32_t j = 1; j < length; ++j) hops[j] = pick(1, 8) * 60;
        // Trips start close together on a 5-minute grid between 05:00 and
        // about 27:00, so equal departures are common; each hop runs 0 to 2
        // minutes slower than the pattern's base, so trips that leave a
        // stop at the same second may still arrive apart further on (the
        // builder splits the ones that overtake into sibling patterns).
        const std::uint32_t trip_count = options.sparse_calendar ? pick(4, 24) : pick(1, 8);
        const std::uint32_t first_slot = pick(60, 300);
        for (std::uint32_t t = 0; t < trip_count; ++t) {
            std::uint32_t time = (first_slot + pick(0, 2 * trip_count)) * 300;
            std::vector<StopTime> row;
            for (std::uint32_t j = 0; j < length; ++j) {
                time += hops[j] + (j > 0 ? pick(0, 2) * 60 : 0);
                const std::uint32_t dwell = pick(0, 3) == 0 ? 60 : 0;
                row.push_back({time, time + dwell});
                time += dwell;
            }
            const std::uint32_t service = pick(0, service_count - 1);
            net.trip(pattern, row, service);
            if (length >= 3 && pick(0, 2) == 0) net.trip(pattern, catch_up_twin(row, pick(1, length - 2)), service);
            if (options.twin_lines) twinned.emplace_back(row, service);
        }
        if (options.twin_lines && pick(0, 1) == 0) {
            std::vector<std::uint32_t> twin_stops = stops;
            twin_stops.push_back((stops.back() + 1 + pick(0, stop_count - 2)) % stop_count);
            const PatternIdx twin = net.pattern(twin_stops, route);
            for (auto& [row, service] : twinned) {
                const std::uint32_t lead = pick(1, 4) * 60;
                for (StopTime& at : row) {
                    at.arrival -= lead;
                    at.departure -= lead;
                }
                const std::uint32_t end = row.back().departure + pick(1, 5) * 60;
                row.push_back({end, end});
                net.trip(twin, row, service);
            }
        }
    }
    const std::uint32_t footpath_count = pick(0, stop_count);
    for (std::uint32_t f = 0; f < footpath_count; ++f) {
        const std::uint32_t a = pick(0, stop_count - 1);
        const std::uint32_t b = pick(0, stop_count - 1);
        if (a == b) continue;
        // One draw per statement: the order of draws inside one expression
        // is the compiler's, and another build would draw other networks.
        const bool two_way = pick(0, 1) != 0;
        const std::uint32_t seconds = pick(0, 10) * 60;
        net.footpath(a, b, seconds, two_way ? TwoWay : OneWay);
    }
    if (options.closed_footpaths) net.close_footpaths();
    Network network = net.build(options.transitive);

    RequestSpec spec;
    const std::uint32_t access_count = pick(1, 4);
    for (std::uint32_t a = 0; a < access_count; ++a) {
        const std::uint32_t walk = pick(0, 5) * 60;
        const std::uint32_t stop = pick(0, stop_count - 1);
        spec.from(stop, walk);
    }
    spec.at(pick(60, 288) * 300).transfers(options.max_transfers);
    if (options.sparse_calendar) {
        spec.today({true, false, false, true});
        spec.yesterday(options.previous_day ? std::vector<bool>{false, false, false, true, false, true}
                                            : std::vector<bool>{});
    } else {
        spec.today({true, true, false});
        spec.yesterday(options.previous_day ? std::vector<bool>{false, true, true} : std::vector<bool>{});
    }
    if (options.exclusions) {
        Exclusions exclusions;
        exclusions.stops.resize(stop_count);
        for (std::uint32_t s = 0; s < stop_count; ++s) exclusions.stops[s] = pick(0, 9) == 0;
        exclusions.trips.resize(network.timetable.trip_count());
        for (std::size_t t = 0; t < exclusions.trips.size(); ++t) exclusions.trips[t] = pick(0, 9) == 0;
        exclusions.routes = {false, false, pick(0, 2) == 0};
        spec.excluding(std::move(exclusions));
    }
    return {std::move(network), spec.build()};
}

// A random case on a sparse calendar (most trips of every pattern do not
// run on the query date); max_transfers cycles through 0..3 with the seed.
// Transitive footpaths are closed, as a set flagged so is meant to be.
inline RandomCase sparse_case(std::uint64_t seed, bool transitive, bool exclusions, bool previous_day) {
    RandomOptions options;
    options.sparse_calendar = true;
    options.transitive = transitive;
    options.closed_footpaths = transitive;
    options.exclusions = exclusions;
    options.previous_day = previous_day;
    options.max_transfers = static_cast<std::uint8_t>(seed % 4);
    return random_case(seed, options);
}

// ---------------------------------------------------------------------------
// Naive reference search.
//
// Row k holds the earliest arrival at each stop with at most k rides, by the
// plain definition: round k rides every trip boardable from row k - 1 or
// from the access walks (a trip of the query date at its own times, a
// previous-day trip at its times minus 86400, boarded only at 86400 or
// later in its own clock), then takes one footpath hop: from stops the ride
// improved when the set is transitive, from every stop a ride reached
// otherwise. Row 0 holds the access walks when they arrive
// (Request::access_arrives), nothing otherwise: then every row holds rides
// only.
inline std::vector<std::vector<std::uint32_t>> reference_bests(const Network& network, const Request& request) {
    const Timetable& timetable = network.timetable;
    const std::uint32_t n = timetable.stop_count();
    const std::uint32_t rounds = request.max_rides();
    const auto fits = [](std::uint64_t value) -> std::optional<std::uint32_t> {
        if (value >= UNREACHED) return std::nullopt;
        return static_cast<std::uint32_t>(value);
    };
    std::vector<std::vector<std::uint32_t>> rows(rounds + 1, std::vector<std::uint32_t>(n, UNREACHED));
    std::vector<std::uint32_t> walked(n, UNREACHED);
    for (const StopWalk& entry : request.access) {
        if (request.excludes_stop(entry.stop)) continue;
        if (const auto t = fits(std::uint64_t{request.departure} + entry.seconds))
            walked[entry.stop.index()] = std::min(walked[entry.stop.index()], *t);
    }
    if (request.access_arrives) rows[0] = walked;
    struct Day {
        std::uint32_t offset;
        bool previous;
    };
    const std::vector<Day> days = {{0, false}, {86400, true}};
    for (std::uint32_t k = 1; k <= rounds; ++k) {
        const auto& before = rows[k - 1];
        std::vector<std::uint32_t> ride(n, UNREACHED);
        for (std::uint32_t t = 0; t < timetable.trip_count(); ++t) {
            const TripIdx trip(t);
            const PatternIdx pattern = timetable.pattern_of(trip);
            if (request.excludes_trip(trip) || request.excludes_route(timetable.route_of(pattern))) continue;
            const auto stops = timetable.stops_of(pattern);
            const auto row = timetable.trip_stop_times(trip);
            for (const Day& day : days) {
                const std::uint32_t service = timetable.service_of(trip);
                const bool runs = day.previous
                                      ? request.any_previous_day_service() && request.runs_previous_day(service)
                                      : request.runs_today(service);
                if (!runs) continue;
                bool boarded = false;
                for (std::size_t i = 0; i < stops.size(); ++i) {
                    const std::uint32_t s = stops[i].value();
                    if (boarded && !request.excludes_stop(stops[i])) {
                        const std::uint32_t arrival = row[i].arrival >= day.offset ? row[i].arrival - day.offset : 0;
                        ride[s] = std::min(ride[s], arrival);
                    }
                    const std::uint32_t at = std::min(before[s], walked[s]);
                    if (!boarded && i + 1 < stops.size() && at != UNREACHED) {
                        const std::uint64_t ready = std::uint64_t{at} + day.offset;
                        boarded = ready <= UNREACHED && row[i].departure >= ready;
                    }
                }
            }
        }
        auto& now = rows[k];
        now = before;
        for (std::uint32_t s = 0; s < n; ++s) now[s] = std::min(now[s], ride[s]);
        for (std::uint32_t s = 0; s < n; ++s) {
            if (ride[s] == UNREACHED) continue;
            const bool source = network.transfers.transitive() ? ride[s] < before[s] : true;
            if (!source || s >= network.transfers.stop_count()) continue;
            for (const Transfer& edge : network.transfers.from_stop(StopIdx(s))) {
                if (request.excludes_stop(edge.target)) continue;
                if (const auto t = fits(std::uint64_t{ride[s]} + edge.seconds))
                    now[edge.target.index()] = std::min(now[edge.target.index()], *t);
            }
        }
    }
    return rows;
}

// The case's request from every stop of its network in turn (access walk
// 0), as a matrix's origins.
inline std::vector<Request> requests_from_every_stop(const RandomCase& c) {
    std::vector<Request> requests;
    for (std::uint32_t stop = 0; stop < c.network.timetable.stop_count(); ++stop) {
        Request request = c.request;
        request.access = {{StopIdx(stop), 0}};
        requests.push_back(std::move(request));
    }
    return requests;
}

// The random cases a warm-search allocation test sweeps: both footpath
// flags, dense and sparse calendars, and with exclusions too when the
// search supports them. visit(case, seed, description) runs once per case;
// the description names the case for a failure message.
template <class Visit>
void for_each_allocation_case(bool with_exclusions, Visit&& visit) {
    for (const bool transitive : {true, false})
        for (const bool exclusions : {false, true}) {
            if (exclusions && !with_exclusions) continue;
            for (std::uint64_t seed = 1; seed <= 12; ++seed) {
                RandomOptions options;
                options.sparse_calendar = seed % 2 == 0;
                options.transitive = transitive;
                options.closed_footpaths = transitive;
                options.exclusions = exclusions;
                const std::string description = "seed " + std::to_string(seed) +
                                                (transitive ? ", transitive" : ", installed") + " footpaths" +
                                                (exclusions ? ", exclusions" : "");
                visit(random_case(seed, options), seed, description);
            }
        }
}

// ---------------------------------------------------------------------------
// Journey checks.

// Empty when the journey is consistent with the network: legs in the
// documented shape, each ride's times read from its trip, walks matching a
// footpath, no leg starting before the one before it ends. Otherwise the
// first problem found.
inline std::string journey_problem(const Network& network, const Journey& journey) {
    const auto& legs = journey.legs;
    if (legs.size() < 3) return "too few legs";
    const auto* access = std::get_if<leg::Access>(&legs.front());
    const auto* egress = std::get_if<leg::Egress>(&legs.back());
    if (!access || !egress) return "journey must start with access and end with egress";
    if (access->departure != journey.departure || egress->arrival != journey.arrival) return "journey ends disagree";
    std::uint32_t stop = access->stop.value();
    std::uint32_t time = access->arrival;
    bool last_was_walk = true;  // a transfer never follows the access leg
    for (std::size_t i = 1; i + 1 < legs.size(); ++i) {
        if (const auto* ride = std::get_if<leg::Ride>(&legs[i])) {
            const auto stops = network.timetable.stops_of(network.timetable.pattern_of(ride->trip));
            const auto row = network.timetable.trip_stop_times(ride->trip);
            if (ride->board_position >= ride->alight_position || ride->alight_position >= stops.size())
                return "ride positions out of order";
            if (stops[ride->board_position].value() != stop || ride->board_stop.value() != stop)
                return "ride boards away from the current stop";
            if (stops[ride->alight_position] != ride->alight_stop) return "ride alights at the wrong stop";
            const std::uint32_t dep = row[ride->board_position].departure;
            const std::uint32_t arr = row[ride->alight_position].arrival;
            const bool today = dep == ride->departure && arr == ride->arrival;
            const bool previous = dep >= 86400 && dep - 86400 == ride->departure && arr - 86400 == ride->arrival;
            if (!today && !previous) return "ride times differ from the trip's";
            if (ride->departure < time) return "ride leaves before the passenger arrives";
            stop = ride->alight_stop.value();
            time = ride->arrival;
            last_was_walk = false;
        } else if (const auto* walk = std::get_if<leg::Transfer>(&legs[i])) {
            if (last_was_walk) return "two walks in a row";
            if (walk->from.value() != stop) return "walk starts away from the current stop";
            if (walk->departure < time) return "walk leaves before the passenger arrives";
            bool found = false;
            for (const Transfer& edge : network.transfers.from_stop(walk->from))
                found = found || (edge.target == walk->to && walk->arrival - walk->departure == edge.seconds);
            if (!found) return "walk matches no footpath";
            stop = walk->to.value();
            time = walk->arrival;
            last_was_walk = true;
        } else {
            return "access or egress leg in the middle";
        }
    }
    if (egress->stop.value() != stop || egress->stop_arrival < time) return "egress leaves from elsewhere";
    return {};
}

// ---------------------------------------------------------------------------
// Trip figures for the emissions-aware searches.

// Fractional: random metres and factors from a small set, so that equal
// emissions are common, now and then NaN or infinity and rarely a negative
// factor. Whole: every distance a whole number of kilometres, the same for
// every trip of a pattern (as the ridden line is), and factors non-negative
// whole numbers (NaN and infinity still now and then), so that every ride's
// grams are exact integers whatever order they are summed in.
enum class Figures { Fractional, Whole };

// Cumulative distances for every trip of the timetable; `storage` keeps
// the rows the geometry was built from.
inline geometry::TripGeometry random_distances(const Timetable& tt, std::uint64_t seed,
                                               std::vector<std::vector<float>>& storage,
                                               Figures figures = Figures::Fractional) {
    std::mt19937_64 rng(seed);
    storage.clear();
    std::vector<std::vector<float>> by_pattern(tt.pattern_count());
    for (std::size_t t = 0; t < tt.trip_count(); ++t) {
        const PatternIdx pattern = tt.pattern_of(TripIdx(static_cast<std::uint32_t>(t)));
        const std::size_t stop_count = tt.stops_of(pattern).size();
        std::vector<float>& shared = by_pattern[pattern.index()];
        if (figures == Figures::Whole && !shared.empty()) {
            storage.push_back(shared);
            continue;
        }
        std::vector<float> cumulative{0.0f};
        for (std::size_t j = 1; j < stop_count; ++j) {
            const float hop = figures == Figures::Whole ? static_cast<float>(1000 * (1 + rng() % 6))
                                                        : static_cast<float>(100 + rng() % 4000) + 0.25f;
            cumulative.push_back(cumulative.back() + hop);
        }
        if (figures == Figures::Whole) shared = cumulative;
        storage.push_back(std::move(cumulative));
    }
    std::vector<geometry::TripDistances> rows;
    for (std::size_t t = 0; t < tt.trip_count(); ++t)
        rows.push_back({TripIdx(static_cast<std::uint32_t>(t)), storage[t]});
    return geometry::TripGeometry::from_trips(tt, rows);
}

// Whole kilometres per hop, drawn for each ordered pair of stops: patterns
// that run the same hop ride the same metres on it, as straight-line
// distances between stops give.
inline geometry::TripGeometry hop_distances(const Timetable& tt, std::uint64_t seed,
                                            std::vector<std::vector<float>>& storage) {
    std::mt19937_64 rng(seed);
    const std::size_t stop_count = tt.stop_count();
    std::vector<float> hop(stop_count * stop_count);
    for (float& metres : hop) metres = static_cast<float>(1000 * (1 + rng() % 6));
    storage.clear();
    for (std::size_t t = 0; t < tt.trip_count(); ++t) {
        const auto stops = tt.stops_of(tt.pattern_of(TripIdx(static_cast<std::uint32_t>(t))));
        std::vector<float> cumulative{0.0f};
        for (std::size_t j = 1; j < stops.size(); ++j)
            cumulative.push_back(cumulative.back() + hop[stops[j - 1].index() * stop_count + stops[j].index()]);
        storage.push_back(std::move(cumulative));
    }
    std::vector<geometry::TripDistances> rows;
    for (std::size_t t = 0; t < tt.trip_count(); ++t)
        rows.push_back({TripIdx(static_cast<std::uint32_t>(t)), storage[t]});
    return geometry::TripGeometry::from_trips(tt, rows);
}

// One factor per trip, grams per passenger-kilometre.
inline std::vector<double> random_factors(std::size_t trips, std::uint64_t seed,
                                          Figures figures = Figures::Fractional) {
    std::mt19937_64 rng(seed);
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double INF = std::numeric_limits<double>::infinity();
    const double fractional[] = {0.0, 10.0, 10.0, 25.5, 40.0, 100.0, 100.0, 3.3, NaN, INF, -5.0};
    const double whole[] = {0.0, 1.0, 2.0, 5.0, 10.0, 10.0, 40.0, 100.0, NaN, INF};
    std::vector<double> factors;
    for (std::size_t t = 0; t < trips; ++t) {
        // Two draws, in statements of their own: the operands of one
        // expression are unsequenced, and builds with other flags (the
        // sanitizers) evaluated them in the other order, drawing other
        // factors from the same seed.
        const std::uint64_t pick = rng();
        const bool rare = rng() % 7 == 0;
        if (figures == Figures::Whole)
            factors.push_back(whole[pick % (rare ? 10 : 8)]);
        else
            factors.push_back(fractional[pick % (rare ? 11 : 8)]);
    }
    return factors;
}

// One whole-number factor per route (as Figures::Whole draws them), given to
// every trip of the route's patterns: the lines of one route ride at equal
// grams per kilometre.
inline std::vector<double> route_factors(const Timetable& tt, std::uint64_t seed) {
    const auto routes = tt.pattern_route();
    const std::size_t route_count = routes.empty() ? 0 : *std::max_element(routes.begin(), routes.end()) + std::size_t{1};
    const std::vector<double> by_route = random_factors(route_count, seed, Figures::Whole);
    std::vector<double> factors;
    for (std::size_t t = 0; t < tt.trip_count(); ++t)
        factors.push_back(by_route[tt.route_of(tt.pattern_of(TripIdx(static_cast<std::uint32_t>(t))))]);
    return factors;
}

// The trips of the request's date as the trip-based and multicriteria
// searches ride them.
inline std::shared_ptr<const tbtr::DayTimetable> day_timetable(const Network& network, const Request& request) {
    return tbtr::DayTimetable::for_date(network.timetable, request.services_today, request.services_previous_day);
}

// A network with per-trip figures and the day timetable of one date, as the
// emissions-aware searches take them. Stays where it is built: the day
// timetable points into the network.
struct FiguredNetwork {
    Network network;
    std::vector<std::vector<float>> storage;  // the rows behind `geometry`
    geometry::TripGeometry geometry;
    std::vector<double> factors;
    std::shared_ptr<const tbtr::DayTimetable> day;

    // distances(timetable, storage) fills the storage and returns the
    // geometry, as random_distances does.
    template <class Distances>
    FiguredNetwork(Network built, Distances&& distances, std::vector<double> trip_factors,
                   const std::vector<bool>& today, const std::vector<bool>& yesterday)
        : network(std::move(built)),
          geometry(distances(network.timetable, storage)),
          factors(std::move(trip_factors)),
          day(tbtr::DayTimetable::for_date(network.timetable, today, yesterday)) {}
    FiguredNetwork(const FiguredNetwork&) = delete;
    FiguredNetwork& operator=(const FiguredNetwork&) = delete;
};

// ---------------------------------------------------------------------------
// Brute-force multicriteria reference.

// One journey of a multicriteria front: when it leaves, when it arrives and
// the grams of its rides.
struct FrontJourney {
    std::uint32_t departure = 0;
    std::uint32_t arrival = 0;
    double grams = 0.0;
    friend auto operator<=>(const FrontJourney&, const FrontJourney&) = default;
    friend void PrintTo(const FrontJourney& j, std::ostream* out) {
        *out << "(" << j.departure << ", " << j.arrival << ", " << j.grams << ")";
    }
};

namespace reference_detail {

// A partial journey at a stop: its arrival and the grams of its rides.
struct Reached {
    std::uint32_t arrival = 0;
    double grams = 0.0;
};
using Reachable = std::vector<std::vector<Reached>>;  // per stop

inline std::uint32_t saturated(std::uint32_t a, std::uint32_t b) {
    const std::uint64_t sum = std::uint64_t{a} + b;
    return sum >= UNREACHED ? UNREACHED : static_cast<std::uint32_t>(sum);
}

// Adds the arrival unless one at the stop is no later with no more grams,
// dropping the ones it is no worse than.
inline void keep(std::vector<Reached>& set, Reached reached) {
    for (const Reached& held : set)
        if (held.arrival <= reached.arrival && held.grams <= reached.grams) return;
    std::erase_if(set, [&](const Reached& held) {
        return reached.arrival <= held.arrival && reached.grams <= held.grams;
    });
    set.push_back(reached);
}

// One more ride from every arrival in `before`: every usable trip running
// on the date (or the day before, 86400 seconds ahead) that leaves a stop
// no earlier than the arrival there, alighting at every later stop.
inline Reachable ride_once(const Network& network, const Request& request, const Reachable& before,
                           const geometry::TripGeometry& geometry, const std::vector<double>& factors) {
    const Timetable& tt = network.timetable;
    Reachable rode(tt.stop_count());
    for (std::uint32_t t = 0; t < tt.trip_count(); ++t) {
        const TripIdx trip(t);
        const PatternIdx pattern = tt.pattern_of(trip);
        const double factor = factors[t];
        const bool usable = std::isfinite(factor) && !request.excludes_trip(trip) &&
                            !request.excludes_route(tt.route_of(pattern));
        if (!usable) continue;
        const auto stops = tt.stops_of(pattern);
        const auto times = tt.trip_stop_times(trip);
        const auto metres = geometry.distances_of(trip);
        const std::uint32_t service = tt.service_of(trip);
        for (const std::uint32_t offset : {0u, 86400u}) {
            const bool runs = offset == 0 ? request.runs_today(service)
                                          : request.any_previous_day_service() && request.runs_previous_day(service);
            if (!runs) continue;
            for (std::size_t i = 0; i + 1 < stops.size(); ++i)
                for (const Reached& held : before[stops[i].index()]) {
                    if (std::uint64_t{held.arrival} + offset > times[i].departure) continue;
                    for (std::size_t j = i + 1; j < stops.size(); ++j) {
                        if (request.excludes_stop(stops[j])) continue;
                        const float ridden = metres[j] - metres[i];
                        const double grams =
                            emissions::round6(static_cast<double>(ridden) / 1000.0 * factor + held.grams);
                        const std::uint32_t arrival = times[j].arrival >= offset ? times[j].arrival - offset : 0;
                        keep(rode[stops[j].index()], {arrival, grams});
                    }
                }
        }
    }
    return rode;
}

// The ride arrivals and one footpath from each of them.
inline Reachable walk_once(const Network& network, const Request& request, const Reachable& rode) {
    Reachable reached = rode;
    for (std::uint32_t s = 0; s < rode.size(); ++s)
        for (const Reached& ride : rode[s])
            for (const Transfer& edge : network.transfers.edges_from(StopIdx(s)))
                if (!request.excludes_stop(edge.target))
                    keep(reached[edge.target.index()], {saturated(ride.arrival, edge.seconds), ride.grams});
    return reached;
}

// What no other journey beats on (later departure, earlier arrival, lower
// bucket), the fewest grams among exact ties.
inline std::vector<FrontJourney> pareto_front(std::vector<FrontJourney> found, double bucket) {
    const auto key = [bucket](double grams) { return saturating_i64(std::floor(grams / bucket)); };
    const auto beats = [&](const FrontJourney& a, const FrontJourney& b) {
        if (a.departure < b.departure || a.arrival > b.arrival || key(a.grams) > key(b.grams)) return false;
        const bool tie = a.departure == b.departure && a.arrival == b.arrival && key(a.grams) == key(b.grams);
        return !tie || a.grams < b.grams;
    };
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<FrontJourney> front;
    for (const FrontJourney& candidate : found) {
        const auto beats_candidate = [&](const FrontJourney& other) { return beats(other, candidate); };
        if (std::none_of(found.begin(), found.end(), beats_candidate)) front.push_back(candidate);
    }
    return front;
}

}  // namespace reference_detail

// The exact Pareto front of the request's journeys over the departures:
// access, then one to max_rides rides each optionally followed by one
// footpath (never a footpath right after the access), then egress. Every
// running, usable trip (finite factor, nothing excluded) is boarded at
// every stop where the passenger is early enough; a ride's grams are
// round6(kilometres x factor + grams so far). The front keeps what no other
// journey beats on (later departure, earlier arrival, lower bucket), the
// fewest grams among exact ties. Per stop and ride count only what another
// partial journey beats on both arrival and grams is dropped, so this
// enumerates far more than a search needs to.
inline std::vector<FrontJourney> reference_front(const Network& network, const Request& request,
                                                 const std::vector<std::uint32_t>& departures,
                                                 const geometry::TripGeometry& geometry,
                                                 const std::vector<double>& factors, double bucket) {
    using namespace reference_detail;
    std::vector<FrontJourney> found;
    for (const std::uint32_t departure : departures) {
        Reachable reached(network.timetable.stop_count());
        for (const StopWalk& access : request.access)
            if (!request.excludes_stop(access.stop))
                keep(reached[access.stop.index()], {saturated(departure, access.seconds), 0.0});
        for (std::uint32_t round = 1; round <= request.max_rides(); ++round) {
            reached = walk_once(network, request, ride_once(network, request, reached, geometry, factors));
            for (const StopWalk& egress : request.egress) {
                if (request.excludes_stop(egress.stop)) continue;
                for (const Reached& at : reached[egress.stop.index()])
                    found.push_back({departure, saturated(at.arrival, egress.seconds), at.grams});
            }
        }
    }
    return pareto_front(std::move(found), bucket);
}

// The grams of a journey's rides, summed in journey order as the searches
// sum them (rounded to the microgram after every ride).
inline double journey_grams(const geometry::TripGeometry& geometry, const std::vector<double>& factors,
                            const Journey& journey) {
    double grams = 0.0;
    for (const Leg& leg : journey.legs)
        if (const auto* ride = std::get_if<leg::Ride>(&leg)) {
            const float metres = geometry.leg_distance(ride->trip, ride->board_position, ride->alight_position);
            grams = emissions::round6(static_cast<double>(metres) / 1000.0 * factors[ride->trip.index()] + grams);
        }
    return grams;
}

}  // namespace tarnio::routing_kit
