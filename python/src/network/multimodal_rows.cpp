// Street rows and the direct street matrix over the multimodal graph under
// one mode. A row holds the interpreter lock apart from its one search on
// the calling thread (the stops' links per mode, built by the first call
// that needs them, build unlocked and watched for Ctrl-C); the matrix
// releases it for the whole call and runs on the requested pool.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include "binding/batched.h"
#include "binding/interrupts.h"
#include "binding/methods.h"
#include "binding/stop_ids.h"
#include "network/network_class.h"
#include "network/street_leg_values.h"
#include "runtime/cancellation.h"
#include "streets/directed_rows.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

using Points = std::vector<std::pair<double, double>>;

// Serves both directions: the access and egress wrappers differ only in the flag they pass, so a
// change here reaches both. An empty list means the coordinate snapped but no stop was within
// reach, while a coordinate that did not snap raises.
nb::list street_row(const SharedNetwork& net, double latitude, double longitude, const std::string& mode,
                    double max_seconds, bool egress) {
    // The search runs through release_around, and the lock is held again once it returns, which
    // the Python objects made below depend on.
    const auto row = net->try_street_row(mode, egress, latitude, longitude, max_seconds, release_around);
    if (!row) throw ValueError("coordinate too far from the multimodal street network");
    PublicStopIds ids(*net);
    nb::list rows;
    // seconds and links are parallel, with one entry per stop index, so the ascending loop yields
    // the rows in stop order.
    for (std::uint32_t s = 0; s < row->seconds.size(); ++s) {
        const auto& link = row->links[s];
        // Both values are dereferenced below, so a stop lacking either is left out. The test asks
        // for presence, not size: a stop at 0 seconds stays. With seconds of 0, none and 90 and
        // links on all three, stops 0 and 2 are listed.
        if (!row->seconds[s] || !link) continue;
        rows.append(nb::make_tuple(ids(StopIdx(s)), *row->seconds[s], link->edge.index(), link->fraction,
                                   link->distance));
    }
    return rows;
}

// false asks for travel from the coordinate to the stops.
nb::list street_access_seconds(const SharedNetwork& net, double latitude, double longitude, const std::string& mode,
                               double max_seconds) {
    return street_row(net, latitude, longitude, mode, max_seconds, false);
}

// true asks for travel from the stops to the coordinate, which can differ on one-way streets.
nb::list street_egress_seconds(const SharedNetwork& net, double latitude, double longitude, const std::string& mode,
                               double max_seconds) {
    return street_row(net, latitude, longitude, mode, max_seconds, true);
}

// Keeps the order it is given, and an empty vector becomes an empty list, not None.
nb::list index_list(const std::vector<std::uint32_t>& indices) {
    nb::list list;
    for (const std::uint32_t i : indices) list.append(i);
    return list;
}

nb::tuple multimodal_direct_matrix(const SharedNetwork& net, const Points& origins, const Points& destinations,
                                   const std::string& mode, double max_seconds,
                                   std::optional<std::uint64_t> workers) {
    const network::SharedProfile profile = net->multimodal_profile(mode);
    // A reference into the network, not a copy. The shared borrow held by net keeps an installer
    // from replacing the graph while the batch runs without the interpreter lock.
    const graph::StreetNetwork& graph = *net->multimodal;
    const directed::DirectedMatrix matrix = run_batched("multimodal_direct_matrix", workers, [&] {
        // The search gets a pointer to this poll, so it has to live in the same scope as the call.
        // It is how a long search learns that it was cancelled.
        workers::CancellationPoll poll;
        return graph::directed_matrix_with_progress(graph, origins, destinations, *profile, max_seconds,
                                                    network::MULTIMODAL_SNAP_METERS, &poll);
    });
    nb::list rows;
    for (const auto& cells : matrix.rows) {
        // Checked once per row: 1,000 origins by 2,000 destinations make two million cells but
        // 1,000 checks.
        raise_pending_signals();  // a Python int per cell, made with the interpreter lock held
        nb::list row;
        // A cell of 0 seconds becomes 0 and only an empty one becomes None. Wrapping the int as
        // nb::object gives both arms of the conditional one type.
        for (const std::optional<std::uint32_t>& cell : cells) row.append(cell ? nb::object(nb::int_(*cell)) : nb::none());
        rows.append(row);
    }
    // A None cell does not say why it is empty; the two index lists let the caller tell a point
    // that did not snap from a trip that was too long.
    return nb::make_tuple(rows, index_list(matrix.unsnapped_origins), index_list(matrix.unsnapped_destinations));
}

}  // namespace

void register_multimodal_rows(NetworkClass& cls) {
    def_method<&street_access_seconds>(
        cls,
        "_street_access_seconds($self, latitude, longitude, mode, max_seconds)\n--\n\n"
        "The stops reachable from a coordinate over the multimodal street network under one mode ('walk', "
        "'bicycle', 'e_bike', 'e_scooter' or 'wheelchair') within max_seconds, as (stop_id, seconds, link_edge, "
        "link_fraction, connector_meters) tuples in stop order; the link is the stop's point on the network for "
        "that mode.\n\n"
        "A coordinate farther than 1,600 m from every street the mode may use raises ValueError.");
    def_method<&street_egress_seconds>(
        cls,
        "_street_egress_seconds($self, latitude, longitude, mode, max_seconds)\n--\n\n"
        "The stops from which a coordinate is reached over the multimodal street network under one mode within "
        "max_seconds, as (stop_id, seconds, link_edge, link_fraction, connector_meters) tuples in stop order.\n\n"
        "A coordinate farther than 1,600 m from every street the mode may use raises ValueError.");
    def_method<&multimodal_direct_matrix>(
        cls,
        "_multimodal_direct_matrix($self, origins, destinations, mode, max_seconds, workers=None)\n--\n\n"
        "Street seconds under one mode from every origin to every destination (lat, lon) point over the "
        "multimodal street network, as (matrix, unsnapped_origins, unsnapped_destinations).\n\n"
        "A cell is None when no street trip fits max_seconds or either point did not snap within 1,600 m of a "
        "street the mode may use; the unsnapped lists give those points' indices in ascending order.");
}

}  // namespace tarnio::binding
