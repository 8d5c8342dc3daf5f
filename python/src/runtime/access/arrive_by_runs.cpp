#include "runtime/access/arrive_by_runs.h"

#include "transfers/transfers.h"

namespace tarnio::access {

StatesByStop boarding_states(const network::TransportNetwork& network, const Request& request,
                             reverse::search::Keep kept) {
    // The reversed footpaths and the search state live for this search only.
    const ReversedTransfers reversed = ReversedTransfers::build(network.transfers);
    reverse::search::ReverseState state;
    reverse::search::ReverseSearch(network.timetable(), reversed, request).keep(kept).run(state);
    return reverse::search::collect_states(network.timetable(), state);
}

TaggedStatesByStop tagged_boarding_states(const network::TransportNetwork& network, const Request& request,
                                          std::span<const std::uint32_t> tags) {
    const ReversedTransfers reversed = ReversedTransfers::build(network.transfers);
    // Each destination keeps what its winners at the deadline, alone or
    // through any access table, can come from.
    return reverse::search::reverse_one_to_all_tagged(network.timetable(), reversed, request, tags,
                                                      reverse::search::Keep::winners_by_arrival);
}

}  // namespace tarnio::access
