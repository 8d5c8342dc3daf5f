#include "runtime/fare_frontiers/zone_refinement.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <tbb/task_arena.h>

#include "routers/cost_row/ride_costs.h"
#include "routers/raptor/matrices.h"
#include "routers/zone_frontier/search.h"
#include "streets/stop_walks.h"
#include "runtime/workers.h"
#include "support/parallel.h"

namespace tarnio::fare_frontiers {

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
// Fares within this much of a bound count as within it.
constexpr double FARE_TOLERANCE = 1e-9;
// The pool the refinement takes by default is at most this wide.
constexpr int DEFAULT_POOL_CAP = 4;

// The zones any product covers.
fares::ZoneSet all_zones(std::span<const fares::ZoneProduct> products) {
    fares::ZoneSet all;
    for (const fares::ZoneProduct& product : products)
        for (std::uint32_t zone = 0; zone < fares::ZONE_COUNT; ++zone)
            if (product.zones.contains(zone)) all.insert(zone);
    return all;
}

// The dearest fare a journey of at most `budget` seconds needs: the
// cheapest unlimited-ride product covering every zone, bought as often as
// its validity requires. None when no product qualifies.
std::optional<double> fare_upper_bound(std::span<const fares::ZoneProduct> products, std::uint32_t budget) {
    const fares::ZoneSet all = all_zones(products);
    std::optional<double> bound;
    for (const fares::ZoneProduct& product : products) {
        if (!product.zones.contains_all(all) || product.max_legs != fares::UNLIMITED_LEGS) continue;
        double contribution = std::numeric_limits<double>::quiet_NaN();
        if (product.validity == INF) {
            contribution = product.price;
        } else if (std::floor(product.validity) >= 1.0) {
            const double validity = std::floor(product.validity);
            contribution = product.price * (std::floor(static_cast<double>(budget) / validity) + 1.0);
        }
        if (!std::isnan(contribution) && (!bound || contribution < *bound)) bound = contribution;
    }
    return bound;
}

ZoneRefinementCall prepare(const ZoneRefinementInputs& inputs) {
    ZoneRefinementCall call{.inputs = inputs, .min_price = INF, .max_price = 0.0, .upper_bound = std::nullopt,
                            .egress_pairs = {}, .zone_adjacent = {}, .zone_reachable = {},
                            .offered = zone_frontier::offered_products(inputs.fares)};
    for (const fares::ZoneProduct& product : inputs.fares.products()) {
        if (std::isnan(product.price)) continue;
        call.min_price = std::min(call.min_price, product.price);
        call.max_price = std::max(call.max_price, product.price);
    }
    if (inputs.budget) call.upper_bound = fare_upper_bound(inputs.fares.products(), *inputs.budget);
    call.egress_pairs.reserve(inputs.egress.size());
    for (const auto& egress : inputs.egress) call.egress_pairs.push_back(streets::request_offsets(egress));

    const std::span<const std::uint32_t> stop_zone = inputs.fares.stop_zone();
    const auto zoned = [&](StopIdx stop) { return stop.index() < stop_zone.size() && stop_zone[stop.index()] < fares::ZONE_COUNT; };
    call.zone_adjacent.assign(inputs.timetable.stop_count(), false);
    for (std::uint32_t s = 0; s < inputs.timetable.stop_count(); ++s)
        if (zoned(StopIdx(s)))
            for (const Transfer& edge : inputs.transfers.edges_from(StopIdx(s)))
                if (edge.target.index() < call.zone_adjacent.size()) call.zone_adjacent[edge.target.index()] = true;
    call.zone_reachable.reserve(inputs.egress.size());
    for (const auto& egress : inputs.egress)
        call.zone_reachable.push_back(std::any_of(egress.begin(), egress.end(), [&](const streets::WalkedStop& e) {
            return zoned(e.stop) || (e.stop.index() < call.zone_adjacent.size() && call.zone_adjacent[e.stop.index()]);
        }));
    return call;
}

// The refinement pool's width: fare_workers, else the current pool's width
// capped at 4 (1 when it reports none).
std::uint64_t pool_width(std::optional<std::uint64_t> fare_workers) {
    if (fare_workers) return *fare_workers;
    const int current = tbb::this_task_arena::max_concurrency();
    return current <= 0 ? 1 : static_cast<std::uint64_t>(std::min(current, DEFAULT_POOL_CAP));
}

// The stops a journey of this request may start its rides from.
std::unordered_set<std::uint32_t> start_stops(const Request& request) {
    std::unordered_set<std::uint32_t> stops;
    for (const StopWalk& access : request.access) stops.insert(access.stop.value());
    return stops;
}

// Metres walked from the origin to the journey's first stop: a point's
// link to it, nothing from a stop origin.
double access_walk_metres(const ZoneRefinementInputs& inputs, std::size_t origin, StopIdx root) {
    if (inputs.access_metres.empty()) return 0.0;
    const costs::AccessMetres& metres = inputs.access_metres[origin];
    const auto found = metres.find(root);
    return found == metres.end() ? 0.0 : found->second;
}

// The row of the cheapest journey the zone search found for destination d.
costs::CostRow rebuilt_row(const ZoneRefinementCall& call, std::size_t origin, std::size_t d,
                           const zone_frontier::ZoneRow& found, std::span<const zone_frontier::Node> nodes) {
    const ZoneRefinementInputs& inputs = call.inputs;
    const Timetable& timetable = inputs.timetable;
    const zone_frontier::Chain chain = zone_frontier::chain(nodes, found.node);
    const StopIdx root(chain.stop);
    double walk_metres = access_walk_metres(inputs, origin, root);
    // Rides are tallied newest first, as the routers' own rows collect them.
    costs::RideCosts rides;
    std::optional<StopIdx> egress_stop;
    StopIdx current = root;
    for (const zone_frontier::ChainStep& step : chain.steps) {
        if (const auto* walk = std::get_if<zone_frontier::WalkStep>(&step)) {
            const Transfer* edge = inputs.transfers.find(StopIdx(walk->from), StopIdx(walk->to));
            walk_metres += edge == nullptr ? 0.0 : edge->meters;
            current = StopIdx(walk->to);
        } else {
            const auto& ride = std::get<zone_frontier::RideStep>(step);
            current = timetable.stops_of(timetable.pattern_of(ride.trip))[ride.alight_pos];
            egress_stop = current;
        }
    }
    costs::CostInputs unpriced = inputs.inputs;
    unpriced.fares = nullptr;  // the zone search's fare stands
    for (auto step = chain.steps.rbegin(); step != chain.steps.rend(); ++step) {
        const auto* ride = std::get_if<zone_frontier::RideStep>(&*step);
        if (ride == nullptr) continue;
        const PatternIdx pattern = timetable.pattern_of(ride->trip);
        const std::span<const StopIdx> stops = timetable.stops_of(pattern);
        const std::uint32_t boarding = timetable.trip_stop_times(ride->trip)[ride->board_pos].departure;
        rides.add_ride(unpriced, ride->trip, ride->board_pos, ride->alight_pos, timetable.route_of(pattern),
                       stops[ride->board_pos], stops[ride->alight_pos],
                       boarding >= ride->day_offset ? boarding - ride->day_offset : 0);
    }
    for (const streets::WalkedStop& egress : inputs.egress[d])
        if (egress.stop == current && egress.seconds == found.egress) {
            walk_metres += egress.meters;
            break;
        }
    costs::CostRow row;
    row.target = inputs.targets[d];
    row.travel_time = found.travel_time;
    row.walk_distance = walk_metres;
    const bool rode = rides.rides > 0;
    costs::complete_row(row, std::move(rides), unpriced);
    row.rides = found.rides;
    row.fare = found.fare;
    row.access_stop = rode ? root.value() : costs::NO_STOP;
    row.egress_stop = egress_stop ? egress_stop->value() : costs::NO_STOP;
    return row;
}

// Whether journey a is cheaper than b, or as cheap and faster.
bool cheaper_or_faster(const zone_frontier::ZoneRow& a, const zone_frontier::ZoneRow& b) {
    return a.fare < b.fare || (a.fare == b.fare && a.travel_time < b.travel_time);
}

// Where one destination's search stands while its origin is refined.
struct DestinationState {
    double budget = -INF;  // -inf: finished
    bool pending = false;  // no priced row yet: an empty search may retry with a larger budget
    bool faster_only = false;  // at the cheapest price already: only a faster journey there can beat it
    std::optional<std::uint32_t> warm;
};

bool finished(const DestinationState& state) { return state.budget == -INF; }

// One zone search for every open destination that shares a fare budget.
// The search keeps a fare bound per destination and prunes a boarding only
// when no destination can gain from it, so each destination's cheapest
// journey is the one a search of its own would find; with the budget as
// the common fare ceiling no label exists that its own search would not
// allow. The budgets of a call take few values (the fold's fares, the
// dearest price and its doublings), so an origin runs a few searches
// rather than one per destination.
struct SharedSearch {
    std::vector<std::size_t> destinations;  // in destination order
    std::vector<std::size_t> first_exit;    // per destination, its first exit among `exits`
    std::vector<StopWalk> exits;            // the destinations' egress pairs, one after another
    std::vector<double> budgets;            // per exit
    std::vector<std::optional<std::uint32_t>> warm;  // per exit: its destination's warm bound

    void gather(const ZoneRefinementCall& call, std::span<const DestinationState> states, double budget) {
        destinations.clear();
        first_exit.clear();
        exits.clear();
        warm.clear();
        for (std::size_t d = 0; d < states.size(); ++d) {
            if (finished(states[d]) || states[d].budget != budget) continue;
            const std::vector<StopWalk>& pairs = call.egress_pairs[d];
            destinations.push_back(d);
            first_exit.push_back(exits.size());
            exits.insert(exits.end(), pairs.begin(), pairs.end());
            // Each exit starts from the destination's row: a journey through
            // any of them must beat that row to change it.
            warm.insert(warm.end(), pairs.size(), states[d].warm);
        }
        budgets.assign(exits.size(), budget);
    }

    // The k-th destination's answer: its first exit's row, as a search
    // towards that exit alone finds it, unless another exit found a
    // journey cheaper, or as cheap and faster, than that row and than the
    // destination's row that stands (`standing`); none when no exit has a
    // row. A journey through another exit that only ties changes nothing.
    std::optional<zone_frontier::ZoneRow> best_exit_row(std::size_t k,
                                                        std::span<const std::optional<zone_frontier::ZoneRow>> rows,
                                                        const std::optional<zone_frontier::ZoneRow>& standing) const {
        const std::size_t first = first_exit[k];
        const std::size_t next = std::min(k + 1 < first_exit.size() ? first_exit[k + 1] : exits.size(), rows.size());
        if (first >= next) return std::nullopt;
        std::optional<zone_frontier::ZoneRow> best = rows[first];
        std::optional<zone_frontier::ZoneRow> bar = best && best->node != zone_frontier::NO_NODE ? best : standing;
        for (std::size_t e = first + 1; e < next; ++e) {
            const std::optional<zone_frontier::ZoneRow>& row = rows[e];
            if (!row || row->node == zone_frontier::NO_NODE || (bar && !cheaper_or_faster(*row, *bar))) continue;
            best = row;
            bar = row;
        }
        return best;
    }
};

// The distinct budgets of the open destinations, in destination order.
std::vector<double> open_budgets(std::span<const DestinationState> states) {
    std::vector<double> budgets;
    for (const DestinationState& state : states)
        if (!finished(state) && std::find(budgets.begin(), budgets.end(), state.budget) == budgets.end())
            budgets.push_back(state.budget);
    return budgets;
}

// What a search decided for one destination: its refined row, or whether
// to search again with a larger budget (else it is finished as it stands).
struct Outcome {
    std::size_t destination = 0;
    std::optional<costs::CostRow> row;
    bool retry = false;
};

// The shared search of the open destinations whose budget is `budget`:
// one outcome per destination, in destination order. A destination whose
// warm-start journey stands keeps its row; one whose cheapest journey is
// within the budget gets it rebuilt; one that has no priced row yet tries
// again with a larger budget while below the ceiling.
std::vector<Outcome> search_budget_group(const ZoneRefinementCall& call, std::size_t origin, const Request& request,
                                         std::span<const DestinationState> states, double budget, double ceiling) {
    const ZoneRefinementInputs& inputs = call.inputs;
    SharedSearch shared;
    shared.gather(call, states, budget);
    const zone_frontier::ZoneFrontierQuery query{.max_duration = inputs.budget,
                                                 .departure_step = std::nullopt,
                                                 .timetable = inputs.timetable,
                                                 .transfers = inputs.transfers,
                                                 .fares = inputs.fares,
                                                 .fare_ceiling = budget,
                                                 .seed_walks = false,
                                                 .offered = &call.offered};
    // Without exits nothing can be found: no search.
    const auto [found, nodes] =
        shared.exits.empty()
            ? std::pair<std::vector<std::optional<zone_frontier::ZoneRow>>, std::vector<zone_frontier::Node>>{}
            : zone_frontier::zone_frontier_warm(query, request, shared.exits, inputs.window, shared.budgets,
                                                shared.warm);
    std::vector<Outcome> outcomes;
    outcomes.reserve(shared.destinations.size());
    for (std::size_t k = 0; k < shared.destinations.size(); ++k) {
        const std::size_t d = shared.destinations[k];
        const DestinationState& state = states[d];
        const std::optional<zone_frontier::ZoneRow> standing =
            state.warm ? std::optional(zone_frontier::ZoneRow{.fare = budget, .travel_time = *state.warm})
                       : std::nullopt;
        const std::optional<zone_frontier::ZoneRow> row = shared.best_exit_row(k, found, standing);
        Outcome& outcome = outcomes.emplace_back(Outcome{.destination = d, .row = std::nullopt, .retry = false});
        if (row && row->node == zone_frontier::NO_NODE) continue;
        // A row at the cheapest price gives way only to a faster journey,
        // not to an as fast one on other rides.
        if (row && state.faster_only && row->fare >= budget && row->travel_time >= state.warm.value_or(0)) continue;
        if (row && row->fare <= budget + FARE_TOLERANCE) {
            outcome.row = rebuilt_row(call, origin, d, *row, nodes);
            continue;
        }
        outcome.retry = state.pending && budget > 0.0 && budget < ceiling;
    }
    return outcomes;
}

}  // namespace

void refine_origin_rows(const ZoneRefinementCall& call, std::size_t origin, std::vector<costs::CostRow>& rows,
                        const Request& request) {
    const ZoneRefinementInputs& inputs = call.inputs;
    const double ceiling =
        std::min(call.upper_bound.value_or(INF), (static_cast<double>(request.max_transfers) + 1.0) * call.max_price);

    std::unordered_map<std::uint32_t, std::size_t> row_of_target;
    for (std::size_t k = 0; k < rows.size(); ++k) row_of_target.emplace(rows[k].target, k);
    const auto existing = [&](std::size_t d) -> const costs::CostRow* {
        const auto found = row_of_target.find(inputs.targets[d]);
        return found == row_of_target.end() ? nullptr : &rows[found->second];
    };

    const std::size_t count = inputs.targets.size();
    std::vector<DestinationState> states(count);
    const std::unordered_set<std::uint32_t> starts = start_stops(request);
    for (std::size_t d = 0; d < count; ++d) {
        const costs::CostRow* row = existing(d);
        if (row != nullptr && std::isfinite(row->fare)) {
            // Every journey the search finds rides, so it pays at least the
            // cheapest price: a row below that (a walk, or an origin's own
            // stop) stands. A row at that price may still have a faster
            // journey at its fare, which the fold's candidates did not hold.
            if (row->fare >= call.min_price - FARE_TOLERANCE)
                states[d] = {row->fare, false, row->fare <= call.min_price + FARE_TOLERANCE, row->travel_time};
        } else if (call.zone_reachable[d] ||
                   std::any_of(inputs.egress[d].begin(), inputs.egress[d].end(),
                               [&](const streets::WalkedStop& e) { return starts.contains(e.stop.value()); })) {
            states[d] = {call.max_price, true, false, std::nullopt};
        }
    }
    const auto all_finished = [&] { return std::all_of(states.begin(), states.end(), finished); };
    if (all_finished()) return;
    if (std::any_of(states.begin(), states.end(), [](const DestinationState& s) { return s.pending; })) {
        const auto reached = Raptor::one_to_all(inputs.timetable, inputs.transfers, request);
        for (std::size_t d = 0; d < count; ++d)
            if (states[d].pending &&
                std::none_of(inputs.egress[d].begin(), inputs.egress[d].end(),
                             [&](const streets::WalkedStop& e) { return reached[e.stop.index()].has_value(); }))
                states[d].budget = -INF;
        if (all_finished()) return;
    }

    // Rows are rebuilt in destination order once some destination looks
    // for a cheaper fare, or a search replaced a row.
    const bool seeks_cheaper = std::any_of(states.begin(), states.end(), [](const DestinationState& s) {
        return !finished(s) && !s.faster_only;
    });
    std::vector<std::optional<costs::CostRow>> refined(count);
    while (true) {
        // The searches of one round are independent of each other: they run
        // side by side, and their outcomes apply in budget order.
        const std::vector<double> budgets = open_budgets(states);
        if (budgets.empty()) break;
        auto outcomes = map_with_state(budgets.size(), [] { return 0; }, [&](int&, std::size_t g) {
            return search_budget_group(call, origin, request, states, budgets[g], ceiling);
        });
        for (std::vector<Outcome>& group : outcomes)
            for (Outcome& outcome : group) {
                DestinationState& state = states[outcome.destination];
                if (outcome.row) refined[outcome.destination] = std::move(outcome.row);
                state.budget = outcome.retry ? std::min(2.0 * state.budget, ceiling) : -INF;
            }
    }

    if (!seeks_cheaper && std::none_of(refined.begin(), refined.end(), [](const auto& row) { return row.has_value(); }))
        return;
    std::vector<costs::CostRow> ordered;
    ordered.reserve(count);
    for (std::size_t d = 0; d < count; ++d) {
        if (refined[d]) ordered.push_back(std::move(*refined[d]));
        else if (const costs::CostRow* row = existing(d)) ordered.push_back(*row);
    }
    rows = std::move(ordered);
}

void refine_zone_fare_rows(const ZoneRefinementInputs& inputs, std::span<const Request> requests,
                           std::vector<std::vector<costs::CostRow>>& rows, std::optional<std::uint64_t> fare_workers) {
    const auto products = inputs.fares.products();
    if (products.empty()) return;
    const ZoneRefinementCall call = prepare(inputs);
    if (std::isinf(call.max_price)) return;
    const std::size_t origins = std::min(rows.size(), requests.size());
    const auto refine = [&](std::size_t origin) { refine_origin_rows(call, origin, rows[origin], requests[origin]); };
    const std::uint64_t width = pool_width(fare_workers);
    if (!workers::per_call_width(width)) {
        // No pool that wide: the origins one after another, here, and
        // each origin's searches too.
        workers::log_width("fare refinement", 1);
        tbb::task_arena one_thread(1);
        one_thread.execute([&] {
            for (std::size_t origin = 0; origin < origins; ++origin) refine(origin);
        });
        return;
    }
    workers::with_workers("fare refinement", width, [&] {
        for_each_with_state(origins, [] { return 0; }, [&](int&, std::size_t origin) { refine(origin); });
    });
}

}  // namespace tarnio::fare_frontiers
