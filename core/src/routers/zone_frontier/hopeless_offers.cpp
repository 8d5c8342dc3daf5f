/*
 * Keeps, for each offered product, the exits grouped by the extra fare they would still need, so
 * that a riding is judged by a few comparisons rather than against each exit. The constructor
 * leaves the groups empty, which switches the test off, unless the possible fares are clearly
 * separated. hopeless reads only the groups' bounds, so each change of a row must come through
 * update, which has refresh rebuild the bounds it may have moved.
 */
#include "routers/zone_frontier/hopeless_offers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <tuple>

#include "routers/time_sums.h"

namespace tarnio::zone_frontier {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
// Beyond this many distinct label fares the test stays off.
constexpr std::size_t MAX_LABEL_FARES = 4096;

// Whether every fare a label can carry, a sum of offered prices bought one
// after another as the search adds them and none above `most`, lies more
// than the tolerance from every other, with no price negative.
bool label_fares_separated(std::span<const double> prices, double most, double tolerance) {
    if (!std::isfinite(most)) return false;
    // The negated comparison turns away a NaN price along with the negative ones.
    if (std::any_of(prices.begin(), prices.end(), [](double price) { return !(price >= 0.0); })) return false;
    std::set<double> fares;
    std::vector<double> frontier{0.0};
    // Each turn buys one more ticket on top of the fares that were new in the last turn. With
    // prices 2 and 3 and most 6, the turns find 2 and 3, then 4, 5 and 6, then nothing. A fare
    // already in the set is not extended again, so a free product cannot keep the loop going.
    while (!frontier.empty()) {
        std::vector<double> next;
        for (const double paid : frontier)
            for (const double price : prices) {
                // Summing one purchase at a time reproduces the search's own rounding, which a
                // product such as three times the price might not.
                const double fare = price + paid;
                if (!(fare <= most) || !fares.insert(fare).second) continue;
                if (fares.size() > MAX_LABEL_FARES) return false;
                next.push_back(fare);
            }
        frontier = std::move(next);
    }
    // The set is ascending, so comparing neighbours is enough. Prices 0.1, 0.2 and 0.3 fail here:
    // 0.1 + 0.2 is a different double from 0.3 but lies within the tolerance.
    return std::adjacent_find(fares.begin(), fares.end(),
                              [&](double low, double high) { return !(high - low > tolerance); }) == fares.end();
}

// Per exit, the zones a ride may end in and reach it: the exit's own and
// those of the stops one footpath away from it. Only footpaths into exits
// are gathered.
std::vector<std::vector<std::uint32_t>> reach_zones(const fares::ZoneFares& fares, const Transfers& transfers,
                                                    std::span<const StopWalk> exits) {
    // Footpaths are listed by the stop they leave, so the ones into exits are found by passing
    // over all stops once, with a flag per stop to recognise an exit.
    std::vector<std::uint8_t> is_exit(transfers.stop_count(), 0);
    for (const StopWalk& exit : exits)
        if (exit.stop.index() < is_exit.size()) is_exit[exit.stop.index()] = 1;
    std::vector<std::vector<std::uint32_t>> into(transfers.stop_count());
    for (std::uint32_t s = 0; s < transfers.stop_count(); ++s) {
        const std::uint32_t zone = zone_of(fares, StopIdx(s));
        if (zone == fares::NO_ZONE) continue;
        for (const Walk& walk : transfers.walks_from(StopIdx(s)))
            if (walk.target.index() < into.size() && is_exit[walk.target.index()] != 0)
                into[walk.target.index()].push_back(zone);
    }
    std::vector<std::vector<std::uint32_t>> reach;
    reach.reserve(exits.size());
    for (const StopWalk& exit : exits) {
        std::vector<std::uint32_t> zones;
        if (const std::uint32_t own = zone_of(fares, exit.stop); own != fares::NO_ZONE) zones.push_back(own);
        if (exit.stop.index() < into.size())
            for (const std::uint32_t zone : into[exit.stop.index()]) zones.push_back(zone);
        std::sort(zones.begin(), zones.end());
        zones.erase(std::unique(zones.begin(), zones.end()), zones.end());
        reach.push_back(std::move(zones));
    }
    return reach;
}

bool covers_any(const fares::ZoneProduct& product, std::span<const std::uint32_t> zones) {
    return std::any_of(zones.begin(), zones.end(), [&](std::uint32_t zone) { return product.zones.contains(zone); });
}

}  // namespace

HopelessOffers::HopelessOffers(const fares::ZoneFares& fares, const Transfers& transfers,
                               std::span<const StopWalk> exits, std::span<const std::uint32_t> offered, double most,
                               double tolerance, std::span<const std::optional<std::pair<double, std::uint32_t>>> rows) {
    const auto products = fares.products();
    std::vector<double> prices;
    for (const std::uint32_t p : offered) prices.push_back(products[p].price);
    // Returning before groups_ is filled is what leaves the object off.
    if (exits.empty() || offered.empty() || !label_fares_separated(prices, most, tolerance)) return;

    // An exit without a row takes any fare a label may carry, at any time.
    fare_.assign(exits.size(), most);
    time_.assign(exits.size(), UNREACHED);
    for (std::size_t e = 0; e < exits.size() && e < rows.size(); ++e)
        if (rows[e]) std::tie(fare_[e], time_[e]) = *rows[e];

    const std::vector<std::vector<std::uint32_t>> reach = reach_zones(fares, transfers, exits);
    // This stays infinite for an exit whose reach no offered product covers. A product's extra
    // fare there is then infinite too, so such an exit with an ordinary row never keeps a riding
    // alive.
    std::vector<double> cheapest_cover(exits.size(), INF);
    for (std::size_t e = 0; e < exits.size(); ++e)
        for (const std::uint32_t q : offered)
            if (covers_any(products[q], reach[e])) cheapest_cover[e] = std::min(cheapest_cover[e], products[q].price);

    offered_.assign(offered.begin(), offered.end());
    // hopeless finds a product by binary search, and its slot here is also its index in groups_
    // and group_of_.
    std::sort(offered_.begin(), offered_.end());
    groups_.resize(offered_.size());
    group_of_.resize(offered_.size());
    for (std::size_t slot = 0; slot < offered_.size(); ++slot) {
        const std::uint32_t p = offered_[slot];
        std::vector<Group>& groups = groups_[slot];
        std::vector<std::uint32_t>& group_of = group_of_[slot];
        group_of.resize(exits.size());
        for (std::size_t e = 0; e < exits.size(); ++e) {
            // If the cheapest product covering the reach costs 3.0, a riding at 2.0 on a ticket
            // that does not cover it can end there at no less than 5.0.
            const double extra = covers_any(products[p], reach[e]) ? 0.0 : cheapest_cover[e];
            // Exact comparison is enough, as each extra is zero, infinity or an unchanged copy of
            // an offered price.
            auto found = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.extra == extra; });
            if (found == groups.end()) found = groups.insert(groups.end(), Group{extra, {}, 0.0, 0});
            found->exits.push_back(static_cast<std::uint32_t>(e));
            group_of[e] = static_cast<std::uint32_t>(found - groups.begin());
        }
        for (Group& group : groups) refresh(group);
    }
}

// Takes the highest fare among the group's rows and, among the rows at that fare, the latest time.
// Rows of 4.0 in 900 s, 6.0 in 1200 s and 6.0 in 1500 s give 6.0 and 1500 s, so a riding that
// fails these bounds fails each row.
void HopelessOffers::refresh(Group& group) const {
    group.fare = -INF;
    group.time = 0;
    for (const std::uint32_t e : group.exits) {
        // A row whose fare is not a number is never replaced; leaving
        // the group always open keeps the test on the safe side.
        const double fare = std::isnan(fare_[e]) ? INF : fare_[e];
        const std::uint32_t time = std::isnan(fare_[e]) ? UNREACHED : time_[e];
        if (fare > group.fare) {
            group.fare = fare;
            group.time = time;
        } else if (fare == group.fare) {
            group.time = std::max(group.time, time);
        }
    }
}

void HopelessOffers::update(std::size_t exit, double fare, std::uint32_t travel_time) {
    if (!on() || exit >= fare_.size()) return;
    // The fare before the change tells whether this row could have set a group's bounds. With rows
    // at 4.0 and 6.0, lowering the first leaves the bounds alone, while lowering the second to 5.0
    // calls for a refresh.
    const double old_fare = fare_[exit];
    fare_[exit] = fare;
    time_[exit] = travel_time;
    for (std::size_t slot = 0; slot < groups_.size(); ++slot) {
        Group& group = groups_[slot][group_of_[slot][exit]];
        // Only the dearest rows set the group's bounds.
        if (std::isnan(old_fare) || old_fare >= group.fare) refresh(group);
    }
}

bool HopelessOffers::hopeless(double fare, std::uint32_t product, std::uint32_t boarding,
                              std::uint32_t departure) const {
    // A NaN fare would fail both comparisons below for each group and come out as hopeless, so it
    // is answered first.
    if (!on() || std::isnan(fare)) return false;
    const auto slot = std::lower_bound(offered_.begin(), offered_.end(), product);
    // A product outside the offered ones has no groups to judge it by, so its riding is kept.
    if (slot == offered_.end() || *slot != product) return false;
    // One group that may still gain keeps the riding. Take a group at 6.0 and 1500 s with extra
    // 3.0, and a pass departing at 28800: a riding at 3.0 needs at least 6.0, so it is kept when
    // boarded by 30300 and gives nothing to this group from 30301 on. The tie at 30300 counts as
    // open because an equally fast journey with fewer rides can still replace a row.
    for (const Group& group : groups_[static_cast<std::size_t>(slot - offered_.begin())]) {
        const double least = fare + group.extra;
        if (least < group.fare) return false;
        if (least == group.fare && boarding <= saturating_sum(departure, group.time)) return false;
    }
    return true;
}

}  // namespace tarnio::zone_frontier
