/*
 * Runs one zone-fare search over the departures of a window and returns what the fold has
 * gathered, either as rows per cutoff or as cheapest rows with the nodes their journeys hang on.
 * Both entry points build a starting fold, send it through drive and take the same alternative
 * back out of the variant. chain then turns a node index from a cheapest row into a departure, a
 * stop and steps in travel order.
 */
#include <algorithm>
#include <variant>

#include "routers/fare_frontier/departures.h"
#include "routers/time_sums.h"
#include "routers/zone_frontier/search.h"
#include "support/errors.h"

namespace tarnio::zone_frontier {

namespace {

// The request whose departure candidates the search runs at: with
// seed_walks, the origin also starts one footpath from each access stop.
Request candidate_request(const ZoneFrontierQuery& query, const Request& request) {
    Request widened = request;
    if (!query.seed_walks) return widened;
    // The loop reads request.access and appends to the copy, so no push disturbs the iteration and
    // footpaths are not chained. An access of 300 s and a walk of 60 s add a stop at 360 s.
    for (const StopWalk& access : request.access)
        for (const Walk& walk : query.transfers.walks_from(access.stop))
            widened.access.push_back({walk.target, saturating_sum(access.seconds, walk.seconds)});
    return widened;
}

}  // namespace

std::pair<Fold, std::vector<Node>> drive(const ZoneFrontierQuery& query, const Request& request,
                                         std::span<const StopWalk> destinations, std::uint32_t window, Fold fold) {
    const std::vector<std::uint32_t> departures = fare_frontier::frontier_departures(
        query.timetable, candidate_request(query, request), window, query.departure_step);
    // The search gets the request as it came, not the widened one: with seed_walks its own seeding
    // adds these footpaths, and a widened request would let it walk twice in a row.
    ZoneFrontierSearch search(query, request, destinations, std::move(fold));
    // The passes share bags, run ledger and fold, and the search's skips rely on later passes
    // starting earlier, so the order of the departures matters.
    for (const std::uint32_t departure : departures) search.pass(departure);
    return std::move(search).into_fold();
}

FrontierRows zone_frontier_cutoffs(const ZoneFrontierQuery& query, const Request& request,
                                   std::span<const StopWalk> destinations, std::uint32_t window,
                                   std::span<const double> cutoffs) {
    const std::size_t count = query.destination_count.value_or(destinations.size());
    // Several entries may lead to one destination here, and each owner becomes an index into the
    // fold's rows, so one at or above count would write outside them.
    if (query.destination_count) {
        const auto outside = [&](std::uint32_t owner) { return owner >= count; };
        require(query.pair_destinations.size() == destinations.size() &&
                    std::none_of(query.pair_destinations.begin(), query.pair_destinations.end(), outside),
                "every pair leads to one of the destinations");
    }
    CutoffFold empty{FrontierRows(count, std::vector<std::optional<FrontierRow>>(cutoffs.size())),
                     std::vector<double>(cutoffs.begin(), cutoffs.end())};
    auto [fold, nodes] = drive(query, request, destinations, window, std::move(empty));
    auto* cutoff = std::get_if<CutoffFold>(&fold);
    if (cutoff == nullptr) unreachable("the cutoff fold returns the cutoff fold");
    return std::move(cutoff->rows);
}

std::pair<std::vector<std::optional<ZoneRow>>, std::vector<Node>> zone_frontier_warm(
    const ZoneFrontierQuery& query, const Request& request, std::span<const StopWalk> destinations,
    std::uint32_t window, std::span<const double> budgets, std::span<const std::optional<std::uint32_t>> candidates) {
    CheapestFold start{std::vector<std::optional<ZoneRow>>(destinations.size()),
                       std::vector<double>(budgets.begin(), budgets.end())};
    // A candidate time enters as a row at the full budget with no journey behind it. With budget
    // 5.0 and candidate 1800 s, a journey at 5.0 in 1800 s on 2 rides replaces it, being below 255
    // rides, while one at 5.0 in 1801 s does not.
    for (std::size_t i = 0; i < destinations.size() && i < candidates.size(); ++i)
        if (candidates[i] && i < budgets.size()) start.rows[i] = ZoneRow{budgets[i], *candidates[i], NO_NODE, 0, 255};
    auto [fold, nodes] = drive(query, request, destinations, window, std::move(start));
    auto* cheapest = std::get_if<CheapestFold>(&fold);
    if (cheapest == nullptr) unreachable("the cheapest fold returns the cheapest fold");
    return {std::move(cheapest->rows), std::move(nodes)};
}

Chain chain(std::span<const Node> nodes, std::uint32_t node) {
    Chain out;
    std::uint32_t at = node;
    while (true) {
        require(at < nodes.size(), "node index outside the arena");
        const Node& current = nodes[at];
        if (const auto* root = std::get_if<RootNode>(&current)) {
            out.departure = root->departure;
            out.stop = root->stop;
            break;
        }
        std::uint32_t parent = NO_NODE;
        if (const auto* ride = std::get_if<RideNode>(&current)) {
            out.steps.push_back(RideStep{ride->board_pos, ride->alight_pos, ride->trip, ride->day_offset});
            parent = ride->parent;
        } else {
            const auto& walk = std::get<WalkNode>(current);
            out.steps.push_back(WalkStep{walk.from, walk.to});
            parent = walk.parent;
        }
        // Parents are recorded before their children: a chain always ends.
        require(parent < at, "node index outside the arena");
        at = parent;
    }
    // The walk ran from the last step back to the root, so the steps stand in reverse until here.
    std::reverse(out.steps.begin(), out.steps.end());
    return out;
}

}  // namespace tarnio::zone_frontier
