#include "runtime/access/arrive_by_nearest.h"

#include <algorithm>
#include <numeric>

#include "routers/reverse/winners.h"
#include "support/cancellation.h"
#include "support/errors.h"

namespace tarnio::access {

namespace {

using reverse::winners::Winner;

// One origin's best journey per destination, reused from origin to origin.
class DestinationSlots {
public:
    explicit DestinationSlots(std::size_t destinations) : slots_(destinations) {}

    void clear() { std::fill(slots_.begin(), slots_.end(), Winner()); }

    Winner& at(std::uint32_t destination) {
        require(destination < slots_.size(), "tag outside the destinations");
        return slots_[destination];
    }

    // The first filled slot with the strictly least duration.
    std::optional<NearestDestination> nearest() const noexcept {
        std::optional<NearestDestination> best;
        for (std::size_t k = 0; k < slots_.size(); ++k) {
            if (!slots_[k].best()) continue;
            const std::uint32_t duration = slots_[k].duration();
            if (!best || duration < best->duration) best = NearestDestination{duration, static_cast<std::uint32_t>(k)};
        }
        return best;
    }

private:
    std::vector<Winner> slots_;
};

// Keeps, per stop, one state per tag: its winner in the arrive-by order. A
// walk to the stop shifts every state of the stop alike, so the winner
// through the stop is always this one's shift, and when it boards too early
// for the walk so do all the others (it boards latest). Ties of the order
// are equal states.
void keep_winners_per_tag(TaggedStatesByStop& states) {
    const auto by_tag_then_order = [](const TaggedStopState& a, const TaggedStopState& b) {
        if (a.tag != b.tag) return a.tag < b.tag;
        return reverse::search::candidate_before({a.time, a.round, a.arrival}, {b.time, b.round, b.arrival});
    };
    const std::atomic<bool>* const stop = current_stop_flag();
    for (auto& at_stop : states) {
        stop_if_raised(stop);
        std::sort(at_stop.begin(), at_stop.end(), by_tag_then_order);
        at_stop.erase(std::unique(at_stop.begin(), at_stop.end(),
                                  [](const TaggedStopState& a, const TaggedStopState& b) { return a.tag == b.tag; }),
                      at_stop.end());
    }
}

// The tagged states of `stop` left `walk` seconds before boarding; states
// boarding before the walk could have begun are skipped.
void offer_states(DestinationSlots& slots, const TaggedStatesByStop& states, StopIdx stop, std::uint32_t walk) {
    require(stop.index() < states.size(), "origin stop outside the timetable");
    for (const TaggedStopState& state : states[stop.index()])
        if (state.time >= walk) slots.at(state.tag).offer({state.time - walk, state.round, state.arrival});
}

}  // namespace

std::vector<std::optional<NearestDestination>> nearest_stops(const network::TransportNetwork& network,
                                                             const Request& request,
                                                             std::span<const StopIdx> origins,
                                                             std::span<const StopIdx> destinations) {
    // Each target is tagged by its own position among the destinations.
    std::vector<std::uint32_t> tags(request.egress.size());
    std::iota(tags.begin(), tags.end(), 0u);
    TaggedStatesByStop states = tagged_boarding_states(network, request, tags, origins);
    keep_winners_per_tag(states);
    const std::uint32_t deadline = request.departure;
    DestinationSlots slots(destinations.size());
    std::vector<std::optional<NearestDestination>> nearest;
    nearest.reserve(origins.size());
    const std::atomic<bool>* const stop = current_stop_flag();
    for (const StopIdx origin : origins) {
        stop_if_raised(stop);
        slots.clear();
        offer_states(slots, states, origin, 0);
        if (!request.excludes_stop(origin))
            for (std::size_t k = 0; k < destinations.size(); ++k)
                if (destinations[k] == origin)
                    slots.at(static_cast<std::uint32_t>(k)).offer(reverse::winners::own_candidate(deadline));
        nearest.push_back(slots.nearest());
    }
    return nearest;
}

NearestPoints nearest_points(const network::TransportNetwork& network, const graph::StreetNetwork& walking,
                             std::span<const graph::LatLon> origins, std::span<const graph::LatLon> destinations,
                             const time_matrices::WalkingLimits& limits, std::uint32_t deadline,
                             const time_matrices::RequestBasis& basis) {
    time_matrices::PointLinks links = time_matrices::link_points(walking, origins, destinations, limits);
    // Every destination's links, in destination order, tagged by its
    // position (a destination that did not snap adds none).
    std::vector<StopWalk> seeds;
    std::vector<std::uint32_t> tags;
    for (std::size_t k = 0; k < links.destination_links.size(); ++k) {
        if (!links.destination_links[k]) continue;
        for (const graph::WalkedStop& link : *links.destination_links[k]) {
            seeds.push_back({link.stop, link.seconds});
            tags.push_back(static_cast<std::uint32_t>(k));
        }
    }
    const Request request = time_matrices::basis_request(basis, {}, std::move(seeds), deadline);
    // Only the stops of the origins' access tables are read.
    std::vector<StopIdx> access_stops;
    for (const auto& table : links.access_tables)
        for (const StopWalk& access : table) access_stops.push_back(access.stop);
    TaggedStatesByStop states = tagged_boarding_states(network, request, tags, access_stops);
    keep_winners_per_tag(states);

    NearestPoints result;
    result.durations.reserve(origins.size());
    result.destinations.reserve(origins.size());
    DestinationSlots slots(destinations.size());
    const std::atomic<bool>* const stop = current_stop_flag();
    for (std::size_t i = 0; i < origins.size(); ++i) {
        stop_if_raised(stop);
        slots.clear();
        for (const StopWalk& access : links.access_tables[i]) offer_states(slots, states, access.stop, access.seconds);
        // A direct walk leaves as late as it can; on an equal departure it
        // beats every transit journey, which rides at least once.
        for (std::size_t k = 0; k < destinations.size(); ++k)
            reverse::winners::offer_direct_walk(slots.at(static_cast<std::uint32_t>(k)),
                                                links.direct_walks[i * destinations.size() + k], deadline);
        const auto nearest = slots.nearest();
        result.durations.push_back(nearest ? nearest->duration : UNREACHED);
        result.destinations.push_back(nearest ? nearest->destination : 0);
    }
    result.unsnapped_from = std::move(links.unsnapped_from);
    result.unsnapped_to = std::move(links.unsnapped_to);
    return result;
}

}  // namespace tarnio::access
