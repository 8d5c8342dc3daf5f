// Street policies of a coordinate as rows for the package's Python layer:
// the fastest choice per stop (with or without its metre split), the
// (seconds, grams) frontier per stop, and the street legs rebuilt from a
// choice's token. Each holds the interpreter lock apart from its street
// searches.
#include <cstdint>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "binding/batched.h"
#include "binding/methods.h"
#include "binding/stop_ids.h"
#include "network/network_class.h"
#include "network/street_leg_values.h"
#include "network/transfer_mode_arguments.h"
#include "runtime/network/multimodal_legs.h"
#include "runtime/network/street_policies.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

using network::ParetoChoice;
using network::PolicyMode;
using network::TransferMode;
using network::Winner;

// A time-only policy mode: (mode, max_seconds, paid_rental, eligible_stops).
struct TimeMode {
    // The factor of this PolicyMode stays at its default, since Converter<TimeMode> reads four
    // fields and a factor is not among them. TimeMode and PricedMode hold the same thing; they are
    // two types so that the argument's type picks the converter and with it the tuple length, 4 or
    // 5.
    PolicyMode mode;
};
// A Pareto policy mode: the same and the factor in grams per kilometre.
struct PricedMode {
    // Filled by Converter<PricedMode>, which takes the first four fields as for TimeMode and then
    // sets the factor from the fifth.
    PolicyMode mode;
};

// Reads fields 0 to 3, which both tuple forms share, and leaves the factor to the caller. The
// caller has built TupleFields with its own length, 4 or 5, so index 3 is in range for either.
PolicyMode policy_mode(const TupleFields& fields) {
    PolicyMode mode;
    mode.mode = to_text(fields[0]);
    mode.max_seconds = to_f64(fields[1]);
    mode.paid_rental = to_bool(fields[2]);
    // None and an empty list mean different things: None leaves eligible_stops as PolicyMode
    // starts it, while an empty list is assigned and gives the mode no choice at any stop.
    if (!fields[3].is_none()) mode.eligible_stops = to_text_list(fields[3]);
    return mode;
}

}  // namespace

// The unnamed namespace is closed above and opened again below because a specialization has to
// stand in a namespace that encloses its template, which a nested unnamed one does not.
template <>
struct Converter<TimeMode> {
    static TimeMode convert(nb::handle value) { return {policy_mode(TupleFields(value, 4))}; }
};
// The same first four fields as TimeMode, then the factor. A four-field tuple belongs to the
// time-only methods and a five-field one to the Pareto method, so the two lists of modes are not
// interchangeable.
template <>
struct Converter<PricedMode> {
    static PricedMode convert(nb::handle value) {
        const TupleFields fields(value, 5);
        PricedMode priced{policy_mode(fields)};
        priced.mode.factor = to_f64(fields[4]);
        return priced;
    }
};

namespace {

using Ids = std::vector<std::string>;

// Copies the PolicyMode out of each wrapper and keeps the order. The order carries meaning twice:
// Winner::mode and ParetoChoice::mode are positions in this vector, and an earlier position wins a
// tie between modes.
template <class Wrapped>
std::vector<PolicyMode> unwrapped(const std::vector<Wrapped>& modes) {
    std::vector<PolicyMode> policy;
    policy.reserve(modes.size());
    for (const Wrapped& m : modes) policy.push_back(m.mode);
    return policy;
}

// The modes come in as a span, which owns nothing, so callers keep the vector from unwrapped() in
// a named local until the search has returned. release_around is the hook with which the search
// gives up the interpreter lock; code outside it still runs with the lock held.
network::PolicyQuery policy_query(double latitude, double longitude, bool egress, std::span<const PolicyMode> modes,
                                  const Ids& exclude_stops, const std::optional<TransferMode>& transfer_mode) {
    return network::PolicyQuery{latitude, longitude, egress, modes, exclude_stops, transfer_mode, release_around};
}

// Tests whether a stop is present, not its value, so stop index 0 gives its public id and an empty
// optional gives None. The id belongs to the PublicStopIds cache, and nb::borrow takes a further
// reference to it for the row.
nb::object stop_or_none(PublicStopIds& ids, const std::optional<StopIdx>& stop) {
    return stop ? nb::borrow(ids(*stop)) : nb::none();
}

// Runs the time-only reduction and maps each stop's winner, in stop
// order, to row(ids, policy, stop, winner).
template <class Row>
nb::list winner_rows(const SharedNetwork& net, double latitude, double longitude, bool egress,
                     const std::vector<TimeMode>& modes, const Ids& exclude_stops,
                     const TimeTransferMode& transfer_mode, bool meters, Row&& row) {
    // Has to live until the last row is made: the query refers to it during the search, and the
    // row callbacks then look up policy[w.mode] in it.
    const std::vector<PolicyMode> policy = unwrapped(modes);
    // The meters flag is passed on to the reduction: reduced_street_rows, which reads the metre
    // fields of the winners, passes true, and reduced_street_offsets passes false.
    const network::StopWinners winners = network::reduce_street_choices(
        *net, policy_query(latitude, longitude, egress, policy, exclude_stops, transfer_mode.mode), meters);
    // One id cache serves the whole call, so a stop that turns up again as the via stop of other
    // rows goes through the same cache.
    PublicStopIds ids(*net);
    nb::list rows;
    // The loop index is the stop index, which gives the rows their stop order. A null winner means
    // no mode reaches the stop and adds no row: with winners at stops 0 and 2 of three, the list
    // holds two rows, so a row's place is not its stop index.
    for (std::uint32_t s = 0; s < winners.stop_count(); ++s) {
        if (const Winner* found = winners.at(StopIdx(s))) rows.append(row(ids, policy, StopIdx(s), *found));
    }
    return rows;
}

nb::list reduced_street_offsets(const SharedNetwork& net, double latitude, double longitude, bool egress,
                                const std::vector<TimeMode>& modes, const Ids& exclude_stops,
                                const TimeTransferMode& transfer_mode) {
    // No metre split is asked for, so the row must not read network_m, total_m or transfer_m. The
    // distance it does return belongs to the link, not to that split.
    return winner_rows(net, latitude, longitude, egress, modes, exclude_stops, transfer_mode, false,
                       [](PublicStopIds& ids, const std::vector<PolicyMode>& policy, StopIdx stop, const Winner& w) {
                           // Edge, fraction and distance of the link form the token that
                           // multimodal_leg takes back as edge, fraction and connector to rebuild
                           // the leg. With a via stop, the mode named here is the one ridden
                           // between the coordinate and that stop.
                           return nb::make_tuple(ids(stop), w.seconds, policy[w.mode].mode, w.link.edge.value(),
                                                 w.link.fraction, w.link.distance, stop_or_none(ids, w.via));
                       });
}

nb::list reduced_street_rows(const SharedNetwork& net, double latitude, double longitude, bool egress,
                             const std::vector<TimeMode>& modes, const Ids& exclude_stops,
                             const TimeTransferMode& transfer_mode) {
    // The captures are by reference, which holds because winner_rows calls the lambda before it
    // returns and does not keep it.
    const auto row = [&](PublicStopIds& ids, const std::vector<PolicyMode>& policy, StopIdx stop, const Winner& w) {
        const bool walking = network::walking_class(policy[w.mode].mode);
        // Null when the winner's transfer edge carries no rental ride; the three ride columns
        // below are then 0 and the transfer metres count as walked.
        const mode_transfers::RentalToken* ride = network::rental_ride(*net, w, stop, egress);
        // Three cases. A walking winner counts its own metres and the transfer's. With a rental
        // ride, the ride's metres come off the edge's: 900 m less a ride of 650 m leaves 250 m
        // walked. Otherwise the whole transfer is walked. The clamp covers a ride longer than its
        // edge, where 640 m less 650 m gives 0 instead of -10.
        const double walk_m = walking ? w.transfer_m + w.total_m
                              : ride  ? std::max(0.0, w.transfer_m - ride->ride_total_m)
                                      : w.transfer_m;
        nb::list fields;
        fields.append(ids(stop));
        fields.append(w.seconds);
        fields.append(policy[w.mode].mode);
        // For walking modes this and the next column are 0 because walk_m already holds total_m;
        // filling them as well would count the same metres twice.
        fields.append(walking ? 0.0 : w.network_m);
        // What the total has beyond the network is the connector: 1,250 m in total with 1,200 m on
        // streets gives 50 m.
        fields.append(walking ? 0.0 : w.total_m - w.network_m);
        fields.append(walk_m);
        fields.append(ride ? ride->ride_network_m : 0.0);
        fields.append(ride ? ride->ride_total_m : 0.0);
        fields.append(w.transfer_rental);
        fields.append(w.vehicle_seconds);
        fields.append(ride ? ride->ride_seconds : 0u);
        fields.append(stop_or_none(ids, w.via));
        return nb::tuple(fields);
    };
    return winner_rows(net, latitude, longitude, egress, modes, exclude_stops, transfer_mode, true, row);
}

nb::list pareto_street_rows(const SharedNetwork& net, double latitude, double longitude, bool egress,
                            const std::vector<PricedMode>& modes, const Ids& exclude_stops,
                            const PricedTransferMode& transfer_mode) {
    const std::vector<PolicyMode> policy = unwrapped(modes);
    // One frontier per stop, indexed by stop. The interpreter lock is held again once this
    // returns, so the rows below can be made.
    const auto frontiers = network::pareto_street_choices(
        *net, policy_query(latitude, longitude, egress, policy, exclude_stops, transfer_mode.mode));
    PublicStopIds ids(*net);
    nb::list rows;
    for (std::uint32_t s = 0; s < frontiers.size(); ++s) {
        // A stop adds as many rows as its frontier has choices, and none when the frontier is
        // empty. The order within the stop is kept as the search gave it.
        for (const ParetoChoice& p : frontiers[s]) {
            const bool walking = network::walking_class(policy[p.mode].mode);
            nb::list row;
            row.append(ids(StopIdx(s)));
            row.append(p.seconds);
            row.append(p.grams);
            row.append(policy[p.mode].mode);
            // The link token of this choice, to be handed to multimodal_leg together with the mode
            // and the stop, or the via stop when there is one.
            row.append(p.link.edge.value());
            row.append(p.link.fraction);
            row.append(p.link.distance);
            // The same rule as in reduced_street_rows: a walking choice reports 0 here and in the
            // next column, and puts its total into walk_m.
            row.append(walking ? 0.0 : p.network_m);
            row.append(walking ? 0.0 : p.total_m - p.network_m);
            // Unlike reduced_street_rows, a rental ride is not taken out of the transfer's metres:
            // a transfer of 900 m adds all 900 m here, and transfer_rental in the last column
            // marks it as holding a ride.
            row.append(walking ? p.total_m + p.transfer_m : p.transfer_m);
            row.append(stop_or_none(ids, p.via));
            row.append(p.transfer_rental);
            rows.append(nb::tuple(row));
        }
    }
    return rows;
}

// Rebuilds the leg for a link a policy row returned, under the mode named in that row. The edge
// number refers to the street network the row came from, so the token should not outlive a change
// of that network.
nb::object multimodal_leg(const SharedNetwork& net, double latitude, double longitude, const std::string& mode,
                          const std::string& stop, std::uint32_t edge, double fraction, double connector, bool egress,
                          double max_seconds, bool geometries) {
    return leg_tuple(network::multimodal_leg(*net, latitude, longitude, mode, stop, edge, fraction, connector, egress,
                                             max_seconds, geometries, release_around));
}

// Both ends are coordinates, so there is no link token to pass and both have to be snapped; a
// point that does not snap gives None here, where multimodal_leg raises ValueError.
nb::object multimodal_direct_leg(const SharedNetwork& net, const std::pair<double, double>& origin,
                                 const std::pair<double, double>& destination, const std::string& mode,
                                 double max_seconds, bool geometries) {
    return leg_tuple(
        network::multimodal_direct_leg(*net, origin, destination, mode, max_seconds, geometries, release_around));
}

}  // namespace

// Each docstring opens with a signature closed by "--" and a blank line, the layout CPython reads
// as a text signature. Its parameters follow those of the C++ function after the network, so a
// changed parameter has to be changed in both places.
void register_street_policies(NetworkClass& cls) {
    def_method<&reduced_street_offsets>(
        cls,
        "_reduced_street_offsets($self, latitude, longitude, egress, modes, exclude_stops=..., transfer_mode=None)"
        "\n--\n\n"
        "The fastest street choice per stop from a coordinate (egress=True: from the stop to the coordinate) under "
        "a street policy, as (stop_id, seconds, winning_mode, link_edge, link_fraction, connector_meters, "
        "via_stop) tuples in stop order.\n\n"
        "modes is a list of (mode, max_seconds, paid_rental, eligible_stops) tuples in declared order; "
        "eligible_stops is a list of stop ids or None. Per stop the fewest seconds win, then fewer paid rentals, "
        "then the earlier declared mode; an exact tie keeps the choice already held. Every direct choice of a "
        "vehicle mode (not 'walk' or 'wheelchair') may go on over one edge of the installed transfers, or, with "
        "transfer_mode=(mode, budget), of the mode-transfer set computed for exactly that mode and budget, which "
        "then names the stop it rode to as via_stop; a rental edge counts one more paid rental. A negative or NaN "
        "max_seconds or an empty eligible_stops list gives the mode no choice, yet a coordinate that snaps for it "
        "counts as snapped.\n\n"
        "Raises ValueError when the coordinate is too far from the multimodal street network for every mode (also "
        "for an empty modes list) and when the transfer set does not match; KeyError for an unknown stop id.");
    def_method<&reduced_street_rows>(
        cls,
        "_reduced_street_rows($self, latitude, longitude, egress, modes, exclude_stops=..., transfer_mode=None)"
        "\n--\n\n"
        "The same choices as _reduced_street_offsets with their metres, as (stop_id, seconds, winning_mode, "
        "vehicle_network_m, vehicle_connector_m, walk_m, transfer_network_m, transfer_total_m, transfer_rental, "
        "vehicle_seconds, transfer_seconds, via) tuples in stop order.\n\n"
        "A 'walk' or 'wheelchair' choice has no vehicle metres and carries its whole distance in walk_m. When the "
        "transfer edge carries a rental ride of the installed mode-transfer set, its ride metres and seconds fill "
        "the transfer columns and walk_m is the edge's metres less the ride's (at least 0); a 'wheelchair' set has "
        "no rental rides, so its columns stay 0.");
    def_method<&pareto_street_rows>(
        cls,
        "_pareto_street_rows($self, latitude, longitude, egress, modes, exclude_stops=..., transfer_mode=None)"
        "\n--\n\n"
        "Every street choice per stop that no other beats on both seconds and grams of CO2e, as (stop_id, seconds, "
        "grams, mode, link_edge, link_fraction, connector_meters, vehicle_network_m, vehicle_connector_m, walk_m, "
        "via_stop, transfer_rental) tuples, stops in order and each stop's choices by ascending seconds.\n\n"
        "modes is a list of (mode, max_seconds, paid_rental, eligible_stops, factor) tuples, factor in grams per "
        "passenger-kilometre of the mode's street metres ('walk' and 'wheelchair' weigh nothing, nor does a choice "
        "of zero metres); transfer_mode is None or (mode, budget, factor), whose factor prices a rental ride per "
        "metre ridden. NaN grams compare as larger than any number and are returned as NaN. Choices equal in both "
        "criteria keep fewer paid rentals, then the earlier declared mode. With every factor 0 each stop holds the "
        "choice _reduced_street_offsets gives. Errors as _reduced_street_offsets.");
    def_method<&multimodal_leg>(
        cls,
        "_multimodal_leg($self, latitude, longitude, mode, stop, edge, fraction, connector, egress, max_seconds, "
        "geometries)\n--\n\n"
        "The street leg between a coordinate and a stop's link (edge, fraction, connector) under one mode, "
        "coordinate to stop or, with egress=True, stop to coordinate, as (seconds, network_m, connector_m, wkb or "
        "None), or None when no leg fits max_seconds (a negative, NaN or infinite cutoff admits none).\n\n"
        "A coordinate equal to the stop's gives (0, 0.0, 0.0, a two-point line). Raises KeyError for an unknown "
        "stop, ValueError for a stop without coordinates, an invalid link and a coordinate farther than 1,600 m "
        "from every street the mode may use.");
    def_method<&multimodal_direct_leg>(
        cls,
        "_multimodal_direct_leg($self, origin, destination, mode, max_seconds, geometries)\n--\n\n"
        "The street leg between two (lat, lon) points under one mode as (seconds, network_m, connector_m, wkb or "
        "None), or None when either point does not snap within 1,600 m or no leg fits max_seconds.");
}

}  // namespace tarnio::binding
