/*
 * Resolves a carriage request against the network into one query that all searches of a call
 * share. The CarriageCall constructor checks the arguments and points the query at the network's
 * data and at vectors the call itself owns, so both must stay in place while the query is used.
 * prepare_day then adds the day timetable. Separate functions turn rows of stop ids into seeds for
 * the two planes.
 */
#include "runtime/carriage/carriage_call.h"

#include <cmath>

#include <fmt/format.h>

#include "runtime/network/services.h"
#include "support/errors.h"
#include "support/text.h"

namespace tarnio::carriage_calls {

namespace {

using network::TransportNetwork;

// NaN on either side never matches.
bool same_binding(const mode_transfers::CarriageTransferSet& set, const TransferMode& mode) {
    // Budgets are compared exactly, without tolerance: a set computed for 600 s does not serve a
    // request for 599.9 s.
    return set.mode == mode.mode && set.budget == mode.budget;
}

bool unknown_bikes_allowed(const std::string& rule) {
    if (rule == "allow") return true;
    if (rule == "forbid") return false;
    throw ValueError(fmt::format("unknown_bike_trips must be 'forbid' or 'allow', not {}", debug_quote(rule)));
}

// Per timetable trip, from its feed record's bikes_allowed.
std::vector<bool> vehicle_trips(const TransportNetwork& network, bool unknown_allowed) {
    // Each timetable trip reaches its feed record through trip_source. The rule decides only where
    // the feed leaves bikes_allowed unset; a stated value stands.
    const auto sources = network.timetable().trip_source();
    std::vector<bool> allowed(sources.size());
    for (std::size_t t = 0; t < sources.size(); ++t)
        allowed[t] = network.feed().trips.at(sources[t]).bikes_allowed.value_or(unknown_allowed);
    return allowed;
}

// No list allows parking at every stop, while a list that is present but empty allows it nowhere.
// Repeated ids set the same entry again.
std::vector<bool> park_stop_mask(const TransportNetwork& network,
                                 const std::optional<std::vector<std::string>>& park_stops) {
    if (!park_stops) return std::vector<bool>(network.stop_count(), true);
    std::vector<bool> mask(network.stop_count(), false);
    for (const std::string& id : *park_stops) mask[network.resolve_stop(id).index()] = true;
    return mask;
}

}  // namespace

// Rows naming the same stop each give their own seed; nothing is merged here.
std::vector<carriage::CarryingSeed> resolve_carrying_rows(const TransportNetwork& network,
                                                          const std::vector<CarryingRow>& rows) {
    std::vector<carriage::CarryingSeed> seeds;
    seeds.reserve(rows.size());
    for (const CarryingRow& row : rows) seeds.push_back({network.resolve_stop(row.stop), row.seconds, row.no_park_walk});
    return seeds;
}

std::vector<carriage::FreeSeed> resolve_free_rows(const TransportNetwork& network, const StopRows& rows) {
    std::vector<carriage::FreeSeed> seeds;
    for (const StopWalk& row : network.resolve_stop_rows(rows)) seeds.push_back({row.stop, row.seconds});
    return seeds;
}

CarriageCall::CarriageCall(const TransportNetwork& network, const std::string& date,
                           const std::optional<TransferMode>& transfer_mode, const std::string& unknown_rule,
                           const std::optional<std::vector<std::string>>& park_stops)
    : network_(&network),
      today_(network::active_services(network, date)),
      previous_(network::active_services_previous(network, date)) {
    // The service masks are already filled by the initialiser list, so the query can take their
    // addresses at once.
    query_.timetable = &network.timetable();
    query_.walking_transfers = &network.transfers;
    query_.active_today = &today_;
    query_.active_previous = &previous_;
    if (transfer_mode) {
        if (!network.carriage_transfers)
            throw ValueError(
                "street_policy transfers= with a carried vehicle needs the carriage set; compute it with "
                "compute_carriage_transfers(mode, budget)");
        const mode_transfers::CarriageTransferSet& set = *network.carriage_transfers;
        if (!same_binding(set, *transfer_mode))
            throw ValueError(fmt::format(
                "the computed carriage set is bound to ('{}', {} s), not ('{}', {} s); recompute with "
                "compute_carriage_transfers",
                set.mode, format_number(set.budget), transfer_mode->mode, format_number(transfer_mode->budget)));
        query_.carrying_transfers = &set.transfers;
        query_.edge_ride = &set.edge_marks;
    } else {
        // The vehicle walks the footpaths with the traveller and is never
        // ridden between stops.
        walking_edge_ride_.assign(network.transfers.transfers().size(), false);
        // Without a carried mode the Carrying plane runs on the same footpaths as
        // walking_transfers, with one false mark for each of them.
        query_.carrying_transfers = &network.transfers;
        query_.edge_ride = &walking_edge_ride_;
    }
    vehicle_allowed_ = vehicle_trips(network, unknown_bikes_allowed(unknown_rule));
    park_mask_ = park_stop_mask(network, park_stops);
    query_.vehicle_allowed = &vehicle_allowed_;
    query_.park_mask = &park_mask_;
}

// The constructor does not take the day timetable, so this has to run before a search reads it. A
// second call keeps the one already there.
void CarriageCall::prepare_day() {
    if (!query_.day) query_.day = network_->day_timetable(today_, previous_);
}

}  // namespace tarnio::carriage_calls
