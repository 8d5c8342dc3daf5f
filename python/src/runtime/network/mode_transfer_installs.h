#pragma once
// The rental (mode) and carried-vehicle (carriage) transfer sets computed on
// a network for one street mode and one budget. Both start from the same
// ride rows: one directed search per stop linked for the mode over the
// multimodal graph, reaching the other linked stops. The heavy part runs
// without touching the network's state; the install stores the result.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "mode_transfers/carriage_merge.h"
#include "mode_transfers/rental_merge.h"
#include "runtime/network/transport_network.h"

namespace tarnio::network {

inline constexpr const char* MODE_TRANSFERS_WALK =
    "walking transfers are the installed set; mode transfers take a shared vehicle mode";
inline constexpr const char* CARRIAGE_WALK =
    "walking needs no carriage; the carriage set takes the carried vehicle's mode";

// ValueError `walk_message` for "walk", then ValueError unless max_seconds
// is positive and finite.
void check_vehicle_request(std::string_view mode, double max_seconds, const char* walk_message);

// What the ride rows read: the mode's compiled profile on the multimodal
// graph and every stop's link for the mode. Compiles the profile and links
// the stops on first use; the errors of multimodal_profile propagate.
struct RideInputs {
    const graph::StreetNetwork* graph = nullptr;
    SharedProfile profile;
    std::uint32_t stop_count = 0;
    std::span<const std::optional<streets::Snap>> links;  // none beyond it: unlinked
};
RideInputs ride_inputs(const TransportNetwork& net, std::string_view mode);

// Per stop (StopIdx order) the rides from its link within floor(max_seconds
// × 1000) ms to every other linked stop, ascending; empty for a stop without
// a link. Stops search in parallel on the calling thread's pool; progress,
// when given, ticks once per stop. The rows are watched as they grow
// (GrowthGuard), each ride counted with the `merged_bytes` the merge that
// follows makes of it while the rows are held.
mode_transfers::RentalRows ride_rows(const RideInputs& inputs, double max_seconds, ProgressSink* progress,
                                     std::uint64_t merged_bytes);

// The rental set's edges and tokens: the rides alone for "wheelchair",
// otherwise merged with the installed walking transfers within
// floor(max_seconds) s. Stoppable between stops.
mode_transfers::MergedTransfers mode_transfer_edges(const TransportNetwork& net, const RideInputs& inputs,
                                                    std::string_view mode, double max_seconds);
// The carriage set's edges and ride metres. Stoppable between stops.
mode_transfers::CarriageTransfers carriage_transfer_edges(const TransportNetwork& net, const RideInputs& inputs,
                                                          double max_seconds);

// The sets of the merged edges bound to (mode, budget): the stored transfer
// set and its per-edge columns, built without touching the network, so that
// this heavy part too runs stoppable (between stops) before anything is
// installed. Transfers::from_edges's TimetableError propagates.
mode_transfers::ModeTransferSet mode_transfer_set(const TransportNetwork& net, std::string mode, double budget,
                                                  mode_transfers::MergedTransfers merged);
mode_transfers::CarriageTransferSet carriage_transfer_set(const TransportNetwork& net, std::string mode,
                                                          double budget, mode_transfers::CarriageTransfers merged);

// Stores a set, replacing the one of its kind, and returns (edge count,
// token count) or (edge count, ride edge count). The mode install raises the
// transfers generation; the carriage install does not.
std::pair<std::size_t, std::size_t> install_mode_transfers(TransportNetwork& net,
                                                           mode_transfers::ModeTransferSet set);
std::pair<std::size_t, std::size_t> install_carriage_transfers(TransportNetwork& net,
                                                               mode_transfers::CarriageTransferSet set);

}  // namespace tarnio::network
