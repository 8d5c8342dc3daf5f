/*
 * Precomputes lower bounds on the seconds, rides and money still needed to reach each destination
 * from a stop, the last two also from a position aboard a pattern. The constructor numbers the
 * nodes and reverses the footpaths, then measure_hops and price_boardings reduce the timetable and
 * fare rules to least step costs. seconds_to, rides_to and fares_to search over those costs, and
 * their results are spread into tables with a row per node and a column per destination. Input
 * that would make a step negative clears forward_in_time_ or fares_grow_, and the search that
 * relies on it is skipped.
 */
#include "routers/fare_frontier/bounds.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

#include "support/parallel.h"

namespace tarnio::fare_frontier {

namespace {

// Infinity works as "no way found" without special cases: a real fare compares below it, and
// adding to it leaves it infinite.
constexpr double NO_FARE = std::numeric_limits<double>::infinity();

// Smallest first.
template <class Distance>
using Frontier = std::priority_queue<std::pair<Distance, std::size_t>, std::vector<std::pair<Distance, std::size_t>>,
                                     std::greater<>>;

// Per fare type, the dearest base fare of its routes (NaN fares ignored).
std::vector<double> dearest_fare_per_type(const fares::RuleFares& fares) {
    // A type without a priced route keeps minus infinity, which price_boardings tests for before
    // subtracting.
    std::vector<double> dearest(fares.type_count(), -NO_FARE);
    const auto& f = fares.fields();
    for (std::size_t route = 0; route < f.route_type.size(); ++route) {
        const std::uint32_t type = f.route_type[route];
        if (type != fares::NO_FARE_TYPE && !std::isnan(f.route_fare[route]))
            dearest[type] = std::max(dearest[type], f.route_fare[route]);
    }
    return dearest;
}

}  // namespace

DestinationBounds::DestinationBounds(const Timetable& timetable, const Transfers& transfers,
                                     const fares::RuleFares& fares, std::span<const StopWalk> pairs,
                                     std::span<const std::uint32_t> owners, std::size_t destination_count)
    : stop_count_(timetable.stop_count()),
      type_count_(fares.type_count()),
      aboard_offset_(timetable.pattern_count()),
      rideable_(timetable.pattern_count()),
      pattern_type_(timetable.pattern_count(), fares::NO_FARE_TYPE),
      walks_into_(timetable.stop_count()) {
    // Aboard nodes are numbered after the stop × type nodes, one per pattern position. With 3
    // stops and 2 types they start at 6, so a first pattern of 4 stops takes 6 to 9 and the second
    // starts at 10.
    std::size_t next = stop_count_ * type_count_;
    for (std::size_t p = 0; p < timetable.pattern_count(); ++p) {
        aboard_offset_[p] = next;
        next += timetable.stops_of(PatternIdx(static_cast<std::uint32_t>(p))).size();
    }
    hop_.assign(next - stop_count_ * type_count_, UNREACHABLE);
    // Footpaths are stored under the stop they lead to, so in walks_into_ a walk's target is the
    // stop where the footpath starts.
    for (std::uint32_t s = 0; s < stop_count_; ++s)
        for (const Walk& walk : transfers.walks_from(StopIdx(s)))
            walks_into_[walk.target.index()].push_back(Walk{StopIdx(s), walk.seconds});
    // The order matters: measure_hops fills rideable_ and pattern_type_, which price_boardings
    // reads, and both may clear a flag that the searches below depend on.
    measure_hops(timetable, fares);
    price_boardings(timetable, fares);
    destinations_ = destination_count;
    std::vector<std::vector<StopWalk>> pairs_of(destinations_);
    // Without owners, pair p belongs to destination p; with them, several pairs can share one
    // destination. Either index must be below destination_count. Pairs at stops outside the
    // timetable are dropped, and a destination left without pairs keeps the fill values in its
    // column.
    for (std::size_t p = 0; p < pairs.size(); ++p)
        if (pairs[p].stop.value() < stop_count_) pairs_of[owners.empty() ? p : owners[p]].push_back(pairs[p]);
    const std::size_t rides_nodes = stop_count_ + hop_.size();
    seconds_.assign(stop_count_ * destinations_, UNREACHABLE);
    rides_.assign(rides_nodes * destinations_, NO_RIDES);
    fares_.assign(next * destinations_, NO_FARE);
    // Each destination's searches fill its own column: they run side by
    // side on the worker pool, the values the same for any number of them.
    for_each_with_state(destinations_, [] { return 0; }, [&](int&, std::size_t d) {
        const std::span<const StopWalk> destination = pairs_of[d];
        if (destination.empty()) return;
        if (forward_in_time_) {
            const std::vector<std::uint32_t> seconds = seconds_to(timetable, destination);
            for (std::size_t n = 0; n < stop_count_; ++n) seconds_[n * destinations_ + d] = seconds[n];
        }
        const std::vector<std::uint8_t> rides = rides_to(timetable, destination);
        for (std::size_t n = 0; n < rides_nodes; ++n) rides_[n * destinations_ + d] = rides[n];
        if (fares_grow_) {
            const std::vector<double> fares = fares_to(timetable, destination);
            for (std::size_t n = 0; n < next; ++n) fares_[n * destinations_ + d] = fares[n];
        }
    });
    // The least fare over the possible types of the last ride, for use when that type does not
    // matter. It has to follow the searches, since it reads their finished table.
    least_fares_.assign(stop_count_ * destinations_, NO_FARE);
    for (std::uint32_t s = 0; s < stop_count_; ++s) {
        const std::span<double> least = std::span(least_fares_).subspan(s * destinations_, destinations_);
        for (std::uint32_t type = 0; type < type_count_; ++type) {
            const std::span<const double> by_type = fares_from(StopIdx(s), type);
            for (std::size_t d = 0; d < destinations_; ++d) least[d] = std::min(least[d], by_type[d]);
        }
    }
}

// Maps an aboard node back to its pattern and position. upper_bound finds the first pattern
// starting after the node, so the one before it holds the node: with offsets 6 and 10, node 8 is
// position 2 of pattern 0. The node must be an aboard node, because anything below the first
// offset would make the subtraction wrap.
std::pair<PatternIdx, StopPosition> DestinationBounds::aboard_position(std::size_t node) const noexcept {
    const auto after = std::upper_bound(aboard_offset_.begin(), aboard_offset_.end(), node);
    const auto p = static_cast<std::size_t>(after - aboard_offset_.begin()) - 1;
    return {PatternIdx(static_cast<std::uint32_t>(p)), static_cast<StopPosition>(node - aboard_offset_[p])};
}

void DestinationBounds::measure_hops(const Timetable& timetable, const fares::RuleFares& fares) {
    for (std::size_t p = 0; p < timetable.pattern_count(); ++p) {
        const PatternIdx pattern(static_cast<std::uint32_t>(p));
        const std::uint32_t route = timetable.route_of(pattern);
        // A route the fare data does not cover gets no type, and the && in the next line then
        // keeps its fare from being read out of range.
        const std::uint32_t type = route < fares.route_count() ? fares.fields().route_type[route] : fares::NO_FARE_TYPE;
        rideable_[p] = type != fares::NO_FARE_TYPE && !std::isnan(fares.fields().route_fare[route]);
        pattern_type_[p] = type;
        const std::size_t width = timetable.stops_of(pattern).size();
        const auto block = timetable.stop_times_of(pattern);
        // hop_ starts at the first aboard node, so the stop × type nodes are taken off the offset.
        const std::size_t first = aboard_offset_[p] - stop_count_ * type_count_;
        // The block holds one row of stop times per trip. Each hop keeps its fastest time over the
        // trips, whatever day they run, so it can only be too low for a given trip: hops of 300
        // and 240 seconds leave 240. A pattern's last position has no hop and stays UNREACHABLE.
        for (std::size_t row = 0; row + width <= block.size(); row += width)
            for (std::size_t i = 0; i < width; ++i) {
                const StopTime& at = block[row + i];
                if (at.departure < at.arrival) forward_in_time_ = false;
                if (i + 1 == width) continue;
                const StopTime& next = block[row + i + 1];
                // An arrival before the departure would wrap in the unsigned subtraction below, so
                // the pair is left out of the minimum.
                if (next.arrival < at.departure) {
                    forward_in_time_ = false;
                    continue;
                }
                hop_[first + i] = std::min(hop_[first + i], next.arrival - at.departure);
            }
    }
}

void DestinationBounds::price_boardings(const Timetable& timetable, const fares::RuleFares& fares) {
    const auto& f = fares.fields();
    const std::vector<double> dearest = dearest_fare_per_type(fares);
    // Per (previous type, next type), the least a discounted boarding adds:
    // the pair fare less the previous ride's base fare, at most the dearest
    // of its type.
    std::vector<double> discounted(type_count_ * type_count_, NO_FARE);
    // Subtracting the dearest previous fare gives the smallest possible extra, which keeps the
    // result a lower bound: a pair fare of 3.50 after a type whose dearest route costs 2.50 adds
    // 1.00. Pairs without a fare stay infinite, so the base fare wins later.
    if (f.max_discounted_transfers > 0)
        for (std::size_t a = 0; a < type_count_; ++a)
            for (std::size_t b = 0; b < type_count_; ++b) {
                const double pair = f.pair_fare[a * type_count_ + b];
                if (std::isnan(pair) || dearest[a] == -NO_FARE) continue;
                discounted[a * type_count_ + b] = pair - dearest[a];
            }
    boarding_fare_.assign(timetable.pattern_count() * type_count_, NO_FARE);
    for (std::size_t p = 0; p < timetable.pattern_count(); ++p) {
        if (!rideable_[p]) continue;
        const std::uint32_t route = timetable.route_of(PatternIdx(static_cast<std::uint32_t>(p)));
        const std::uint32_t type = pattern_type_[p];
        const double base = f.route_fare[route];
        for (std::size_t a = 0; a < type_count_; ++a) {
            const bool free = a == type && f.unlimited_transfers[type];
            // The cheapest way to board after type a: nothing for an unlimited transfer within the
            // type, else the lower of the full and the discounted fare. Base 2.75 against a
            // discounted 1.00 adds 1.00.
            const double added = free ? 0.0 : std::min(base, discounted[a * type_count_ + type]);
            // A ride that could lower the total (or a NaN) leaves the fares unbounded.
            if (!(added >= 0.0)) fares_grow_ = false;
            boarding_fare_[p * type_count_ + a] = added;
        }
    }
}

// The three searches run backwards from the destination over two nodes
// per stop, as a label's continuation goes: arrived by a ride (it may walk
// one footpath, then board) and about to board (it walked, or arrived by
// a ride and stays): the search walks at most one footpath between rides.
// Only the arrived-by-a-ride values are kept; they also bound a label that
// walked, so that the test stays the same for every label at a stop.

std::vector<std::uint32_t> DestinationBounds::seconds_to(const Timetable& timetable,
                                                         std::span<const StopWalk> destination) const {
    // Nodes: arrived by a ride [0, stops), about to board [stops, 2 stops).
    // Riding is bounded by the fastest hops, boarding again on the way
    // counting as staying aboard.
    std::vector<std::uint64_t> best(2 * stop_count_, UNREACHABLE);
    Frontier<std::uint64_t> frontier;
    // Only a strict improvement is queued, which ends the search on cycles. Sums are 64-bit and so
    // do not wrap, and those at or above UNREACHABLE are refused by the starting value.
    const auto reach = [&](std::size_t node, std::uint64_t seconds) {
        if (seconds >= best[node]) return;
        best[node] = seconds;
        frontier.emplace(seconds, node);
    };
    // Seeding the about-to-board node as well lets a footpath come right before the final link.
    for (const StopWalk& pair : destination) {
        reach(pair.stop.index(), pair.seconds);
        reach(stop_count_ + pair.stop.index(), pair.seconds);
    }
    while (!frontier.empty()) {
        const auto [seconds, node] = frontier.top();
        frontier.pop();
        // A node improved after it was queued leaves its older entry behind, which is skipped
        // here.
        if (seconds != best[node]) continue;
        if (node >= stop_count_) {
            const std::size_t stop = node - stop_count_;
            reach(stop, seconds);
            // Walks lead to arrived nodes only, and those continue by ride, so two footpaths never
            // follow each other.
            for (const Walk& walk : walks_into_[stop]) reach(walk.target.index(), seconds + walk.seconds);
            continue;
        }
        // Steps back one hop in each pattern serving the stop; position 0 has no earlier stop.
        // From a bound of 120 seconds, a hop of 240 gives 360 at the previous stop, and a 90
        // second footpath into that stop gives 450 at its start.
        for (const PatternStop& at : timetable.occurrences_of(StopIdx(static_cast<std::uint32_t>(node)))) {
            if (at.position == 0 || !rideable_[at.pattern.index()]) continue;
            const std::uint32_t hop =
                hop_[aboard_offset_[at.pattern.index()] - stop_count_ * type_count_ + at.position - 1];
            if (hop == UNREACHABLE) continue;
            reach(stop_count_ + timetable.stops_of(at.pattern)[at.position - 1].index(), seconds + hop);
        }
    }
    std::vector<std::uint32_t> out(stop_count_);
    for (std::size_t s = 0; s < stop_count_; ++s)
        out[s] = static_cast<std::uint32_t>(std::min<std::uint64_t>(best[s], UNREACHABLE));
    return out;
}

std::vector<double> DestinationBounds::fares_to(const Timetable& timetable,
                                                std::span<const StopWalk> destination) const {
    // Nodes: arrived by a ride of a type (stop × type), aboard nodes, then
    // about to board after a ride of a type. Walking, riding on and
    // getting off cost nothing; boarding costs its fare after the type.
    const std::size_t stop_nodes = stop_count_ * type_count_;
    // With 3 stops, 2 types and 9 pattern positions, arrived nodes are 0 to 5, aboard nodes 6 to
    // 14 and about-to-board nodes 15 to 20.
    const std::size_t boarding_nodes = stop_nodes + hop_.size();
    std::vector<double> best(boarding_nodes + stop_nodes, NO_FARE);
    Frontier<double> frontier;
    const auto reach = [&](std::size_t node, double fare) {
        // Written as a negation so that a NaN fare is refused too.
        if (!(fare < best[node])) return;
        best[node] = fare;
        frontier.emplace(fare, node);
    };
    // At the destination nothing more is paid, whatever type was ridden last.
    for (const StopWalk& pair : destination)
        for (std::size_t a = 0; a < type_count_; ++a) {
            reach(pair.stop.index() * type_count_ + a, 0.0);
            reach(boarding_nodes + pair.stop.index() * type_count_ + a, 0.0);
        }
    while (!frontier.empty()) {
        const auto [fare, node] = frontier.top();
        frontier.pop();
        if (fare != best[node]) continue;
        if (node >= boarding_nodes) {
            const std::size_t stop = (node - boarding_nodes) / type_count_;
            const std::size_t type = (node - boarding_nodes) % type_count_;
            reach(node - boarding_nodes, fare);
            // A footpath keeps the type of the last ride, since the next boarding is priced by it.
            for (const Walk& walk : walks_into_[stop]) reach(walk.target.index() * type_count_ + type, fare);
            continue;
        }
        if (node < stop_nodes) {
            const std::size_t stop = node / type_count_;
            const std::size_t type = node % type_count_;
            // The arrival was by a ride of this type, so only patterns of the same type can have
            // brought it.
            for (const PatternStop& at : timetable.occurrences_of(StopIdx(static_cast<std::uint32_t>(stop))))
                if (rideable_[at.pattern.index()] && pattern_type_[at.pattern.index()] == type)
                    reach(aboard_node(at.pattern, at.position), fare);
            continue;
        }
        const auto [pattern, position] = aboard_position(node);
        // Positions of a pattern are numbered in sequence, so node - 1 is the stop before; the
        // test keeps position 0 from slipping into another node range.
        if (position > 0) reach(node - 1, fare);
        const std::size_t stop = timetable.stops_of(pattern)[position].index();
        // Boarding here is priced once for each type that could have been ridden before, and an
        // infinite price is refused by reach.
        for (std::size_t a = 0; a < type_count_; ++a)
            reach(boarding_nodes + stop * type_count_ + a, fare + boarding_fare_[pattern.index() * type_count_ + a]);
    }
    // Drops the about-to-board nodes, leaving the stop × type and aboard nodes in the order the
    // constructor copies.
    best.resize(boarding_nodes);
    return best;
}

std::vector<std::uint8_t> DestinationBounds::rides_to(const Timetable& timetable,
                                                       std::span<const StopWalk> destination) const {
    // Breadth first with free steps first over: arrived by a ride, aboard
    // nodes, then about to board. Boarding costs one ride.
    const std::size_t first_aboard = stop_count_ * type_count_;
    const std::size_t boarding_nodes = stop_count_ + hop_.size();
    const auto aboard = [&](PatternIdx pattern, StopPosition position) {
        // Arrived nodes carry no type here, so aboard nodes move down: with 3 stops and 2 types,
        // node 6 becomes 3.
        return stop_count_ + aboard_node(pattern, position) - first_aboard;
    };
    std::vector<std::uint8_t> best(boarding_nodes + stop_count_, NO_RIDES);
    std::deque<std::size_t> queue;
    // Free steps go to the front and boardings to the back, so nodes leave the queue by ascending
    // ride count without a priority queue.
    const auto reach = [&](std::size_t node, std::uint8_t rides, bool free) {
        if (rides >= best[node]) return;
        best[node] = rides;
        if (free)
            queue.push_front(node);
        else
            queue.push_back(node);
    };
    for (const StopWalk& pair : destination) {
        reach(pair.stop.index(), 0, true);
        reach(boarding_nodes + pair.stop.index(), 0, true);
    }
    while (!queue.empty()) {
        const std::size_t node = queue.front();
        queue.pop_front();
        // The count is read from best, so a node queued twice is expanded with its lowest count
        // and the repeat changes nothing.
        const std::uint8_t rides = best[node];
        if (node >= boarding_nodes) {
            const std::size_t stop = node - boarding_nodes;
            reach(stop, rides, true);
            for (const Walk& walk : walks_into_[stop]) reach(walk.target.index(), rides, true);
            continue;
        }
        if (node < stop_count_) {
            for (const PatternStop& at : timetable.occurrences_of(StopIdx(static_cast<std::uint32_t>(node))))
                if (rideable_[at.pattern.index()]) reach(aboard(at.pattern, at.position), rides, true);
            continue;
        }
        const auto [pattern, position] = aboard_position(node - stop_count_ + first_aboard);
        if (position > 0) reach(node - 1, rides, true);
        // Counts stop short of NO_RIDES, so the cast cannot wrap and a longer journey reads as not
        // reachable.
        if (rides + 1 < NO_RIDES)
            reach(boarding_nodes + timetable.stops_of(pattern)[position].index(), static_cast<std::uint8_t>(rides + 1),
                  false);
    }
    best.resize(boarding_nodes);
    return best;
}

}  // namespace tarnio::fare_frontier
