/*
 * Turns the raw arguments of a fare frontier request into parsed fare tables and then into the
 * call record that a run reads. checked_fare_tables comes first and rejects a bad window, step,
 * cutoff list or fare structure. frontier_call then relies on those checks: it takes the last
 * cutoff and dereferences the zone tables without testing again. The caller parses the departure
 * between the two and keeps the tables and cutoffs alive until the run ends.
 */
#include "fare_frontiers/frontier_arguments.h"

#include <cmath>
#include <cstddef>

#include "support/errors.h"
#include "time_matrices/matrix_arguments.h"

namespace tarnio::binding::fare_frontiers {
namespace {

// A grid of departures every step seconds may sample the window at most
// this often.
constexpr std::uint64_t MAX_SAMPLES = 100000;

// The zero test on the step has to precede the division. Without a step there is no grid, so the
// sample limit does not apply.
void check_window(std::uint32_t window, std::optional<std::uint32_t> departure_step) {
    if (window == 0) throw ValueError("window must be a positive number of seconds");
    if (!departure_step) return;
    if (*departure_step == 0) throw ValueError("departure_step must be a positive number of seconds");
    // Division rounded up, since a partial step still needs a sample: 7200 s at 60 s gives 120,
    // and 7201 s gives 121. The sum is taken in 64 bits because two large 32-bit values would
    // wrap.
    const std::uint64_t samples = (std::uint64_t{window} + *departure_step - 1) / *departure_step;
    if (samples > MAX_SAMPLES)
        throw ValueError(
            "window / departure_step samples the window more than 100000 times; widen the step or narrow the "
            "window");
}

void check_cutoffs(const std::vector<double>& cutoffs) {
    bool valid = !cutoffs.empty();
    // Stops at the first bad value. The comparison is strict, so {0, 2.5, 2.5} is refused as well
    // as a descending list; k == 0 guards the read of the previous element.
    for (std::size_t k = 0; valid && k < cutoffs.size(); ++k)
        valid = std::isfinite(cutoffs[k]) && cutoffs[k] >= 0.0 && (k == 0 || cutoffs[k - 1] < cutoffs[k]);
    if (!valid) throw ValueError("cutoffs must be a non-empty ascending list of finite, non-negative amounts");
}

void check_form(const fares::FareTables& tables, FareForm form) {
    if (form == FareForm::Rule && tables.rules() == nullptr)
        throw ValueError(
            "the fare frontier prices rule-based structures only; a zone structure's journeys price through "
            "journey_frontiers and annotate_fares");
    if (form == FareForm::Zone && tables.zones() == nullptr)
        throw ValueError("the zone frontier takes a zone fare structure");
}

}  // namespace

// The cheap checks run before the fare dict is parsed.
fares::FareTables checked_fare_tables(const network::TransportNetwork& network, std::uint32_t window,
                                      std::optional<std::uint32_t> departure_step,
                                      const std::vector<double>& cutoffs, FaresDict fares, FareForm form) {
    check_window(window, departure_step);
    check_cutoffs(cutoffs);
    fares::FareTables tables = cost_matrices::fare_tables(fares, network.feed().routes.size(), network.stop_count());
    check_form(tables, form);
    return tables;
}

tarnio::fare_frontiers::FrontierCall frontier_call(const network::TransportNetwork& network,
                                                   const fares::FareTables& tables,
                                                   const std::vector<double>& cutoffs, const std::string& date,
                                                   std::uint32_t departure, std::uint32_t window,
                                                   const FrontierOptions& options) {
    time_matrices::RequestBasis basis;
    set_services(basis, network, date);
    basis.max_transfers = options.max_transfers;
    // The return type is spelled out because the two branches return different query types, which
    // deduction would reject.
    const auto query = [&]() -> tarnio::fare_frontiers::FrontierQuery {
        if (const fares::RuleFares* rules = tables.rules())
            return fare_frontier::FareFrontierQuery{options.max_duration, options.departure_step, network.timetable(),
                                                    network.transfers, *rules, cutoffs, options.exact};
        // The largest amount is enough for this engine's limit, and the ascending order puts it
        // last: {2, 5, 9} passes 9. This branch ignores exact, just as the rule branch ignores
        // seed_walks.
        return zone_frontier::ZoneFrontierQuery{options.max_duration, options.departure_step, network.timetable(),
                                                network.transfers,    *tables.zones(),        cutoffs.back(),
                                                options.seed_walks};
    };
    return {query(), cutoffs, std::move(basis), departure, window};
}

}  // namespace tarnio::binding::fare_frontiers
