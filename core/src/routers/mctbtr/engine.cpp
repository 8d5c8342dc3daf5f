#include "routers/mctbtr/engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "emissions/grams.h"
#include "routers/cost_row/ride_costs.h"
#include "routers/mctbtr/set_search.h"
#include "routers/time_sums.h"
#include "support/cancellation.h"
#include "support/errors.h"

namespace tarnio::mctbtr {

using tbtr::ViewTrip;

namespace {

std::vector<double> factors_by_slot(const tbtr::DayView& view, std::span<const double> factors) {
    std::vector<double> by_slot(view.slot_count());
    for (std::uint32_t slot = 0; slot < view.slot_count(); ++slot)
        by_slot[slot] = slot_factor(view, factors, ViewTrip(slot));
    return by_slot;
}

// Whether an entry of the bag arrives no later, with no more rides and no
// more grams: its own boardings and changes then lead wherever those of
// such an arrival would.
bool beaten_in_grams(const mcraptor::bag::Bag& bag, std::uint32_t arrival, std::uint8_t rides, double grams) {
    const std::span<const mcraptor::bag::Entry> entries = bag.entries();
    return std::any_of(entries.begin(), entries.end(), [&](const mcraptor::bag::Entry& entry) {
        return entry.arrival <= arrival && entry.round <= rides && entry.grams <= grams;
    });
}

}  // namespace

McTbtrEngine McTbtrEngine::for_date(const Timetable& timetable, const Transfers& footpaths,
                                    const geometry::TripGeometry& geometry, std::span<const double> factors,
                                    const std::vector<bool>& services_today,
                                    const std::vector<bool>& services_previous_day,
                                    std::shared_ptr<const tbtr::DayTimetable> day) {
    day = tbtr::day_timetable_for(std::move(day), timetable, services_today, services_previous_day);
    CleanerChains chains = CleanerChains::build(day->view(), factors, &geometry);
    tbtr::TransferSet set = set::transfer_set(day->view(), timetable, geometry, factors, chains);
    return McTbtrEngine(std::move(day), std::move(chains), std::move(set), footpaths, geometry, factors);
}

McTbtrEngine::McTbtrEngine(std::shared_ptr<const tbtr::DayTimetable> day, CleanerChains chains,
                           std::variant<tbtr::TransferSet, const tbtr::TransferSet*> set, const Transfers& footpaths,
                           const geometry::TripGeometry& geometry, std::span<const double> factors)
    : day_(std::move(day)),
      chains_(std::move(chains)),
      set_(std::move(set)),
      footpaths_(&footpaths),
      geometry_(&geometry),
      factors_(factors),
      slot_factors_(factors_by_slot(day_->view(), factors)) {
    require(transfer_set().fits(day_->slots()), "internal error: the McTBTR transfer set does not fit its day view");
    require(chains_.firsts().size() == day_->view().slot_count(),
            "internal error: the cleaner chains do not fit the day view");
    require(geometry.trip_count() == timetable().trip_count(),
            "internal error: the trip geometry does not cover the timetable");
    require(footpaths.stop_count() <= timetable().stop_count(),
            "internal error: footpaths beyond the timetable's stops");
    const std::span<const TripIdx> slot_trips = day_->view().slot_trip();
    slot_distances_.reserve(slot_trips.size());
    for (const TripIdx trip : slot_trips) slot_distances_.push_back(geometry.distances_of(trip));
    for (std::uint32_t slot = 0; slot < slot_trips.size(); ++slot) {
        const std::span<const float> d = slot_distances_[slot];
        const double factor = slot_factors_[slot];
        if (d.empty() || !std::isfinite(factor)) continue;
        double span = 0.0;
        for (const float metres : d)
            span = std::max(span, std::fabs(static_cast<double>(metres) - static_cast<double>(d[0])));
        // Three single-precision roundings, each of a difference no wider
        // than the trip, a quarter of a millionth of the trip's grams at
        // most; a generous bound, as it only widens the near ties.
        ride_slack_ = std::max(ride_slack_, span / 1000.0 * std::fabs(factor) * 0x1p-22);
    }
}

const tbtr::TransferSet& McTbtrEngine::transfer_set() const noexcept {
    if (const auto* owned = std::get_if<tbtr::TransferSet>(&set_)) return *owned;
    return *std::get<const tbtr::TransferSet*>(set_);
}

PassState McTbtrEngine::new_state() const {
    return PassState(timetable().stop_count(), day_->view().slot_count(), footpaths_->walks_apart());
}

// ---------------------------------------------------------------------------
// PassState

PassState::PassState(std::uint32_t stop_count, std::uint32_t slot_count, bool walks_apart)
    : bags_(stop_count), ride_bags_(walks_apart ? stop_count : 0), stop_touched_(stop_count, 0), slot_head_(slot_count, NONE), batch_(stop_count) {}

void PassState::reset(std::uint32_t rounds) {
    for (const std::uint32_t stop : touched_stops_) {
        bags_[stop].clear();
        if (!ride_bags_.empty()) ride_bags_[stop].clear();
        stop_touched_[stop] = 0;
    }
    touched_stops_.clear();
    for (const std::uint32_t slot : touched_slots_) slot_head_[slot] = NONE;
    touched_slots_.clear();
    for (std::size_t b = 0; b < pool_used_; ++b) pool_[b].clear();
    pool_used_ = 0;
    nodes_.clear();
    segments_.clear();
    states_.clear();
    overstated_.clear();
    changers_.clear();
    if (queues_.size() < std::size_t{rounds} + 2) queues_.resize(std::size_t{rounds} + 2);
    for (auto& queue : queues_) queue.clear();
    labels_.clear();
    envelope_.clear();
}

std::vector<TripBagEntry>& PassState::trip_bag(std::uint32_t slot, std::uint32_t ride) {
    std::uint32_t& head = slot_head_[slot];
    for (std::uint32_t at = head; at != NONE; at = nodes_[at].next)
        if (nodes_[at].ride == ride) return pool_[nodes_[at].bag];
    if (head == NONE) touched_slots_.push_back(slot);
    if (pool_used_ == pool_.size()) pool_.emplace_back();
    nodes_.push_back({ride, static_cast<std::uint32_t>(pool_used_++), head});
    head = static_cast<std::uint32_t>(nodes_.size() - 1);
    return pool_[nodes_[head].bag];
}

void PassState::touch_stop(std::uint32_t stop) {
    if (stop_touched_[stop] != 0) return;
    stop_touched_[stop] = 1;
    touched_stops_.push_back(stop);
}

// ---------------------------------------------------------------------------
// One passes call.

class Pass {
public:
    Pass(const McTbtrEngine& engine, PassState& state, const Request& request, const PassInputs& inputs,
         SearchStats& stats)
        : engine_(engine),
          slots_(engine.day().slots()),
          s_(state),
          request_(request),
          in_(inputs),
          stats_(stats),
          rounds_(std::min<std::uint32_t>(request.max_transfers, 254)),
          probed_(operation_counting_enabled()),
          profile_pruning_(inputs.fold == nullptr && inputs.slots == nullptr),
          egress_by_ride_(engine.footpaths().walks_between_rides()) {}

    void run(std::span<const std::uint32_t> departures) {
        s_.reset(rounds_);
        for (std::size_t i = 0; i < departures.size(); ++i) {
            departure_ = departures[i];
            bounds_ = in_.bounds.empty() ? std::span<const std::uint32_t>() : std::span(in_.bounds[i]);
            seed();
            for (std::uint32_t round = 1; round <= rounds_ + 1; ++round) {
                stop_if_requested();  // a long pass ends within a round when the call is stopped
                run_round(round);
            }
        }
        stats_.segments_enqueued += s_.segments_.size();
    }

private:
    using Clock = std::chrono::steady_clock;

    static std::uint64_t since(Clock::time_point start) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
        return ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
    }

    std::int64_t key(double grams) const noexcept { return emissions::bucket_key(grams, in_.bucket); }
    bool beyond_bound(std::uint32_t stop, std::uint32_t arrival) const noexcept {
        return !bounds_.empty() && arrival > bounds_[stop];
    }

    void fold(std::uint32_t stop, double grams, std::uint32_t arrival, std::uint32_t segment, StopPosition position,
              std::uint8_t kind) {
        if (in_.fold == nullptr) return;
        in_.fold->update(stop, grams, arrival - departure_, segment, position, kind,
                         [this](double label_grams, std::uint32_t from, StopPosition alight) {
                             return plain_grams(label_grams, from, alight);
                         });
    }

    // The plain sum of the grams of the rides of a label of `grams` that
    // alights from segment `from` at `alight`, newest first as its cost
    // row sums them, and the grams its access was seeded with; the seeded
    // grams alone for a label reached without a ride.
    double plain_grams(double grams, std::uint32_t from, StopPosition alight) const {
        if (from == NONE) return grams;
        costs::RideTotals rides;
        while (true) {
            const Segment& segment = s_.segments_[from];
            const ViewTrip slot(segment.slot);
            rides.add_tally(costs::RideTotals::tally_of_leg(engine_.distances(slot), segment.board_position, alight,
                                                            engine_.factor(slot)));
            if (segment.origin == Segment::Origin::Access) {
                rides.emissions += segment.grams;
                return rides.row_emissions();
            }
            from = segment.from;
            alight = segment.parent_position;
        }
    }

    void seed() {
        // A walk that would end at or past the router clock arrives nowhere.
        const auto seed_at = [&](std::uint32_t stop, std::uint32_t seconds, double grams) {
            const std::optional<std::uint32_t> walked = arrival_sum(departure_, seconds);
            if (!walked || beyond_bound(stop, *walked)) return;
            const std::uint32_t arrival = *walked;
            // A walk that arrives nowhere only boards: it bounds no arrival
            // at its stop and is no arrival there itself.
            if (request_.access_arrives) {
                if (!s_.bags_[stop].insert(arrival, key(grams), 0, grams)) return;
                s_.touch_stop(stop);
                fold(stop, grams, arrival, NONE, 0, FoldRecord::AtStop);
            }
            Segment origin;
            origin.origin = Segment::Origin::Access;
            origin.from = stop;
            origin.seconds = seconds;
            board(stop, arrival, grams, 1, origin);
        };
        if (in_.street_legs == nullptr) {
            for (const StopWalk& access : request_.access) seed_at(access.stop.value(), access.seconds, 0.0);
            return;
        }
        for (const StreetAccess& access : in_.street_legs->access) seed_at(access.stop, access.seconds, access.grams);
        if (!request_.access_arrives) return;
        for (const StreetAccess& access : in_.street_legs->access) {
            const std::optional<std::uint32_t> arrival = arrival_sum(departure_, access.seconds);
            if (!arrival || beyond_bound(access.stop, *arrival)) continue;
            for (const StreetEgress& egress : in_.street_legs->egress) {
                if (egress.stop != access.stop) continue;
                const std::optional<std::uint32_t> walked_out = arrival_sum(*arrival, egress.seconds);
                if (!walked_out) continue;
                const double grams = egress.grams + access.grams;
                scan::offer(s_.labels_, {key(grams), grams, FinalWalk{access.stop, access.seconds}, departure_,
                                         *walked_out, NONE, 0});
            }
        }
    }

    // Boards every trip worth boarding at `stop` from `time` into `ride`.
    void board(std::uint32_t stop, std::uint32_t time, double grams, std::uint32_t ride, Segment origin) {
        const tbtr::DayView& view = slots_.view();
        for (const PatternStop& at : engine_.day().boardings().at(StopIdx(stop))) {
            const tbtr::PatternLanes& lanes = view.pattern_lanes()[at.pattern.index()];
            for (const std::optional<std::uint32_t>& lane : {lanes.today, lanes.overnight}) {
                if (!lane) continue;
                const ViewTrip boardable = slots_.earliest_boardable(*lane, at.position, time);
                if (boardable == tbtr::NO_SLOT) continue;
                engine_.chains().walk(boardable, [&](ViewTrip slot) {
                    const double norm =
                        emissions::round6(grams - engine_.kilometres(slot, at.position) * engine_.factor(slot));
                    origin.grams = grams;
                    origin.slot = slot.value();
                    origin.board_position = at.position;
                    admit(slot, ride, {norm, key(norm), 0, at.position}, origin);
                });
            }
        }
    }

    // Offers a candidate to the trip bag of (slot, ride); queues its
    // segment when admitted. An entry that beats a candidate on its bucket
    // alone, or a candidate that drops such an entry, stands for the
    // cleaner boarding from then on: its overstatement grows to match. A
    // candidate that may not cancel leaves the pending segments it beats
    // in the bag and queued.
    void admit(ViewTrip slot, std::uint32_t ride, TripBagEntry candidate, Segment segment, bool cancels = true) {
        std::vector<TripBagEntry>& bag = s_.trip_bag(slot.value(), ride);
        double overstated = segment.origin == Segment::Origin::Access ? 0.0 : s_.overstated_[segment.from];
        const double clean = candidate.norm_grams - overstated;
        for (const TripBagEntry& e : bag)
            if (e.board_position <= candidate.board_position && e.key <= candidate.key &&
                (e.board_position != candidate.board_position || e.key != candidate.key ||
                 e.norm_grams <= candidate.norm_grams)) {
                // Overstatements are never negative: an entry no dirtier
                // than the clean candidate keeps its own untouched.
                if (const double excess = e.norm_grams - clean; excess > 0.0)
                    s_.overstated_[e.segment] = std::max(s_.overstated_[e.segment], excess);
                return;
            }
        std::erase_if(bag, [&](const TripBagEntry& e) {
            const bool beaten = candidate.board_position <= e.board_position && candidate.key <= e.key;
            if (!beaten || (!cancels && s_.states_[e.segment] == SegmentState::Pending)) return false;
            overstated =
                std::max(overstated, candidate.norm_grams - (e.norm_grams - s_.overstated_[e.segment]));
            if (s_.states_[e.segment] == SegmentState::Pending) {
                s_.states_[e.segment] = SegmentState::Cancelled;
                ++stats_.segments_cancelled_pending;
            }
            return true;
        });
        segment.departure = segment.origin == Segment::Origin::Access ? departure_ : segment.departure;
        candidate.segment = static_cast<std::uint32_t>(s_.segments_.size());
        bag.push_back(candidate);
        s_.segments_.push_back(segment);
        s_.states_.push_back(SegmentState::Pending);
        s_.overstated_.push_back(overstated);
        s_.queues_[ride].push_back(candidate.segment);
    }

    void run_round(std::uint32_t round) {
        s_.scanned_.clear();
        for (const std::uint32_t segment : s_.queues_[round]) {
            if (s_.states_[segment] == SegmentState::Cancelled) {
                ++stats_.segments_skipped_cancelled;
                continue;
            }
            s_.states_[segment] = SegmentState::Scanned;
            s_.scanned_.push_back(segment);
        }
        s_.queues_[round].clear();
        s_.ride_arrivals_.clear();
        s_.walk_boards_.clear();

        Clock::time_point start = Clock::now();
        for (const std::uint32_t segment : s_.scanned_) scan(segment, round);
        stats_.direct_scan_ns += since(start);

        start = Clock::now();
        closure(round);
        stats_.closure_ns += since(start);
        if (round > rounds_) return;

        if (profile_pruning_)
            s_.envelope_.build(s_.labels_);
        else
            s_.envelope_.clear();
        start = Clock::now();
        expand(round);
        stats_.expand_ns += since(start);
        start = Clock::now();
        walk_board(round);
        stats_.walk_board_ns += since(start);
    }

    double ride_grams(const Segment& segment, double factor, double base, StopPosition position) const {
        return ride_grams(engine_.distances(ViewTrip(segment.slot)), segment, factor, base, position);
    }
    // The same over the ridden trip's distances, fetched once per scan.
    static double ride_grams(std::span<const float> distances, const Segment& segment, double factor, double base,
                             StopPosition position) {
        return emissions::round6((emissions::ride_kilometres(distances[0], distances[position]) * factor - base) +
                                 segment.grams);
    }

    void scan(std::uint32_t index, std::uint32_t round) {
        const Segment segment = s_.segments_[index];
        const ViewTrip slot(segment.slot);
        const double factor = engine_.factor(slot);
        const std::span<const float> distances = engine_.distances(slot);
        const double base = emissions::ride_kilometres(distances[0], distances[segment.board_position]) * factor;
        const tbtr::SlotTable::Run run = slots_.run(slot);
        ++stats_.segments_scanned_live;
        stats_.suffix_context_evaluations += run.stop_count - 1 - segment.board_position;
        for (std::uint32_t j = std::uint32_t{segment.board_position} + 1; j < run.stop_count; ++j) {
            const auto position = static_cast<StopPosition>(j);
            const std::uint32_t arrival = run.arrival(position);
            const std::uint32_t stop = run.stop(position).value();
            // A ride reaching the stop on the end of the clock arrives nowhere.
            if (arrival == UNREACHED || beyond_bound(stop, arrival)) continue;
            const double grams = ride_grams(distances, segment, factor, base, position);
            const std::int64_t k = key(grams);
            const auto rides = static_cast<std::uint8_t>(round);
            // Over footpaths that are not transitively closed only another
            // ride arrival stops this one from walking; an arrival that may
            // not walk and beats it leaves it the walk alone.
            mcraptor::bag::Bag& bag = s_.bags_[stop];
            if (!s_.ride_bags_.empty()) {
                mcraptor::bag::Bag& ride_bag = s_.ride_bags_[stop];
                if (!ride_bag.insert(arrival, k, rides, grams)) {
                    change_beside(stop, ride_bag.front(), index, position, arrival, rides, grams);
                    continue;
                }
                s_.touch_stop(stop);
                ride_bag.front().record = record_changer(index, position);
                if (!bag.insert(arrival, k, rides, grams)) {
                    s_.ride_arrivals_.push_back({index, position, false});
                    // Over shortcuts the walk that beat it starts no last
                    // walk: this ride does.
                    if (egress_by_ride_)
                        walk_on_to_destinations(stop, arrival, k, grams, std::nullopt, index, position,
                                                segment.departure);
                    offer_walk(stop, arrival, k, grams);
                    continue;
                }
                bag.front().record = ride_bag.front().record;
            } else if (bag.insert(arrival, k, rides, grams)) {
                bag.front().record = record_changer(index, position);
            } else {
                change_beside(stop, bag.front(), index, position, arrival, rides, grams);
                continue;
            }
            s_.touch_stop(stop);
            s_.ride_arrivals_.push_back({index, position});
            arrive(stop, arrival, k, grams, std::nullopt, index, position, segment.departure);
            fold(stop, grams, arrival, index, position, FoldRecord::AtStop);
            offer_walk(stop, arrival, k, grams);
        }
    }

    std::uint32_t record_changer(std::uint32_t segment, StopPosition position) {
        s_.changers_.push_back({segment, position});
        return static_cast<std::uint32_t>(s_.changers_.size());
    }

    // A ride arrival that a closure bag rejects; `dominator` is the entry
    // that beat it (an exact bag moves it to the front). The transfer set
    // keeps a change only where no journey from the same start beats it in
    // grams, so a ride arrival that beats this one on its bucket alone may
    // lack a change that only this one's cleaner journey was kept for;
    // losing it, the search loses every journey behind it, however many
    // buckets cleaner. So this one still changes to the trips the
    // dominator's changes do not cover, unless an entry beats it in grams
    // as well (even once the grams its segment may overstate are taken
    // off), or the dominator boards every trip itself (an access or a walk
    // arrival), or has fewer rides. It neither walks nor reaches a
    // destination: the dominator does both, no later, in no higher bucket.
    void change_beside(std::uint32_t stop, const mcraptor::bag::Entry& dominator, std::uint32_t segment,
                       StopPosition position, std::uint32_t arrival, std::uint8_t rides, double grams) {
        if (dominator.record == 0 || dominator.round != rides) return;
        const double clean = grams - s_.overstated_[segment];
        // The dominator is the entry met first below, and most often the one.
        if (dominator.grams <= clean) return;
        if (beaten_in_grams(s_.bags_[stop], arrival, rides, clean)) return;
        if (!s_.ride_bags_.empty() && beaten_in_grams(s_.ride_bags_[stop], arrival, rides, clean)) return;
        s_.ride_arrivals_.push_back({segment, position, true, dominator.record - 1});
    }

    // The last ride arrival, a source of the walking closure.
    void offer_walk(std::uint32_t stop, std::uint32_t arrival, std::int64_t k, double grams) {
        if (!engine_.footpaths().walks_from(StopIdx(stop)).empty())
            s_.batch_.offer(stop, static_cast<std::uint32_t>(s_.ride_arrivals_.size() - 1), arrival, k, grams);
    }

    // Destination labels and slot lists of an arrival at `stop` (after a
    // walk when `walk` is given).
    void arrive(std::uint32_t stop, std::uint32_t arrival, std::int64_t k, double grams,
                std::optional<FinalWalk> walk, std::uint32_t segment, StopPosition position,
                std::uint32_t departure) {
        walk_on_to_destinations(stop, arrival, k, grams, walk, segment, position, departure);
        reach_destination_stop(stop, arrival, k, grams, walk, segment, position, departure);
    }

    // The destinations an arrival at `stop` walks on to: the request's
    // egress and the slots of egress mode. A walk that would end at or past
    // the router clock reaches none.
    void walk_on_to_destinations(std::uint32_t stop, std::uint32_t arrival, std::int64_t k, double grams,
                                 std::optional<FinalWalk> walk, std::uint32_t segment, StopPosition position,
                                 std::uint32_t departure) {
        if (in_.street_legs == nullptr) {
            for (const StopWalk& egress : request_.egress) {
                if (egress.stop.value() != stop) continue;
                if (const std::optional<std::uint32_t> walked = arrival_sum(arrival, egress.seconds))
                    scan::offer(s_.labels_, {k, grams, walk, departure, *walked, segment, position});
            }
        } else {
            for (const StreetEgress& egress : in_.street_legs->egress) {
                if (egress.stop != stop) continue;
                const double total = grams + egress.grams;
                if (const std::optional<std::uint32_t> walked = arrival_sum(arrival, egress.seconds))
                    scan::offer(s_.labels_, {key(total), total, walk, departure, *walked, segment, position});
            }
        }
        if (in_.slots == nullptr || !in_.slots->egress_mode) return;
        DestinationSlots& slots = *in_.slots;
        for (const mcraptor::search::SlotEgress& egress : slots.egress_by_stop[stop])
            if (const std::optional<std::uint32_t> walked = arrival_sum(arrival, egress.seconds))
                scan::offer(slots.lists[egress.slot], {k, grams, walk, departure, *walked, segment, position});
    }

    // The slot of stop mode at `stop` itself.
    void reach_destination_stop(std::uint32_t stop, std::uint32_t arrival, std::int64_t k, double grams,
                                std::optional<FinalWalk> walk, std::uint32_t segment, StopPosition position,
                                std::uint32_t departure) {
        if (in_.slots == nullptr || in_.slots->egress_mode) return;
        DestinationSlots& slots = *in_.slots;
        if (const std::uint32_t entry = slots.slot_of_stop[stop]; entry != 0)
            scan::offer(slots.lists[entry - 1], {k, grams, walk, departure, arrival, segment, position});
    }

    void closure(std::uint32_t round) {
        ClosureBatch& batch = s_.batch_;
        for (const std::uint32_t source : batch.touched_stops()) {
            const std::span<const mcraptor::search::ActiveFootpathPoint> points = batch.live_points(source);
            const std::span<const Walk> walks = engine_.footpaths().walks_from(StopIdx(source));
            stats_.closure_points_live += points.size();
            ++stats_.closure_source_batches;
            stats_.closure_edge_records_loaded += walks.size();
            if (points.empty()) continue;
            for (const Walk& walk : walks) {
                stats_.closure_label_edge_relaxations += points.size();
                const std::uint32_t target = walk.target.value();
                for (const mcraptor::search::ActiveFootpathPoint& point : points)
                    walk_to(point, target, walk.seconds, round);
            }
        }
        stats_.closure_points_batch_evicted += batch.evicted();
        batch.clear();
    }

    // A batched ride arrival (its label the index in the ride-arrival list)
    // walks to `target`.
    void walk_to(const mcraptor::search::ActiveFootpathPoint& point, std::uint32_t target, std::uint32_t seconds,
                 std::uint32_t round) {
        const PassState::RideArrival& ride = s_.ride_arrivals_[point.label];
        // A walk that would end at or past the router clock reaches nothing.
        const std::optional<std::uint32_t> walked = arrival_sum(point.arrival, seconds);
        if (!walked || beyond_bound(target, *walked)) return;
        const std::uint32_t arrival = *walked;
        mcraptor::bag::Bag& bag = s_.bags_[target];
        bool admitted = false;
        if (probed_) {
            mcraptor::bag::BagProbe probe;
            admitted = bag.insert_probed(arrival, point.key, static_cast<std::uint8_t>(round), probe, point.grams);
            stats_.count_probe(probe, admitted);
        } else {
            admitted = bag.insert(arrival, point.key, static_cast<std::uint8_t>(round), point.grams);
        }
        if (!admitted) return;
        s_.touch_stop(target);
        ++stats_.closure_target_admissions;
        fold(target, point.grams, arrival, ride.segment, ride.position, FoldRecord::ByWalk);
        // Over shortcuts a walk is one between two rides: it reaches the
        // stop, but no last walk starts from it.
        if (egress_by_ride_)
            reach_destination_stop(target, arrival, point.key, point.grams, FinalWalk{target, seconds}, ride.segment,
                                   ride.position, s_.segments_[ride.segment].departure);
        else
            arrive(target, arrival, point.key, point.grams, FinalWalk{target, seconds}, ride.segment, ride.position,
                   s_.segments_[ride.segment].departure);
        if (round <= rounds_) {
            s_.walk_boards_.push_back({point.grams, ride.segment, target, arrival, seconds, ride.position});
            ++stats_.walk_boards_recorded;
        }
    }

    void expand(std::uint32_t round) {
        const tbtr::TransferSet& set = engine_.transfer_set();
        std::uint32_t pruned_segment = NONE;
        for (const PassState::RideArrival& ride : s_.ride_arrivals_) {
            if (!ride.boards || ride.segment == pruned_segment) continue;
            const Segment segment = s_.segments_[ride.segment];
            const ViewTrip slot(segment.slot);
            const double factor = engine_.factor(slot);
            const double grams =
                ride_grams(segment, factor, engine_.kilometres(slot, segment.board_position) * factor, ride.position);
            const std::int64_t k = key(grams);
            if (s_.envelope_.prunes(slots_.arrival(slot, ride.position), k)) {
                pruned_segment = ride.segment;
                continue;
            }
            std::span<const tbtr::TripTransfer> covering;
            if (ride.beside != NONE) {
                const PassState::Changer& dominator = s_.changers_[ride.beside];
                const std::uint32_t dominator_slot = s_.segments_[dominator.segment].slot;
                // Beaten on the same trip at the same stop: the dominator
                // changes to every trip this one would.
                if (dominator_slot == segment.slot && dominator.position == ride.position) continue;
                covering = set.targets(ViewTrip(dominator_slot), dominator.position);
            }
            for (const tbtr::TripTransfer& target : set.targets(slot, ride.position)) {
                if (covered(covering, target)) continue;
                const double norm =
                    emissions::round6(grams - engine_.kilometres(target.trip, target.position) * engine_.factor(target.trip));
                Segment next;
                next.grams = grams;
                next.origin = Segment::Origin::Transfer;
                next.from = ride.segment;
                next.parent_position = ride.position;
                next.slot = target.trip.value();
                next.departure = segment.departure;
                next.board_position = target.position;
                // A change made only beside the arrival that beat this one
                // adds journeys the search would lose and takes none away.
                admit(target.trip, round + 1, {norm, key(norm), 0, target.position}, next, ride.beside == NONE);
            }
        }
    }

    // Whether one of the changes `covering` (of a ride arrival no later at
    // the same stop) boards the target's lane at the same position on the
    // target itself, or on an earlier trip of a lane whose trips share
    // their distances with a factor no higher: no later anywhere, with no
    // more grams.
    bool covered(std::span<const tbtr::TripTransfer> covering, const tbtr::TripTransfer& target) const {
        const std::uint32_t lane = slots_.lane(target.trip);
        const bool by_factor = engine_.chains().boards_by_factor(lane);
        return std::any_of(covering.begin(), covering.end(), [&](const tbtr::TripTransfer& change) {
            if (change.position != target.position || slots_.lane(change.trip) != lane) return false;
            if (change.trip == target.trip) return true;
            return by_factor && change.trip.value() < target.trip.value() &&
                   engine_.factor(change.trip) <= engine_.factor(target.trip);
        });
    }

    void walk_board(std::uint32_t round) {
        for (const WalkBoard& walk : s_.walk_boards_) {
            if (s_.envelope_.prunes(walk.arrival, key(walk.grams))) continue;
            Segment origin;
            origin.origin = Segment::Origin::Walk;
            origin.from = walk.segment;
            origin.seconds = walk.seconds;
            origin.parent_position = walk.alight_position;
            origin.departure = s_.segments_[walk.segment].departure;
            board(walk.stop, walk.arrival, walk.grams, round + 1, origin);
        }
    }

    const McTbtrEngine& engine_;
    const tbtr::SlotTable& slots_;
    PassState& s_;
    const Request& request_;
    const PassInputs& in_;
    SearchStats& stats_;
    const std::uint32_t rounds_;
    const bool probed_;
    const bool profile_pruning_;
    // Over shortcuts (Transfers::walks_between_rides) a last walk starts
    // where a ride alights, never after a walk.
    const bool egress_by_ride_;
    std::uint32_t departure_ = 0;
    std::span<const std::uint32_t> bounds_;
};

void McTbtrEngine::passes(PassState& state, const Request& request, std::span<const std::uint32_t> departures,
                          const PassInputs& inputs, SearchStats& stats) const {
    require(inputs.bucket > 0.0 && std::isfinite(inputs.bucket), "the emissions bucket must be positive");
    const std::uint32_t stop_count = timetable().stop_count();
    require(inputs.bounds.empty() || inputs.bounds.size() >= departures.size(),
            "internal error: fewer bounds rows than departures");
    for (const std::vector<std::uint32_t>& row : inputs.bounds)
        require(row.size() >= stop_count, "internal error: a bounds row does not cover every stop");
    if (inputs.fold != nullptr)
        require(inputs.fold->slot_of_stop.size() >= stop_count, "internal error: the fold's slot map is too short");
    if (inputs.slots != nullptr)
        mcraptor::search::require_slot_maps(
            inputs.slots->egress_mode ? mcraptor::search::TargetMode::Egress : mcraptor::search::TargetMode::Stops,
            inputs.slots->slot_of_stop, inputs.slots->egress_by_stop, stop_count, inputs.slots->lists.size());
    if (inputs.fold != nullptr)
        for (const std::uint32_t entry : inputs.fold->slot_of_stop)
            require(entry <= inputs.fold->records.size(), "internal error: a fold slot beyond its records");
    const auto inside = [&](std::uint32_t stop) { return stop < stop_count; };
    for (const StopWalk& walk : request.access)
        require(inside(walk.stop.value()), "internal error: access stop outside the timetable");
    for (const StopWalk& walk : request.egress)
        require(inside(walk.stop.value()), "internal error: egress stop outside the timetable");
    if (inputs.street_legs != nullptr) {
        for (const StreetAccess& leg : inputs.street_legs->access)
            require(inside(leg.stop), "internal error: access stop outside the timetable");
        for (const StreetEgress& leg : inputs.street_legs->egress)
            require(inside(leg.stop), "internal error: egress stop outside the timetable");
    }
    Pass(*this, state, request, inputs, stats).run(departures);
}

}  // namespace tarnio::mctbtr
