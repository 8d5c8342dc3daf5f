// Transfer legs: one scan of a stop's stored edges, one token lookup, and
// at most one goal-directed street search per call.
#include "runtime/network/transfer_legs.h"

#include <array>

#include "runtime/routes/journey_records.h"

namespace tarnio::network {
namespace {

// Both ends of one transfer, kept in travel order. The stored sets are searched by this ordered
// pair, so swapping the two asks about the opposite transfer.
struct StopPair {
    StopIdx from;
    StopIdx to;
};

// The from stop goes first, so with two unknown identifiers the KeyError names the from stop.
StopPair resolved(const TransportNetwork& net, std::string_view from_stop, std::string_view to_stop) {
    const StopIdx from = net.resolve_stop(from_stop);
    return {from, net.resolve_stop(to_stop)};
}

// The pointer refers into the installed set's token map, so it may be used only while that set
// stays in place. A missing set and an edge without a token both give null.
const mode_transfers::RentalToken* token_of(const TransportNetwork& net, StopPair pair) {
    if (!net.mode_transfers) return nullptr;
    const auto found = net.mode_transfers->tokens.find({pair.from, pair.to});
    return found == net.mode_transfers->tokens.end() ? nullptr : &found->second;
}

// One leg under `mode` from the pickup stop's link for the mode to the drop
// stop's, drawn from coordinate to coordinate; none when either stop lacks
// a link or a coordinate, or no ride fits the budget.
std::optional<LegParts> drawn_ride(const TransportNetwork& net, std::string_view mode, double budget,
                                   StopIdx pickup, StopIdx drop, const AroundSearch& around) {
    // Looked up first because it throws: a missing graph or a mode that does not compile is an
    // error here, not an empty answer.
    const SharedProfile profile = net.multimodal_profile(mode);
    const graph::StreetNetwork& graph = net.installed_multimodal();
    const std::array ends{pickup, drop};
    // The targets follow the order of `ends`, one entry per stop, so [0] is the pickup link and
    // [1] the drop link.
    const auto targets = net.mode_link_targets(profile->definition().mode_bit(), ends);
    const auto from_point = net.stop_coordinate(pickup);
    const auto to_point = net.stop_coordinate(drop);
    // All four values are dereferenced by the search call below, so this check has to stay ahead
    // of it.
    if (!targets[0] || !targets[1] || !from_point || !to_point) return std::nullopt;
    return routed_leg(graph, *profile, *targets[0], *targets[1], *from_point, *to_point, budget, true, around);
}

}  // namespace

std::vector<std::optional<streets::Snap>> TransportNetwork::mode_link_targets(std::uint8_t mode_bit,
                                                                              std::span<const StopIdx> stops) const {
    const StopModeLinks& links = multimodal_stop_links(installed_multimodal());
    std::vector<std::optional<streets::Snap>> targets;
    targets.reserve(stops.size());
    // Each stop adds exactly one entry, which keeps result position i tied to stops[i]. A stop
    // index past the link table gives none instead of an out-of-range read.
    for (const StopIdx stop : stops)
        targets.push_back(stop.index() < links.per_stop.size() ? link_for_mode(links.per_stop[stop.index()], mode_bit)
                                                               : std::nullopt);
    return targets;
}

std::optional<TransferLeg> transfer_leg(const TransportNetwork& net, std::string_view from_stop,
                                        std::string_view to_stop, bool geometries,
                                        const std::optional<std::pair<std::string_view, double>>& transfer_mode) {
    const StopPair pair = resolved(net, from_stop, to_stop);
    const Transfer* edge = net.policy_transfers(transfer_mode).find(pair.from, pair.to);
    if (edge == nullptr) return std::nullopt;
    // Seconds and metres come from the stored edge and are not measured again on the path drawn
    // below.
    TransferLeg leg{edge->seconds, edge->meters, std::nullopt};
    if (geometries) {
        // Without a walking path the leg is still returned, only with no geometry.
        if (std::optional<routes::StreetPath> path = routes::stop_walk_path(net, pair.from, pair.to))
            leg.wkb = std::move(path->wkb);
    }
    return leg;
}

std::optional<mode_transfers::RentalToken> mode_transfer_token(const TransportNetwork& net,
                                                               std::string_view from_stop, std::string_view to_stop) {
    const mode_transfers::RentalToken* token = token_of(net, resolved(net, from_stop, to_stop));
    if (token == nullptr) return std::nullopt;
    // Returned as a copy, so the caller's token does not depend on the installed set.
    return *token;
}

std::optional<LegParts> mode_transfer_ride_leg(const TransportNetwork& net, std::string_view from_stop,
                                               std::string_view to_stop, const AroundSearch& around) {
    const mode_transfers::RentalToken* token = token_of(net, resolved(net, from_stop, to_stop));
    if (token == nullptr) return std::nullopt;
    // A non-null token proves that the set is present, which makes these dereferences valid. The
    // ride runs between the token's own pickup and drop stops; the two stops of the call only
    // serve as the lookup key.
    return drawn_ride(net, net.mode_transfers->mode, net.mode_transfers->budget, StopIdx(token->pickup_stop),
                      StopIdx(token->drop_stop), around);
}

std::optional<LegParts> carriage_ride_leg(const TransportNetwork& net, std::string_view from_stop,
                                          std::string_view to_stop, bool geometries, const AroundSearch& around) {
    const StopPair pair = resolved(net, from_stop, to_stop);
    if (!net.carriage_transfers) return std::nullopt;
    const mode_transfers::CarriageTransferSet& set = *net.carriage_transfers;
    const auto edges = set.transfers.edges_from(pair.from);
    // Marks and values are stored per edge of the whole set, so a position among this stop's edges
    // needs the stop's offset added. With an offset of 40, the edge at i = 2 has its mark and
    // value at 42.
    const std::size_t first = edges.empty() ? 0 : set.transfers.offsets()[pair.from.index()];
    for (std::size_t i = 0; i < edges.size(); ++i) {
        // An unmarked edge to the right stop is passed over and the scan goes on, so the first
        // marked one answers.
        if (edges[i].target != pair.to || !set.edge_marks[first + i]) continue;
        const double network_m = set.edge_values[first + i];
        // An edge of 1200 metres with a stored value of 1050 gives 1050 network metres and 150
        // connector metres.
        LegParts leg{edges[i].seconds, network_m, edges[i].meters - network_m, std::nullopt};
        if (geometries) {
            // Only the drawing is taken from the new search. Its own seconds and metres are
            // dropped, and a failed search leaves the stored figures without geometry.
            if (std::optional<LegParts> ride = drawn_ride(net, set.mode, set.budget, pair.from, pair.to, around))
                leg.wkb = std::move(ride->wkb);
        }
        return leg;
    }
    return std::nullopt;
}

}  // namespace tarnio::network
