/*
 * Computes ride-based transfers between stops and turns them into sets stored on the network. Data
 * moves in stages: the inputs for a mode are gathered, a directed search per linked stop yields
 * rows of rides, a merge turns the rows into edges, and a set pairs those edges with per-edge
 * columns of ride metres and marks. Up to that point the results live in local values; the two
 * install functions then move a finished set into the network. The rental and carriage paths share
 * the ride rows and the column filling but differ in their merge and in what they keep of it.
 */
#include "runtime/network/mode_transfer_installs.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "runtime/cancellation.h"
#include "streets/directed_legs.h"
#include "support/cancellation.h"
#include "support/errors.h"
#include "support/memory.h"
#include "support/parallel.h"
#include "support/saturate.h"

namespace tarnio::network {
namespace {

constexpr std::string_view WHEELCHAIR = "wheelchair";

// Fills the per-edge columns from a per-pair lookup, in the set's stored
// edge order; millions of lookups, so stoppable between stops.
template <class Lookup>
void fill_columns(const Transfers& transfers, std::vector<double>& values, std::vector<bool>& marks,
                  Lookup&& ride_metres) {
    // Both columns are indexed by the edge's position in the stored set, so they must be filled
    // from the stored set and not from the merged edges it was built from.
    const std::size_t count = transfers.transfers().size();
    values.assign(count, 0.0);
    marks.assign(count, false);
    const auto offsets = transfers.offsets();
    const std::atomic<bool>* const stop = current_stop_flag();
    for (std::uint32_t i = 0; i < transfers.stop_count(); ++i) {
        stop_if_raised(stop);
        // Stop i owns the edges from offsets[i] up to but not including offsets[i + 1]: with
        // offsets 0, 2, 5, stop 1 owns edges 2, 3 and 4.
        for (std::uint32_t k = offsets[i]; k < offsets[i + 1]; ++k) {
            const std::optional<double> metres = ride_metres(StopIdx(i), transfers.transfers()[k].target);
            // An edge without a ride keeps 0.0 and a clear mark; the mark is what tells it from a
            // ride of zero metres.
            if (!metres) continue;
            values[k] = *metres;
            marks[k] = true;
        }
    }
}

// The stored set of the merged edges, relaxed from every reached stop: it
// is not a transitive closure, and a set restored from an artifact reads
// the same way.
Transfers stored_set(const TransportNetwork& net, std::span<const TransferEdge> edges) {
    Transfers transfers = Transfers::from_edges(net.stop_count(), edges);
    transfers.set_transitive(false);
    return transfers;
}

}  // namespace

void check_vehicle_request(std::string_view mode, double max_seconds, const char* walk_message) {
    if (mode == "walk") throw ValueError(walk_message);
    // The finite test is also what refuses NaN, for which the comparison with zero is false.
    if (!std::isfinite(max_seconds) || max_seconds <= 0.0)
        throw ValueError("max_seconds must be a positive, finite transfer budget");
}

RideInputs ride_inputs(const TransportNetwork& net, std::string_view mode) {
    RideInputs inputs;
    // The profile comes first, so that its errors leave before the optional graph is dereferenced
    // below. The graph pointer and the links are borrowed, so the inputs must not outlive the
    // network's graph and links.
    inputs.profile = net.multimodal_profile(mode);
    inputs.graph = &*net.multimodal;
    inputs.stop_count = net.stop_count();
    const StopModeLinks& links = net.multimodal_stop_links(*inputs.graph);
    const std::uint8_t kind = inputs.profile->definition().mode_kind;
    // A kind beyond the table leaves the span empty; every stop then counts as unlinked and gets
    // an empty row.
    if (kind < MODE_KINDS) inputs.links = links.by_kind[kind];
    return inputs;
}

mode_transfers::RentalRows ride_rows(const RideInputs& inputs, double max_seconds, ProgressSink* progress,
                                     std::uint64_t merged_bytes) {
    const std::span<const std::optional<streets::Snap>> links = inputs.links;
    // Built once and shared by the searches of all stops.
    const directed::SnapsAtVertices linked_at(*inputs.graph, links);
    // A budget that lets every stop ride to every other is refused as the
    // rows grow, with the size the install was heading for.
    GrowthGuard guard(inputs.stop_count, "stops",
                      fmt::format("the rides between the street links of {} stops", inputs.stop_count));
    return map_with_state(
        inputs.stop_count, [] { return 0; },
        [&](int&, std::size_t s) {
            std::vector<mode_transfers::RentalEdge> row;
            // The span may be shorter than the stop count, so the bound is tested before the link
            // is read.
            if (s < links.size() && links[s]) {
                const streets::Snap& from = *links[s];
                const std::vector<directed::PositionMeters> cells = graph::directed_meters_to_indexed_snaps(
                    *inputs.graph, from, links, linked_at, *inputs.profile, max_seconds);
                // Held to the end of the install: no room grown ahead.
                row.reserve(cells.size());
                for (const directed::PositionMeters& cell : cells) {
                    // The search can report the stop's own link; skipping it keeps a stop from
                    // getting a transfer to itself.
                    if (cell.position == s) continue;
                    // Connector metres at both ends are added to the ride: 12 m to the street, 800
                    // m ridden and 8 m to the stop make a total of 820, while the ride's own 800
                    // is kept beside it.
                    const double total = from.distance + cell.meters + links[cell.position]->distance;
                    row.push_back({cell.meters, total, StopIdx(cell.position), cell.seconds});
                }
            }
            // Counts the room the row really holds plus what the merge will make of its rides. The
            // arithmetic saturates, because a wrapped product would look like a small row. An
            // unlinked stop adds zero.
            guard.add(saturating_add(saturating_mul(row.capacity(), sizeof(mode_transfers::RentalEdge)),
                                     saturating_mul(row.size(), merged_bytes)));
            if (progress) progress->tick();
            return row;
        });
}

mode_transfers::MergedTransfers mode_transfer_edges(const TransportNetwork& net, const RideInputs& inputs,
                                                    std::string_view mode, double max_seconds) {
    workers::CancellationPoll poll;
    // The rental movements are watched by the merge itself.
    const bool pure = mode == WHEELCHAIR;
    const mode_transfers::RentalRows rows =
        ride_rows(inputs, max_seconds, &poll, pure ? mode_transfers::PURE_RIDE_BYTES : 0);
    // Wheelchair rides leave here without the installed walking transfers being read.
    if (pure) return mode_transfers::pure_mode_transfers(rows);
    // The merge works in whole seconds: 90.7 becomes 90, and a budget too large for 32 bits is
    // clamped instead of wrapping.
    const std::uint32_t budget = saturating_u32(std::floor(max_seconds));
    return mode_transfers::merge_mode_transfers(net.transfers, rows, net.stop_count(), budget, &poll);
}

mode_transfers::CarriageTransfers carriage_transfer_edges(const TransportNetwork& net, const RideInputs& inputs,
                                                          double max_seconds) {
    workers::CancellationPoll poll;
    const mode_transfers::RentalRows rows =
        ride_rows(inputs, max_seconds, &poll, mode_transfers::CARRIED_RIDE_BYTES);
    // Unlike the rental merge, this one is given no budget; max_seconds bounds only the ride
    // search above.
    return mode_transfers::merge_carriage_transfers(net.transfers, rows, net.stop_count());
}

mode_transfers::ModeTransferSet mode_transfer_set(const TransportNetwork& net, std::string mode, double budget,
                                                  mode_transfers::MergedTransfers merged) {
    mode_transfers::ModeTransferSet set;
    set.transfers = stored_set(net, merged.edges);
    // The tokens move into the set before the columns are filled, so the lookup below has to read
    // them from the set; the merged value no longer holds them.
    set.tokens = std::move(merged.tokens);
    if (mode == WHEELCHAIR) {
        // Every wheelchair edge is a ride of its own, yet the columns stay
        // clear: downstream it counts as no paid rental and no ride grams.
        set.edge_values.assign(set.transfers.transfers().size(), 0.0);
        set.edge_marks.assign(set.transfers.transfers().size(), false);
    } else {
        fill_columns(set.transfers, set.edge_values, set.edge_marks,
                     [&](StopIdx from, StopIdx to) -> std::optional<double> {
                         // Tokens are keyed by the ordered pair of stops, so a ride from A to B
                         // says nothing about B to A.
                         const auto token = set.tokens.find({from, to});
                         if (token == set.tokens.end()) return std::nullopt;
                         return token->second.ride_network_m;
                     });
    }
    // Moved last, since the wheelchair test above still reads it.
    set.mode = std::move(mode);
    set.budget = budget;
    return set;
}

mode_transfers::CarriageTransferSet carriage_transfer_set(const TransportNetwork& net, std::string mode,
                                                          double budget, mode_transfers::CarriageTransfers merged) {
    mode_transfers::CarriageTransferSet set;
    set.transfers = stored_set(net, merged.edges);
    // The ride map is not kept in the set: its metres survive only in these columns.
    fill_columns(set.transfers, set.edge_values, set.edge_marks, [&](StopIdx from, StopIdx to) -> std::optional<double> {
        const auto ride = merged.rides.find({from, to});
        if (ride == merged.rides.end()) return std::nullopt;
        return ride->second;
    });
    set.mode = std::move(mode);
    set.budget = budget;
    return set;
}

std::pair<std::size_t, std::size_t> install_mode_transfers(TransportNetwork& net,
                                                           mode_transfers::ModeTransferSet set) {
    // Counted before the move below empties the set.
    const std::pair counts(set.transfers.transfers().size(), set.tokens.size());
    ++net.transfers_generation;
    net.mode_transfers = std::move(set);
    return counts;
}

std::pair<std::size_t, std::size_t> install_carriage_transfers(TransportNetwork& net,
                                                               mode_transfers::CarriageTransferSet set) {
    // The set holds no ride map to take a size from, so the rides are counted from the marks.
    const auto ride_edges = static_cast<std::size_t>(std::count(set.edge_marks.begin(), set.edge_marks.end(), true));
    const std::pair counts(set.transfers.transfers().size(), ride_edges);
    net.carriage_transfers = std::move(set);
    return counts;
}

}  // namespace tarnio::network
