#include "routers/fare_frontier/search.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "routers/fare_frontier/departures.h"
#include "routers/time_sums.h"
#include "support/cancellation.h"

namespace tarnio::fare_frontier {

namespace {

constexpr double EPSILON = 1e-9;
// Bounds are built per destination, so only for a few of them.
constexpr std::size_t MAX_BOUNDED_DESTINATIONS = 64;

std::uint32_t remaining_discounts(std::uint32_t budget, std::uint32_t used) noexcept { return floored_difference(budget, used); }

std::bitset<128> unlimited_products(const fares::RuleFares& fares) {
    std::bitset<128> set;
    const auto& flags = fares.fields().unlimited_transfers;
    for (std::size_t p = 0; p < std::min<std::size_t>(flags.size(), 128); ++p) set[p] = flags[p];
    return set;
}

// Of two cells, the one a label has to beat to matter: the earlier, then
// the cheaper (an empty cell is beaten by anything).
const std::optional<FrontierRow>& tighter(const std::optional<FrontierRow>& a, const std::optional<FrontierRow>& b) {
    if (!a) return b;
    if (!b) return a;
    if (b->travel_time != a->travel_time) return b->travel_time < a->travel_time ? b : a;
    return b->fare < a->fare ? b : a;
}

// Joins to the cells, per destination, its walk (the query's) as the
// ride-free journey at fare 0 the caller joins afterwards.
void join_walks(FrontierRows& rows, const FareFrontierQuery& query) {
    for (std::size_t d = 0; d < rows.size() && d < query.walk_seconds.size(); ++d)
        if (query.walk_seconds[d] != UNREACHED) offer_to_cutoffs(rows[d], query.cutoffs, 0.0, query.walk_seconds[d], 0);
}

}  // namespace

std::size_t destination_count(const FareFrontierQuery& query, std::span<const StopWalk> pairs) noexcept {
    return query.destination_count.value_or(pairs.size());
}

bool drops_by_bounds(const FareFrontierQuery& query, std::size_t destinations) noexcept {
    return query.exact && query.bounded && destinations > 0 && destinations <= MAX_BOUNDED_DESTINATIONS &&
           !query.cutoffs.empty();
}

bool dominates(const Entry& a, const Entry& b, const FareFrontierSearch& search) {
    // An access walk that arrives nowhere only boards: it bounds no ride.
    if (!a.state && b.state && !search.request_.access_arrives) return false;
    if (search.monotone_) {
        // Whatever discounts b may still take, it cannot get below a's fare.
        const bool applies = !b.state || !search.any_unlimited_ ||
                             (b.state->last_type < 128 && !search.unlimited_products_[b.state->last_type]) ||
                             (a.state && a.state->last_type == b.state->last_type);
        if (applies && a.arrival <= b.arrival && a.rides <= b.rides) {
            const double fa = a.state ? a.state->total : 0.0;
            const double fb = b.state ? b.state->total : 0.0;
            const std::uint32_t remaining = b.state ? remaining_discounts(search.max_discounted_transfers_,
                                                                          b.state->discounts_used)
                                                    : search.max_discounted_transfers_;
            if (fb - remaining * search.margin_ >= fa) return true;
        }
    }
    if (a.arrival > b.arrival || a.rides > b.rides) return false;
    if (!a.state) return !b.state;
    if (!b.state) return false;
    const fares::FareState& x = *a.state;
    const fares::FareState& y = *b.state;
    if (x.last_type != y.last_type || !(x.total <= y.total)) return false;
    if (!search.query_.exact) return x.discounts_used <= y.discounts_used && x.paid_at >= y.paid_at;
    const bool discounts = search.monotone_ ? x.discounts_used <= y.discounts_used : x.discounts_used == y.discounts_used;
    const bool paid = search.budget_never_binds_ ? x.paid_at >= y.paid_at : x.paid_at == y.paid_at;
    return x.last_route == y.last_route && x.last_base >= y.last_base && discounts && paid;
}

bool Bag::insert(const Entry& candidate, const FareFrontierSearch& search) {
    const auto rule = [&](const Entry& a, const Entry& b) { return dominates(a, b, search); };
    if (!labels_.admits(candidate, rule)) return false;
    const std::size_t before = labels_.entries().size();
    labels_.insert_admitted(candidate, rule);
    // Each label that left moved the later ones one place forward.
    const std::size_t left = before + 1 - labels_.entries().size();
    first_unboarded_ = first_unboarded_ > left ? first_unboarded_ - left : 0;
    if (!candidate.boarded) least_unboarded_rides_ = std::min<std::uint32_t>(least_unboarded_rides_, candidate.rides);
    return true;
}

void Bag::settle_boarders(std::uint32_t round) noexcept {
    least_unboarded_rides_ = NO_RIDES;
    const std::span<Entry> labels = labels_.entries();
    for (Entry& label : labels.subspan(first_unboarded_)) {
        if (label.rides < round) label.boarded = true;
        if (!label.boarded) least_unboarded_rides_ = std::min<std::uint32_t>(least_unboarded_rides_, label.rides);
    }
    while (first_unboarded_ < labels.size() && labels[first_unboarded_].boarded) ++first_unboarded_;
}

FareFrontierSearch::FareFrontierSearch(const FareFrontierQuery& query, const Request& request,
                                       std::span<const StopWalk> destinations)
    : query_(query),
      request_(request),
      days_(request),
      unlimited_products_(unlimited_products(query.fares)),
      margin_(query.fares.max_discount_margin()),
      max_discounted_transfers_(query.fares.fields().max_discounted_transfers),
      monotone_(query.fares.discounts_are_monotone()),
      budget_never_binds_(monotone_ && std::min<std::uint32_t>(request.max_transfers, 254) < max_discounted_transfers_),
      any_unlimited_(std::find(query.fares.fields().unlimited_transfers.begin(),
                               query.fares.fields().unlimited_transfers.end(),
                               true) != query.fares.fields().unlimited_transfers.end()),
      prune_ceiling_(query.cutoffs.empty() ? std::numeric_limits<double>::infinity() : query.cutoffs.back()),
      non_transitive_(!query.transfers.transitive()),
      rounds_(std::min<std::uint32_t>(request.max_rides(), 255)),
      stop_flag_(current_stop_flag()),
      bags_(query.timetable.stop_count()),
      marked_(query.timetable.stop_count()),
      boards_this_round_(query.timetable.stop_count(), 0),
      egress_by_stop_(query.timetable.stop_count(), destinations, query.pair_destinations),
      rows_(destination_count(query, destinations), std::vector<std::optional<FrontierRow>>(query.cutoffs.size())),
      ride_bags_(non_transitive_ ? query.timetable.stop_count() : 0),
      schedule_(query.timetable.pattern_count()),
      ledger_(query.timetable.trip_count()),
      seeds_may_rest_((non_transitive_ || query.transfers.transfers().empty()) && distinct_stops(request.access)),
      access_boardings_(query.timetable, seeds_may_rest_ ? std::span(request.access) : std::span<const StopWalk>{}),
      scanned_seeds_(request.access.size(), UNREACHED),
      rests_above_(request.access.size(), std::numeric_limits<std::int64_t>::max()),
      resting_seeds_(seeds_may_rest_ ? query.timetable.stop_count() : 0, UNREACHED),
      seed_boards_before_(resting_seeds_.size(), UNREACHED) {
    if (query.bounds != nullptr) {
        bounds_ = query.bounds;
    } else if (drops_by_bounds(query, rows_.size())) {
        own_bounds_.emplace(query.timetable, query.transfers, query.fares, destinations, query.pair_destinations,
                            rows_.size());
        bounds_ = &*own_bounds_;
    } else if (query.exact && query.bounded && !rows_.empty() && !query.cutoffs.empty()) {
        own_bounds_.emplace(query.timetable, query.transfers, query.fares, std::span<const StopWalk>{},
                            std::span<const std::uint32_t>{}, 0);
        bounds_ = &*own_bounds_;
        bounds_by_cells_only_ = true;
    }
    if (bounds_ != nullptr) {
        has_exit_.assign(rows_.size(), 0);
        for (std::uint32_t s = 0; s < query.timetable.stop_count(); ++s)
            for (const auto& exit : egress_by_stop_.at(StopIdx(s))) has_exit_[exit.first] = 1;
        slowest_by_cutoff_.assign(query.cutoffs.size(), std::numeric_limits<std::uint64_t>::max());
        if (!bounds_by_cells_only_) slowest_cell_.assign(rows_.size(), std::numeric_limits<std::uint64_t>::max());
    }
    // Where the lower-bound clause of the dominance compares labels of
    // different fare types, a fare bound must not depend on the type.
    fare_bound_by_type_ = !monotone_ || (any_unlimited_ && unlimited_products_.count() ==
                                                               std::min<std::size_t>(query.fares.type_count(), 128));
    seed_egress_.reserve(request.access.size());
    for (const StopWalk& entry : request.access) {
        std::uint32_t longest = 0;
        for (const auto& exit : egress_by_stop_.at(entry.stop)) longest = std::max(longest, exit.second);
        seed_egress_.push_back(longest);
    }
}

// The final cell is never worse than a known one, so a label that can
// neither arrive earlier than the known cell nor as early and no dearer
// leads to nothing the cell keeps: the same test as against a cell the
// passes filled.
void FareFrontierSearch::bound_cells_by(FrontierRows known) {
    if (bounds_ == nullptr) return;
    known_cells_ = std::move(known);
    if (bounds_by_cells_only_) return;
    for (std::size_t d = 0; d < rows_.size(); ++d) measure_slowest_cell(d);
}

void FareFrontierSearch::measure_slowest_by_cutoff() {
    for (std::size_t k = 0; k < query_.cutoffs.size(); ++k) {
        std::uint64_t slowest = 0;
        for (std::size_t d = 0; d < rows_.size(); ++d) {
            if (has_exit_[d] == 0) continue;
            const std::optional<FrontierRow>& found = rows_[d][k];
            const std::optional<FrontierRow>& cell = known_cells_.empty() ? found : tighter(found, known_cells_[d][k]);
            slowest = std::max<std::uint64_t>(slowest, cell ? cell->travel_time : std::numeric_limits<std::uint64_t>::max());
        }
        slowest_by_cutoff_[k] = slowest;
    }
}

bool FareFrontierSearch::may_improve_somewhere(std::uint32_t time, double total) const {
    const std::uint64_t duration = bounds_->bounds_seconds() && time > departure_ ? time - departure_ : 0;
    double fare = -std::numeric_limits<double>::infinity();
    if (bounds_->bounds_fares()) {
        fare = total;
        const double cap = query_.fares.fields().fare_cap;
        if (!std::isnan(cap)) fare = std::min(fare, cap);
        // Room for the rounding of the sums the real fare is made of.
        fare -= EPSILON * (1.0 + std::abs(fare));
    }
    for (std::size_t k = 0; k < query_.cutoffs.size(); ++k)
        if (!(fare > query_.cutoffs[k] + EPSILON) && duration <= slowest_by_cutoff_[k]) return true;
    return false;
}

void FareFrontierSearch::measure_slowest_cell(std::size_t destination) {
    std::uint64_t slowest = 0;
    for (std::size_t k = 0; k < query_.cutoffs.size(); ++k) {
        const std::optional<FrontierRow>& found = rows_[destination][k];
        const std::optional<FrontierRow>& cell =
            known_cells_.empty() ? found : tighter(found, known_cells_[destination][k]);
        slowest = std::max<std::uint64_t>(slowest, cell ? cell->travel_time : std::numeric_limits<std::uint64_t>::max());
    }
    slowest_cell_[destination] = slowest;
}

void FareFrontierSearch::pass(std::uint32_t departure) {
    departure_ = departure;
    if (bounds_ != nullptr) measure_slowest_by_cutoff();
    const std::uint32_t max_arrival = latest_arrival(departure, query_.max_duration);
    seed(departure, max_arrival);
    run_rounds(query_.timetable, rounds_, marked_, schedule_, taken_, patterns_, [&](std::uint32_t round) {
        alightings_.clear();
        for (const StopIdx stop : taken_) boards_this_round_[stop.index()] = 1;
        for (const auto& [pattern, from] : patterns_) scan(pattern, from, round, max_arrival);
        // Every pattern through a marked stop was scanned past it.
        for (const StopIdx stop : taken_) {
            bag_at(stop).settle_boarders(round);
            boards_this_round_[stop.index()] = 0;
        }
        land_alightings();
        walk_footpaths(round, max_arrival);
    });
}

void FareFrontierSearch::seed(std::uint32_t departure, std::uint32_t max_arrival) {
    for (std::size_t entry = 0; entry < request_.access.size(); ++entry) {
        const StopIdx stop = request_.access[entry].stop;
        const std::optional<std::uint32_t> at = arrival_sum(departure, request_.access[entry].seconds);
        if (!at || *at > max_arrival) continue;
        if (seed_rests(entry, *at)) {
            resting_seeds_[stop.index()] = *at;
            continue;
        }
        const Entry label{std::nullopt, *at, 0};
        if (!bag_at(stop).insert(label, *this)) continue;
        if (seeds_may_rest_) seed_boards_before_[stop.index()] = boarded_from(scanned_seeds_[entry]);
        scanned_seeds_[entry] = *at;
        rest_seeds_after(entry, *at);
        marked_.mark(stop);
        collect(stop, label, departure_);
    }
}

// The bound on what a seed boards after one scanned at `scanned`: that
// one boarded every trip from then on, in both day slots (none when the
// previous day's clock overflowed for it and it boarded no such trip).
std::uint32_t FareFrontierSearch::boarded_from(std::uint32_t scanned) noexcept {
    return arrival_sum(scanned, PREVIOUS_DAY_OFFSET) ? scanned : UNREACHED;
}

Bag& FareFrontierSearch::bag_at(StopIdx stop) {
    Bag& bag = bags_[stop.index()];
    if (resting_seeds_.empty() || resting_seeds_[stop.index()] == UNREACHED) return bag;
    // It boards what the last scanned seed here boarded.
    bag.insert(Entry{std::nullopt, resting_seeds_[stop.index()], 0, true}, *this);
    resting_seeds_[stop.index()] = UNREACHED;
    return bag;
}

void FareFrontierSearch::rest_seeds_after(std::size_t entry, std::uint32_t scanned) {
    if (!seeds_may_rest_ || !arrival_sum(scanned, seed_egress_[entry])) {
        rests_above_[entry] = std::numeric_limits<std::int64_t>::max();
        return;
    }
    const std::optional<std::uint32_t> latest = access_boardings_.latest_before(entry, scanned);
    rests_above_[entry] = latest ? std::int64_t{*latest} : -1;
}

void FareFrontierSearch::scan(PatternIdx pattern, StopPosition from, std::uint32_t round, std::uint32_t max_arrival) {
    const PatternScan along(query_.timetable, pattern);
    ridings_.reset(along.trips().first, along.trips().size());
    hopeless_.clear();
    const std::size_t width = along.width();
    for (std::size_t i = from; i < width; ++i) {
        stop_if_raised(stop_flag_);
        const StopIdx stop = along.stop(i);
        ridings_.for_each([&](const Riding& riding) {
            if (hopeless_[riding.slot] != 0) return;
            const std::uint32_t arrival = along.arrival(riding.trip, i, riding.day_offset);
            const Entry label{riding.state, arrival, riding.rides};
            if (arrival > max_arrival) return;
            if (may_improve_at(stop, label)) {
                alightings_.push_back({stop, label});
                return;
            }
            // The bounds aboard here cover getting off here or further on,
            // at this arrival or later, and all that follows: when they
            // show nothing of that can improve a cell, the riding has
            // nothing left to land. A riding it beats boards no earlier
            // on a state no better, so that one is hopeless there too.
            if (!may_improve_aboard(pattern, static_cast<StopPosition>(i), stop, arrival, riding))
                hopeless_[riding.slot] = 1;
        });
        if (i + 1 < width && boards_this_round_[stop.index()] != 0)
            board(along, pattern, static_cast<StopPosition>(i), stop, round, max_arrival);
    }
}

void FareFrontierSearch::board(const PatternScan& along, PatternIdx pattern, StopPosition position, StopIdx stop,
                               std::uint32_t round, std::uint32_t max_arrival) {
    boarders_.clear();
    const Bag& bag = bag_at(stop);
    if (!bag.has_boarders(round)) return;
    for (const Entry& label : bag.unboarded_tail())
        if (label.rides < round && !label.boarded) boarders_.push_back(label);
    const std::uint32_t route = along.route();
    const std::uint32_t route_type =
        route < query_.fares.route_count() ? query_.fares.fields().route_type[route] : fares::NO_FARE_TYPE;
    for (const Entry& label : boarders_) {
        stop_if_raised(stop_flag_);
        const bool spent = label.state ? label.state->discounts_used >= max_discounted_transfers_
                                       : max_discounted_transfers_ == 0;
        // A free ride keeps the fare state as it was, so a later trip only
        // arrives later with it.
        const bool free_ride = label.state && route_type == label.state->last_type &&
                               route_type < unlimited_products_.size() && unlimited_products_[route_type];
        const bool every_later = query_.exact && !spent && !free_ride;
        const std::uint32_t latest = label.state ? max_arrival : seed_latest_boarding(stop, max_arrival);
        const auto rides = static_cast<std::uint8_t>(label.rides + 1);
        std::optional<std::int64_t> latest_in_time;
        const auto in_time = [&](std::uint32_t boarding) {
            if (!latest_in_time) latest_in_time = latest_in_time_aboard(pattern, position, stop, rides);
            return std::int64_t{boarding} <= *latest_in_time;
        };
        for_each_boarding(along, request_, days_, position, label.arrival, latest, every_later,
                          [&](TripIdx trip, std::uint32_t offset, std::uint32_t boarding, bool) {
                              const std::optional<fares::FareState> state = boarded_state(label, route, boarding);
                              if (!state || std::isnan(state->total) || !within_prune_ceiling(*state)) return true;
                              const Riding riding{*state, trip, offset, position, rides};
                              // Later trips of the slot board later still: once
                              // the time alone drops a riding, it drops theirs.
                              if (!may_improve_aboard(pattern, position, stop, boarding, riding))
                                  return !every_later || in_time(boarding);
                              offer_riding(riding);
                              return true;
                          });
    }
}

std::uint32_t FareFrontierSearch::seed_latest_boarding(StopIdx stop, std::uint32_t max_arrival) const noexcept {
    if (seed_boards_before_.empty()) return max_arrival;
    const std::uint32_t before = seed_boards_before_[stop.index()];
    return before == UNREACHED ? max_arrival : std::min(max_arrival, before - 1);
}

std::optional<fares::FareState> FareFrontierSearch::boarded_state(const Entry& label, std::uint32_t route,
                                                                  std::uint32_t boarding_time) const {
    std::optional<fares::FareState> state = label.state ? query_.fares.board_next(*label.state, route, boarding_time)
                                                        : query_.fares.board_first(route, boarding_time);
    if (state && state->discounts_used >= max_discounted_transfers_) {
        // With no discount left, what set the next discount apart no longer
        // matters: such labels become one.
        state->last_base = std::numeric_limits<double>::infinity();
        state->last_route = UNREACHED;
        state->paid_at = UNREACHED;
    }
    return state;
}

bool FareFrontierSearch::within_prune_ceiling(const fares::FareState& state) const noexcept {
    const double saving = remaining_discounts(max_discounted_transfers_, state.discounts_used) * margin_;
    double bound = state.total - saving;
    if (std::isnan(bound)) bound = 0.0;
    bound = std::max(bound, 0.0);
    const double cap = query_.fares.fields().fare_cap;
    if (!std::isnan(cap)) bound = std::min(bound, cap);
    return !(bound > prune_ceiling_ + EPSILON);
}

bool FareFrontierSearch::may_improve(StopIdx stop, std::uint32_t time, std::uint32_t rides, double total,
                                     std::span<const std::uint8_t> rides_to_go,
                                     std::span<const double> fares_to_go) const {
    const DestinationBounds& bounds = *bounds_;
    const std::span<const std::uint32_t> seconds_to_go = bounds.seconds_from(stop);
    const double cap = query_.fares.fields().fare_cap;
    for (std::size_t d = 0; d < rows_.size(); ++d) {
        if (rides_to_go[d] == DestinationBounds::NO_RIDES || rides + rides_to_go[d] > rounds_) continue;
        std::uint64_t duration = 0;
        if (bounds.bounds_seconds()) {
            if (seconds_to_go[d] == DestinationBounds::UNREACHABLE) continue;
            const std::uint64_t at = std::uint64_t{time} + seconds_to_go[d];
            if (at >= UNREACHED) continue;
            duration = at > departure_ ? at - departure_ : 0;
            if (query_.max_duration && duration > *query_.max_duration) continue;
            // Later than every cell: the per-cutoff test below fails too.
            if (duration > slowest_cell_[d]) continue;
        }
        double fare = -std::numeric_limits<double>::infinity();
        if (bounds.bounds_fares()) {
            if (fares_to_go[d] == std::numeric_limits<double>::infinity()) continue;
            fare = total + fares_to_go[d];
            if (!std::isnan(cap)) fare = std::min(fare, cap);
            // Room for the rounding of the sums the real fare is made of.
            fare -= EPSILON * (1.0 + std::abs(fare));
        }
        for (std::size_t k = 0; k < query_.cutoffs.size(); ++k) {
            if (fare > query_.cutoffs[k] + EPSILON) continue;
            const std::optional<FrontierRow>& found = rows_[d][k];
            const std::optional<FrontierRow>& cell = known_cells_.empty() ? found : tighter(found, known_cells_[d][k]);
            if (!cell || duration < cell->travel_time || (duration == cell->travel_time && !(fare > cell->fare)))
                return true;
        }
    }
    return false;
}

std::int64_t FareFrontierSearch::latest_in_time_aboard(PatternIdx pattern, StopPosition position, StopIdx stop,
                                                      std::uint32_t rides) const {
    constexpr std::int64_t ALWAYS = std::numeric_limits<std::int64_t>::max();
    if (!bounds_) return ALWAYS;
    const auto plus = [](std::uint64_t a, std::uint64_t b) {
        constexpr auto most = static_cast<std::uint64_t>(ALWAYS);
        return b >= most || a > most - b ? ALWAYS : static_cast<std::int64_t>(a + b);
    };
    // The all-destinations test: the time since the departure within the
    // slowest cell of some cutoff (no bound without seconds).
    std::int64_t latest = ALWAYS;
    // No cutoffs: no riding can be offered, so none need be tried.
    if (slowest_by_cutoff_.empty()) return -1;
    if (bounds_->bounds_seconds()) {
        const std::uint64_t slowest = *std::max_element(slowest_by_cutoff_.begin(), slowest_by_cutoff_.end());
        latest = plus(departure_, slowest);
    }
    if (bounds_by_cells_only_) return latest;
    const std::span<const std::uint8_t> rides_to_go = bounds_->rides_aboard(pattern, position);
    const std::span<const std::uint32_t> seconds_to_go = bounds_->seconds_from(stop);
    std::int64_t best = -1;
    for (std::size_t d = 0; d < rows_.size(); ++d) {
        if (rides_to_go[d] == DestinationBounds::NO_RIDES || rides + rides_to_go[d] > rounds_) continue;
        // Without seconds the time plays no part.
        if (!bounds_->bounds_seconds()) return latest;
        if (seconds_to_go[d] == DestinationBounds::UNREACHABLE) continue;
        std::uint64_t limit = slowest_cell_[d];
        if (query_.max_duration) limit = std::min<std::uint64_t>(limit, *query_.max_duration);
        // Travel time no more than the limit (the floor at 0 never binds),
        // and an arrival below the unreached mark.
        const std::int64_t by_limit = plus(departure_, limit) - std::int64_t{seconds_to_go[d]};
        const std::int64_t by_clock = std::int64_t{UNREACHED} - 1 - std::int64_t{seconds_to_go[d]};
        best = std::max(best, std::min(by_limit, by_clock));
    }
    return std::min(best, latest);
}

bool FareFrontierSearch::may_improve_at(StopIdx stop, const Entry& label) const {
    if (!bounds_) return true;
    // The test over all destinations at once is the weaker and the cheaper.
    if (!may_improve_somewhere(label.arrival, label.state->total)) return false;
    if (bounds_by_cells_only_) return true;
    const DestinationBounds& bounds = *bounds_;
    const fares::FareState& state = *label.state;
    std::span<const double> fares;
    if (bounds.bounds_fares())
        fares = fare_bound_by_type_ ? bounds.fares_from(stop, state.last_type) : bounds.least_fares_from(stop);
    return may_improve(stop, label.arrival, label.rides, state.total, bounds.rides_from(stop), fares);
}

bool FareFrontierSearch::may_improve_aboard(PatternIdx pattern, StopPosition position, StopIdx stop,
                                            std::uint32_t time, const Riding& riding) const {
    if (!bounds_) return true;
    if (!may_improve_somewhere(time, riding.state.total)) return false;
    if (bounds_by_cells_only_) return true;
    const DestinationBounds& bounds = *bounds_;
    return may_improve(stop, time, riding.rides, riding.state.total, bounds.rides_aboard(pattern, position),
                       bounds.bounds_fares() ? bounds.fares_aboard(pattern, position) : std::span<const double>{});
}

void FareFrontierSearch::offer_riding(const Riding& candidate) {
    const auto beats = [this](const Riding& r, const Riding& c) {
        const fares::FareState& x = r.state;
        const fares::FareState& y = c.state;
        const bool discounts = monotone_ ? x.discounts_used <= y.discounts_used : x.discounts_used == y.discounts_used;
        const bool paid = budget_never_binds_ ? x.paid_at >= y.paid_at : x.paid_at == y.paid_at;
        return x.total <= y.total && x.last_base >= y.last_base && r.rides <= c.rides && discounts && paid;
    };
    const auto same_run_beats = [&](const Riding& r, const Riding& c) {
        return r.state.last_type == c.state.last_type && r.state.last_route == c.state.last_route && beats(r, c);
    };
    if (ledger_.covers(candidate, same_run_beats)) return;
    Riding slotted = candidate;
    slotted.slot = static_cast<std::uint32_t>(hopeless_.size());
    hopeless_.push_back(0);
    // The list meets the candidate only with the ridings of its own run.
    ridings_.admit(slotted, same_run_beats);
}

void FareFrontierSearch::land_alightings() {
    for (const Alighting& alighting : alightings_) {
        stop_if_raised(stop_flag_);
        if (non_transitive_) {
            Bag& ride_bag = ride_bags_[alighting.stop.index()];
            const bool was_empty = ride_bag.empty();
            if (ride_bag.insert(alighting.label, *this) && was_empty) ride_touched_.push_back(alighting.stop);
        }
        insert_main(alighting.stop, alighting.label);
    }
}

void FareFrontierSearch::walk_footpaths(std::uint32_t round, std::uint32_t max_arrival) {
    walks_.clear();
    gather_walks<Bag>(query_.transfers, non_transitive_, marked_.stops(), ride_touched_, taken_, bags_, ride_bags_,
                      round, max_arrival, [&](StopIdx, const Walk& walk, const Entry& label, std::uint32_t at) {
                          const Entry walked{label.state, at, label.rides};
                          if (walked.state && !may_improve_at(walk.target, walked)) return;
                          walks_.push_back({walk.target, walked});
                      });
    for (const Alighting& walked : walks_) {
        stop_if_raised(stop_flag_);
        insert_main(walked.stop, walked.label);
    }
}

void FareFrontierSearch::insert_main(StopIdx stop, const Entry& label) {
    if (!bag_at(stop).insert(label, *this)) return;
    marked_.mark(stop);
    collect(stop, label, departure_);
}

void FareFrontierSearch::collect(StopIdx stop, const Entry& label, std::uint32_t departure) {
    const auto exits = egress_by_stop_.at(stop);
    if (exits.empty()) return;
    // From a point, the direct walk is the one journey without a ride.
    if (!label.state && !request_.access_arrives) return;
    const double fare = label.state ? query_.fares.capped_total(*label.state) : 0.0;
    if (std::isnan(fare) || fare > prune_ceiling_ + EPSILON) return;
    // The first cutoff the fare meets. Its cell is the slowest the journey
    // may enter: every journey offered to it was offered to the higher
    // cutoffs too, so theirs are no slower. A journey slower than it
    // changes no cell.
    const auto cutoffs = query_.cutoffs;
    const auto first_met = static_cast<std::size_t>(
        std::find_if(cutoffs.begin(), cutoffs.end(), [&](double cutoff) { return fare <= cutoff + 1e-9; }) -
        cutoffs.begin());
    if (first_met == cutoffs.size()) return;
    for (const auto& [destination, egress] : exits) {
        const std::optional<std::uint32_t> duration = travel_time(label.arrival, egress, departure, query_.max_duration);
        if (!duration) continue;
        const std::optional<FrontierRow>& slowest = rows_[destination][first_met];
        if (slowest && *duration > slowest->travel_time) continue;
        offer_to_cutoffs(rows_[destination], query_.cutoffs, fare, *duration, label.rides);
        if (!slowest_cell_.empty()) measure_slowest_cell(destination);
    }
}

FrontierRows FareFrontierSearch::into_rows() && { return std::move(rows_); }

FrontierRows frontier(const FareFrontierQuery& query, const Request& request, std::span<const StopWalk> destinations,
                      std::uint32_t window) {
    const std::vector<std::uint32_t> departures =
        frontier_departures(query.timetable, request, window, query.departure_step);
    FareFrontierSearch search(query, request, destinations);
    if (search.bounded()) {
        // The fast discipline's cells are journeys of the window priced
        // exactly: a cheap first answer that spares the exact passes the
        // labels kept only for cells still empty. That answer may drop, by
        // the same bounds, the labels that cannot improve its own cells:
        // whatever journeys it then finds are still journeys of the window,
        // all the exact passes need of it.
        FareFrontierQuery fast = query;
        fast.exact = false;
        fast.bounds = search.destination_bounds();
        FareFrontierSearch first(fast, request, destinations);
        // The walks straight to the destinations beat, once joined, every
        // journey that no label may improve on them, in either answer.
        if (!query.walk_seconds.empty()) {
            FrontierRows walks(destination_count(query, destinations),
                               std::vector<std::optional<FrontierRow>>(query.cutoffs.size()));
            join_walks(walks, query);
            first.bound_cells_by(std::move(walks));
        }
        for (const std::uint32_t departure : departures) first.pass(departure);
        FrontierRows known = std::move(first).into_rows();
        join_walks(known, query);
        search.bound_cells_by(std::move(known));
    }
    for (const std::uint32_t departure : departures) search.pass(departure);
    return std::move(search).into_rows();
}

}  // namespace tarnio::fare_frontier
