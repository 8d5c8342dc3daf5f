/*
 * Turns the ids and dates a caller names into flat tables indexed by service row, route, trip or
 * stop, so a search can test an entry by position instead of comparing strings. The service
 * functions parse the date text and then ask the calendar about each row. The exclusion masks are
 * built one list at a time and bundled into one shared immutable object, with null standing for no
 * exclusion at all. The penalty table instead folds bans and penalties into one number per route.
 * Nothing here changes the network.
 */
#include "runtime/network/services.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "runtime/options/service_date.h"

namespace tarnio::network {
namespace {

std::vector<bool> services_on(const TransportNetwork& network, options::Date date) {
    const gtfs::ServiceCalendar& calendar = network.build().calendar;
    std::vector<bool> flags(calendar.service_count());
    for (std::uint32_t row = 0; row < flags.size(); ++row) flags[row] = calendar.runs_on(row, date);
    return flags;
}

// Scans the feed's routes rather than looking up each id, so an id that matches no route leaves no
// trace. An empty list gives an empty vector, not a mask of false entries.
std::vector<bool> route_mask(const TransportNetwork& network, const std::vector<std::string>& ids) {
    if (ids.empty()) return {};
    const std::unordered_set<std::string> wanted(ids.begin(), ids.end());
    const auto& routes = network.feed().routes;
    std::vector<bool> mask(routes.size());
    for (std::uint32_t r = 0; r < routes.size(); ++r) mask[r] = wanted.contains(network.public_route_id(r));
    return mask;
}

// One public id can stand for several timetable trips, and each of them is marked.
std::vector<bool> trip_mask(const TransportNetwork& network, const std::vector<std::string>& ids) {
    if (ids.empty()) return {};
    std::vector<bool> mask(network.timetable().trip_count());
    for (const std::string& id : ids)
        if (const auto* trips = network.trip_ids().find(id))
            for (const TripIdx trip : *trips) mask[trip.index()] = true;
    return mask;
}

std::vector<bool> stop_mask(const TransportNetwork& network, const std::vector<std::string>& ids) {
    if (ids.empty()) return {};
    std::vector<bool> mask(network.stop_count());
    for (const std::string& id : ids) mask[network.resolve_stop(id).index()] = true;
    return mask;
}

bool any_set(const std::vector<bool>& mask) { return std::find(mask.begin(), mask.end(), true) != mask.end(); }

}  // namespace

std::vector<bool> active_services(const TransportNetwork& network, std::string_view date) {
    return services_on(network, options::parse_service_date(date));
}

std::vector<bool> active_services_previous(const TransportNetwork& network, std::string_view date) {
    // The text is parsed before stepping back, so a malformed date is reported ahead of a missing
    // previous day.
    return services_on(network, options::previous_service_day(options::parse_service_date(date)));
}

std::shared_ptr<const Exclusions> exclusion_masks(const TransportNetwork& network,
                                                  const std::vector<std::string>& routes,
                                                  const std::vector<std::string>& trips,
                                                  const std::vector<std::string>& stops) {
    if (routes.empty() && trips.empty() && stops.empty()) return nullptr;
    Exclusions exclusions;
    exclusions.routes = route_mask(network, routes);
    exclusions.trips = trip_mask(network, trips);
    exclusions.stops = stop_mask(network, stops);
    // Ids that match nothing still produce full-length masks of false: excluding only an unknown
    // route "X" ends here as null, the same as passing no lists.
    if (!any_set(exclusions.routes) && !any_set(exclusions.trips) && !any_set(exclusions.stops)) return nullptr;
    return std::make_shared<const Exclusions>(std::move(exclusions));
}

std::vector<std::uint32_t> route_penalty_mask(const TransportNetwork& network,
                                              const std::vector<std::string>& banned_routes,
                                              const std::vector<std::pair<std::string, std::uint64_t>>& penalties) {
    if (banned_routes.empty() && penalties.empty()) return {};
    constexpr std::uint32_t BANNED = 0xFFFFFFFF;
    // One below the ban marker, so that a huge penalty can never read as a ban.
    constexpr std::uint64_t MAX_PENALTY = BANNED - 1;
    const std::unordered_set<std::string> banned(banned_routes.begin(), banned_routes.end());
    std::unordered_map<std::string, std::uint32_t> penalty_of;
    // Clamping happens in 64 bits, before narrowing: 4294967296 becomes 4294967294, where a bare
    // cast would wrap to 0. When an id is repeated, its last penalty wins.
    for (const auto& [id, penalty] : penalties)
        penalty_of.insert_or_assign(id, static_cast<std::uint32_t>(std::min(penalty, MAX_PENALTY)));
    const auto& routes = network.feed().routes;
    std::vector<std::uint32_t> table(routes.size(), 0);
    for (std::uint32_t r = 0; r < routes.size(); ++r) {
        const std::string id = network.public_route_id(r);
        // The ban is tested first, so a route both banned and penalised is banned.
        if (banned.contains(id)) {
            table[r] = BANNED;
        } else if (const auto it = penalty_of.find(id); it != penalty_of.end()) {
            table[r] = it->second;
        }
    }
    return table;
}

}  // namespace tarnio::network
