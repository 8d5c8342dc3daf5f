/*
 * Turns per-stop street cells into priced rows between points. policy_cost_rows gives the search
 * only the cells' seconds, so each finished row knows its access and egress stop but not the
 * street choice behind them; street_shares keeps the choice per stop, and attribute_street_shares
 * looks it up to add metres and grams. fold_direct_walks must come last: it compares final travel
 * times, reads the street_flag that the attribution sets, and may replace, append and reorder
 * rows.
 */
#include "runtime/cost_matrices/policy_cost_rows.h"

#include <algorithm>
#include <atomic>

#include "geometry/wkb.h"
#include "routers/raptor/drivers.h"
#include "runtime/cost_matrices/least_cost_rows.h"
#include "streets/directed_legs.h"
#include "streets/directed_search.h"
#include "support/cancellation.h"

namespace tarnio::cost_matrices {
namespace {

// The direct snap limit of every point, whatever the walking arguments.
constexpr double DIRECT_SNAP_METERS = 1600.0;

// Runs once per journey end, so street_m, grams and rental accumulate over access and egress.
// Connector metres count as distance but are not priced: 2,000 m of network and 100 m of connector
// at a factor of 50 add 2,100 m and 100 g. The transfer part likewise adds its total metres but
// prices only its network metres.
void add_share(const StreetShare& share, costs::CostRow& row, double& street_m, double& grams, bool& rental,
               double transfer_factor) {
    row.walk_distance += share.walk_m;
    // Without the test a NaN factor would spoil rows that use no vehicle, since 0 times NaN is
    // NaN.
    if (share.vehicle_network_m > 0) grams += share.vehicle_network_m / 1000.0 * share.emission_factor;
    street_m += share.vehicle_network_m + share.vehicle_connector_m;
    street_m += share.transfer_total_m;
    if (share.transfer_network_m > 0) grams += share.transfer_network_m * transfer_factor;
    rental = rental || share.transfer_rental;
}

// Null means nothing to add: no map, no stop at that end of the row, or a stop the map lacks. The
// pointer refers into the map, so the map must outlive its use.
const StreetShare* share_of(const StreetShares* shares, std::uint32_t stop) {
    if (shares == nullptr || stop == costs::NO_STOP) return nullptr;
    const auto found = shares->find(StopIdx(stop));
    return found == shares->end() ? nullptr : &found->second;
}

// Keeps one entry per point, empty where the snap failed, so that the result can be indexed by
// point number; the failed numbers are also appended to unsnapped.
std::vector<std::optional<streets::Snap>> direct_snaps(const DirectMode& direct,
                                                       std::span<const graph::LatLon> points,
                                                       std::vector<std::uint32_t>& unsnapped) {
    std::vector<std::optional<streets::Snap>> snaps;
    snaps.reserve(points.size());
    for (std::size_t p = 0; p < points.size(); ++p) {
        snaps.push_back(graph::snap_for_profile(*direct.graph, *direct.profile, points[p].first, points[p].second,
                                                DIRECT_SNAP_METERS));
        if (!snaps.back()) unsnapped.push_back(static_cast<std::uint32_t>(p));
    }
    return snaps;
}

// Points hold latitude first while the line takes longitude first, hence the swapped members.
// Identical points get a line of two equal vertices without a search, matching their 0 s trip.
// When no leg is found the row simply stays without a geometry.
std::optional<std::vector<std::uint8_t>> direct_geometry(const DirectMode& direct, graph::LatLon from,
                                                         graph::LatLon to, const streets::Snap& from_snap,
                                                         const streets::Snap& to_snap) {
    geometry::Polyline line;
    if (from == to) {
        line = {{from.second, from.first}, {from.second, from.first}};
    } else {
        const auto leg =
            graph::directed_leg(*direct.graph, from_snap, to_snap, *direct.profile, from, to, direct.walk_budget);
        if (!leg) return std::nullopt;
        line.reserve(leg->geometry.size());
        for (const auto& [lon, lat] : leg->geometry) line.push_back({lon, lat});
    }
    return geometry::wkb_multi_line_string(std::span(&line, 1));
}

// street_distance and street_flag keep their defaults, so a direct trip that replaces a row also
// drops the street metres and rental mark attributed to it.
PolicyCostRow walking_policy_row(std::uint32_t destination, std::uint32_t seconds, double meters,
                                 const DirectMode& direct) {
    PolicyCostRow walk;
    walk.row = walking_row(destination, seconds, meters, direct.has_fares);
    return walk;
}

}  // namespace

StreetShares street_shares(std::span<const PolicyCell> cells) {
    StreetShares shares;
    std::unordered_map<StopIdx, std::uint32_t> seconds;
    for (const PolicyCell& cell : cells) {
        const auto [held, fresh] = seconds.try_emplace(cell.stop, cell.seconds);
        // A fresh entry already holds this cell's seconds, so the comparison alone would never
        // store its share. With cells of 300, 240 and 240 s for one stop, the second replaces the
        // first and the third changes nothing.
        if (fresh || cell.seconds < held->second) {
            held->second = cell.seconds;
            shares[cell.stop] = cell.share;
        }
    }
    return shares;
}

PolicyCostRow attribute_street_shares(costs::CostRow row, const StreetShares* access, const StreetShares* egress,
                                      double transfer_factor) {
    // The totals start from the rentals the row already has between rides, so these count even
    // when neither end has a share.
    bool rental = row.rental_transfers != 0;
    double street_m = row.rental_distance;
    double grams = 0.0;
    if (const StreetShare* share = share_of(access, row.access_stop))
        add_share(*share, row, street_m, grams, rental, transfer_factor);
    if (const StreetShare* share = share_of(egress, row.egress_stop))
        add_share(*share, row, street_m, grams, rental, transfer_factor);
    row.emissions += grams;
    return PolicyCostRow{std::move(row), street_m, rental};
}

// Needs call.direct to be set, result.rows to have an entry for each origin, and every row's
// target to be a valid destination index, because targets index seen and the snaps directly.
void fold_direct_walks(PolicyCostRows& result, const PolicyCostCall& call) {
    const DirectMode& direct = *call.direct;
    const auto from_snaps = direct_snaps(direct, call.origins, result.unsnapped_from);
    const auto to_snaps = direct_snaps(direct, call.destinations, result.unsnapped_to);
    std::vector<std::uint8_t> seen(call.destinations.size());
    // One street search per origin, and one more per drawn cell: the stop
    // flag is looked at before each, so an interrupt stops the fold within
    // one search however many points it has.
    const std::atomic<bool>* const stop = current_stop_flag();
    for (std::size_t o = 0; o < call.origins.size(); ++o) {
        stop_if_raised(stop);
        if (!from_snaps[o]) continue;
        const auto walks = graph::meters_to_snaps_impl(*direct.graph, *from_snaps[o], to_snaps, *direct.profile,
                                                       direct.walk_budget, nullptr, false);
        // The snap test comes first, so identical points that could not be snapped get no trip.
        // The metres include both snap distances: 500 m on the network with snaps of 12 m and 8 m
        // give 520 m.
        const auto candidate = [&](std::size_t d) -> std::optional<std::pair<std::uint32_t, double>> {
            if (!to_snaps[d]) return std::nullopt;
            if (call.origins[o] == call.destinations[d]) return std::pair<std::uint32_t, double>(0, 0.0);
            if (!walks[d]) return std::nullopt;
            return std::pair(walks[d]->seconds,
                             walks[d]->meters + from_snaps[o]->distance + to_snaps[d]->distance);
        };
        // Call only for a destination where candidate gave a value: that guarantees the
        // destination snap dereferenced here.
        const auto walking = [&](std::size_t d, std::pair<std::uint32_t, double> walk) {
            PolicyCostRow row = walking_policy_row(static_cast<std::uint32_t>(d), walk.first, walk.second, direct);
            if (direct.geometries) {
                stop_if_raised(stop);
                row.row.geometry =
                    direct_geometry(direct, call.origins[o], call.destinations[d], *from_snaps[o], *to_snaps[d]);
            }
            return row;
        };
        // The buffer is shared by the origins; a mark left from an earlier one would keep a
        // missing destination from being appended.
        std::fill(seen.begin(), seen.end(), std::uint8_t{0});
        std::vector<PolicyCostRow>& rows = result.rows[o];
        for (PolicyCostRow& row : rows) {
            const std::size_t d = row.row.target;
            // Marked before the candidate is known, so a row without a direct trip is kept as it
            // is.
            seen[d] = 1;
            const auto walk = candidate(d);
            if (!walk) continue;
            // On a tie at 600 s a row with a ride or a rental gives way to the direct trip, while
            // a row that only walks stays.
            const bool ridden = row.row.rides > 0 || row.street_flag;
            if (walk->first < row.row.travel_time || (walk->first == row.row.travel_time && ridden))
                row = walking(d, *walk);
        }
        for (std::size_t d = 0; d < call.destinations.size(); ++d)
            if (!seen[d])
                if (const auto walk = candidate(d)) rows.push_back(walking(d, *walk));
        // Replaced rows keep their place but new ones land at the end: targets 0, 3 followed by 1,
        // 2 become 0, 1, 2, 3.
        std::stable_sort(rows.begin(), rows.end(),
                         [](const PolicyCostRow& a, const PolicyCostRow& b) { return a.row.target < b.row.target; });
    }
}

PolicyCostRows policy_cost_rows(const PolicyCostCall& call, ProgressSink* progress) {
    std::vector<std::vector<streets::WalkedStop>> egress_lists;
    egress_lists.reserve(call.egress.size());
    for (const auto& cells : call.egress) {
        std::vector<streets::WalkedStop>& list = egress_lists.emplace_back();
        list.reserve(cells.size());
        for (const PolicyCell& cell : cells) list.push_back({cell.stop, cell.seconds, 0.0});
    }
    // The seeds carry no metres: a row's walk distance holds only its
    // mid-journey transfers until the attribution adds the cells' own.
    const std::vector<costs::AccessMetres> access_metres(call.requests.size());
    // The day timetable is taken from the first request and serves the whole search; the empty
    // test is needed because front() on an empty span is undefined.
    drivers::CostRows searched = raptor::drivers::cost_matrix_to_points_with_progress(
        call.network.timetable(), call.transfers, call.requests, access_metres, egress_lists, call.inputs, progress,
        call.requests.empty() ? nullptr : call.network.day_timetable(call.requests.front()));

    std::vector<StreetShares> egress_shares;
    egress_shares.reserve(call.egress.size());
    // Built once because the destinations are the same for every origin, whereas the access shares
    // below belong to a single origin.
    for (const auto& cells : call.egress) egress_shares.push_back(street_shares(cells));
    PolicyCostRows result;
    result.rows.resize(searched.size());
    for (std::size_t o = 0; o < searched.size(); ++o) {
        const StreetShares access_shares = street_shares(call.access[o]);
        result.rows[o].reserve(searched[o].size());
        for (costs::CostRow& row : searched[o]) {
            const StreetShares* egress = row.target < egress_shares.size() ? &egress_shares[row.target] : nullptr;
            result.rows[o].push_back(
                attribute_street_shares(std::move(row), &access_shares, egress, call.transfer_factor));
        }
        searched[o] = {};
    }
    if (call.direct) fold_direct_walks(result, call);
    return result;
}

}  // namespace tarnio::cost_matrices
