#include "routers/zone_frontier/search.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <tuple>

#include "emissions/grams.h"
#include "routers/time_sums.h"
#include "support/cancellation.h"
#include "support/errors.h"
#include "support/saturate.h"

namespace tarnio::zone_frontier {

namespace {

constexpr double EPSILON = 1e-9;
constexpr std::uint32_t NO_ZONE = fares::NO_ZONE;

// The smaller of the two, a NaN side ignored; `a` when both are NaN.
double min_ignoring_nan(double a, double b) noexcept {
    if (std::isnan(b)) return a;
    if (std::isnan(a)) return b;
    return std::min(a, b);
}

// The largest of the values, NaNs ignored; -infinity when none is a number.
double largest_ignoring_nan(std::span<const double> values) noexcept {
    double largest = -std::numeric_limits<double>::infinity();
    for (const double value : values)
        if (!std::isnan(value)) largest = std::max(largest, value);
    return largest;
}

const fares::ZoneSet& zones_of(const fares::ZoneFares& fares, std::uint32_t product) {
    return fares.products()[product].zones;
}

// A ticket of e's product with e's rides left, bought for e's fare, is no
// dearer than c's, has as many rides left and covers at least c's zones
// (looked up last).
inline bool ticket_covers(double e_fare, std::uint32_t e_legs, std::uint32_t e_product, double c_fare,
                          std::uint32_t c_legs, std::uint32_t c_product, const fares::ZoneFares& fares) {
    // The fare and the rides left are tested together: a branch on each
    // would often be mispredicted.
    const bool cheap_enough = e_fare <= c_fare + EPSILON;
    const bool rides_enough = e_legs >= c_legs;
    if (!(cheap_enough & rides_enough)) return false;
    return e_product == c_product || zones_of(fares, e_product).contains_all(zones_of(fares, c_product));
}

// The ticket e covers at least what c's does, for no more. The validity
// goes first: it differs between most labels.
inline bool ticket_dominates(double e_fare, const Ticket& e, double c_fare, const Ticket& c,
                             const fares::ZoneFares& fares) {
    return e.valid_until >= c.valid_until &&
           ticket_covers(e_fare, e.legs_left, e.product, c_fare, c.legs_left, c.product, fares);
}

Bag::Key key_of(const Entry& label) noexcept {
    const Ticket ticket = label.ticket.value_or(Ticket{});
    const auto shape = static_cast<std::uint16_t>(label.rides | (label.ticket.has_value() ? 0x100 : 0));
    return {label.fare, label.arrival, ticket.valid_until,
            {std::uint64_t{ticket.legs_left} | std::uint64_t{ticket.product} << 32, shape}};
}

// What dominance asks of e and c besides arrival and validity: no more
// rides, and either both without a ticket or both with one that is no
// dearer, has as many rides left and covers at least c's zones.
template <class E, class C>
inline bool dominates_but_times(const E& e, const C& c, const fares::ZoneFares& fares) {
    if (e.terms.rides() > c.terms.rides()) return false;
    if (!e.terms.ticketed() || !c.terms.ticketed()) return !e.terms.ticketed() && !c.terms.ticketed();
    return ticket_covers(e.fare, e.terms.legs_left(), e.terms.product(), c.fare, c.terms.legs_left(),
                         c.terms.product(), fares);
}

// A label without a ticket keeps a zero validity, so between two such
// labels the validity test passes.
inline bool key_dominates(const Bag::Key& e, const Bag::Key& c, const fares::ZoneFares& fares) {
    return e.arrival <= c.arrival && e.valid_until >= c.valid_until && dominates_but_times(e, c, fares);
}

// Whether the labels agree on all that dominance reads but arrival and
// validity (fares bit for bit, so that a NaN fare groups with itself).
template <class A, class B>
bool same_group(const A& a, const B& b) noexcept {
    return std::bit_cast<std::uint64_t>(a.fare) == std::bit_cast<std::uint64_t>(b.fare) &&
           a.terms.ticket == b.terms.ticket && a.terms.shape == b.terms.shape;
}

// The last boarding a product bought at `boarding` covers.
std::uint32_t valid_until(std::uint32_t boarding, double validity) noexcept {
    if (!std::isfinite(validity)) return UNREACHED;
    return saturating_sum(boarding, saturating_u32(std::max(validity, 0.0)));
}

// Validities in the order valid_until gives them for any one boarding:
// whole seconds, never expiring above them all.
std::uint64_t validity_rank(double validity) noexcept {
    if (!std::isfinite(validity)) return std::uint64_t{UNREACHED} + 1;
    return saturating_u32(std::max(validity, 0.0));
}

// Whether a ticket of p, bought where and when one of q is, dominates it.
bool serves_as_well(const fares::ZoneProduct& p, const fares::ZoneProduct& q) noexcept {
    return p.price <= q.price && p.zones.contains_all(q.zones) &&
           validity_rank(p.validity) >= validity_rank(q.validity) && p.max_legs >= q.max_legs;
}

// What a label has paid towards the tickets it may buy next.
double paid(const Entry& label) noexcept { return label.ticket ? label.fare : 0.0; }

// Whether the cutoff fold may drop labels by its cells (see drops_by_cells_).
bool drops_by_cells(const ZoneFrontierQuery& query, std::span<const std::uint32_t> offered, bool cheapest) {
    if (cheapest || !query.drop_by_cells) return false;
    const auto products = query.fares.products();
    const auto negative = [&](std::uint32_t p) { return !(products[p].price >= 0.0); };
    if (std::any_of(offered.begin(), offered.end(), negative)) return false;
    if (query.destination_seconds != nullptr) return query.destination_seconds->bounds();
    return query.trips_run_forward.has_value() ? *query.trips_run_forward : trips_run_forward(query.timetable);
}

// Whether the search may leave access seeds resting (see seeds_may_rest_).
bool seeds_may_rest(const ZoneFrontierQuery& query, const Request& request, bool cheapest) {
    const bool walks_from_rides_only = !query.transfers.transitive() || query.transfers.transfers().empty();
    return query.rest_seeds && !cheapest && query.skip_bought_trips && !query.seed_walks && walks_from_rides_only &&
           fare_frontier::distinct_stops(request.access);
}

}  // namespace

std::vector<std::uint32_t> offered_products(const fares::ZoneFares& fares) {
    const auto products = fares.products();
    std::vector<std::uint32_t> order;
    for (std::uint32_t p = 0; p < products.size(); ++p)
        if (std::isfinite(products[p].price)) order.push_back(p);
    // Cheapest first, then the longest valid and the most rides: a product
    // comes after every product that serves as well as it does, except one
    // that differs from it only in covering more zones.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const fares::ZoneProduct& x = products[a];
        const fares::ZoneProduct& y = products[b];
        if (x.price != y.price) return x.price < y.price;
        const std::uint64_t x_rank = validity_rank(x.validity);
        const std::uint64_t y_rank = validity_rank(y.validity);
        if (x_rank != y_rank) return x_rank > y_rank;
        if (x.max_legs != y.max_legs) return x.max_legs > y.max_legs;
        return a < b;
    });
    std::vector<std::uint32_t> kept;
    for (const std::uint32_t q : order) {
        const auto serves_q = [&](std::uint32_t p) { return serves_as_well(products[p], products[q]); };
        if (std::any_of(kept.begin(), kept.end(), serves_q)) continue;
        std::erase_if(kept, [&](std::uint32_t p) { return serves_as_well(products[q], products[p]); });
        kept.push_back(q);
    }
    std::sort(kept.begin(), kept.end());
    return kept;
}

bool dominates(const Entry& e, const Entry& c, const fares::ZoneFares& fares) {
    return key_dominates(key_of(e), key_of(c), fares);
}

// Of `size` (at least one) steps with a field ascending over them, the
// last whose field is below `limit`, or the first when none is (those
// below form a prefix, so the last is one step whichever way it is
// sought). A first test narrows the range to a power of two, which then
// halves without a branch on the values, whose outcome a branch
// predictor could not guess.
template <class Step, class Field>
[[gnu::always_inline]] inline const Step* last_below(const Step* base, std::size_t size, Field field,
                                                     std::uint64_t limit) noexcept {
    std::size_t span = std::bit_floor(size);  // size < 2 * span
    if (span != size && field(base[size - span]) < limit) base += size - span;
    for (span /= 2; span != 0; span /= 2) base = field(base[span]) < limit ? base + span : base;
    return base;
}

// How many of the steps have a field (ascending over them) below `bound`
// (below or at it when `or_equal`).
template <class Step, class Field>
inline std::uint32_t count_before(std::span<const Step> steps, Field field, std::uint32_t bound,
                                  bool or_equal) noexcept {
    if (steps.empty()) return 0;
    const std::uint64_t limit = std::uint64_t{bound} + (or_equal ? 1 : 0);  // count the values below limit
    const Step* last = last_below(steps.data(), steps.size(), field, limit);
    return static_cast<std::uint32_t>(last - steps.data()) + (field(*last) < limit ? 1 : 0);
}

constexpr auto ARRIVAL = [](const auto& step) noexcept { return step.arrival; };
constexpr auto VALID_UNTIL = [](const auto& step) noexcept { return step.valid_until; };

// A group dominates the candidate when a label of it does: the last one
// arriving no later lasts the longest of those.
[[gnu::always_inline]] inline bool Bag::refuses(const Group& group, const Key& key,
                                               const fares::ZoneFares& fares) const {
    return dominates_but_times(group.key, key, fares) && refuses_by_times(group, key);
}

// Whether a label of the group arrives no later and lasts as long.
[[gnu::always_inline]] inline bool Bag::refuses_by_times(const Group& group, const Key& key) const {
    // The last label arriving no later when there is one (groups are never
    // empty).
    const Step* const steps = grouped_.steps().data() + group.begin;
    const Step* last = last_below(steps, group.count, ARRIVAL, std::uint64_t{key.arrival} + 1);
    return last->arrival <= key.arrival && last->valid_until >= key.valid_until;
}

// A label of the candidate's own group refuses it more often than any
// other group's, so that group goes first.
bool Bag::admits(const Entry& candidate, const fares::ZoneFares& fares) const {
    const Key key = key_of(candidate);
    const std::span<const Group> groups = grouped_.groups();
    const auto own = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group& group) { return same_group(group.key, key); });
    // The key agrees with its own group's on all but the times, so the
    // rest of dominance holds unless the fare is NaN (no fare is within
    // 1e-9 of it).
    const bool own_dominates_but_times = !key.terms.ticketed() || !std::isnan(key.fare);
    if (own != groups.end() && own_dominates_but_times && refuses_by_times(*own, key)) return false;
    for (auto group = groups.begin(); group != groups.end(); ++group)
        if (group != own && refuses(*group, key, fares)) return false;
    return true;
}

// In a group the candidate dominates, the labels it dominates arrive no
// earlier (a tail) and last no longer (a head): one run. In its own group
// the candidate belongs where that run starts, so it takes the run's
// first place rather than closing the run and opening a place.
void Bag::insert_admitted(const Entry& candidate, const fares::ZoneFares& fares, std::vector<std::uint64_t>& removed) {
    if (labels_.capacity() == 0) reserve_first();
    const Key key = key_of(candidate);
    const std::uint64_t serial = next_serial_++;
    removed.clear();
    // The candidate's own group when it dominates that group's key (which
    // it does unless its fare is NaN), and where the candidate goes in it.
    constexpr std::size_t NO_GROUP = std::numeric_limits<std::size_t>::max();
    std::size_t own = NO_GROUP;
    std::uint32_t own_place = 0;
    bool placed = false;
    for (std::size_t g = 0; g < grouped_.groups().size();) {
        const Group& group = grouped_.groups()[g];
        if (dominates_but_times(key, group.key, fares)) {
            const std::span<const Step> steps = grouped_.steps().subspan(group.begin, group.count);
            const std::uint32_t first = count_before(steps, ARRIVAL, key.arrival, false);
            // Mostly the first label arriving no earlier outlasts the
            // candidate already, and the run is empty.
            const bool empty_run = first == steps.size() || steps[first].valid_until > key.valid_until;
            const std::uint32_t last =
                empty_run ? first : first + count_before(steps.subspan(first), VALID_UNTIL, key.valid_until, true);
            const bool is_own = own == NO_GROUP && same_group(group.key, key);
            if (is_own) {
                own = g;
                own_place = first;
            }
            if (first != last && is_own) {
                replace_steps(g, group.begin + first, group.begin + last, key, serial, removed);
                placed = true;
            } else if (first != last) {
                erase_steps(g, group.begin + first, group.begin + last, removed);
                if (grouped_.groups()[g].count == 0) {
                    grouped_.erase_group(g);
                    continue;
                }
            }
        }
        ++g;
    }
    // Groups and steps that went before the own group was met are counted
    // in its index; later ones lie beyond it, and none of its own steps
    // went: its index and the candidate's place in it hold.
    if (!placed && own != NO_GROUP) {
        insert_step(own, grouped_.groups()[own].begin + own_place, key, serial);
    } else if (!placed) {
        const std::span<const Group> groups = grouped_.groups();
        const auto found = std::find_if(groups.begin(), groups.end(),
                                        [&](const Group& group) { return same_group(group.key, key); });
        const auto g = static_cast<std::size_t>(found - groups.begin());
        if (found == groups.end())
            grouped_.push_group({{key.fare, key.terms}, static_cast<std::uint32_t>(grouped_.steps().size()), 0});
        const Group& group = grouped_.groups()[g];
        const std::span<const Step> steps = grouped_.steps().subspan(group.begin, group.count);
        insert_step(g, group.begin + count_before(steps, ARRIVAL, key.arrival, false), key, serial);
    }
    if (!removed.empty()) drop_removed(removed);
    labels_.push_back(candidate);
    serials_.push_back(serial);
}

// A bag that takes one label mostly takes more: it starts with room for a
// few rather than growing through every smaller size, but not for many,
// since every reached stop's bags keep their room.
void Bag::reserve_first() {
    constexpr std::uint32_t FIRST_GROUPS = 4;
    constexpr std::uint32_t FIRST_LABELS = 4;
    grouped_.reserve(FIRST_GROUPS, FIRST_LABELS);
    step_serials_.reserve(FIRST_LABELS);
    labels_.reserve(FIRST_LABELS);
    serials_.reserve(FIRST_LABELS);
}

void Bag::erase_steps(std::size_t g, std::uint32_t first, std::uint32_t last, std::vector<std::uint64_t>& removed) {
    removed.insert(removed.end(), step_serials_.begin() + first, step_serials_.begin() + last);
    grouped_.erase_steps(first, last);
    step_serials_.erase(step_serials_.begin() + first, step_serials_.begin() + last);
    const std::span<Group> groups = grouped_.groups();
    groups[g].count -= last - first;
    for (Group& other : groups)
        if (other.begin > first) other.begin -= last - first;
}

// The run [first, last) of group g holds at least one step; no other
// group starts inside it.
void Bag::replace_steps(std::size_t g, std::uint32_t first, std::uint32_t last, const Key& key,
                        std::uint64_t serial, std::vector<std::uint64_t>& removed) {
    removed.push_back(step_serials_[first]);
    grouped_.steps()[first] = Step{key.arrival, key.valid_until};
    step_serials_[first] = serial;
    if (last - first > 1) erase_steps(g, first + 1, last, removed);
}

// No other group starts at the place: groups are never empty, and a new
// one starts at the end.
void Bag::insert_step(std::size_t g, std::uint32_t place, const Key& key, std::uint64_t serial) {
    grouped_.insert_step(place, Step{key.arrival, key.valid_until});
    step_serials_.insert(step_serials_.begin() + place, serial);
    const std::span<Group> groups = grouped_.groups();
    for (std::size_t other = 0; other < groups.size(); ++other)
        if (other != g && groups[other].begin >= place) ++groups[other].begin;
    ++groups[g].count;
}

// The labels between two removed ones move down together.
void Bag::drop_removed(std::vector<std::uint64_t>& removed) {
    // Mostly one label goes: one search finds it, and each array closes
    // over it in one move.
    if (removed.size() == 1) {
        const auto gone = std::lower_bound(serials_.begin(), serials_.end(), removed.front());
        labels_.erase(labels_.begin() + (gone - serials_.begin()));
        serials_.erase(gone);
        return;
    }
    std::sort(removed.begin(), removed.end());
    const std::uint64_t* const serials = serials_.data();
    const auto place = [&](std::size_t from, std::uint64_t serial) {
        return static_cast<std::size_t>(std::lower_bound(serials + from, serials + serials_.size(), serial) - serials);
    };
    const auto move_down = [&](std::size_t from, std::size_t to, std::size_t into) {
        std::copy(labels_.data() + from, labels_.data() + to, labels_.data() + into);
        std::copy(serials_.data() + from, serials_.data() + to, serials_.data() + into);
    };
    std::size_t kept = place(0, removed.front());
    std::size_t next = kept;  // the first label not yet moved or dropped
    for (const std::uint64_t serial : removed) {
        const std::size_t gone = place(next, serial);
        move_down(next, gone, kept);
        kept += gone - next;
        next = gone + 1;
    }
    move_down(next, labels_.size(), kept);
    kept += labels_.size() - next;
    labels_.resize(kept);
    serials_.resize(kept);
}

ZoneFrontierSearch::ZoneFrontierSearch(const ZoneFrontierQuery& query, const Request& request,
                                       std::span<const StopWalk> destinations, Fold fold)
    : query_(query),
      request_(request),
      days_(request),
      non_transitive_(!query.transfers.transitive()),
      cheapest_(std::holds_alternative<CheapestFold>(fold)),
      rounds_(std::min<std::uint32_t>(request.max_rides(), 255)),
      offered_(query.offered != nullptr ? *query.offered : offered_products(query.fares)),
      stop_flag_(current_stop_flag()),
      prune_bound_(query.fare_ceiling),
      bags_(query.timetable.stop_count()),
      marked_(query.timetable.stop_count()),
      egress_by_stop_(query.timetable.stop_count(), destinations, query.pair_destinations),
      walked_bags_(non_transitive_ ? query.timetable.stop_count() : 0),
      ride_stamps_(non_transitive_ ? query.timetable.stop_count() : 0, 0),
      boarders_by_stop_(query.timetable.stop_count()),
      fold_(std::move(fold)),
      schedule_(query.timetable.pattern_count()),
      ledger_(query.timetable.trip_count()),
      purchase_covers_(query.skip_bought_trips ? 2 * query.timetable.pattern_stops().size() : 0),
      seeds_may_rest_(seeds_may_rest(query, request, cheapest_)),
      access_boardings_(query.timetable, seeds_may_rest_ ? std::span(request.access) : std::span<const StopWalk>{}),
      rests_above_(request.access.size(), std::numeric_limits<std::int64_t>::max()),
      drops_by_cells_(drops_by_cells(query, offered_, cheapest_)),
      bounds_each_destination_(drops_by_cells_ && query.destination_seconds != nullptr) {
    // Every fare of a label may be dropped by the cells, not only those
    // at the ceiling.
    if (drops_by_cells_) prune_bound_ = -std::numeric_limits<double>::infinity();
    if (cheapest_) {
        const CheapestFold& cheapest = std::get<CheapestFold>(fold_);
        prune_bound_ = min_ignoring_nan(largest_ignoring_nan(cheapest.budgets), query.fare_ceiling);
        bounds_.resize(cheapest.rows.size());
        for (std::size_t i = 0; i < bounds_.size(); ++i) {
            const std::optional<ZoneRow>& row = cheapest.rows[i];
            bounds_[i] = row ? min_ignoring_nan(row->fare, budget(i)) : budget(i);
        }
        if (query.skip_hopeless) arm_hopeless(destinations);
    }
    rearm();
}

double ZoneFrontierSearch::budget(std::size_t destination) const noexcept {
    const std::vector<double>& budgets = std::get<CheapestFold>(fold_).budgets;
    return destination < budgets.size() ? budgets[destination] : query_.fare_ceiling;
}

void ZoneFrontierSearch::rearm() {
    staircase_.clear();
    if (drops_by_cells_) {
        rearm_cutoffs();
        return;
    }
    if (!cheapest_) {
        staircase_.push_back({query_.fare_ceiling, UNREACHED});
        return;
    }
    const CheapestFold& fold = std::get<CheapestFold>(fold_);
    for (std::size_t i = 0; i < fold.rows.size(); ++i) {
        const double b = budget(i);
        if (!(b >= 0.0)) continue;
        const std::optional<ZoneRow>& row = fold.rows[i];
        staircase_.push_back(row ? Step{min_ignoring_nan(row->fare, b), row->travel_time} : Step{b, UNREACHED});
    }
    std::stable_sort(staircase_.begin(), staircase_.end(), [](const Step& a, const Step& b) {
        return emissions::total_order_key(a.bound) > emissions::total_order_key(b.bound);
    });
    std::uint32_t latest = 0;
    for (Step& step : staircase_) {
        latest = std::max(latest, step.time);
        step.time = latest;
    }
}

// A journey slower than a cell cannot change it (one as fast may, on a
// lower fare or fewer rides); one no faster than the walk that joins the
// cell afterwards is replaced by it. A fare meets a cutoff within 1e-9;
// the step takes it within twice that, which only drops less, and keeps a
// label that one dropped could have dominated within 1e-9 from counting.
void ZoneFrontierSearch::rearm_cutoffs() {
    staircase_.clear();
    const CutoffFold& fold = std::get<CutoffFold>(fold_);
    const std::size_t cutoffs = fold.cutoffs.size();
    const bool per_destination = query_.destination_seconds != nullptr;
    if (per_destination) longest_by_destination_.assign(fold.rows.size() * cutoffs, 0);
    for (std::size_t k = 0; k < cutoffs; ++k) {
        const bool walk_joins = !(0.0 > fold.cutoffs[k] + EPSILON);
        std::uint32_t longest = 0;
        for (std::size_t d = 0; d < fold.rows.size() && (per_destination || longest != UNREACHED); ++d) {
            const std::optional<FrontierRow>& cell = fold.rows[d][k];
            std::uint32_t limit = cell ? cell->travel_time : UNREACHED;
            if (walk_joins && d < query_.walk_seconds.size() && query_.walk_seconds[d] != UNREACHED)
                limit = std::min(limit, query_.walk_seconds[d] > 0 ? query_.walk_seconds[d] - 1 : 0);
            longest = std::max(longest, limit);
            if (per_destination) longest_by_destination_[d * cutoffs + k] = limit;
        }
        staircase_.push_back({fold.cutoffs[k] + EPSILON, longest});
    }
    // A fare meeting a cutoff meets every higher one.
    for (std::size_t d = 0; per_destination && d < fold.rows.size(); ++d)
        for (std::size_t k = cutoffs; k-- > 1;) {
            std::uint32_t& lower = longest_by_destination_[d * cutoffs + k - 1];
            lower = std::max(lower, longest_by_destination_[d * cutoffs + k]);
        }
    std::reverse(staircase_.begin(), staircase_.end());  // the highest cutoff first
    std::uint32_t latest = 0;
    for (Step& step : staircase_) {
        latest = std::max(latest, step.time);
        step.time = latest;
    }
}

std::size_t ZoneFrontierSearch::first_cutoff_met(double fare) const {
    if (cheapest_) return 0;
    const std::vector<double>& cutoffs = std::get<CutoffFold>(fold_).cutoffs;
    std::size_t first = 0;
    while (first < cutoffs.size() && !(fare <= cutoffs[first] + 2 * EPSILON)) ++first;
    return first;
}

// Every journey the label leads to reaches a destination no sooner than
// its time so far plus the destination's bound from the stop, on a fare no
// lower: dropped when that is longer than the destination's staircase
// allows at the fare, for every destination it can reach. The cutoffs the
// fare may meet are those the staircase counts (within twice 1e-9).
bool ZoneFrontierSearch::beyond_each_destination(double fare, std::uint32_t arrival, StopIdx stop) const {
    const std::vector<double>& cutoffs = std::get<CutoffFold>(fold_).cutoffs;
    const std::size_t first = first_cutoff_met(fare);
    if (first == cutoffs.size()) return true;
    const std::uint64_t so_far = floored_difference(arrival, departure_);
    const std::span<const std::uint32_t> needs = query_.destination_seconds->from(stop);
    for (std::size_t d = 0; d < needs.size(); ++d) {
        if (needs[d] == DestinationSeconds::UNREACHABLE) continue;
        if (so_far + needs[d] <= longest_by_destination_[d * cutoffs.size() + first]) return false;
    }
    return true;
}

[[gnu::always_inline]] inline bool ZoneFrontierSearch::pruned(double fare, std::uint32_t boarding_time) const {
    if (!(prune_bound_ <= fare + EPSILON)) return false;
    // The steps' times only grow along the staircase, so when the first
    // step's never ends, neither does that of any step the fare meets:
    // then only a fare that meets none is pruned.
    if (!staircase_.empty() && staircase_.front().time == UNREACHED)
        return !(staircase_.front().bound >= fare - EPSILON);
    // The steps whose bound the fare still meets form a prefix.
    const auto end = std::partition_point(staircase_.begin(), staircase_.end(),
                                          [fare](const Step& step) { return step.bound >= fare - EPSILON; });
    if (end == staircase_.begin()) return true;
    return boarding_time > saturating_sum(departure_, std::prev(end)->time);
}

void ZoneFrontierSearch::arm_hopeless(std::span<const StopWalk> destinations) {
    const CheapestFold& fold = std::get<CheapestFold>(fold_);
    std::vector<std::optional<std::pair<double, std::uint32_t>>> rows(fold.rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (fold.rows[i]) rows[i] = std::pair(fold.rows[i]->fare, fold.rows[i]->travel_time);
    hopeless_ = HopelessOffers(query_.fares, query_.transfers, destinations, offered_, query_.fare_ceiling + EPSILON,
                               EPSILON, rows);
}

std::uint32_t ZoneFrontierSearch::record(const Node& node) {
    if (!cheapest_) return NO_NODE;
    nodes_.push_back(node);
    return static_cast<std::uint32_t>(nodes_.size() - 1);
}

void ZoneFrontierSearch::pass(std::uint32_t departure) {
    departure_ = departure;
    if (drops_by_cells_) rearm_cutoffs();
    const std::uint32_t max_arrival = fare_frontier::latest_arrival(departure, query_.max_duration);
    ++round_stamp_;
    seed(max_arrival);
    fare_frontier::run_rounds(query_.timetable, rounds_, marked_, schedule_, taken_, patterns_, [&](std::uint32_t round) {
        ++round_stamp_;
        boarders_.clear();
        buyers_.clear();
        alightings_.clear();
        for (const auto& [pattern, from] : patterns_) scan(pattern, from, round, max_arrival);
        land_alightings();
        walk_footpaths(round, max_arrival);
    });
}

void ZoneFrontierSearch::seed(std::uint32_t max_arrival) {
    walks_.clear();
    const auto reach = [&](std::uint32_t time, std::uint32_t seconds) -> std::optional<std::uint32_t> {
        const std::optional<std::uint32_t> at = arrival_sum(time, seconds);
        if (!at || *at > max_arrival) return std::nullopt;
        return at;
    };
    seeded_entries_.clear();
    for (std::size_t entry = 0; entry < request_.access.size(); ++entry) {
        const StopWalk& access = request_.access[entry];
        const auto at = reach(departure_, access.seconds);
        if (!at || seed_rests(entry, *at)) continue;
        walks_.push_back({access.stop, Entry{std::nullopt, 0.0, *at, NO_NODE, 0}, {}});
        seeded_entries_.push_back(entry);
    }
    const std::size_t direct = walks_.size();
    if (query_.seed_walks)
        for (std::size_t i = 0; i < direct; ++i)
            for (const Walk& walk : query_.transfers.walks_from(walks_[i].stop))
                if (const auto at = reach(walks_[i].label.arrival, walk.seconds))
                    walks_.push_back({walk.target, Entry{std::nullopt, 0.0, *at, NO_NODE, 0}, {}});
    for (std::size_t i = 0; i < walks_.size(); ++i) {
        Walked& seed = walks_[i];
        if (!bags_[seed.stop.index()].admits(seed.label, query_.fares)) continue;
        seed.label.node = record(RootNode{seed.stop.value(), departure_});
        insert_main(seed.stop, seed.label);
        if (i < direct) rest_seeds_after(seeded_entries_[i], seed.label.arrival);
    }
}

// A seed boards the previous day's trips on a clock a day ahead: when that
// clock overflows for the one seeded, it boarded none of them, and a later
// seed that may must be seeded.
void ZoneFrontierSearch::rest_seeds_after(std::size_t entry, std::uint32_t scanned) {
    if (!seeds_may_rest_) return;
    if (!arrival_sum(scanned, PREVIOUS_DAY_OFFSET)) {
        rests_above_[entry] = std::numeric_limits<std::int64_t>::max();
        return;
    }
    const std::optional<std::uint32_t> latest = access_boardings_.latest_before(entry, scanned);
    rests_above_[entry] = latest ? std::int64_t{*latest} : -1;
}

void ZoneFrontierSearch::scan(PatternIdx pattern, StopPosition from, std::uint32_t round, std::uint32_t max_arrival) {
    const fare_frontier::PatternScan along(query_.timetable, pattern);
    ridings_.reset(along.trips().first, along.trips().size());
    const std::size_t width = along.width();
    for (std::size_t i = from; i < width; ++i) {
        stop_if_raised(stop_flag_);
        const StopIdx stop = along.stop(i);
        const std::uint32_t zone = zone_of(query_.fares, stop);
        ridings_.for_each([&](const Riding& riding) {
            if (zone == NO_ZONE || !zones_of(query_.fares, riding.ticket.product).contains(zone)) return;
            const std::uint32_t arrival = along.arrival(riding.trip, i, riding.day_offset);
            if (arrival > max_arrival || beyond_cells(riding.fare, arrival, stop)) return;
            const Entry candidate{riding.ticket, riding.fare, arrival, NO_NODE, riding.rides};
            // Over footpaths that are not closed an arrival the main bag
            // beats may still walk on, so every arrival goes on to the
            // landing.
            if (!non_transitive_ && !bags_[stop.index()].admits(candidate, query_.fares)) return;
            const RideNode ride{riding.board_pos, static_cast<StopPosition>(i), riding.parent, riding.trip,
                                riding.day_offset};
            alightings_.push_back({stop, candidate, ride});
        });
        if (i + 1 < width && zone != NO_ZONE)
            board(along, pattern, static_cast<StopPosition>(i), stop, zone, round, max_arrival);
    }
}

void ZoneFrontierSearch::board(const fare_frontier::PatternScan& along, PatternIdx pattern, StopPosition position,
                               StopIdx stop, std::uint32_t zone, std::uint32_t round, std::uint32_t max_arrival) {
    const auto [first, count] = boarders_at(stop, round);
    const auto products = query_.fares.products();
    const bool skips_hopeless = hopeless_.on();
    for (std::size_t b = first; b < first + count; ++b) {
        stop_if_raised(stop_flag_);
        const Entry& label = boarders_[b];
        const bool buys = buyers_[b] != 0;
        const auto rides = static_cast<std::uint8_t>(label.rides + 1);
        std::uint32_t buy_end = UNREACHED;
        // A riding boarding here then is a label at this stop: the drops by
        // the cells hold for it as for a landing. One the run ledger would
        // have refused for it boards the same trip no earlier along it, so
        // by then it is no nearer to any destination than the bound from
        // here less the ride (every hop takes at least the fastest), on a
        // fare no lower: it is dropped too.
        const auto offer = [&](double fare, Ticket ticket, TripIdx trip, std::uint32_t offset,
                               std::uint32_t boarding) {
            if (pruned(fare, boarding) || (bounds_each_destination_ && beyond_each_destination(fare, boarding, stop)) ||
                (skips_hopeless && hopeless_.hopeless(fare, ticket.product, boarding, departure_)))
                return;
            admit_run(Riding{fare, trip, offset, ticket, label.node, position, rides});
        };
        // A boarder that buys nothing only continues its ticket, on the
        // first trip alone.
        fare_frontier::for_each_boarding(
            along, request_, days_, position, label.arrival, max_arrival, buys,
            [&](TripIdx trip, std::uint32_t offset, std::uint32_t boarding, bool first) {
                if (first && label.ticket) {
                    const Ticket& held = *label.ticket;
                    if (held.legs_left != 0 && boarding <= held.valid_until &&
                        zones_of(query_.fares, held.product).contains(zone)) {
                        const std::uint32_t left =
                            held.legs_left == fares::UNLIMITED_LEGS ? held.legs_left : held.legs_left - 1;
                        offer(label.fare, Ticket{held.product, held.valid_until, left}, trip, offset, boarding);
                    }
                }
                if (!buys) return false;
                if (first) buy_end = purchase_end(pattern, position, offset, label, trip);
                if (trip.value() >= buy_end) return false;
                for (const std::uint32_t p : offered_) {
                    const fares::ZoneProduct& product = products[p];
                    if (!product.zones.contains(zone)) continue;
                    const double fare = product.price + paid(label);
                    if (!(fare <= query_.fare_ceiling + EPSILON)) continue;
                    offer(fare, Ticket{p, valid_until(boarding, product.validity), product.max_legs}, trip, offset,
                          boarding);
                }
                return true;
            });
    }
}

// A buyer beaten by a recorded one (paid no more, on no more rides) need
// not buy on the trips from that one's first trip on: each of its tickets
// there matches, on the same trip from the same stop, one the recorded
// buyer was offered for no more and on fewer or as many rides. That offer
// went to the run ledger, which then holds that riding or one that beats
// it and would refuse this one, or it was pruned or hopeless, and so is
// this one: both tests pass a dearer fare sooner, and over the search
// their bounds only tighten and the passes only start earlier. Passes
// only lower the latest arrival too, so a buyer recorded in an earlier
// pass still covers the trips of a later one.
std::uint32_t ZoneFrontierSearch::purchase_end(PatternIdx pattern, StopPosition position, std::uint32_t offset,
                                               const Entry& buyer, TripIdx first_trip) {
    if (purchase_covers_.empty()) return UNREACHED;
    const std::size_t slot =
        2 * (std::size_t{query_.timetable.pattern_stop_offsets()[pattern.index()]} + position) + (offset != 0 ? 1 : 0);
    std::vector<PurchaseCover>& covers = purchase_covers_[slot];
    const double spent = paid(buyer);
    std::uint32_t end = UNREACHED;
    for (const PurchaseCover& cover : covers)
        if (cover.paid <= spent && cover.rides <= buyer.rides) end = std::min(end, cover.first_trip);
    if (first_trip.value() < end) {
        std::erase_if(covers, [&](const PurchaseCover& cover) {
            return spent <= cover.paid && buyer.rides <= cover.rides && first_trip.value() <= cover.first_trip;
        });
        covers.push_back({spent, first_trip.value(), buyer.rides});
    }
    return end;
}

// The main bags hold still while a round's patterns are scanned, so the
// boarders of a stop, and which of them buy, are found once a round however
// many patterns pass the stop. Labels join at the end of a bag, so those
// that joined in the previous round close it; a bag that took none then
// is not read at all (most stops a scan passes, and a large bag's search
// would miss the cache at every step).
std::pair<std::size_t, std::size_t> ZoneFrontierSearch::boarders_at(StopIdx stop, std::uint32_t round) {
    StopBoarders& found = boarders_by_stop_[stop.index()];
    if (found.stamp != round_stamp_ && found.joined + 1 != round_stamp_) {
        found.stamp = round_stamp_;
        found.count = 0;
    } else if (found.stamp != round_stamp_) {
        const std::size_t first = boarders_.size();
        const std::span<const Entry> labels = bags_[stop.index()].entries();
        const auto fresh = std::partition_point(labels.begin(), labels.end(),
                                                [&](const Entry& label) { return label.joined + 1 < round_stamp_; });
        for (auto label = fresh; label != labels.end(); ++label)
            if (label->joined + 1 == round_stamp_ && label->rides < round) boarders_.push_back(*label);
        mark_buyers(first, round);
        found.stamp = round_stamp_;
        found.first = static_cast<std::uint32_t>(first);
        found.count = static_cast<std::uint32_t>(boarders_.size() - first);
    }
    return {found.first, found.count};
}

// Which boarders buy tickets. One need not when another boarder arrived no
// later with no more rides and has paid no more (of equals, the first in
// the bag): that one catches every trip this one does and buys each ticket
// for no more, and its ridings beat this one's. A boarder that paid NaN
// buys nothing anyway, as no price plus NaN is within the ceiling.
void ZoneFrontierSearch::mark_buyers(std::size_t first, std::uint32_t round) {
    buyers_.resize(boarders_.size(), 0);
    // A lone boarder buys unless it paid NaN.
    if (boarders_.size() == first + 1) {
        buyers_[first] = std::isnan(paid(boarders_[first])) ? 0 : 1;
        return;
    }
    // The keys are sorted beside the boarders' places rather than through
    // them: a boarder is a wide label, and the sort reads its key often.
    buyer_order_.clear();
    for (auto b = static_cast<std::uint32_t>(first); b < boarders_.size(); ++b) {
        const Entry& label = boarders_[b];
        if (!std::isnan(paid(label))) buyer_order_.push_back({paid(label), label.arrival, b, label.rides});
    }
    std::sort(buyer_order_.begin(), buyer_order_.end(), [](const BuyerKey& x, const BuyerKey& y) {
        return std::tuple(x.paid, x.rides, x.arrival, x.boarder) < std::tuple(y.paid, y.rides, y.arrival, y.boarder);
    });
    // Per ride count r, the earliest arrival of the boarders met so far
    // with at most r rides; boarders have fewer rides than the round.
    constexpr std::uint64_t NONE = std::uint64_t{UNREACHED} + 1;
    earliest_by_rides_.assign(round, NONE);
    for (const BuyerKey& buyer : buyer_order_) {
        if (earliest_by_rides_[buyer.rides] <= buyer.arrival) continue;
        buyers_[buyer.boarder] = 1;
        for (std::uint32_t r = buyer.rides; r < round && earliest_by_rides_[r] > buyer.arrival; ++r)
            earliest_by_rides_[r] = buyer.arrival;
    }
}

[[gnu::always_inline]] inline void ZoneFrontierSearch::admit_run(const Riding& candidate) {
    const auto beats = [this](const Riding& r, const Riding& c) {
        return r.rides <= c.rides && ticket_dominates(r.fare, r.ticket, c.fare, c.ticket, query_.fares);
    };
    if (ledger_.covers(candidate, beats)) return;
    ridings_.admit(candidate, beats);
}

void ZoneFrontierSearch::land_alightings() {
    for (Alighting& alighting : alightings_) {
        stop_if_raised(stop_flag_);
        const std::size_t s = alighting.stop.index();
        const bool to_main = bags_[s].admits(alighting.label, query_.fares);
        const bool walks_on = non_transitive_ && walks_on_from(alighting.stop, alighting.label);
        if (!walks_on && !to_main) continue;
        alighting.label.node = record(alighting.ride);
        if (walks_on) {
            alighting.label.joined = round_stamp_;
            walked_bags_[s].insert_admitted(alighting.label, query_.fares, removed_serials_);
        }
        if (to_main) insert_main(alighting.stop, alighting.label);
    }
}

// Whether a ride arrival walks on at the end of the round: unless an
// arrival at the stop that walked on in an earlier round or pass, or one
// that walks on in this round, beats it. The footpaths of that one reach
// each stop no later, on no more rides and on as good a ticket, so what
// they leave in the main bags beats every walk this one could add. Those
// of the round join the stop's walked bag at its end, marked with the
// round; the stops are listed in the order of the round's first arrival
// at each.
bool ZoneFrontierSearch::walks_on_from(StopIdx stop, const Entry& arrival) {
    const std::size_t s = stop.index();
    if (ride_stamps_[s] != round_stamp_) {
        ride_stamps_[s] = round_stamp_;
        ride_touched_.push_back(stop);
    }
    return walked_bags_[s].admits(arrival, query_.fares);
}

// Over footpaths that are not closed the round's ride arrivals that walk
// on close the walked bags, and each of their walks is admitted as it is
// found: admitting a walk changes only main bags. A closed set walks from
// the main bags, so there the round's walks are gathered first.
void ZoneFrontierSearch::walk_footpaths(std::uint32_t round, std::uint32_t max_arrival) {
    if (!non_transitive_) {
        walks_.clear();
        fare_frontier::gather_walks<Bag>(
            query_.transfers, false, marked_.stops(), ride_touched_, taken_, bags_, {}, round, max_arrival,
            [&](StopIdx source, const Walk& walk, const Entry& label, std::uint32_t at) {
                if (beyond_cells(label.fare, at, walk.target)) return;
                walks_.push_back({walk.target, Entry{label.ticket, label.fare, at, NO_NODE, label.rides},
                                  WalkNode{label.node, source.value(), walk.target.value()}});
            });
        for (Walked& walked : walks_) admit_walk(walked);
        return;
    }
    for (const StopIdx source : ride_touched_) {
        const std::span<const Entry> labels = walked_bags_[source.index()].entries();
        const auto walkers = std::partition_point(labels.begin(), labels.end(),
                                                  [&](const Entry& label) { return label.joined < round_stamp_; });
        for (const Walk& walk : query_.transfers.walks_from(source))
            for (auto label = walkers; label != labels.end(); ++label) {
                const std::optional<std::uint32_t> at = arrival_sum(label->arrival, walk.seconds);
                if (!at || *at > max_arrival || beyond_cells(label->fare, *at, walk.target)) continue;
                Walked walked{walk.target, Entry{label->ticket, label->fare, *at, NO_NODE, label->rides},
                              WalkNode{label->node, source.value(), walk.target.value()}};
                admit_walk(walked);
            }
    }
    ride_touched_.clear();
}

[[gnu::always_inline]] inline void ZoneFrontierSearch::admit_walk(Walked& walked) {
    stop_if_raised(stop_flag_);
    if (!bags_[walked.stop.index()].admits(walked.label, query_.fares)) return;
    walked.label.node = record(walked.walk);
    insert_main(walked.stop, walked.label);
}

void ZoneFrontierSearch::insert_main(StopIdx stop, Entry label) {
    label.joined = round_stamp_;
    boarders_by_stop_[stop.index()].joined = round_stamp_;
    bags_[stop.index()].insert_admitted(label, query_.fares, removed_serials_);
    marked_.mark(stop);
    collect(stop, label, departure_);
}

void ZoneFrontierSearch::collect(StopIdx stop, const Entry& label, std::uint32_t departure) {
    const auto exits = egress_by_stop_.at(stop);
    if (exits.empty()) return;
    // Zero-ride journeys count only with seed walks, and never from a point
    // (the access walk arrives nowhere: the direct walk answers there).
    if (!label.ticket && !(query_.seed_walks && request_.access_arrives)) return;
    const double fare = label.ticket ? label.fare : 0.0;
    if (!std::isfinite(fare)) return;
    // A journey slower than every cell of the cutoffs its fare meets, or
    // no faster than the walk that joins them, changes nothing that is
    // kept (the limits only get tighter between rebuilds).
    const std::size_t first = first_cutoff_met(fare);
    const std::uint64_t so_far = floored_difference(label.arrival, departure);
    const std::size_t cutoffs = cheapest_ ? 0 : std::get<CutoffFold>(fold_).cutoffs.size();
    for (const auto& [destination, egress] : exits) {
        if (!longest_by_destination_.empty() &&
            (first == cutoffs || so_far + egress > longest_by_destination_[destination * cutoffs + first]))
            continue;
        const std::optional<std::uint32_t> duration =
            fare_frontier::travel_time(label.arrival, egress, departure, query_.max_duration);
        if (!duration) continue;
        if (auto* cutoff = std::get_if<CutoffFold>(&fold_))
            fare_frontier::offer_to_cutoffs(cutoff->rows[destination], cutoff->cutoffs, fare, *duration, label.rides);
        else
            collect_cheapest(std::get<CheapestFold>(fold_), destination, fare, *duration, label, egress);
    }
}

void ZoneFrontierSearch::collect_cheapest(CheapestFold& fold, std::uint32_t destination, double fare,
                                          std::uint32_t travel_time, const Entry& label, std::uint32_t egress) {
    std::optional<ZoneRow>& row = fold.rows[destination];
    const bool better = !row || fare < row->fare ||
                        (fare == row->fare && (travel_time < row->travel_time ||
                                               (travel_time == row->travel_time && label.rides < row->rides)));
    if (!better) return;
    row = ZoneRow{fare, travel_time, label.node, egress, label.rides};
    hopeless_.update(destination, fare, travel_time);
    const double b = min_ignoring_nan(fare, budget(destination));
    if (b < bounds_[destination]) {
        const double old = bounds_[destination];
        bounds_[destination] = b;
        if (old >= prune_bound_ - EPSILON) prune_bound_ = std::min(prune_bound_, largest_ignoring_nan(bounds_));
    }
    rearm();
}

std::pair<Fold, std::vector<Node>> ZoneFrontierSearch::into_fold() && {
    return {std::move(fold_), std::move(nodes_)};
}

}  // namespace tarnio::zone_frontier
