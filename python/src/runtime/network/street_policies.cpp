// The time-only and Pareto reductions of a coordinate's street options.
// Both run one street row per policy mode, keep the direct choices per
// stop, then carry every direct vehicle choice over one edge of the
// policy's transfer set. The extension reads only the seeds (the vehicle
// snapshot), never the results it writes, so every extension uses exactly
// one edge and the order of the edges cannot change a result.
#include "runtime/network/street_policies.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/network/negative_emissions.h"
#include "support/errors.h"
#include "support/text.h"

namespace tarnio::network {

bool walking_class(std::string_view mode) noexcept { return mode == "walk" || mode == "wheelchair"; }

double unknown_as_infinite(double grams) noexcept {
    return std::isnan(grams) ? std::numeric_limits<double>::infinity() : grams;
}

void check_transfer_mode_exclusions(const std::optional<TransferMode>& transfer_mode, std::size_t excluded_stops) {
    if (transfer_mode && !walking_class(transfer_mode->mode) && excluded_stops > 0)
        throw ValueError(
            "stop exclusions do not combine with street_policy transfers= yet; a rental transfer's interior "
            "stops are not exclusion-aware");
}

void check_transfer_factor(const std::optional<TransferMode>& transfer_mode) {
    if (transfer_mode)
        refuse_if_negative(EmissionInput::Factor, transfer_mode->factor, "transfer_mode ('{}')", transfer_mode->mode);
}

StreetChoice street_choice(const Winner& winner, std::span<const PolicyMode> modes) {
    return StreetChoice{modes[winner.mode].mode, winner.link, winner.via};
}

const Transfers& TransportNetwork::policy_transfers(
    const std::optional<std::pair<std::string_view, double>>& transfer_mode) const {
    if (!transfer_mode) return transfers;
    if (!mode_transfers)
        throw ValueError(
            "street_policy transfers= needs the merged transfer set; compute it with "
            "compute_mode_transfers(mode, budget)");
    const auto& [mode, budget] = *transfer_mode;
    if (mode_transfers->mode == mode && mode_transfers->budget == budget) return mode_transfers->transfers;
    throw ValueError("the computed mode-transfer set is bound to ('" + mode_transfers->mode + "', " +
                     format_number(mode_transfers->budget) + " s), not ('" + std::string(mode) + "', " +
                     format_number(budget) + " s); recompute with compute_mode_transfers");
}

namespace {

// Seconds first, then fewer paid rentals, then the earlier declared mode;
// false on an exact tie, so the choice already held stays.
bool wins_tie(const Winner& challenger, const Winner& held) noexcept {
    if (challenger.paid_rentals != held.paid_rentals) return challenger.paid_rentals < held.paid_rentals;
    return challenger.mode < held.mode;
}

bool beats(const Winner& challenger, const Winner& held) noexcept {
    if (challenger.seconds != held.seconds) return challenger.seconds < held.seconds;
    return wins_tie(challenger, held);
}

// Calls direct(stop, choice, vehicle) for every present, admitted and
// linked cell of every mode's row, modes in declared order and stops in
// index order; throws POLICY_TOO_FAR when no mode snapped.
template <class Direct>
void for_each_direct_choice(const TransportNetwork& net, const PolicyQuery& query, bool meters, Direct&& direct) {
    const std::uint32_t stops = net.stop_count();
    std::vector<std::uint8_t> eligible(stops, 0);
    bool snapped = false;
    for (std::size_t w = 0; w < query.modes.size(); ++w) {
        const PolicyMode& mode = query.modes[w];
        if (mode.eligible_stops) {
            std::fill(eligible.begin(), eligible.end(), std::uint8_t{0});
            for (const std::string& id : *mode.eligible_stops) eligible[net.resolve_stop(id).index()] = 1;
        }
        const bool vehicle = !walking_class(mode.mode);
        const auto admit = [&](std::uint32_t s, const std::optional<streets::Snap>& link, std::uint32_t seconds,
                               double network_m, double total_m) {
            if (!link || (mode.eligible_stops && !eligible[s])) return;
            Winner choice;
            choice.mode = w;
            choice.link = *link;
            choice.network_m = network_m;
            choice.total_m = total_m;
            choice.seconds = seconds;
            choice.vehicle_seconds = seconds;
            choice.paid_rentals = mode.paid_rental ? 1 : 0;
            direct(StopIdx(s), choice, vehicle);
        };
        if (meters) {
            const auto row = net.try_street_meters_row(mode.mode, query.egress, query.latitude, query.longitude,
                                                       mode.max_seconds, query.around);
            if (!row) continue;
            snapped = true;
            for (std::uint32_t s = 0; s < row->cells.size() && s < stops; ++s)
                if (const auto& cell = row->cells[s])
                    admit(s, row->links[s], cell->seconds, cell->network_meters, cell->total_meters);
        } else {
            const auto row = net.try_street_row(mode.mode, query.egress, query.latitude, query.longitude,
                                                mode.max_seconds, query.around);
            if (!row) continue;
            snapped = true;
            for (std::uint32_t s = 0; s < row->seconds.size() && s < stops; ++s)
                if (const auto& seconds = row->seconds[s]) admit(s, row->links[s], *seconds, 0.0, 0.0);
        }
    }
    if (!snapped) throw ValueError(POLICY_TOO_FAR);
}

// One byte per stop, set for the excluded ones; KeyError for an unknown id.
std::vector<std::uint8_t> excluded_stops(const TransportNetwork& net, std::span<const std::string> ids) {
    std::vector<std::uint8_t> excluded(net.stop_count(), 0);
    for (const std::string& id : ids) excluded[net.resolve_stop(id).index()] = 1;
    return excluded;
}

// The transfer set and, with a transfer mode, its rental columns.
struct PolicyEdges {
    const Transfers* transfers = nullptr;
    const mode_transfers::ModeTransferSet* rentals = nullptr;

    bool rental(std::size_t position) const { return rentals && rentals->edge_marks[position]; }
    double ride_network_m(std::size_t position) const { return rentals ? rentals->edge_values[position] : 0.0; }
};

PolicyEdges policy_edges(const TransportNetwork& net, const std::optional<TransferMode>& transfer_mode) {
    std::optional<std::pair<std::string_view, double>> binding;
    if (transfer_mode) binding.emplace(transfer_mode->mode, transfer_mode->budget);
    PolicyEdges edges;
    edges.transfers = &net.policy_transfers(binding);
    if (transfer_mode) edges.rentals = &*net.mode_transfers;
    return edges;
}

// Calls extend(seed stop, receiving stop, edge, position) for every edge
// of the set whose seed stop has a seed (`seeded`, one byte per stop) and
// whose receiving stop is not excluded, in the order of a pass over the
// whole edge list. Access rides to the edge's source and walks on; egress
// walks from the source over the edge to the seed at its target. Access
// visits only the seeded stops' slices, which keeps that order; egress
// reads the byte mask before any seed.
template <class Extend>
void for_each_extension_edge(const PolicyEdges& edges, bool egress, std::span<const std::uint8_t> seeded,
                             std::span<const std::uint8_t> excluded, Extend&& extend) {
    if (std::ranges::none_of(seeded, [](std::uint8_t seed) { return seed != 0; })) return;
    const Transfers& set = *edges.transfers;
    const auto offsets = set.offsets();
    const std::uint32_t stops = std::min<std::uint32_t>(set.stop_count(), static_cast<std::uint32_t>(seeded.size()));
    for (std::uint32_t s = 0; s < stops; ++s) {
        if (!egress && !seeded[s]) continue;
        const auto out = set.edges_from(StopIdx(s));
        for (std::size_t i = 0; i < out.size(); ++i) {
            const std::uint32_t target = out[i].target.value();
            if (target >= seeded.size()) continue;
            const std::uint32_t seed = egress ? target : s;
            const std::uint32_t receiving = egress ? s : target;
            if (!seeded[seed] || excluded[receiving]) continue;
            extend(StopIdx(seed), StopIdx(receiving), out[i], offsets[s] + i);
        }
    }
}

// The seed's choice carried over one edge; none when the seconds overflow.
template <class Choice>
std::optional<Choice> extended(const Choice& seed, StopIdx seed_stop, const Transfer& edge, bool rental) {
    const std::uint64_t seconds = std::uint64_t{seed.seconds} + edge.seconds;
    if (seconds > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    Choice choice = seed;
    choice.via = seed_stop;
    choice.transfer_m = edge.meters;
    choice.seconds = static_cast<std::uint32_t>(seconds);
    choice.transfer_rental = seed.transfer_rental || rental;
    choice.paid_rentals = static_cast<std::uint8_t>(seed.paid_rentals + (rental ? 1 : 0));
    return choice;
}

// The factors a Pareto reduction prices with, before any search: each
// mode's in declared order, then the transfer mode's.
void check_pricing(const PolicyQuery& query) {
    for (std::size_t m = 0; m < query.modes.size(); ++m)
        refuse_if_negative(EmissionInput::Factor, query.modes[m].factor, "modes[{}] ('{}')", m, query.modes[m].mode);
    check_transfer_factor(query.transfer_mode);
}

}  // namespace

void pareto_insert(std::vector<ParetoChoice>& frontier, const ParetoChoice& choice) {
    const double grams = unknown_as_infinite(choice.grams);
    for (const ParetoChoice& held : frontier) {
        const double held_grams = unknown_as_infinite(held.grams);
        if (held.seconds > choice.seconds || held_grams > grams) continue;
        if (held.seconds < choice.seconds || held_grams < grams || !wins_tie(choice, held)) return;
    }
    // Every point left that the newcomer matches in both criteria it beats:
    // an exact tie it lost would have rejected it above.
    std::erase_if(frontier, [&](const ParetoChoice& held) {
        return choice.seconds <= held.seconds && grams <= unknown_as_infinite(held.grams);
    });
    frontier.push_back(choice);
}

void StopWinners::offer(StopIdx stop, const Winner& choice) {
    std::uint32_t& slot = slots_[stop.index()];
    if (slot == NONE) {
        slot = static_cast<std::uint32_t>(winners_.size());
        winners_.push_back(choice);
    } else if (beats(choice, winners_[slot])) {
        winners_[slot] = choice;
    }
}

StopWinners reduce_street_choices(const TransportNetwork& net, const PolicyQuery& query, bool meters) {
    StopWinners result(net.stop_count());
    StopWinners seeds(net.stop_count());
    std::vector<std::uint8_t> seeded(net.stop_count(), 0);
    for_each_direct_choice(net, query, meters, [&](StopIdx stop, const Winner& choice, bool vehicle) {
        result.offer(stop, choice);
        if (!vehicle) return;
        seeds.offer(stop, choice);
        seeded[stop.index()] = 1;
    });
    const std::vector<std::uint8_t> excluded = excluded_stops(net, query.exclude_stops);
    for (std::size_t s = 0; s < excluded.size(); ++s) {
        if (!excluded[s]) continue;
        result.clear(StopIdx(s));
        seeds.clear(StopIdx(s));
        seeded[s] = 0;
    }
    const PolicyEdges edges = policy_edges(net, query.transfer_mode);
    for_each_extension_edge(edges, query.egress, seeded, excluded,
                            [&](StopIdx seed_stop, StopIdx receiving, const Transfer& edge, std::size_t position) {
                                const Winner& seed = *seeds.at(seed_stop);
                                if (const auto choice = extended(seed, seed_stop, edge, edges.rental(position)))
                                    result.offer(receiving, *choice);
                            });
    return result;
}

std::vector<std::vector<ParetoChoice>> pareto_street_choices(const TransportNetwork& net,
                                                              const PolicyQuery& query) {
    check_pricing(query);
    std::vector<std::vector<ParetoChoice>> frontier(net.stop_count());
    std::vector<std::vector<ParetoChoice>> snapshot(net.stop_count());
    std::vector<std::uint8_t> seeded(net.stop_count(), 0);
    for_each_direct_choice(net, query, true, [&](StopIdx stop, const Winner& direct, bool vehicle) {
        ParetoChoice choice{direct};
        const double factor = query.modes[direct.mode].factor + 0.0;  // -0.0 prices as 0.0
        choice.grams = !vehicle || direct.network_m <= 0.0 ? 0.0 : direct.network_m / 1000.0 * factor;
        pareto_insert(frontier[stop.index()], choice);
        if (!vehicle) return;
        pareto_insert(snapshot[stop.index()], choice);
        seeded[stop.index()] = 1;
    });
    const std::vector<std::uint8_t> excluded = excluded_stops(net, query.exclude_stops);
    for (std::size_t s = 0; s < excluded.size(); ++s) {
        if (!excluded[s]) continue;
        frontier[s].clear();
        snapshot[s].clear();
        seeded[s] = 0;
    }
    const PolicyEdges edges = policy_edges(net, query.transfer_mode);
    const double ride_factor = query.transfer_mode ? query.transfer_mode->factor + 0.0 : 0.0;
    for_each_extension_edge(
        edges, query.egress, seeded, excluded,
        [&](StopIdx seed_stop, StopIdx receiving, const Transfer& edge, std::size_t position) {
            const bool rental = edges.rental(position);
            const double ride_m = rental ? edges.ride_network_m(position) : 0.0;
            const double ride_grams = ride_m > 0.0 ? ride_m * ride_factor : 0.0;
            for (const ParetoChoice& point : snapshot[seed_stop.index()]) {
                auto choice = extended(point, seed_stop, edge, rental);
                if (!choice) continue;
                choice->grams = point.grams + ride_grams;
                pareto_insert(frontier[receiving.index()], *choice);
            }
        });
    for (auto& points : frontier)
        std::stable_sort(points.begin(), points.end(),
                         [](const ParetoChoice& a, const ParetoChoice& b) { return a.seconds < b.seconds; });
    return frontier;
}

const mode_transfers::RentalToken* rental_ride(const TransportNetwork& net, const Winner& winner, StopIdx stop,
                                              bool egress) {
    if (!winner.via || !winner.transfer_rental || !net.mode_transfers) return nullptr;
    const mode_transfers::EdgeKey key = egress ? mode_transfers::EdgeKey{stop, *winner.via}
                                               : mode_transfers::EdgeKey{*winner.via, stop};
    const auto found = net.mode_transfers->tokens.find(key);
    return found == net.mode_transfers->tokens.end() ? nullptr : &found->second;
}

}  // namespace tarnio::network
