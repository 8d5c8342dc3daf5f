#include "runtime/access/arrive_by_runs.h"

#include <algorithm>
#include <optional>

#include "transfers/transfers.h"

namespace tarnio::access {

namespace {

// Stops times tags up to which a tagged search keeps winners only (two
// 8-byte values each, 128 MiB in all; the rule for winners by arrival
// beyond it holds four).
constexpr std::uint64_t WINNER_TABLE_ENTRIES = std::uint64_t{1} << 23;

}  // namespace

FlatBoardingStates boarding_states(const network::TransportNetwork& network, const Request& request,
                                   reverse::search::Keep kept, std::uint32_t first_deadline) {
    // The reversed footpaths and the search state live for this search only.
    const ReversedTransfers reversed = kept == reverse::search::Keep::all
                                           ? ReversedTransfers::build(network.transfers)
                                           : ReversedTransfers::build_grouped(network.transfers);
    reverse::search::ReverseState state;
    // Every stop's winner may be read: the search for winners keeps only
    // what can lead to one (the floors of every stop's winner).
    std::optional<reverse::search::WinnerReads> every_stop;
    if (kept == reverse::search::Keep::winners) every_stop.emplace(reversed, network.timetable().stop_count());
    reverse::search::ReverseSearch(network.timetable(), reversed, request, network.day_timetable(request))
        .keep(kept)
        .first_deadline(first_deadline)
        .read_winners(every_stop ? &*every_stop : nullptr)
        .run(state);
    FlatBoardingStates states;
    states.gather(reverse::search::BoardingStates(state));
    return states;
}

TaggedStatesByStop tagged_boarding_states(const network::TransportNetwork& network, const Request& request,
                                          std::span<const std::uint32_t> tags, std::span<const StopIdx> read_stops) {
    // Grouped for the floors' walk steps (the tagged search walks every
    // footpath in the same order either way).
    const ReversedTransfers reversed = ReversedTransfers::build_grouped(network.transfers);
    // Each tag drops, below its floors, what cannot lead to the winners read.
    const reverse::search::WinnerReads reads(reversed, read_stops);
    // Each destination keeps what its winners at the deadline, alone or
    // through any access table, can come from. The rule for winners holds
    // two values per stop and tag; past eight million of them the rule for
    // winners by arrival serves as well, keeping more labels (800
    // destinations from every Porto Alegre stop under it take about seven
    // times as long as under the rule for winners).
    std::uint64_t tag_count = 0;
    for (const std::uint32_t tag : tags) tag_count = std::max<std::uint64_t>(tag_count, std::uint64_t{tag} + 1);
    const bool per_stop_and_tag_fits = tag_count * network.stop_count() <= WINNER_TABLE_ENTRIES;
    return reverse::search::reverse_one_to_all_tagged(
        network.timetable(), reversed, request, tags,
        per_stop_and_tag_fits ? reverse::search::Keep::winners : reverse::search::Keep::winners_by_arrival,
        network.day_timetable(request), &reads);
}

}  // namespace tarnio::access
