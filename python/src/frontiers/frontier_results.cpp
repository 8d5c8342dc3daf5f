/*
 * Turns finished search results into Python objects: NumPy columns for the tables, nested lists of
 * journey dicts for the matrices. Results taken as rvalues are used up piece by piece, each vector
 * moved into the array that will own it. The point matrix snaps its points once, then lets
 * point_cell decide for each pair which walk and which transit journeys are listed. Both point
 * results end in add_unsnapped, so their warnings come after the rest of the result is built.
 */
#include "frontiers/frontier_results.h"

#include <memory>
#include <utility>

#include "binding/arrays.h"
#include "binding/interrupts.h"
#include "binding/point_warnings.h"
#include "routes/journey_dicts.h"
#include "runtime/frontiers/walk_alternative.h"
#include "runtime/points/points.h"
#include "runtime/routes/journey_records.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

using frontiers::FrontierColumns;

// One byte per flag, 0 or 1, read by NumPy as its bool dtype without a copy.
nb::object bool_column(std::vector<std::uint8_t>&& flags) {
    using Storage = std::vector<std::uint8_t>;
    // The vector goes to the heap so that it outlives this call: the array views its buffer and
    // only the capsule's deleter may free it.
    auto storage = std::make_unique<Storage>(std::move(flags));
    bool* data = reinterpret_cast<bool*>(storage->data());
    const std::size_t size = storage->size();
    // Built while the unique_ptr still holds the vector: if making the capsule throws, the vector
    // is freed, where an earlier release would leak it.
    nb::capsule owner(storage.get(), [](void* p) noexcept { std::unique_ptr<Storage> released(static_cast<Storage*>(p)); });
    storage.release();  // now owned by the capsule
    return array_object(OwnedArray<bool>(data, {size}, owner));
}

// The unsnapped lists, after the call's point warnings.
template <class Found>
void add_unsnapped(nb::dict& result, const PointCells& cells, Found& found) {
    // The counts have to be read before the two moves below, which take the lists' contents away.
    warn_about_walking_points(cells.network.installed_streets(), cells.origins, cells.destinations,
                              cells.max_snap_distance, {found.unsnapped_from.size(), found.unsnapped_to.size()});
    result["unsnapped_from"] = vector_object(std::move(found.unsnapped_from));
    result["unsnapped_to"] = vector_object(std::move(found.unsnapped_to));
}

const std::vector<streets::WalkedStop>& links_or_none(const graph::LinkedStops& links) {
    static const std::vector<streets::WalkedStop> none;
    return links ? *links : none;
}

}  // namespace

nb::dict frontier_columns_dict(FrontierColumns&& columns) {
    nb::dict result;
    result["from_index"] = vector_object(std::move(columns.from_index));
    result["to_index"] = vector_object(std::move(columns.to_index));
    result["departure_s"] = vector_object(std::move(columns.departure_s));
    result["arrival_s"] = vector_object(std::move(columns.arrival_s));
    result["travel_time_s"] = vector_object(std::move(columns.travel_time_s));
    result["rides"] = vector_object(std::move(columns.rides));
    result["emissions"] = vector_object(std::move(columns.emissions));
    // The flags arrive as bytes because std::vector<bool> packs its bits and has no bool buffer
    // that NumPy could view.
    result["frontier"] = bool_column(std::move(columns.frontier));
    return result;
}

// The journey dicts are drawn and built with the interpreter lock held, a
// while for a large matrix: Ctrl-C is answered between cells.
nb::list stop_frontier_matrix(const network::TransportNetwork& network, const frontiers::FrontierJourneys& journeys,
                              bool geometries) {
    nb::list result;
    // Positions are the only key to the result, so an empty cell still appends its empty list: if
    // journeys[1][2] holds nothing, result[1][2] is [] and later cells keep their place.
    for (const auto& origin : journeys) {
        nb::list row;
        for (const std::vector<Journey>& cell : origin) {
            raise_pending_signals();
            nb::list dicts;
            for (const Journey& journey : cell)
                dicts.append(journey_to_dict(network, journey, nullptr, nullptr, geometries, network.transfers));
            row.append(dicts);
        }
        result.append(row);
    }
    return result;
}

// As above, each cell's access, egress and direct walks drawn over the streets.
nb::dict point_frontier_matrix(const PointCells& cells, frontiers::PointFrontiers&& body, const Transfers& transfers,
                               bool geometries) {
    const frontiers::PointSnaps snaps = frontiers::point_snaps(cells.network.installed_streets(), cells);
    const auto& origin_snaps = snaps.origins;
    const auto& destination_snaps = snaps.destinations;
    nb::list journeys;
    for (std::size_t i = 0; i < cells.origins.size(); ++i) {
        nb::list row;
        for (std::size_t j = 0; j < cells.destinations.size(); ++j) {
            raise_pending_signals();
            const frontiers::PointCell cell =
                frontiers::point_cell(cells, snaps, body.journeys[i][j], body.walks[i][j], i, j);
            // Set only when both points snapped; otherwise the transit journeys get a null
            // pointer. The walk below dereferences both `ends` and cell.walk without a test, so
            // walk_listed must imply that both are set.
            std::optional<routes::WalkEndpoints> ends;
            if (origin_snaps[i] && destination_snaps[j])
                ends = routes::WalkEndpoints{cells.origins[i], cells.destinations[j], *origin_snaps[i],
                                             *destination_snaps[j]};
            nb::list dicts;
            if (cell.walk_listed)
                dicts.append(journey_dict(routes::walk_journey_record(cells.network, cells.departure, cell.walk->first,
                                                                      *ends, geometries, cell.walk->second)));
            // Pairs the links of origin i with those of destination j. The journeys of this cell
            // take it by pointer, so it is built before their loop.
            const points::WalkMaps walk_maps(links_or_none(body.origin_links[i]),
                                             links_or_none(body.destination_links[j]));
            for (const Journey* journey : cell.transit)
                dicts.append(journey_to_dict(cells.network, *journey, &walk_maps, ends ? &*ends : nullptr, geometries,
                                             transfers));
            row.append(dicts);
        }
        journeys.append(row);
    }
    nb::dict result;
    result["journeys"] = journeys;
    add_unsnapped(result, cells, body);
    return result;
}

nb::dict point_frontier_table_dict(const PointCells& cells, frontiers::PointTable&& table) {
    // Moves out the columns member alone; the unsnapped lists stay in `table` for the next call.
    nb::dict result = frontier_columns_dict(std::move(table.columns));
    add_unsnapped(result, cells, table);
    return result;
}

}  // namespace tarnio::binding
