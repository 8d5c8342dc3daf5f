// Read-only views of the network's catalogue. Each call builds fresh Python
// objects; callers cache them on the Python side.
#include <string>

#include <nanobind/stl/optional.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>
#include <nanobind/stl/tuple.h>
#include <nanobind/stl/vector.h>

#include "binding/methods.h"
#include "network/network_class.h"
#include "runtime/network/catalogue.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

using network::TransportNetwork;

// The test is on presence and not on the number, so a stored 0.0 stays 0.0 and only an absent
// value becomes None.
nb::object optional_float(const std::optional<double>& value) {
    return value ? nb::object(nb::float_(*value)) : nb::none();
}

// Keeps three states apart: the condition asks whether a value is there, the dereference what it
// is. A stored false gives False, not None.
nb::object optional_bool(const std::optional<bool>& value) {
    return value ? nb::object(nb::bool_(*value)) : nb::none();
}

// Passing pointer and size keeps the full text even with an embedded NUL. A present but empty
// string gives "", not None.
nb::object optional_text(const std::optional<std::string>& value) {
    return value ? nb::object(nb::str(value->data(), value->size())) : nb::none();
}

// Row i describes the stop with index i; no stop is skipped, so other lists in stop order can be
// matched with this one by position.
nb::list stops(NetworkObject& self) {
    const SharedNetwork net(self);
    nb::list rows;
    for (std::uint32_t i = 0; i < net->feed().stops.size(); ++i) {
        // A stop has a coordinate only when both of its halves are there.
        const gtfs::Stop& stop = net->feed().stops[i];
        const bool located = stop.stop_lat && stop.stop_lon;
        // A stop with latitude 52.5 and no longitude is listed as (id, None, None), so a caller
        // needs to test only one of the two.
        rows.append(nb::make_tuple(net->public_stop_id(StopIdx(i)),
                                   optional_float(located ? stop.stop_lat : std::nullopt),
                                   optional_float(located ? stop.stop_lon : std::nullopt)));
    }
    return rows;
}

// Walks the public trip ids rather than the feed's trips, so a feed trip that has no key in the
// index does not appear.
nb::list trips(NetworkObject& self) {
    const SharedNetwork net(self);
    const network::TripIndex& index = net->trip_ids();
    nb::list rows;
    for (std::size_t k = 0; k < index.keys().size(); ++k) {
        // One public id can stand for several timetable trips; the first supplies the route for
        // all of them. This relies on each key having at least one trip, since front() on an empty
        // sequence is undefined.
        const TripIdx first = index.trips_of_key(k).front();
        // Two index spaces meet here: source_of turns a timetable trip index into a row of the
        // feed's trips. Using the timetable index directly would pick another trip wherever the
        // two differ.
        const gtfs::Trip& trip = net->feed().trips.at(net->timetable().source_of(first));
        rows.append(nb::make_tuple(index.keys()[k], net->public_route_id(trip.route)));
    }
    return rows;
}

// Goes through the same keys in the same order as trips(), so entry k here is the id in row k
// there.
nb::list trip_ids(NetworkObject& self) {
    const SharedNetwork net(self);
    nb::list ids;
    for (const std::string& key : net->trip_ids().keys()) ids.append(nb::str(key.data(), key.size()));
    return ids;
}

// The loop index is the route number that the id and agency lookups expect, which is why this is
// not a range-based loop.
nb::list routes(NetworkObject& self) {
    const SharedNetwork net(self);
    nb::list rows;
    for (std::uint32_t r = 0; r < net->feed().routes.size(); ++r) {
        const gtfs::Route& route = net->feed().routes[r];
        // The cast hands Python a plain int for the route type.
        rows.append(nb::make_tuple(net->public_route_id(r), optional_text(network::route_agency(*net, r)),
                                   static_cast<int>(route.route_type)));
    }
    return rows;
}

// Carries no ids: entry i belongs to row i of stops(). A missing name is kept as None, because
// dropping it would shift all later entries.
nb::list stop_names(NetworkObject& self) {
    const SharedNetwork net(self);
    nb::list names;
    for (const gtfs::Stop& stop : net->feed().stops) names.append(optional_text(stop.stop_name));
    return names;
}

// Matched by position with routes(). The short and the long name are independent, so either or
// both can be None.
nb::list route_names(NetworkObject& self) {
    const SharedNetwork net(self);
    nb::list names;
    for (const gtfs::Route& route : net->feed().routes)
        names.append(nb::make_tuple(optional_text(route.route_short_name), optional_text(route.route_long_name)));
    return names;
}

// None says that the feed gives no answer, which callers must keep apart from False.
nb::list stop_wheelchair_boarding(NetworkObject& self) {
    const SharedNetwork net(self);
    nb::list rows;
    for (std::uint32_t i = 0; i < net->feed().stops.size(); ++i)
        rows.append(nb::make_tuple(net->public_stop_id(StopIdx(i)),
                                   optional_bool(net->feed().stops[i].wheelchair_boarding)));
    return rows;
}

// Goes over the feed's trips, not the timetable's, so its length and order can differ from those
// of trips() and trip_bikes_allowed(). Match the rows by trip id, not by position.
nb::list trip_wheelchair_accessible(NetworkObject& self) {
    const SharedNetwork net(self);
    nb::list rows;
    for (const gtfs::Trip& trip : net->feed().trips)
        rows.append(nb::make_tuple(net->public_id(trip.feed, trip.trip_id.view()),
                                   optional_bool(trip.wheelchair_accessible)));
    return rows;
}

// One flag per timetable trip, in timetable order. trip_source() holds the feed row of each: with
// sources 4 and 7 the result is the flags of feed trips 4 and 7, in that order.
nb::list trip_bikes_allowed(const SharedNetwork& net) {
    nb::list flags;
    for (const std::uint32_t source : net->timetable().trip_source())
        flags.append(optional_bool(net->feed().trips.at(source).bikes_allowed));
    return flags;
}

// The counts are keyed by tier name. Assignment replaces rather than adds, so each name has to
// come only once from the summary.
nb::dict distance_provenance_counts(NetworkObject& self) {
    const SharedNetwork net(self);
    nb::dict counts;
    for (const auto& [name, count] : network::distance_provenance_counts(*net))
        counts[nb::str(name.data(), name.size())] = count;
    return counts;
}

// An empty summary becomes None for the whole result, so a caller tests once before unpacking the
// three fields.
nb::object service_calendar(const SharedNetwork& net) {
    const auto summary = network::service_calendar_summary(*net);
    if (!summary) return nb::none();
    return nb::make_tuple(summary->first, summary->last, nb::cast(summary->trips_per_day));
}

// Nests three levels: routes, the components of each route, and the (mask, lons, lats) of each
// component. A route without components still adds an empty list, which keeps the outer position
// equal to the route's.
nb::list route_geometries(const SharedNetwork& net) {
    nb::list routes;
    for (const auto& components : network::route_geometries(*net)) {
        nb::list entries;
        for (const auto& component : components)
            entries.append(nb::make_tuple(component.mask, nb::cast(component.lons), nb::cast(component.lats)));
        routes.append(entries);
    }
    return routes;
}

}  // namespace

// Getters bound as properties take the bare object and open their own SharedNetwork; those bound
// with def_method receive one ready made.
void register_catalogue_getters(NetworkClass& cls) {
    cls.def_prop_ro("stops", &stops, "Stops as (stop_id, latitude or None, longitude or None), in stop order.");
    cls.def_prop_ro("trips", &trips, "Routable trips as (trip_id, route_id), one per public trip id.");
    cls.def_prop_ro("trip_ids", &trip_ids, "The public identifiers of the network's routable trips.");
    cls.def_prop_ro("routes", &routes, "Routes as (route_id, agency_id or None, route_type), in feed order.");
    cls.def_prop_ro(
        "stop_count", [](NetworkObject& self) { return SharedNetwork(self)->stop_count(); },
        "Number of stops in the network.");
    cls.def_prop_ro(
        "trip_count", [](NetworkObject& self) { return SharedNetwork(self)->timetable().trip_count(); },
        "Number of trips in the network.");
    cls.def_prop_ro(
        "pattern_count", [](NetworkObject& self) { return SharedNetwork(self)->timetable().pattern_count(); },
        "Number of stop-sequence patterns in the network.");
    // Reports sizes only and lays nothing out. The cache is used by reference, so the shared hold
    // must outlast both reads.
    cls.def_prop_ro(
        "_day_timetable_cache",
        [](NetworkObject& self) {
            const SharedNetwork net(self);
            const network::DayTimetableCache& cache = net->day_timetable_cache();
            return nb::make_tuple(cache.size(), cache.bytes());
        },
        "(day timetables, bytes) that single queries have laid out and kept.");
    cls.def_prop_ro(
        "_tbtr_day_cache",
        [](NetworkObject& self) {
            // Reads the same cache object as _day_timetable_cache, but its separate counters for
            // the TBTR data.
            const SharedNetwork net(self);
            const network::DayTimetableCache& cache = net->day_timetable_cache();
            return nb::make_tuple(cache.engine_layout_count(), cache.transfer_set_count(), cache.tbtr_bytes());
        },
        "(engine layouts, same-stop transfer sets, bytes) that TBTR queries and matrices have laid out and kept "
        "beside the day timetables.");
    cls.def_prop_ro("_stop_names", &stop_names, "The stop_name of each stop (None where absent), in stop order.");
    cls.def_prop_ro("_route_names", &route_names, "(route_short_name, route_long_name) of each route.");
    cls.def_prop_ro("stop_wheelchair_boarding", &stop_wheelchair_boarding,
                    "(stop_id, True / False / None) per stop: whether boarding is wheelchair accessible.");
    cls.def_prop_ro("trip_wheelchair_accessible", &trip_wheelchair_accessible,
                    "(trip_id, True / False / None) per feed trip: whether it is wheelchair accessible.");
    // Bound as a method, so Python has to call it with parentheses, unlike the properties around
    // it.
    def_method<&trip_bikes_allowed>(cls,
                                    "_trip_bikes_allowed($self)\n--\n\n"
                                    "bikes_allowed (True / False / None) per routable trip.");
    cls.def_prop_ro("distance_provenance_counts", &distance_provenance_counts,
                    "Routable trips per distance provenance tier; empty without trip distances.");
    def_method<&service_calendar>(
        cls,
        "_service_calendar($self)\n--\n\n"
        "(first date, last date, trips per day) over the days with scheduled trips, or None.");
    def_method<&route_geometries>(cls,
                                  "_route_geometries($self)\n--\n\n"
                                  "Per route, its geometry components as (mask, longitudes, latitudes).");
}

}  // namespace tarnio::binding
