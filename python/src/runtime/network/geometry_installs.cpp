/*
 * Installs per-trip distances and drawn leg geometry, given by trip id, into the network. Both
 * installs resolve each id to its timetable trips, skip ids the timetable does not know, and give
 * every trip of an id the same row. The new table is built completely before it is assigned, so
 * refused input leaves the network's current one in place. Installing distances also drops the
 * multicriteria sets priced from the old ones; installing leg geometry drops nothing.
 */
#include "runtime/network/geometry_installs.h"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "geometry/leg_geometry.h"
#include "geometry/trip_geometry.h"
#include "runtime/options/options.h"
#include "support/text.h"

namespace tarnio::network {
namespace {

// A known row's distances as stored (single precision) with its tier.
struct ConvertedDistances {
    // Both pointers borrow, from the caller's rows and from the network's trip id index, so a
    // converted row must not outlive the install call.
    const TripDistanceRow* source = nullptr;
    const std::vector<TripIdx>* trips = nullptr;
    std::vector<float> meters;
    geometry::DistanceProvenance provenance = geometry::DistanceProvenance::ShapeDist;
};

// An unknown trip id is skipped before its distances and provenance are read, so an unreadable
// provenance on such a row raises no error.
std::vector<ConvertedDistances> convert_known_rows(const TransportNetwork& network,
                                                   const std::vector<TripDistanceRow>& rows) {
    std::vector<ConvertedDistances> converted;
    converted.reserve(rows.size());
    for (const TripDistanceRow& row : rows) {
        const std::vector<TripIdx>* trips = network.trip_ids().find(row.trip_id);
        if (trips == nullptr) continue;
        std::vector<float> meters;
        meters.reserve(row.cumulative_meters.size());
        for (const double value : row.cumulative_meters) meters.push_back(geometry::metres_as_f32(value));
        converted.push_back({&row, trips, std::move(meters), options::parse_provenance(row.provenance)});
    }
    return converted;
}

// A refused distance, named by the trip id the caller gave. One that is
// finite as given but past the single-precision range it is stored in is
// told so, with the limit, rather than called not finite.
[[noreturn]] void refuse_distance(const ConvertedDistances& row, std::uint64_t position) {
    const double given = row.source->cumulative_meters[position];
    // A value of 1e39 is finite as a double but beyond the largest float, about 3.4e38, so its
    // stored form is not finite and the range message applies. A decreasing, NaN or infinite input
    // falls through to the second message.
    if (std::isfinite(given) && !std::isfinite(row.meters[position]))
        throw ValueError(fmt::format("trip '{}' has a distance of {} at position {}; a stored distance is at most {} "
                                     "metres in magnitude",
                                     row.source->trip_id, debug_float(given), position,
                                     debug_float(std::numeric_limits<float>::max())));
    throw ValueError(fmt::format("trip '{}' has a decreasing or non-finite distance at position {}",
                                 row.source->trip_id, position));
}

// The multicriteria sets priced ridden distances with the old table.
void drop_sets_built_on_trip_distances(TransportNetwork& network) {
    network.mcultra_transfers.reset();
    network.mcultra_window.reset();
    network.mcultra_factors.reset();
    network.mctbtr_transfers.reset();
}

}  // namespace

// Expands rows into one entry per trip, builds the table, and only then touches the network.
void install_trip_distances(TransportNetwork& network, const std::vector<TripDistanceRow>& rows) {
    const std::vector<ConvertedDistances> converted = convert_known_rows(network, rows);
    std::vector<geometry::TripDistances> entries;
    std::vector<const ConvertedDistances*> entry_rows;
    entries.reserve(converted.size());
    entry_rows.reserve(converted.size());
    for (const ConvertedDistances& row : converted) {
        for (const TripIdx trip : *row.trips) {
            entries.push_back({trip, row.meters, row.provenance});
            // Kept parallel to `entries`: a row whose id stands for three trips adds three entries
            // and three pointers to itself. The pointers stay valid because `converted` no longer
            // changes.
            entry_rows.push_back(&row);
        }
    }
    std::optional<geometry::TripGeometry> table;
    try {
        table = geometry::TripGeometry::from_trips(network.timetable(), entries);
    } catch (const geometry::GeometryError& error) {
        // The error counts in expanded entries, not in the caller's rows, so `entry_rows` leads
        // back to the row and its trip id. Other kinds of error pass on unchanged.
        if (error.kind() == geometry::GeometryError::Kind::InvalidDistance)
            refuse_distance(*entry_rows[error.row()], error.position());
        throw;
    }
    network.geometry = std::move(*table);
    // Runs after the new table is in place, so a refused install keeps the sets together with the
    // table they were priced from.
    drop_sets_built_on_trip_distances(network);
}

void install_leg_geometries(TransportNetwork& network, const std::vector<PolylineRow>& polylines,
                            const std::vector<TripPositionsRow>& rows) {
    std::vector<geometry::PolylineInput> lines;
    lines.reserve(polylines.size());
    // One line per input row in the same order, so that `row.polyline` below can be passed on as
    // an index without translation.
    for (const PolylineRow& polyline : polylines) lines.push_back({polyline.lons, polyline.lats, polyline.measures});
    std::vector<geometry::TripStopPositions> entries;
    entries.reserve(rows.size());
    for (const TripPositionsRow& row : rows) {
        const std::vector<TripIdx>* trips = network.trip_ids().find(row.trip_id);
        if (trips == nullptr) continue;
        for (const TripIdx trip : *trips) entries.push_back({trip, row.polyline, row.stop_positions});
    }
    // Constructed as a local first: if the constructor throws, the installed leg geometry is still
    // the previous one.
    geometry::LegGeometry geometry(network.timetable(), lines, entries);
    network.leg_geometry = std::move(geometry);
}

}  // namespace tarnio::network
