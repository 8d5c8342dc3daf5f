#include "routers/reverse/winners.h"

#include <algorithm>

#include "routers/drivers/percentiles.h"
#include "support/errors.h"

namespace tarnio::reverse::winners {

namespace {

// Marks profiled at once by stop_percentiles_into.
constexpr std::size_t PROFILE_BLOCK = 4096;

// The arrive-by order extended by the access stop: of two equal journeys
// the one through the smaller stop wins.
bool access_before(const AccessWinner& a, const AccessWinner& b) noexcept {
    if (a.journey != b.journey) return search::candidate_before(a.journey, b.journey);
    return a.access_stop < b.access_stop;
}

void offer(std::optional<AccessWinner>& winner, const AccessWinner& candidate) noexcept {
    if (!winner || access_before(candidate, *winner)) winner = candidate;
}

}  // namespace

std::uint32_t stop_cell(std::span<const StopState> states, std::optional<std::uint32_t> own_deadline) noexcept {
    Winner winner;
    for (const StopState& state : states) winner.offer(boarding_candidate(state));
    if (own_deadline) winner.offer(own_candidate(*own_deadline));
    return winner.duration();
}

void stop_percentiles_into(std::span<const StopState> states, std::span<const std::uint32_t> marks, bool own,
                           std::span<const double> percentiles, std::vector<std::uint32_t>& durations,
                           std::span<std::uint32_t> out) {
    durations.resize(marks.size());
    // The profile of a long window is taken a block of marks at a time, so
    // its per-mark lists never outgrow one block (each block sweeps every
    // state again, and a mark's best covers all states arriving by it).
    for (std::size_t first = 0; first < marks.size(); first += PROFILE_BLOCK) {
        const auto block = marks.subspan(first, std::min(PROFILE_BLOCK, marks.size() - first));
        const auto per_mark = search::reverse_profile_states(states, block);
        for (std::size_t m = 0; m < block.size(); ++m)
            durations[first + m] = stop_cell(per_mark[m], own ? std::optional(block[m]) : std::nullopt);
    }
    drivers::percentile_values_into(durations, percentiles, out);
}

EgressSeconds::EgressSeconds(std::span<const StopWalk> egress) : by_stop_(egress.begin(), egress.end()) {
    // A stable sort keeps a stop's entries in table order, so the last of a
    // run of equal stops is the one that counts.
    std::stable_sort(by_stop_.begin(), by_stop_.end(),
                     [](const StopWalk& a, const StopWalk& b) { return a.stop < b.stop; });
    std::vector<StopWalk> last;
    last.reserve(by_stop_.size());
    for (std::size_t i = 0; i < by_stop_.size(); ++i)
        if (i + 1 == by_stop_.size() || by_stop_[i + 1].stop != by_stop_[i].stop) last.push_back(by_stop_[i]);
    by_stop_ = std::move(last);
}

std::optional<std::uint32_t> EgressSeconds::find(StopIdx stop) const noexcept {
    const auto found = std::lower_bound(by_stop_.begin(), by_stop_.end(), stop,
                                        [](const StopWalk& entry, StopIdx key) { return entry.stop < key; });
    if (found == by_stop_.end() || found->stop != stop) return std::nullopt;
    return found->seconds;
}

std::optional<AccessWinner> access_winner(std::span<const std::vector<StopState>> states,
                                          std::span<const StopWalk> access, const EgressSeconds& egress,
                                          std::uint32_t deadline) {
    std::optional<AccessWinner> winner;
    for (const StopWalk& entry : access) {
        require(entry.stop.index() < states.size(), "access stop outside the timetable");
        const std::uint32_t walk = entry.seconds;
        for (const StopState& state : states[entry.stop.index()])
            if (state.time >= walk)
                offer(winner, {{state.time - walk, state.round, state.arrival}, entry.stop.value()});
        // Walking to the stop and on to the destination, timed to arrive
        // exactly at the deadline; exclusions do not stop a walk.
        if (const auto egress_walk = egress.find(entry.stop)) {
            const std::uint64_t both = std::uint64_t{walk} + *egress_walk;
            if (both <= deadline)
                offer(winner, {{deadline - static_cast<std::uint32_t>(both), 0, deadline}, entry.stop.value()});
        }
    }
    return winner;
}

}  // namespace tarnio::reverse::winners
