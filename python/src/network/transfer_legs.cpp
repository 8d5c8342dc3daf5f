// Transfer legs of routed journeys, rebuilt for the package's Python
// layer: the transfer edge with its walked path, the rental token behind a
// merged edge and the drawn rides of rental and carriage edges. The two
// ride legs release the interpreter lock during their street search.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "binding/methods.h"
#include "network/network_class.h"
#include "network/street_leg_values.h"
#include "network/transfer_mode_arguments.h"
#include "runtime/network/transfer_legs.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

// Looks the edge up in the footpaths that transfer_mode selects: None becomes an empty binding and
// means the installed transfers, while a mode and budget name the computed set. The binding holds
// a view of the mode's text, which is valid because transfer_mode outlives the call. No
// release_around is passed, so the interpreter lock stays held throughout.
nb::object transfer_leg(const SharedNetwork& net, const std::string& from_stop, const std::string& to_stop,
                        bool geometries, const TimeTransferMode& transfer_mode) {
    const auto leg = network::transfer_leg(*net, from_stop, to_stop, geometries, transfer_binding(transfer_mode.mode));
    // None for the whole leg means that the edge does not exist. An edge that exists but has no
    // path to draw still gives its seconds and metres, with None in the third place.
    if (!leg) return nb::none();
    return nb::make_tuple(leg->seconds, leg->meters, optional_bytes(leg->wkb));
}

// Takes no mode or budget, because it asks the mode-transfer set the network holds at the time.
// The result describes the rental split into the walk before, the ride and the walk after.
nb::object mode_transfer_token(const SharedNetwork& net, const std::string& from_stop, const std::string& to_stop) {
    const auto token = network::mode_transfer_token(*net, from_stop, to_stop);
    if (!token) return nb::none();
    // The token stores its stops as plain numbers, so they are wrapped in StopIdx before their
    // public ids can be looked up. They are the ends of the ride and may differ from from_stop and
    // to_stop when there is a walk before or after it.
    return nb::make_tuple(net->public_stop_id(StopIdx(token->pickup_stop)),
                          net->public_stop_id(StopIdx(token->drop_stop)), token->ride_seconds, token->ride_network_m,
                          token->ride_total_m, token->pre_walk_seconds, token->post_walk_seconds);
}

// Has no geometries switch, as the drawn line is the purpose of the call. The search runs through
// release_around, so other Python threads can go on meanwhile.
nb::object mode_transfer_ride_leg(const SharedNetwork& net, const std::string& from_stop, const std::string& to_stop) {
    return leg_tuple(network::mode_transfer_ride_leg(*net, from_stop, to_stop, release_around));
}

// The ride is an edge of the carriage set, so its seconds and metres come from there and a street
// search is needed just for the line. Without geometries the call does no drawing and does not
// need the mode's street profile.
nb::object carriage_ride_leg(const SharedNetwork& net, const std::string& from_stop, const std::string& to_stop,
                             bool geometries) {
    return leg_tuple(network::carriage_ride_leg(*net, from_stop, to_stop, geometries, release_around));
}

}  // namespace

// The four methods answer for one pair of stops at a time. _transfer_leg draws the walk between
// them; _mode_transfer_token and _mode_transfer_ride_leg add the rental behind the same edge.
void register_transfer_legs(NetworkClass& cls) {
    def_method<&transfer_leg>(
        cls,
        "_transfer_leg($self, from_stop, to_stop, geometries, transfer_mode=None)\n--\n\n"
        "The transfer edge from_stop -> to_stop as (seconds, meters, wkb or None), or None when the footpaths "
        "hold no such edge (even if a walk joins the stops).\n\n"
        "Without transfer_mode the footpaths are the installed transfers; with (mode, budget) they are the "
        "merged set computed by _compute_mode_transfers for exactly that binding, else ValueError. With "
        "geometries the path is the walk between the two stops over the walking street network, also for a "
        "rental edge (its ride is _mode_transfer_ride_leg's); it is None without a walking network, a stop "
        "link or coordinate, or a walking path.");
    def_method<&mode_transfer_token>(
        cls,
        "_mode_transfer_token($self, from_stop, to_stop)\n--\n\n"
        "The rental behind the mode-transfer set's edge from_stop -> to_stop as (pickup_stop, drop_stop, "
        "ride_seconds, ride_network_m, ride_total_m, pre_walk_seconds, post_walk_seconds), or None without a "
        "set or for an edge walked all the way.");
    def_method<&mode_transfer_ride_leg>(
        cls,
        "_mode_transfer_ride_leg($self, from_stop, to_stop)\n--\n\n"
        "The ride of the rental token behind from_stop -> to_stop, drawn over the multimodal street network "
        "under the set's mode from the pickup stop to the drop stop within the set's budget, as (seconds, "
        "network_m, connector_m, wkb), or None without a token, a stop link for the mode, stop coordinates or "
        "a ride within the budget.\n\n"
        "Only the drawn line is meant for use: the token's seconds and metres are the authoritative ones.");
    def_method<&carriage_ride_leg>(
        cls,
        "_carriage_ride_leg($self, from_stop, to_stop, geometries)\n--\n\n"
        "The carriage set's ride edge from_stop -> to_stop as (seconds, network_m, connector_m, wkb or None), "
        "or None without a carriage set or a ride edge for the pair.\n\n"
        "The seconds and metres are the set's. With geometries the ride is drawn under the set's mode within "
        "its budget (None when it cannot be); only then is the mode's street profile looked up, and its "
        "errors raised.");
}

}  // namespace tarnio::binding
