/*
 * Builds seeded timetables with footpaths and computes reference answers on them by exhaustive
 * scanning. The two literal searches share literal_departures, which turns a source stop into
 * departure groups, latest first. For each group they run a ride, a walk, a second ride and a last
 * walk, and record the walk between the rides as a shortcut when a journey boarded at the source's
 * own station is not beaten. Labels are rebuilt for each group, while the set of emitted pairs
 * lasts for the whole run. The search structs hold references to the view, timetable and
 * footpaths, which must outlive them.
 */
#pragma once
// Shared kit for the shortcut tests: random one-day networks, literal
// versions of the time-only and emissions-aware shortcut searches (every stop seeded at every
// departure, every lane scanned for departures, hash sets for the pending
// destinations) that the fast search is checked against, and a naive round
// search that walks a full Dijkstra between rides.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <queue>
#include <random>
#include <set>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "emissions/grams.h"
#include "geometry/trip_geometry.h"
#include "mcultra/labels.h"
#include "mcultra/stations.h"
#include "routers/tbtr/set.h"
#include "routers/tbtr/view.h"
#include "support/routing_kit.h"
#include "transfers/transfers.h"
#include "ultra/departures.h"
#include "ultra/shortcut.h"
#include "ultra/stations.h"

namespace tarnio::shortcut_kit {

// Stands for unreachable. Being the largest value, it compares as no earlier than any time, so an
// unreached stop needs no flag of its own.
inline constexpr std::uint32_t INF = std::numeric_limits<std::uint32_t>::max();

// Adds in 64 bits and caps the sum at INF, so an unreachable stop stays unreachable: INF + 30
// gives INF, where a 32-bit sum would wrap to 29.
inline std::uint32_t sat(std::uint32_t a, std::uint32_t b) {
    const std::uint64_t s = std::uint64_t{a} + b;
    return s >= INF ? INF : static_cast<std::uint32_t>(s);
}

// A network whose services all run daily: times below 86400, trip
// departures distinct, footpaths with metres unlike their seconds, some
// 0-second pairs that join stops into stations.
inline routing_kit::Network random_day_network(std::uint64_t seed) {
    // The engine's output is fixed by the standard, so a seed gives the same draws everywhere.
    // Adding, removing or moving a draw changes the networks of existing seeds.
    std::mt19937_64 rng(seed);
    // Both ends are included and low must not exceed high. The span is widened to 64 bits so that
    // adding 1 cannot wrap it to a zero modulus.
    const auto pick = [&rng](std::uint32_t low, std::uint32_t high) {
        return static_cast<std::uint32_t>(low + rng() % (std::uint64_t{high} - low + 1));
    };
    const std::uint32_t stop_count = pick(5, 18);
    routing_kit::NetworkSpec net(stop_count);
    std::set<std::uint32_t> used_departures;
    const std::uint32_t pattern_count = pick(2, 9);
    for (std::uint32_t p = 0; p < pattern_count; ++p) {
        // The length is capped at the stop count because the loop below refuses repeats: with 5
        // stops, a pattern of 6 would never fill and the loop would not end.
        const std::uint32_t length = pick(2, std::min<std::uint32_t>(6, stop_count));
        std::vector<std::uint32_t> stops;
        while (stops.size() < length) {
            const std::uint32_t s = pick(0, stop_count - 1);
            if (std::find(stops.begin(), stops.end(), s) == stops.end()) stops.push_back(s);
        }
        const PatternIdx pattern = net.pattern(stops);
        const std::uint32_t trips = pick(1, 5);
        for (std::uint32_t t = 0; t < trips; ++t) {
            // A start already taken moves on second by second: three trips drawing 25200 start at
            // 25200, 25201 and 25202. The start time is what is kept distinct; dwells and running
            // times are added afterwards.
            std::uint32_t time = pick(6 * 3600, 10 * 3600);
            while (used_departures.contains(time)) ++time;
            used_departures.insert(time);
            std::vector<StopTime> row;
            for (std::uint32_t j = 0; j < length; ++j) {
                if (j > 0) {
                    time += pick(60, 900);  // one draw per statement, as the
                    time += pick(0, 59);    // order within one is the compiler's
                }
                // One stop in three gets a dwell of 1 to 60 seconds and the rest have arrival
                // equal to departure, so both cases occur. The dwell is added to the clock before
                // the next leg, which keeps times rising along the row.
                const std::uint32_t dwell = pick(0, 2) == 0 ? pick(1, 60) : 0;
                row.push_back({time, time + dwell});
                time += dwell;
            }
            net.trip(pattern, row);
        }
    }
    const std::uint32_t footpaths = pick(stop_count / 2, 2 * stop_count);
    for (std::uint32_t f = 0; f < footpaths; ++f) {
        const std::uint32_t a = pick(0, stop_count - 1);
        const std::uint32_t b = pick(0, stop_count - 1);
        // A draw with equal ends is dropped and not redrawn, so the network may hold fewer
        // footpaths than the number drawn above.
        if (a == b) continue;
        const std::uint32_t seconds = pick(0, 9) == 0 ? 0 : pick(30, 1500);
        const bool two_way = pick(0, 2) != 0;
        net.footpath(a, b, seconds, two_way ? routing_kit::TwoWay : routing_kit::OneWay);
    }
    routing_kit::Network network = net.build();
    // Metres that do not follow the seconds, so a wrong chain shows.
    for (TransferEdge& e : network.edges) e.meters = e.seconds * 1.25 + (e.from.value() * 7 + e.to.value()) % 5;
    // The lookup is built again because the metres were changed in the edge list. For 100 seconds,
    // the edge from stop 2 to 3 gets 125 + 17 % 5 = 127 metres and the one from 3 to 2 gets 125 +
    // 23 % 5 = 128.
    network.transfers = Transfers::from_edges(stop_count, network.edges);
    return network;
}

// Full walking seconds from a set of seeded arrivals.
inline std::vector<std::uint32_t> walk_closure(const Transfers& footpaths, std::vector<std::uint32_t> arrival) {
    using Entry = std::pair<std::uint32_t, std::uint32_t>;
    // Dijkstra from all finite entries at once, earliest first. The arrivals are a private copy,
    // improved in place and returned, so a seeded stop may itself end up earlier by walking from
    // another.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
    for (std::uint32_t s = 0; s < arrival.size(); ++s)
        if (arrival[s] != INF) queue.push({arrival[s], s});
    while (!queue.empty()) {
        const auto [time, stop] = queue.top();
        queue.pop();
        // An improved stop is pushed again and its old entry stays queued; this skips the outdated
        // one.
        if (time > arrival[stop]) continue;
        for (const Transfer& t : footpaths.edges_from(StopIdx(stop))) {
            const std::uint32_t reached = sat(time, t.seconds);
            // The strict comparison also keeps saturated sums out of the queue, since INF is not
            // below INF.
            if (reached < arrival[t.target.index()]) {
                arrival[t.target.index()] = reached;
                queue.push({reached, t.target.value()});
            }
        }
    }
    return arrival;
}

// Row k: the earliest arrival at each stop with at most k rides, walking
// without limit before, between and after them.
inline std::vector<std::vector<std::uint32_t>> naive_rounds(const routing_kit::Network& network,
                                                            std::vector<std::uint32_t> start, std::uint32_t rides) {
    const Timetable& tt = network.timetable;
    // Row 0 is walking alone. Each later row starts as a copy of the one before, which makes it
    // "at most k rides" and not "exactly k".
    std::vector<std::vector<std::uint32_t>> rows{walk_closure(network.transfers, std::move(start))};
    for (std::uint32_t k = 1; k <= rides; ++k) {
        std::vector<std::uint32_t> next = rows.back();
        for (std::size_t t = 0; t < tt.trip_count(); ++t) {
            const TripIdx trip(static_cast<std::uint32_t>(t));
            const auto stops = tt.stops_of(tt.pattern_of(trip));
            const auto times = tt.trip_stop_times(trip);
            for (std::size_t p = 0; p + 1 < stops.size(); ++p) {
                // Boarding is tested against the previous row, not against next. Testing next
                // would let a trip later in the loop use an arrival from this same round and put
                // two rides into one. An unreached stop holds INF and fails the test for every
                // real departure.
                if (times[p].departure < rows.back()[stops[p].index()]) continue;
                for (std::size_t l = p + 1; l < stops.size(); ++l)
                    next[stops[l].index()] = std::min(next[stops[l].index()], times[l].arrival);
            }
        }
        rows.push_back(walk_closure(network.transfers, std::move(next)));
    }
    return rows;
}

// Per stop the (arrival, grams) Pareto front of the journeys from `origin`
// leaving at `departure` with any number of rides, walking without limit
// (`walk`, from walk_matrix) before the first ride and after the last;
// between rides a journey walks without limit as well, or, given
// `between`, over at most one of its edges. Every trip with a finite factor
// may be boarded; grams are summed and rounded ride by ride as the routers
// do.
using Front = std::vector<std::pair<std::uint32_t, double>>;  // arrival ascending, grams falling

// Returns whether the point was added. A point no better than a held one in both figures is
// refused, equal ones included; otherwise the points it beats are removed. Adding (150, 3) to
// {(100, 5), (200, 3)} gives {(100, 5), (150, 3)}, while (150, 5) is refused. Inserting at the
// upper bound keeps the order by arrival.
inline bool add_to_front(Front& front, std::pair<std::uint32_t, double> point) {
    for (const auto& held : front)
        if (held.first <= point.first && held.second <= point.second) return false;
    std::erase_if(front, [&](const auto& held) { return point.first <= held.first && point.second <= held.second; });
    front.insert(std::upper_bound(front.begin(), front.end(), point), point);
    return true;
}

// Walking seconds between every two stops, chaining footpaths without limit.
inline std::vector<std::vector<std::uint32_t>> walk_matrix(const Transfers& footpaths, std::uint32_t stop_count) {
    std::vector<std::vector<std::uint32_t>> walk(stop_count);
    for (std::uint32_t s = 0; s < stop_count; ++s) {
        std::vector<std::uint32_t> start(stop_count, INF);
        // The diagonal is 0, so staying at a stop counts as a walk and callers looping over all
        // targets need no special case for it.
        start[s] = 0;
        walk[s] = walk_closure(footpaths, std::move(start));
    }
    return walk;
}

inline std::vector<Front> naive_mc_fronts(const Timetable& tt, const std::vector<std::vector<std::uint32_t>>& walk,
                                          const geometry::TripGeometry& distances, std::span<const double> factors,
                                          std::uint32_t origin, std::uint32_t departure,
                                          const Transfers* between = nullptr) {
    const std::uint32_t n = tt.stop_count();
    // answer collects the final fronts with the last walk included. boardable holds the points
    // from which a ride may start, over all rounds, and fresh the ones added in the latest round,
    // so that each round extends new points only.
    std::vector<Front> answer(n), boardable(n), fresh(n);
    for (std::uint32_t x = 0; x < n; ++x)
        if (walk[origin][x] != INF) {
            answer[x] = boardable[x] = fresh[x] = {{sat(departure, walk[origin][x]), 0.0}};
        }
    // One pass adds one ride to the journeys in fresh. It ends when a round leaves no new
    // boardable point, which is why no limit on rides is needed.
    for (bool any = true; any;) {
        std::vector<Front> arrived(n);
        for (std::size_t t = 0; t < tt.trip_count(); ++t) {
            const TripIdx trip(static_cast<std::uint32_t>(t));
            if (!std::isfinite(factors[t])) continue;
            const auto stops = tt.stops_of(tt.pattern_of(trip));
            const auto times = tt.trip_stop_times(trip);
            const auto metres = distances.distances_of(trip);
            for (std::size_t p = 0; p + 1 < stops.size(); ++p)
                for (const auto& [arrival, grams] : fresh[stops[p].index()]) {
                    if (arrival > times[p].departure) continue;
                    for (std::size_t l = p + 1; l < stops.size(); ++l) {
                        const double km = emissions::ride_kilometres(metres[p], metres[l]);
                        // The grams of earlier rides are added before rounding, so the total is
                        // rounded once per ride. Summing first and rounding at the end could
                        // differ in the last digit and break exact comparison.
                        add_to_front(arrived[stops[l].index()],
                                     {times[l].arrival, emissions::round6(km * factors[t] + grams)});
                    }
                }
        }
        std::vector<Front> next(n);
        // A point goes on to the next round only if boardable accepts it, so one matched or beaten
        // in any earlier round is not ridden again.
        const auto board_at = [&](std::uint32_t x, std::pair<std::uint32_t, double> point) {
            if (add_to_front(boardable[x], point)) add_to_front(next[x], point);
        };
        for (std::uint32_t y = 0; y < n; ++y)
            for (const auto& [arrival, grams] : arrived[y]) {
                // The last walk is without limit even when between is given, so answer is filled
                // from the full matrix, apart from the boardable points below.
                for (std::uint32_t x = 0; x < n; ++x)
                    if (walk[y][x] != INF) add_to_front(answer[x], {sat(arrival, walk[y][x]), grams});
                if (between == nullptr) {
                    for (std::uint32_t x = 0; x < n; ++x)
                        if (walk[y][x] != INF) board_at(x, {sat(arrival, walk[y][x]), grams});
                } else {
                    // With single edges between rides, changing at the same stop must be added by
                    // itself, as it uses no edge. Edges are not chained here: two footpaths in a
                    // row are not allowed before the next ride.
                    board_at(y, {arrival, grams});
                    for (const Transfer& edge : between->edges_from(StopIdx(y)))
                        board_at(edge.target.value(), {sat(arrival, edge.seconds), grams});
                }
            }
        // A point that entered a front and was pushed out by a later one in
        // the same round need not ride on.
        any = false;
        for (std::uint32_t x = 0; x < n; ++x) {
            std::erase_if(next[x], [&](const auto& point) {
                return std::find(boardable[x].begin(), boardable[x].end(), point) == boardable[x].end();
            });
            any = any || !next[x].empty();
        }
        fresh = std::move(next);
    }
    return answer;
}

// ---------------------------------------------------------------------------
// The literal time-only search.

inline std::vector<ultra::Departure> literal_departures(const tbtr::DayView& view, const Timetable& tt,
                                                        const std::vector<std::uint32_t>& walk, StopIdx source,
                                                        const std::vector<StopIdx>& stations, std::uint32_t min_dep,
                                                        std::uint32_t max_dep) {
    struct Event {
        std::uint32_t time;
        bool boards;
        ultra::Boarding boarding;
    };
    std::vector<Event> events;
    for (std::uint32_t lane = 0; lane < view.lane_count(); ++lane) {
        const auto stops = tt.stops_of(view.lane_pattern()[lane]);
        const std::uint32_t offset = view.lane_offset()[lane];
        std::uint32_t w = INF;
        for (StopPosition p = 0; std::size_t{p} + 1 < stops.size(); ++p) {
            const std::uint32_t walked = walk[stops[p].index()];
            // w is the walk to the last stop kept on this lane, the shortest so far. A stop with a
            // longer walk is skipped and an equal one kept: walks of 300, 400, 300 and 120 keep
            // the first, third and fourth.
            if (walked == INF || walked > w) continue;
            for (std::uint32_t s = view.lane_slot_offsets()[lane]; s < view.lane_slot_offsets()[lane + 1]; ++s) {
                const std::uint32_t dep = tt.trip_stop_times(view.slot_trip()[s])[p].departure;
                const std::uint32_t d = dep > offset ? dep - offset : 0;
                // Reaching this departure would mean leaving before time 0, and the unsigned
                // subtraction below would wrap.
                if (d < walked) continue;
                const std::uint32_t time = d - walked;
                if (time < min_dep) continue;
                // Stopping here relies on the departures at one position not falling from slot to
                // slot within a lane.
                if (time > max_dep) break;
                // A stop of the source's own station adds a second event that does not board. It
                // marks a time at which a group is closed; the boarding itself follows as its own
                // event.
                if (stations[stops[p].index()] == source) events.push_back({time, false, {}});
                events.push_back({time, true, {lane, p}});
            }
            w = walked;
        }
    }
    // Latest time first, and at equal times boardings before markers, so that a marker closes a
    // group that already holds the boardings of its own second.
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return std::tuple(b.time, !a.boards, a.boarding) < std::tuple(a.time, !b.boards, b.boarding);
    });
    std::vector<ultra::Departure> groups;
    ultra::Departure current{INF, {}};
    // Boardings gather until a marker with a new time closes the group. With source departures at
    // 850 and 800 and others at 900, 820 and 700, the groups are 850 with {900, 850} and 800 with
    // {820, 800}. Boardings earlier than the last marker, here 700, belong to no group and are
    // dropped.
    for (const Event& e : events) {
        if (e.boards) {
            current.boardings.push_back(e.boarding);
        } else if (e.time != current.time) {
            current.time = e.time;
            groups.push_back(current);
            current = {e.time, {}};
        }
    }
    for (auto& g : groups) {
        std::sort(g.boardings.begin(), g.boardings.end());
        // Several trips of one lane can give the same lane and position within a group. One is
        // enough, as the search picks the trip itself.
        g.boardings.erase(std::unique(g.boardings.begin(), g.boardings.end()), g.boardings.end());
    }
    return groups;
}

struct LiteralUltra {
    const tbtr::DayView& view;
    const Timetable& tt;
    const Transfers& footpaths;
    std::vector<StopIdx> stations;

    LiteralUltra(const tbtr::DayView& v, const Timetable& t, const Transfers& f)
        : view(v), tt(t), footpaths(f), stations(ultra::stations(f, t.stop_count())) {}

    std::vector<Shortcut> run(StopIdx source, std::uint32_t min_dep, std::uint32_t max_dep) const {
        // Runs for the stop that represents its station; any other member gives an empty result,
        // so a station is not searched twice.
        if (stations[source.index()] != source) return {};
        const std::uint32_t n = tt.stop_count();
        const auto walk = ultra::walk_from(footpaths, source, n);
        std::set<std::pair<std::uint32_t, std::uint32_t>> emitted;
        std::vector<Shortcut> out;
        for (const auto& dep : literal_departures(view, tt, walk, source, stations, min_dep, max_dep)) {
            // seed is the arrival by walking alone, one with at most one ride, best with at most
            // two. origin[y] is the stop where the first ride was left, set if that ride began at
            // the source's station. end[w] is the stop where the second ride was boarded, set if
            // that journey would need a new shortcut. An empty value marks a witness: a journey
            // that can beat others but yields no shortcut.
            std::vector<std::uint32_t> seed(n, INF), one(n, INF), best(n, INF);
            std::vector<std::optional<std::uint32_t>> origin(n), end(n);
            std::vector<double> meters(n, 0.0);
            for (std::uint32_t x = 0; x < n; ++x)
                if (walk[x] != INF) seed[x] = one[x] = best[x] = sat(dep.time, walk[x]);
            std::vector<std::uint32_t> marked;
            for (const auto& b : dep.boardings) {
                const auto stops = tt.stops_of(view.lane_pattern()[b.lane]);
                const StopIdx bs = stops[b.position];
                // Reads seed and not one, since one is being lowered in this loop and would let a
                // second ride slip into the first round.
                const std::uint32_t t = seed[bs.index()];
                if (t == INF) continue;
                const auto slot = tbtr::set::earliest_boardable(view, tt, b.lane, b.position, t);
                if (!slot) continue;
                const auto times = tt.trip_stop_times(view.slot_trip()[slot->index()]);
                const std::uint32_t offset = view.lane_offset()[b.lane];
                for (std::size_t l = b.position + 1; l < stops.size(); ++l) {
                    const std::uint32_t y = stops[l].value();
                    const std::uint32_t a = times[l].arrival > offset ? times[l].arrival - offset : 0;
                    // A tie leaves the held label in place, so a ride that only equals walking
                    // does not become a candidate.
                    if (a < one[y]) {
                        one[y] = a;
                        origin[y] = stations[bs.index()] == source ? std::optional(y) : std::nullopt;
                        best[y] = std::min(best[y], a);
                        marked.push_back(y);
                    }
                }
            }
            std::sort(marked.begin(), marked.end());
            marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
            using Entry = std::pair<std::uint32_t, std::uint32_t>;
            std::priority_queue<Entry, std::vector<Entry>, std::greater<>> q;
            // Counts the stops with a candidate label not yet settled. Once it is zero, the rest
            // of the queue holds witnesses and the walk can stop.
            long count = 0;
            for (auto y : marked) {
                q.push({one[y], y});
                meters[y] = 0;
                count += origin[y].has_value();
            }
            std::vector<std::uint32_t> settled;
            while (!q.empty()) {
                const auto [a, x] = q.top();
                q.pop();
                if (a > one[x]) continue;
                settled.push_back(x);
                count -= origin[x].has_value();
                for (const Transfer& f : footpaths.edges_from(StopIdx(x))) {
                    const std::uint32_t y = f.target.value();
                    const std::uint32_t t2 = sat(a, f.seconds);
                    if (t2 < one[y]) {
                        // The new label at y takes over the status of x: a candidate replacing a
                        // witness adds 1, a witness replacing a candidate takes 1 away, and like
                        // for like changes nothing. A settled stop cannot improve, so nothing is
                        // subtracted twice.
                        count += long(origin[x].has_value()) - long(origin[y].has_value());
                        one[y] = t2;
                        // Metres start at 0 where the first ride ends, so they cover the walk
                        // between the rides and not the walk to the first one.
                        meters[y] = meters[x] + f.meters;
                        origin[y] = origin[x];
                        best[y] = std::min(best[y], t2);
                        q.push({t2, y});
                    }
                }
                if (count == 0) break;
            }
            marked.clear();
            for (auto z : settled) {
                if (one[z] == INF) continue;
                for (const PatternStop& occ : tt.occurrences_of(StopIdx(z))) {
                    const auto stops = tt.stops_of(occ.pattern);
                    if (occ.position + 1u >= stops.size()) continue;
                    const auto& lanes = view.pattern_lanes()[occ.pattern.index()];
                    for (const auto& lane : {lanes.today, lanes.overnight}) {
                        if (!lane) continue;
                        const auto slot = tbtr::set::earliest_boardable(view, tt, *lane, occ.position, one[z]);
                        if (!slot) continue;
                        const auto times = tt.trip_stop_times(view.slot_trip()[slot->index()]);
                        const std::uint32_t offset = view.lane_offset()[*lane];
                        for (std::size_t l = occ.position + 1; l < stops.size(); ++l) {
                            const std::uint32_t w = stops[l].value();
                            const std::uint32_t a = times[l].arrival > offset ? times[l].arrival - offset : 0;
                            if (a < best[w]) {
                                best[w] = a;
                                // Changing at the stop of arrival needs no shortcut, and a pair
                                // already emitted needs no second proof. Such journeys still lower
                                // best, and act as witnesses.
                                const bool cand = origin[z] && *origin[z] != z && !emitted.contains({*origin[z], z});
                                end[w] = cand ? std::optional(z) : std::nullopt;
                                marked.push_back(w);
                            }
                        }
                    }
                }
            }
            std::sort(marked.begin(), marked.end());
            marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
            // Maps each second boarding stop to the destinations whose best arrival still depends
            // on it. A destination w is listed under u exactly while end[w] is u; the steps below
            // change both together, or the lookup by end would miss its entry.
            std::map<std::uint32_t, std::set<std::uint32_t>> pending;
            q = {};
            for (auto w : marked) {
                q.push({best[w], w});
                if (end[w]) pending[*end[w]].insert(w);
            }
            while (!q.empty() && !pending.empty()) {
                const auto [a, x] = q.top();
                q.pop();
                if (a > best[x]) continue;
                for (const Transfer& f : footpaths.edges_from(StopIdx(x))) {
                    const std::uint32_t y = f.target.value();
                    const std::uint32_t t2 = sat(a, f.seconds);
                    if (t2 < best[y]) {
                        best[y] = t2;
                        // Walking reaches y sooner than its candidate journey did, so y no longer
                        // speaks for that shortcut. A boarding stop left with no destinations is
                        // removed, which lets the loop end early.
                        if (end[y]) {
                            auto it = pending.find(*end[y]);
                            it->second.erase(y);
                            if (it->second.empty()) pending.erase(it);
                        }
                        // The improved label is a witness even if x holds a candidate: here a
                        // candidate counts only where its second ride ends.
                        end[y].reset();
                        q.push({t2, y});
                    }
                }
                if (end[x]) {
                    // Copied before the loop below, which clears end[x] along with the rest.
                    const std::uint32_t u = *end[x];
                    // x is settled with its candidate intact, so the shortcut is needed. Its
                    // length is the difference of the one-ride arrivals: reaching v at 1000 and u
                    // at 1180 gives 180 seconds.
                    const std::uint32_t v = origin[u].value();
                    if (emitted.insert({v, u}).second)
                        out.push_back({StopIdx(v), StopIdx(u), one[u] - one[v], meters[u]});
                    // One destination is enough to prove the shortcut, so the others waiting on u
                    // are released and will not emit it again.
                    for (auto held : pending[u]) end[held].reset();
                    pending.erase(u);
                }
            }
        }
        return out;
    }
};

}  // namespace tarnio::shortcut_kit

// ---------------------------------------------------------------------------
// The literal emissions-aware search: every stop's bags seeded at every
// departure, trips chosen by scanning the lane.

namespace tarnio::shortcut_kit {

// The trip figures live with the routing kit, shared with the
// multicriteria tests.
using routing_kit::random_distances;
using routing_kit::random_factors;

// The search over arrival and grams together. Each stop holds a bag of labels in place of a single
// arrival, and factors is indexed by trip.
struct LiteralMcUltra {
    const tbtr::DayView& view;
    const Timetable& tt;
    const Transfers& footpaths;
    const geometry::TripGeometry& geometry;
    std::vector<double> factors;
    std::vector<StopIdx> stations;

    LiteralMcUltra(const tbtr::DayView& v, const Timetable& t, const Transfers& f, const geometry::TripGeometry& g,
                   std::vector<double> fs)
        : view(v), tt(t), footpaths(f), geometry(g), factors(std::move(fs)),
          stations(mcultra::zero_walk_stations(f, t.stop_count())) {}

    // The slots worth boarding at this position: from the earliest boardable on, each one whose
    // factor is strictly below those kept before. Factors 50, 60, 40, 40 keep the first and third.
    // Trips without a finite factor are passed over, and the result is empty if nothing can be
    // boarded.
    std::vector<std::uint32_t> kept_slots(std::uint32_t lane, StopPosition p, std::uint32_t time) const {
        std::vector<std::uint32_t> kept;
        const auto first = tbtr::set::earliest_boardable(view, tt, lane, p, time);
        if (!first) return kept;
        double last = std::numeric_limits<double>::infinity();
        for (std::uint32_t s = first->value(); s < view.lane_slot_offsets()[lane + 1]; ++s) {
            const double f = factors[view.slot_trip()[s].index()];
            if (std::isfinite(f) && f < last) {
                kept.push_back(s);
                last = f;
            }
        }
        return kept;
    }

    // Grams after riding the slot's trip from position p to l, with the grams so far in before.
    // They are added inside the rounding, so the total is rounded once per ride.
    double ride(std::uint32_t slot, std::size_t p, std::size_t l, double before) const {
        const TripIdx trip = view.slot_trip()[slot];
        const double km = static_cast<double>(geometry.leg_distance(trip, static_cast<StopPosition>(p),
                                                                    static_cast<StopPosition>(l))) / 1000.0;
        return emissions::round6(km * factors[trip.index()] + before);
    }

    std::vector<Shortcut> run(StopIdx source, std::uint32_t min_dep, std::uint32_t max_dep) const {
        using mcultra::OneLabel;
        using mcultra::TwoLabel;
        if (stations[source.index()] != source) return {};
        const std::uint32_t n = tt.stop_count();
        const auto walk = ultra::walk_from(footpaths, source, n);
        std::set<std::pair<std::uint32_t, std::uint32_t>> emitted;
        std::vector<Shortcut> out;
        for (const auto& dep : literal_departures(view, tt, walk, source, stations, min_dep, max_dep)) {
            std::vector<std::uint32_t> seed(n, INF);
            std::vector<std::vector<OneLabel>> one(n);
            std::vector<std::vector<TwoLabel>> two(n);
            for (std::uint32_t x = 0; x < n; ++x) {
                if (walk[x] == INF) continue;
                seed[x] = sat(dep.time, walk[x]);
                // Walking alone enters both bags as a witness with no grams, so a ride must beat
                // it in at least one figure to stay.
                one[x].push_back({mcultra::NO_STOP, 0.0, 0.0, seed[x], seed[x]});
                two[x].push_back({std::nullopt, 0.0, seed[x]});
            }
            std::vector<std::uint32_t> marked;
            for (const auto& b : dep.boardings) {
                const auto stops = tt.stops_of(view.lane_pattern()[b.lane]);
                const StopIdx bs = stops[b.position];
                if (seed[bs.index()] == INF) continue;
                const bool cand = stations[bs.index()] == source;
                for (const std::uint32_t slot : kept_slots(b.lane, b.position, seed[bs.index()])) {
                    const auto times = tt.trip_stop_times(view.slot_trip()[slot]);
                    for (std::size_t l = b.position + 1; l < stops.size(); ++l) {
                        const std::uint32_t y = stops[l].value();
                        const std::uint32_t a = times[l].arrival;
                        const double e = ride(slot, b.position, l, 0.0);
                        // An accepted one-ride label is copied to the two-ride bag as a witness,
                        // so that two rides are kept only where they improve on one.
                        if (mcultra::insert_one(one[y], {cand ? y : mcultra::NO_STOP, e, 0.0, a, a})) {
                            marked.push_back(y);
                            mcultra::insert_two(two[y], {std::nullopt, e, a});
                        }
                    }
                }
            }
            std::sort(marked.begin(), marked.end());
            marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
            mcultra::LabelQueue<OneLabel> q1;
            long count = 0;
            // The whole bag of each marked stop is queued, not just the new labels. count is the
            // number of candidate entries in the queue, including any beaten after they were
            // queued, so each pop must take its own share off.
            for (auto y : marked)
                for (const auto& L : one[y]) {
                    q1.push(L, StopIdx(y));
                    count += L.candidate();
                }
            std::vector<std::uint32_t> settled;
            std::vector<bool> is_settled(n, false);
            while (!q1.empty()) {
                const auto e = q1.pop();
                // Several labels of one stop can be popped, but its lines need scanning once, as
                // the scan reads the whole bag.
                if (!is_settled[e.stop.index()]) {
                    is_settled[e.stop.index()] = true;
                    settled.push_back(e.stop.value());
                }
                count -= e.label.candidate();
                for (const Transfer& f : footpaths.edges_from(e.stop)) {
                    OneLabel c = e.label;
                    c.arrival = sat(c.arrival, f.seconds);
                    c.meters += f.meters;
                    if (mcultra::insert_one(one[f.target.index()], c)) {
                        q1.push(c, f.target);
                        mcultra::insert_two(two[f.target.index()], {std::nullopt, c.emissions, c.arrival});
                        count += c.candidate();
                    }
                }
                if (count == 0) break;
            }
            marked.clear();
            for (auto z : settled)
                for (const PatternStop& occ : tt.occurrences_of(StopIdx(z))) {
                    const auto stops = tt.stops_of(occ.pattern);
                    if (occ.position + 1u >= stops.size()) continue;
                    const auto& lanes = view.pattern_lanes()[occ.pattern.index()];
                    for (const auto& lane : {lanes.today, lanes.overnight}) {
                        if (!lane) continue;
                        for (const OneLabel& L : one[z]) {
                            std::optional<Shortcut> sc;
                            // The label carries its shortcut along: the seconds walked since
                            // leaving the first ride, the metres, and both ends. Without one it
                            // goes on as a witness, as for a change at the same stop or a pair
                            // already emitted.
                            if (L.candidate() && L.origin != z && !emitted.contains({L.origin, z}))
                                sc = Shortcut{StopIdx(L.origin), StopIdx(z), L.arrival - L.alight_arrival, L.meters};
                            for (const std::uint32_t slot : kept_slots(*lane, occ.position, L.arrival)) {
                                const auto times = tt.trip_stop_times(view.slot_trip()[slot]);
                                for (std::size_t l = occ.position + 1; l < stops.size(); ++l)
                                    if (mcultra::insert_two(two[stops[l].index()],
                                                            {sc, ride(slot, occ.position, l, L.emissions), times[l].arrival}))
                                        marked.push_back(stops[l].value());
                            }
                        }
                    }
                }
            std::sort(marked.begin(), marked.end());
            marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
            mcultra::LabelQueue<TwoLabel> q2;
            count = 0;
            for (auto w : marked)
                for (const auto& L : two[w]) {
                    q2.push(L, StopIdx(w));
                    count += L.candidate();
                }
            while (!q2.empty()) {
                const auto e = q2.pop();
                if (e.label.candidate()) {
                    --count;
                    const auto& bag = two[e.stop.index()];
                    // Popped labels are copies, so one beaten since it was queued is found by
                    // looking for it in the bag. Comparing the bits of the grams asks for the
                    // identical value, with no tolerance.
                    const bool held = std::any_of(bag.begin(), bag.end(), [&](const TwoLabel& h) {
                        return h.candidate() && h.arrival == e.label.arrival &&
                               std::bit_cast<std::uint64_t>(h.emissions) == std::bit_cast<std::uint64_t>(e.label.emissions);
                    });
                    if (!held) {
                        // The continue below skips the check at the end of the loop, so the end of
                        // the candidates must be tested here too.
                        if (count == 0) break;
                        continue;
                    }
                    // Labels with different arrivals or grams can carry the same pair; the first
                    // one popped is recorded. Unlike in the time-only search, the label keeps its
                    // shortcut as it walks on, hence the insert test.
                    if (emitted.insert({e.label.shortcut->from.value(), e.label.shortcut->to.value()}).second)
                        out.push_back(*e.label.shortcut);
                }
                for (const Transfer& f : footpaths.edges_from(e.stop)) {
                    TwoLabel c = e.label;
                    c.arrival = sat(c.arrival, f.seconds);
                    if (mcultra::insert_two(two[f.target.index()], c)) {
                        q2.push(c, f.target);
                        count += c.candidate();
                    }
                }
                // What is left in the queue are witnesses, which cannot produce a shortcut.
                if (count == 0) break;
            }
        }
        return out;
    }
};

}  // namespace tarnio::shortcut_kit
