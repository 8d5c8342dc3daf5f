/*
 * Numbers the stops of a destination list as dense slots and flattens a per-stop egress map into
 * triples in stop order.
 */
#include "routers/mcraptor/slots.h"

#include "support/errors.h"

namespace tarnio::mcraptor::products {

DestinationSlots number_slots(std::uint32_t stop_count, std::span<const std::uint32_t> destinations) {
    DestinationSlots slots;
    slots.slot_of_stop.assign(stop_count, 0);
    slots.slot_of_destination.reserve(destinations.size());
    for (const std::uint32_t stop : destinations) {
        require(stop < stop_count, "a destination stop beyond the timetable");
        std::uint32_t& numbered = slots.slot_of_stop[stop];
        // Stored values are slot plus one, as 0 marks a stop not numbered yet: stops 7, 3, 7 store
        // 1, 2, 1 and yield slots 0, 1, 0.
        if (numbered == 0) numbered = ++slots.slot_count;
        slots.slot_of_destination.push_back(numbered - 1);
    }
    return slots;
}

std::vector<EgressTriple> frontier_egress_entries(std::span<const std::vector<search::SlotEgress>> egress_by_stop) {
    std::vector<EgressTriple> triples;
    for (std::uint32_t stop = 0; stop < egress_by_stop.size(); ++stop)
        for (const search::SlotEgress& walk : egress_by_stop[stop]) triples.push_back({stop, walk.slot, walk.seconds});
    return triples;
}

}  // namespace tarnio::mcraptor::products
