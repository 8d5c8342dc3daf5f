#pragma once
// Street policies: how a traveller may get between one coordinate and the
// stops (which street modes, each with its cutoff, rental flag and the
// stops it may reach, and optionally one edge of a mode-transfer set after
// a vehicle ride), reduced per stop to the fastest choice or to the
// (seconds, grams) frontier. Every choice carries the mode and link snap
// its street leg is rebuilt from.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/network/multimodal_links.h"
#include "runtime/network/transport_network.h"

namespace tarnio::network {

// One mode of a policy. `factor` (grams CO2e per passenger-kilometre) is
// read only by the Pareto reduction.
struct PolicyMode {
    std::string mode;
    double max_seconds = 0.0;
    bool paid_rental = false;
    std::optional<std::vector<std::string>> eligible_stops;
    double factor = 0.0;
};

// The mode-transfer set a policy relaxes, named by the binding it was
// computed for. `factor` prices a rental ride per metre (Pareto only).
struct TransferMode {
    std::string mode;
    double budget = 0.0;
    double factor = 0.0;
};

// "walk" and "wheelchair": a choice of theirs has spent its walk and never
// takes a transfer edge.
bool walking_class(std::string_view mode) noexcept;

// Grams, or a factor, as the street policies compare them: NaN (unknown)
// counts as +infinity, so unknown grams never beat known ones and never
// pass for none.
double unknown_as_infinite(double grams) noexcept;

// ValueError when a transfer mode outside the walking class meets stop
// exclusions: a rental edge's interior stops are not checked against them.
// Only the number of excluded ids is looked at, before any is resolved.
void check_transfer_mode_exclusions(const std::optional<TransferMode>& transfer_mode, std::size_t excluded_stops);

// ValueError when the transfer factor is negative (NaN passes): "transfer_mode
// ('bicycle') has an emission factor of ...".
void check_transfer_factor(const std::optional<TransferMode>& transfer_mode);

// The reduction's choice for one stop. `mode` is a declared index into the
// policy; `link` the mode's link of the stop the street leg ends at (the
// seed stop `via` for a choice carried over a transfer edge). Metres are
// 0.0 in the time form.
struct Winner {
    std::optional<StopIdx> via;
    std::size_t mode = 0;
    streets::Snap link;
    double network_m = 0.0;
    double total_m = 0.0;
    double transfer_m = 0.0;
    std::uint32_t seconds = 0;
    std::uint32_t vehicle_seconds = 0;
    bool transfer_rental = false;
    std::uint8_t paid_rentals = 0;
};

// How a caller names a reduced choice so that its street leg can be
// rebuilt: the mode, the link snap and the via stop.
struct StreetChoice {
    std::string mode;
    streets::Snap link;
    std::optional<StopIdx> via;
};
StreetChoice street_choice(const Winner& winner, std::span<const PolicyMode> modes);

// One point of a stop's (seconds, grams) frontier; NaN grams compare as
// +infinity and stay NaN.
struct ParetoChoice : Winner {
    double grams = 0.0;
};

// Inserts `choice` into one stop's frontier, which stays an antichain: a
// point at least as good in both criteria rejects it (an exact tie goes to
// fewer paid rentals, then the earlier declared mode; otherwise the point
// already there stays), and it removes every point it beats.
void pareto_insert(std::vector<ParetoChoice>& frontier, const ParetoChoice& choice);

// What a reduction runs on: the coordinate, the direction (egress: stop ->
// coordinate), the policy, the stops left out, the transfer set, and the
// hook that runs each street search (the binding releases the interpreter
// lock there).
struct PolicyQuery {
    double latitude = 0.0;
    double longitude = 0.0;
    bool egress = false;
    std::span<const PolicyMode> modes;
    std::span<const std::string> exclude_stops;
    std::optional<TransferMode> transfer_mode;
    AroundSearch around;
};

inline constexpr const char* POLICY_TOO_FAR =
    "coordinate too far from the multimodal street network for every policy mode";

// At most one winner per stop, held densely: a slot index per stop and the
// winners themselves, so that a call touches memory in proportion to the
// stops it reaches rather than to a full Winner per stop.
class StopWinners {
public:
    explicit StopWinners(std::uint32_t stop_count) : slots_(stop_count, NONE) {}

    std::uint32_t stop_count() const noexcept { return static_cast<std::uint32_t>(slots_.size()); }
    const Winner* at(StopIdx stop) const noexcept {
        const std::uint32_t slot = slots_[stop.index()];
        return slot == NONE ? nullptr : &winners_[slot];
    }
    // Keeps `choice` when the stop has none or it beats the held one: fewer
    // seconds, then fewer paid rentals, then the earlier declared mode.
    void offer(StopIdx stop, const Winner& choice);
    void clear(StopIdx stop) noexcept { slots_[stop.index()] = NONE; }

private:
    static constexpr std::uint32_t NONE = 0xffffffffu;
    std::vector<std::uint32_t> slots_;
    std::vector<Winner> winners_;
};

// One optional winner per stop, from the rows of every mode (metres form
// when `meters`) and one transfer edge after each direct vehicle choice.
// Errors, in order: each mode's eligible-stop KeyError and profile error on
// its turn, POLICY_TOO_FAR when no mode snapped, an excluded stop's
// KeyError, the transfer set's ValueError.
StopWinners reduce_street_choices(const TransportNetwork& net, const PolicyQuery& query, bool meters);

// Per stop its frontier, points by ascending seconds; the same errors,
// after a ValueError for a negative factor of a mode (in declared order,
// "modes[1] ('bicycle') has an emission factor of ...") or of the transfer
// mode, checked before any search.
std::vector<std::vector<ParetoChoice>> pareto_street_choices(const TransportNetwork& net, const PolicyQuery& query);

// The rental ride behind the transfer edge of a winner at `stop`, when the
// edge carries one in the installed mode-transfer set: the token under
// (via, stop) for access, (stop, via) for egress.
const mode_transfers::RentalToken* rental_ride(const TransportNetwork& net, const Winner& winner, StopIdx stop,
                                              bool egress);

}  // namespace tarnio::network
