/*
 * Turns journey records and per-stop times into the dictionaries that Python callers receive. A
 * routed journey first becomes a record through routes::journey_record, and its legs are then
 * written one by one; carriage journeys arrive as records and take a parallel path that shares the
 * helpers for times, transit stops and distances. Python dictionaries keep insertion order, so the
 * order of the assignments is the key order callers see. All of this creates Python objects and
 * needs the interpreter lock held.
 */
#include "routes/journey_dicts.h"

#include <string>

#include <nanobind/stl/string.h>

#include "binding/stop_ids.h"
#include "runtime/routes/route_requests.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

using routes::LegKind;
using routes::LegRecord;

// Length and pointer are passed together, so the text is not cut at an embedded zero byte.
nb::str text(const std::string& value) { return nb::str(value.data(), value.size()); }

nb::object optional_text(const std::optional<std::string>& value) {
    // The cast to nb::object gives both branches of the conditional a common type; a str and a
    // None would not have one.
    return value ? nb::object(text(*value)) : nb::none();
}

nb::object optional_float(const std::optional<double>& value) {
    return value ? nb::object(nb::float_(*value)) : nb::none();
}

const char* kind_name(LegKind kind) {
    switch (kind) {
        case LegKind::Access: return "access";
        case LegKind::Transit: return "transit";
        case LegKind::Transfer: return "transfer";
        case LegKind::Egress: return "egress";
        case LegKind::Walk: return "walk";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new kind is not handled.
    return "walk";
}

// The keys every kind ends with: times, distance, provenance, geometry, then
// the walked street edges when a street path was drawn.
void set_times(nb::dict& d, std::uint32_t departure, std::uint32_t arrival) {
    d["departure_s"] = departure;
    d["arrival_s"] = arrival;
}

// Distance, provenance, geometry, then the walked street edges.
void set_distance_tail(nb::dict& d, const LegRecord& leg) {
    // Missing values are written as None, so these first three keys are present on every leg that
    // gets this tail.
    d["distance_m"] = optional_float(leg.distance_m);
    d["distance_provenance"] =
        leg.provenance ? nb::object(nb::str(leg.provenance->data(), leg.provenance->size())) : nb::none();
    d["geometry"] = leg.geometry ? nb::object(nb::bytes(leg.geometry->data(), leg.geometry->size())) : nb::none();
    // For a transit leg, or when the street trace or the geometry is missing, the two street keys
    // are left out altogether and not set to None. Readers have to test for the keys.
    if (leg.kind == LegKind::Transit || !leg.street || !leg.geometry) return;
    nb::list edges;
    for (const graph::EdgePiece& piece : leg.street->edges)
        edges.append(nb::make_tuple(piece.edge.value(), piece.share));
    d["street_edges"] = edges;
    d["street_meters"] = leg.street->meters;
}

// Declared ahead because leg_dict uses it before its definition.
void set_transit_stops(nb::dict& d, const LegRecord& leg);

// The type comes first, then the stop keys of the kind, then times and the distance tail. A walk
// leg touches no stop and so adds no stop keys.
nb::dict leg_dict(const LegRecord& leg) {
    nb::dict d;
    d["type"] = kind_name(leg.kind);
    switch (leg.kind) {
        case LegKind::Access:
            d["to_stop"] = text(leg.to_stop);
            break;
        case LegKind::Transit:
            set_transit_stops(d, leg);
            break;
        case LegKind::Transfer:
            d["from_stop"] = text(leg.from_stop);
            d["to_stop"] = text(leg.to_stop);
            break;
        case LegKind::Egress:
            d["from_stop"] = text(leg.from_stop);
            break;
        case LegKind::Walk:
            break;
    }
    set_times(d, leg.departure, leg.arrival);
    set_distance_tail(d, leg);
    return d;
}

// Times are left to the caller, because a carriage leg puts bike_aboard between them and the
// distance tail.
void set_transit_stops(nb::dict& d, const LegRecord& leg) {
    d["trip_id"] = text(leg.trip_id);
    d["route_id"] = text(leg.route_id);
    d["route_short_name"] = optional_text(leg.route_short_name);
    d["board_stop"] = text(leg.board_stop);
    d["alight_stop"] = text(leg.alight_stop);
}

// The one flag is published under a name that depends on the kind: carrying on access and egress,
// bike_aboard on transit, ride on transfers. A park leg does not publish it.
nb::dict carriage_leg_dict(const carriage_calls::CarriageLegRecord& leg) {
    using carriage_calls::CarriageLegKind;
    nb::dict d;
    switch (leg.kind) {
        case CarriageLegKind::Access:
            d["type"] = "access";
            d["carrying"] = leg.flag;
            d["to_stop"] = text(leg.to_stop);
            set_times(d, leg.departure, leg.arrival);
            break;
        case CarriageLegKind::Transit:
            d["type"] = "transit";
            set_transit_stops(d, leg.transit);
            // A transit leg keeps its times in the nested record, so they are read from there and
            // not from the outer departure and arrival.
            set_times(d, leg.transit.departure, leg.transit.arrival);
            d["bike_aboard"] = leg.flag;
            set_distance_tail(d, leg.transit);
            break;
        case CarriageLegKind::Transfer:
            d["type"] = "transfer";
            d["ride"] = leg.flag;
            d["from_stop"] = text(leg.from_stop);
            d["to_stop"] = text(leg.to_stop);
            set_times(d, leg.departure, leg.arrival);
            break;
        case CarriageLegKind::Park:
            d["type"] = "park";
            // Parking happens at a single stop, which the record holds in from_stop.
            d["stop"] = text(leg.from_stop);
            set_times(d, leg.departure, leg.arrival);
            break;
        case CarriageLegKind::Egress:
            d["type"] = "egress";
            d["carrying"] = leg.flag;
            d["from_stop"] = text(leg.from_stop);
            set_times(d, leg.departure, leg.arrival);
            break;
    }
    return d;
}

}  // namespace

nb::dict journey_dict(const routes::JourneyRecord& journey) {
    nb::dict d;
    d["departure_s"] = journey.departure;
    d["arrival_s"] = journey.arrival;
    d["rides"] = journey.rides;
    nb::list legs;
    for (const LegRecord& leg : journey.legs) legs.append(leg_dict(leg));
    d["legs"] = legs;
    return d;
}

nb::dict carriage_journey_dict(const carriage_calls::CarriageJourneyRecord& journey) {
    nb::dict d;
    d["departure_s"] = journey.departure;
    d["arrival_s"] = journey.arrival;
    d["rides"] = journey.rides;
    nb::list legs;
    for (const carriage_calls::CarriageLegRecord& leg : journey.legs) legs.append(carriage_leg_dict(leg));
    d["legs"] = legs;
    return d;
}

// The flag and the transfers only shape the record; journey_dict then writes whatever the record
// contains.
nb::dict journey_to_dict(const network::TransportNetwork& network, const Journey& journey,
                         const points::WalkMaps* walk_maps, const routes::RoutePoints* points, bool geometries,
                         const Transfers& transfers) {
    return journey_dict(routes::journey_record(network, journey, walk_maps, points, geometries, transfers));
}

nb::dict stop_times_dict(const network::TransportNetwork& network,
                         std::span<const std::optional<std::uint32_t>> times) {
    PublicStopIds ids(network);
    nb::dict d;
    // The position in the span is the stop index. The test is on presence and not on the number,
    // so values of 0, none and 540 give two entries, the first being 0.
    for (std::size_t s = 0; s < times.size(); ++s)
        if (times[s]) d[ids(StopIdx(static_cast<std::uint32_t>(s)))] = *times[s];
    return d;
}

nb::dict arrivals_dict(const network::TransportNetwork& network,
                       std::span<const std::optional<std::uint32_t>> arrivals, std::uint32_t departure) {
    // The vector is named because stop_times_dict only views it through a span and does not own
    // it.
    const std::vector<std::optional<std::uint32_t>> times = routes::travel_times(arrivals, departure);
    return stop_times_dict(network, times);
}

}  // namespace tarnio::binding
