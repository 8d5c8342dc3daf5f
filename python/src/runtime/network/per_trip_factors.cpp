// Per-trip tables spread over the timetable's trips, and the footpath set
// that emissions queries relax for a factor vector.
#include <cstdint>
#include <limits>

#include "emissions/grams.h"
#include "runtime/network/negative_emissions.h"
#include "runtime/network/router_gates.h"
#include "runtime/network/shortcut_sets.h"
#include "runtime/network/transport_network.h"

namespace tarnio::network {

std::vector<double> TransportNetwork::per_trip_values(const std::vector<std::pair<std::string, double>>& rows) const {
    constexpr double NO_FACTOR = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> values(timetable().trip_count(), NO_FACTOR);
    for (const auto& [trip_id, value] : rows) {
        refuse_if_negative(EmissionInput::Factor, value, "trip '{}'", trip_id);
        const std::vector<TripIdx>* trips = trip_ids().find(trip_id);
        if (trips == nullptr) continue;
        for (const TripIdx trip : *trips) values[trip.index()] = value;
    }
    // A finite factor whose grams would overflow is a user's input, not a
    // fault: every router then treats the trip as it treats one without.
    if (geometry && geometry->trip_count() == values.size()) {
        for (std::uint32_t t = 0; t < values.size(); ++t)
            if (emissions::grams_can_overflow(geometry->distances_of(TripIdx(t)), values[t])) values[t] = NO_FACTOR;
    }
    return values;
}

const Transfers& TransportNetwork::emissions_transfers(const std::vector<double>& factors) const noexcept {
    if (mcultra_transfers && mcultra_factors && mcultra_window &&
        whole_day(mcultra_window->first, mcultra_window->second) && same_factors(*mcultra_factors, factors))
        return *mcultra_transfers;
    return transfers;
}

}  // namespace tarnio::network
