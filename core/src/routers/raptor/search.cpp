#include "routers/raptor/search.h"

#include <algorithm>
#include <utility>

#include "routers/raptor/chain.h"
#include "support/errors.h"
#include "transfers/improving_walks.h"

namespace tarnio::raptor::search {

namespace {

// One pattern's slice of the timetable, for looking up its trips.
struct PatternView {
    std::span<const StopIdx> stops;
    std::span<const StopTime> block;  // trip rows, stops.size() each
    std::uint32_t first_trip = 0;
    std::uint32_t trip_count = 0;

    PatternView(const Timetable& timetable, PatternIdx pattern)
        : stops(timetable.stops_of(pattern)), block(timetable.stop_times_of(pattern)) {
        const TripRange trips = timetable.trips_of(pattern);
        first_trip = trips.first;
        trip_count = trips.size();
    }
};

// The walks of each footpath source lie apart in memory: loading those a
// few sources ahead hides most of the wait.
constexpr std::size_t FOOTPATH_PREFETCH_AHEAD = 2;

// Times below this can move into a previous-day clock (t + 86400) within
// 32 bits.
constexpr std::uint32_t PREVIOUS_DAY_TIME_LIMIT = UNREACHED - PREVIOUS_DAY_OFFSET + 1;

bool service_runs(const ServiceMask& services, std::uint32_t service) noexcept {
    return service < services.size() && services[service];
}

// The first trip at or after `from` (a pattern-relative index) that runs and
// is not excluded.
std::optional<TripIdx> first_active_from(const Timetable& timetable, const ServiceMask& services,
                                         const Exclusions* exclusions, const PatternView& view,
                                         std::uint32_t from) {
    const auto trip_service = timetable.trip_service();
    for (std::uint32_t offset = from; offset < view.trip_count; ++offset) {
        const std::uint32_t trip = view.first_trip + offset;
        if (!service_runs(services, trip_service[trip])) continue;
        if (exclusions && exclusions->excludes_trip(TripIdx(trip))) continue;
        return TripIdx(trip);
    }
    return std::nullopt;
}

// Pattern-relative index of the first trip departing at `position` at or
// after `time`; trips are in no-overtaking order, so departures ascend.
// Searches the pattern-relative trips [0, end) only.
std::uint32_t first_departing_at_or_after(const PatternView& view, StopPosition position, std::uint32_t time,
                                          std::uint32_t end) {
    const std::size_t width = view.stops.size();
    std::uint32_t low = 0;
    std::uint32_t high = end;
    while (low < high) {
        const std::uint32_t middle = low + (high - low) / 2;
        if (view.block[static_cast<std::size_t>(middle) * width + position].departure < time)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void check_position(const PatternView& view, StopPosition position) {
    require(position < view.stops.size(), "stop position outside its pattern");
}

}  // namespace

bool arrives_earlier_after(const StopTime* candidate, const StopTime* held, StopPosition position,
                           std::size_t stop_count) {
    for (std::size_t j = std::size_t{position} + 1; j < stop_count; ++j)
        if (candidate[j].arrival < held[j].arrival) return true;
    return false;
}

const Label& LabelRows::at(StopIdx stop, std::uint32_t round) const {
    require(stop.value() < stop_count && round < row_count(), "label outside the search's rows");
    return cells[static_cast<std::size_t>(round) * stop_count + stop.value()];
}

Label PackedLabelRows::at(StopIdx stop, std::uint32_t round) const {
    require(stop.value() < stop_count && round < row_count(), "label outside the search's rows");
    return cells[static_cast<std::size_t>(round) * stop_count + stop.value()].unpack();
}

std::optional<TripIdx> earliest_active_trip(const Timetable& timetable, const ServiceMask& services,
                                            const Exclusions* exclusions, PatternIdx pattern,
                                            StopPosition position, std::uint32_t time) {
    if (exclusions && exclusions->excludes_route(timetable.route_of(pattern))) return std::nullopt;
    const PatternView view(timetable, pattern);
    check_position(view, position);
    return first_active_from(timetable, services, exclusions, view, first_departing_at_or_after(view, position, time, view.trip_count));
}

std::optional<TripIdx> latest_active_trip(const Timetable& timetable, const ServiceMask& services,
                                          const Exclusions* exclusions, PatternIdx pattern,
                                          StopPosition position, std::uint32_t time) {
    if (exclusions && exclusions->excludes_route(timetable.route_of(pattern))) return std::nullopt;
    const PatternView view(timetable, pattern);
    if (view.trip_count == 0) return std::nullopt;
    check_position(view, position);
    const std::size_t width = view.stops.size();
    std::uint32_t low = 0;
    std::uint32_t high = view.trip_count;
    while (low < high) {  // first trip arriving after `time`
        const std::uint32_t middle = low + (high - low) / 2;
        if (view.block[static_cast<std::size_t>(middle) * width + position].arrival <= time)
            low = middle + 1;
        else
            high = middle;
    }
    const auto trip_service = timetable.trip_service();
    for (std::uint32_t offset = low; offset-- > 0;) {
        const std::uint32_t trip = view.first_trip + offset;
        if (!service_runs(services, trip_service[trip])) continue;
        if (exclusions && exclusions->excludes_trip(TripIdx(trip))) continue;
        return TripIdx(trip);
    }
    return std::nullopt;
}

namespace {

// Appends each step's path key token, newest first.
class TokenVisitor {
public:
    explicit TokenVisitor(std::vector<PathToken>& tokens) : tokens_(tokens) {}

    void walk(const ChainWalk& walk) {
        tokens_.push_back(PathToken::walk(walk.from, walk.to, walk.seconds));
    }
    void ride(const ChainRide& step) {
        tokens_.push_back(ride_token(step.ride));
    }
    std::uint32_t access(StopIdx stop, const Label& label) {
        tokens_.push_back(PathToken::access(stop, label.walk));
        return label.departure;
    }

private:
    std::vector<PathToken>& tokens_;
};

}  // namespace

namespace {

template <class Rows>
std::uint32_t tokens_of_chain(const Rows& labels, const Timetable& timetable, StopIdx stop, std::uint32_t round,
                              std::vector<PathToken>& tokens) {
    return walk_chain(labels, timetable, stop, round, TokenVisitor(tokens), "canonical key");
}

}  // namespace

std::uint32_t chain_tokens_into(LabelRows labels, const Timetable& timetable, StopIdx stop, std::uint32_t round,
                                std::vector<PathToken>& tokens) {
    return tokens_of_chain(labels, timetable, stop, round, tokens);
}

Search::Search(const Timetable& timetable, const Transfers& transfers, const Request& request)
    : Search(timetable, transfers, request, nullptr) {}

Search::Search(const Timetable& timetable, const Transfers& transfers, const Request& request,
               std::shared_ptr<const tbtr::DayTimetable> day)
    : timetable_(&timetable),
      transfers_(&transfers),
      request_(&request),
      exclusions_(request.exclusions.get()),
      stop_count_(timetable.stop_count()),
      rounds_(request.max_rides()),
      last_round_(rounds_),
      transitive_(transfers.transitive()),
      previous_day_active_(request.any_previous_day_service()) {
    check_request(request);
    require_targets_within(transfers, stop_count_);
    require(timetable.trip_count() <= PackedRide::TRIP_LIMIT, "too many trips for the search's packed rides");
    bind_day(std::move(day), request);
    const std::size_t cells = static_cast<std::size_t>(rounds_ + 1) * stop_count_;
    require(cells <= UNREACHED, "too many rounds and stops for the search's cell indexes");
    arrivals_.assign(cells, UNREACHED);
    bests_.assign(cells, UNREACHED);
    packed_labels_.assign(cells, PackedLabel{});
    unreached_row_.assign(stop_count_, UNREACHED);
    marked_.assign(stop_count_, 0);
    // Each stop is listed once at most, each cell written once at most
    // between resets.
    written_cells_.set_capacity(cells);
    unsettled_labels_.set_capacity(cells);
    unsettled_label_bits_.assign((cells + 63) / 64, 0);
    marked_stops_.set_capacity(stop_count_);
    run_marked_.assign(stop_count_, 0);
    run_marked_stops_.set_capacity(stop_count_);
    round_marks_ends_.reserve(std::size_t{rounds_} + 1);
    round_sources_.set_capacity(stop_count_);
    queue_position_.assign(timetable.pattern_count(), NO_POSITION);
    queued_patterns_.set_capacity(timetable.pattern_count());
    if (transitive_) {
        footpath_sources_.set_capacity(stop_count_);
        walked_source_.assign(stop_count_, SourceState::None);
    } else {
        walk_sources_.set_capacity(stop_count_);
        ride_arrivals_.assign(stop_count_, RideArrivals{});
        ride_record_.assign(stop_count_, PackedRide{});
        ride_stops_.set_capacity(stop_count_);
        earlier_ride_stops_.set_capacity(stop_count_);
        if (transfers.walks_between_rides()) {
            ride_rows_.assign(cells, UNREACHED);
            ride_bests_.assign(stop_count_, UNREACHED);
            ride_rides_.assign(cells, PackedRide{});
            ride_cells_.set_capacity(cells);
        }
    }
    if (const WalkGroups* groups = transfers.walk_groups()) {
        group_bounds_.assign(groups->group_count(), 0);
        groups->reserve_found(found_walks_);
        groups->reserve_found(relabelled_walks_);
    }
}

void Search::check_request(const Request& request) const {
    require(request.max_rides() == rounds_, "search reused for a request with another number of rounds");
    for (const StopWalk& entry : request.access)
        require(entry.stop.value() < stop_count_, "access stop outside the timetable");
    for (const StopWalk& entry : request.egress)
        require(entry.stop.value() < stop_count_, "egress stop outside the timetable");
}

void Search::bind_day(std::shared_ptr<const tbtr::DayTimetable> day, const Request& request) {
    day_ = tbtr::day_timetable_for(std::move(day), *timetable_, request.services_today,
                                   request.services_previous_day);
    slots_ = &day_->slots();
    pattern_lanes_ = day_->view().pattern_lanes();
    slot_trip_ = day_->view().slot_trip();
    boardings_ = &day_->boardings();
}

void Search::reset(const Request& request) {
    check_request(request);
    bind_day(day_, request);
    request_ = &request;
    exclusions_ = request.exclusions.get();
    previous_day_active_ = request.any_previous_day_service();
    boarding_limit_ = UNREACHED - 1;
    last_round_ = rounds_;
    ceiling_departures_.clear();
    // Until the first view the views' labels are all blank, and that view
    // settles the cells reached then: nothing goes stale before it.
    const bool viewed = !labels_.empty();
    for (const std::size_t here : written_cells_) {
        arrivals_[here] = UNREACHED;
        if (viewed) list_for_views(here);
    }
    written_cells_.clear();
    settled_written_ = 0;
    bests_fresh_ = true;
    bests_rows_pending_ = false;
    for (const std::uint32_t stop : marked_stops_) marked_[stop] = 0;
    marked_stops_.clear();
    for (const std::uint32_t stop : ride_stops_) ride_arrivals_[stop].round = UNREACHED;
    ride_stops_.clear();
    for (const std::uint32_t here : ride_cells_) {
        ride_rows_[here] = UNREACHED;
        ride_bests_[here % stop_count_] = UNREACHED;
    }
    ride_cells_.clear();
    // Normally clean between runs; a run cut short by an internal error
    // would leave them set.
    std::fill(queue_position_.begin(), queue_position_.end(), NO_POSITION);
    std::fill(walked_source_.begin(), walked_source_.end(), SourceState::None);
}

std::span<const std::uint32_t> Search::arrivals(std::uint32_t round) const {
    require(round <= rounds_, "round outside the search");
    return std::span(arrivals_).subspan(row_start(round), stop_count_);
}

std::span<const std::uint32_t> Search::bests(std::uint32_t round) const {
    require(round <= rounds_, "round outside the search");
    if (bests_fresh_) return unreached_row_;
    if (round < rounds_) settle_bests_rows();
    return std::span(bests_).subspan(row_start(round), stop_count_);
}

void Search::settle_bests_rows() const {
    if (!bests_rows_pending_) return;
    bests_rows_pending_ = false;
    if (request_->access_arrives)
        std::copy_n(arrivals_.data(), stop_count_, bests_.data());
    else
        std::fill_n(bests_.data(), stop_count_, UNREACHED);
    for (std::uint32_t round = 1; round < rounds_; ++round) {
        const std::uint32_t* before = bests_.data() + row_start(round - 1);
        const std::uint32_t* arrivals = arrivals_.data() + row_start(round);
        std::uint32_t* row = bests_.data() + row_start(round);
        for (std::uint32_t stop = 0; stop < stop_count_; ++stop) row[stop] = std::min(before[stop], arrivals[stop]);
    }
}

std::span<const std::uint32_t> Search::egress_arrivals(std::uint32_t round) const {
    if (!egress_by_ride()) return arrivals(round);
    require(round <= rounds_, "round outside the search");
    return std::span(ride_rows_).subspan(row_start(round), stop_count_);
}

std::span<const std::uint32_t> Search::egress_bests() const {
    return egress_by_ride() ? std::span<const std::uint32_t>(ride_bests_) : bests(rounds_);
}

Label Search::egress_label(StopIdx stop, std::uint32_t round) const {
    require(round <= rounds_ && stop.value() < stop_count_, "label outside the search's rows");
    if (!egress_by_ride()) return packed_labels_[cell(round, stop)].unpack();
    require(ride_rows_[cell(round, stop)] != UNREACHED, "egress from a stop no ride reached");
    return Label::ride_to(ride_rides_[cell(round, stop)].unpack());
}

std::span<const Label> Search::labels(std::uint32_t round) const {
    require(round <= rounds_, "round outside the search");
    settle_labels();
    return std::span(labels_).subspan(row_start(round), stop_count_);
}

LabelRows Search::label_rows() const {
    settle_labels();
    return {labels_, stop_count_};
}

void Search::settle_labels() const {
    // Before the first view every cell not listed is still unreached.
    if (labels_.empty()) labels_.assign(packed_labels_.size(), Label{});
    for (std::size_t k = settled_written_; k < written_cells_.size(); ++k) settle_label(written_cells_[k]);
    settled_written_ = written_cells_.size();
    for (const std::size_t here : unsettled_labels_) {
        unsettled_label_bits_[here / 64] = 0;
        settle_label(here);
    }
    unsettled_labels_.clear();
}

std::uint32_t* Search::working_bests(std::uint32_t round) noexcept {
    return bests_.data() + row_start(rows_from_earlier_run_ ? round : rounds_);
}

// The rows an earlier run left hold each row no later than the one before
// it (every round of a run opens its row, those not run included, and
// rows derived for a view are minima too). A run lowers a stop's best in
// a round only where it marks the stop in that round, and opening carries
// a row's changes into the next: so row round - 1 differs from its value
// at the run's start only at stops the run marked in rounds before
// `round`, which are the marks of round - 1 (still listed as the round
// opens) and the stops listed by the rounds opened before.
void Search::open_bests_row(std::uint32_t round) {
    if (!rows_from_earlier_run_ || round == 0) return;
    for (const std::uint32_t stop : marked_stops_) {
        run_marked_stops_.push_back_if(stop, run_marked_[stop] == 0);
        run_marked_[stop] = 1;
    }
    std::uint32_t* row = bests_.data() + row_start(round);
    const std::uint32_t* before = row - stop_count_;
    for (const std::uint32_t stop : run_marked_stops_) row[stop] = std::min(row[stop], before[stop]);
}

void Search::close_bests_row(std::uint32_t round) {
    if (rows_from_earlier_run_ || derives_bests_rows_ || round == rounds_) return;
    std::copy_n(bests_.data() + row_start(rounds_), stop_count_, bests_.data() + row_start(round));
}

// A ceiling C (board_until) over a set without walks. Call an arrival a
// run improves (below every arrival the earlier runs left for its round and
// the rounds before) fresh. A fresh arrival comes from a trip boarded at a
// fresh arrival of the round before: boarded at one an earlier run left,
// that run, scanning the pattern from there, held a trip at least as early
// and reached the stop no later. So the fresh arrivals no later than C,
// and their labels, come from boardings no later than C at stops a fresh
// arrival marked, which both searches make alike: a boarding later than C
// finds only trips that reach every later stop after C, and one at an
// arrival an earlier run left neither improves nor ties a fresh arrival, so
// the extra scans of the unbounded search (from marks later than C) change
// no fresh cell, and a tie at a fresh cell is settled by the canonical key
// among the same challengers whatever their order. Arrivals no later than
// C that a run keeps are the earlier runs', alike by induction over the
// runs; a chain of fresh arrivals is fresh throughout.
//
// Installed walks (not transitive) add fresh arrivals by a walk from the
// round's earliest ride at a stop. A walk that improves its target comes
// from a ride boarded at a fresh arrival: from a ride boarded at one an
// earlier run left, that run reached the stop no later in as many rounds
// and walked from its earliest ride there, which reached the target no
// later. Every ride tying such a ride is one too (a ride no earlier than
// an earlier run's arrival there ties nothing lower), so both searches
// meet the same rides and walks at every source and target no later than
// C. The two choices among them that the order of the scans and walks
// would otherwise settle, which of the rides tying the earliest one the
// walks name and which of two equal walks labels a target, the canonical
// key settles too (tie_ride_record, tie_by_walk): the marks and alightings
// later than C, which change that order, change no label no later than C.
//
// A run under a ceiling also alights nothing later than C: such an
// arrival is neither read nor boarded from, and a walk from it arrives
// later still. What it would have changed, the later cells and marks and
// the order of the scans, the argument above already leaves aside.
void Search::board_until(std::uint32_t ceiling) noexcept { boarding_limit_ = std::min(ceiling, UNREACHED - 1); }

void Search::stop_after_round(std::uint32_t last_round) {
    require(last_round <= last_round_, "a run going further than the run before it");
    last_round_ = last_round;
}

void Search::run(std::uint32_t departure) {
    for (const std::uint32_t stop : marked_stops_) marked_[stop] = 0;
    marked_stops_.clear();
    for (const std::uint32_t stop : earlier_ride_stops_) ride_arrivals_[stop].earlier = UNREACHED;
    earlier_ride_stops_.clear();
    for (const std::uint32_t stop : run_marked_stops_) run_marked_[stop] = 0;
    run_marked_stops_.clear();
    ++run_count_;

    rows_from_earlier_run_ = !bests_fresh_;
    if (rows_from_earlier_run_) {
        settle_bests_rows();
        derives_bests_rows_ = false;
    } else {
        // Fresh rows after a run cut short by an error still hold its
        // cells: the views settle every written cell again, and the bests
        // rows are copied round by round.
        derives_bests_rows_ = written_cells_.empty();
        settled_written_ = 0;
        std::fill_n(working_bests(0), stop_count_, UNREACHED);
    }
    // Only runs on rows an earlier run left list their marks, and when
    // asked those on clean rows: the room (a stop is marked at most once a
    // round) is made on the first.
    lists_round_marks_ = rows_from_earlier_run_ || (lists_clean_runs_ && last_run_on_clean_rows());
    if (lists_round_marks_ && round_marks_.capacity() == 0)
        round_marks_.set_capacity((std::size_t{rounds_} + 1) * stop_count_);
    round_marks_.clear();
    round_marks_ends_.clear();
    run_access_round(departure);
    note_round_marks();
    close_bests_row(0);
    std::uint32_t round = 1;
    for (; round <= last_round_; ++round) {
        open_bests_row(round);
        queue_marked_patterns();
        const RoundRows rows = round_rows(round);
        scan_queued_patterns(rows);
        relax_footpaths(rows);
        note_round_marks();
        close_bests_row(round);
        if (marked_stops_.empty()) break;
    }
    // The rounds not run keep what the last one reached.
    for (round = std::min(round, last_round_) + 1; round <= rounds_; ++round) {
        open_bests_row(round);
        close_bests_row(round);
    }
    // The rounds not run changed nothing.
    round_marks_ends_.resize(std::size_t{rounds_} + 1, round_marks_.size());
    bests_fresh_ = false;
    bests_rows_pending_ = derives_bests_rows_;
    if (boarding_limit_ < UNREACHED - 1) ceiling_departures_.push_back(departure);
}

// Each arrival a run writes in a round marks its stop in that round, so
// on rows an earlier run left a round's marks are the stops whose arrival
// there can differ from that run's, and on clean rows (every arrival
// unreached) they are every stop the run reached in the round.
void Search::note_round_marks() {
    if (!lists_round_marks_) return;
    for (const std::uint32_t stop : marked_stops_) round_marks_.push_back(stop);
    round_marks_ends_.push_back(round_marks_.size());
}

std::optional<std::span<const std::uint32_t>> Search::stops_changed_by_last_run(std::uint32_t round) const noexcept {
    if (!lists_round_marks_ || round >= round_marks_ends_.size()) return std::nullopt;
    const std::size_t begin = round == 0 ? 0 : round_marks_ends_[round - 1];
    return round_marks_.items().subspan(begin, round_marks_ends_[round] - begin);
}

void Search::lift_ceiling() {
    const std::uint32_t last_round = last_round_;
    std::swap(departures_to_rerun_, ceiling_departures_);
    reset(*request_);
    // The runs since the reset went no further than the last one, and the
    // runs to come go no further either: nor need the reruns.
    last_round_ = last_round;
    for (const std::uint32_t departure : departures_to_rerun_) run(departure);
    departures_to_rerun_.clear();
}

void Search::run_access_round(std::uint32_t departure) {
    for (const StopWalk& entry : request_->access) {
        const StopIdx stop = entry.stop;
        if (stop_excluded(stop)) continue;
        const auto time = arrival_sum(departure, entry.seconds);
        if (!time) continue;
        const std::uint32_t arrival = arrivals_[cell(0, stop)];
        if (*time < arrival) {
            set_arrival(cell(0, stop), *time);
            write_label(cell(0, stop), PackedLabel::access(departure, entry.seconds));
            // Without arriving, the walk only boards: it bounds no ride.
            if (request_->access_arrives) {
                std::uint32_t& best = working_bests(0)[stop.index()];
                best = std::min(best, *time);
            }
            mark(stop);
        } else if (*time == arrival &&
                   access_beats_incumbent(PathToken::access(stop, entry.seconds), departure, stop)) {
            write_label(cell(0, stop), PackedLabel::access(departure, entry.seconds));
            mark(stop);
        }
    }
}

void Search::queue_marked_patterns() {
    queued_patterns_.clear();
    swap(round_sources_, marked_stops_);
    marked_stops_.clear();
    // The marks are cleared first: a byte-sized store may alias anything,
    // so clearing them in the queueing loop would reload the boardings and
    // the queue at every stop.
    for (const std::uint32_t stop : round_sources_) marked_[stop] = 0;
    const tbtr::StopBoardings& boardings = *boardings_;
    StopPosition* const queue_position = queue_position_.data();
    for (const std::uint32_t stop : round_sources_) {
        for (const PatternStop& occurrence : boardings.at(StopIdx(stop))) {
            StopPosition& queued_at = queue_position[occurrence.pattern.index()];
            if (queued_at == NO_POSITION) queued_patterns_.push_back(occurrence.pattern);
            queued_at = std::min(queued_at, occurrence.position);
        }
    }
    round_sources_.clear();
}

Search::RoundRows Search::round_rows(std::uint32_t round) noexcept {
    RoundRows rows;
    rows.round = round;
    rows.start = row_start(round);
    rows.earlier_arrivals = arrivals_.data() + row_start(round - 1);
    rows.arrivals = arrivals_.data() + rows.start;
    rows.bests = working_bests(round);
    rows.ride_arrivals = ride_arrivals_.data();
    rows.ride_record = ride_record_.data();
    rows.marked = marked_.data();
    return rows;
}

void Search::scan_queued_patterns(const RoundRows& rows) {
    if (transitive_) {
        if (rows_from_earlier_run_)
            scan_queued_patterns<false, false>(rows);
        else
            scan_queued_patterns<false, true>(rows);
    } else {
        if (rows_from_earlier_run_)
            scan_queued_patterns<true, false>(rows);
        else
            scan_queued_patterns<true, true>(rows);
    }
}

template <bool TRACK_RIDES, bool FRESH_ROWS>
void Search::scan_queued_patterns(const RoundRows& rows) {
    for (const PatternIdx pattern : queued_patterns_) {
        const StopPosition start = std::exchange(queue_position_[pattern.index()], NO_POSITION);
        // No trip of an excluded route is boarded, so nothing can be alighted.
        if (exclusions_ != nullptr && exclusions_->excludes_route(timetable_->route_of(pattern))) continue;
        // The held trips' rows come from the day timetable: of the pattern
        // itself only its stops are read.
        const std::span<const StopIdx> stops = timetable_->stops_of(pattern);
        const tbtr::PatternLanes& lanes = pattern_lanes_[pattern.index()];
        const bool boards_previous_day = previous_day_active_ && lanes.overnight.has_value();
        if (lanes.today.has_value() && !boards_previous_day && exclusions_ == nullptr)
            scan_pattern<TRACK_RIDES, FRESH_ROWS, false>(rows, stops, start, lanes);
        else if (boards_previous_day || lanes.today.has_value())
            scan_pattern<TRACK_RIDES, FRESH_ROWS, true>(rows, stops, start, lanes);
    }
}

template <bool TRACK_RIDES, bool FRESH_ROWS, bool ANY_LANE>
void Search::scan_pattern(const RoundRows rows, std::span<const StopIdx> stops, StopPosition start,
                          const tbtr::PatternLanes& lanes) {
    const std::uint32_t today_lane = lanes.today.value_or(0);
    const std::uint32_t overnight_lane = lanes.overnight.value_or(0);
    // Outside ANY_LANE scans every pattern boards its today lane only.
    const bool boards_today = !ANY_LANE || lanes.today.has_value();
    const bool boards_previous_day = ANY_LANE && previous_day_active_ && lanes.overnight.has_value();
    const std::size_t last = stops.size() - 1;
    HeldTrip today;
    HeldTrip previous_day;
    previous_day.ride.head = PackedRide::PREVIOUS_DAY_BIT;

    for (std::size_t i = start; i <= last; ++i) {
        const auto position = static_cast<StopPosition>(i);
        const StopIdx stop = stops[i];
        if (today.row != nullptr) alight<TRACK_RIDES, FRESH_ROWS, ANY_LANE>(rows, stops, today, 0, position, stop);
        if constexpr (ANY_LANE)
            if (previous_day.row != nullptr)
                alight<TRACK_RIDES, FRESH_ROWS, ANY_LANE>(rows, stops, previous_day, PREVIOUS_DAY_OFFSET, position,
                                                          stop);
        if (i == last) break;
        const std::uint32_t time = rows.earlier_arrivals[stop.index()];
        if (time > boarding_limit_) continue;
        if (boards_today && may_board_earlier(today, position, time))
            search_boarding(today_lane, today, position, time);
        if constexpr (ANY_LANE)
            if (boards_previous_day && time < PREVIOUS_DAY_TIME_LIMIT &&
                may_board_earlier(previous_day, position, time + PREVIOUS_DAY_OFFSET))
                search_boarding(overnight_lane, previous_day, position, time + PREVIOUS_DAY_OFFSET);
    }
}

template <bool TRACK_RIDES, bool FRESH_ROWS, bool ANY_LANE>
void Search::alight(const RoundRows& rows, std::span<const StopIdx> stops, const HeldTrip& held,
                    std::uint32_t day_offset, StopPosition position, StopIdx stop) {
    if constexpr (ANY_LANE)
        if (stop_excluded(stop)) return;
    const std::uint32_t time = floored_difference(held.row[position].arrival, day_offset);
    // Under a ceiling nothing reached later is read or boarded from.
    if (time > boarding_limit_) return;
    if constexpr (TRACK_RIDES) {
        // The earliest ride of the round at a stop, which its walks start
        // from. Only a ride earlier than the earlier rounds' walks on, so
        // only such a ride is written down. Whether a ride is the earliest
        // follows no pattern a branch predictor learns: decided by selects.
        RideArrivals& arrivals = rows.ride_arrivals[stop.index()];
        const RideArrivals seen = arrivals;
        const bool earliest = time < seen.round;
        ride_stops_.push_back_if(stop.value(), earliest & (seen.round == UNREACHED));
        arrivals.round = earliest ? time : seen.round;
        PackedRide& record = rows.ride_record[stop.index()];
        record = earliest & (time < seen.earlier) ? held.ride_to(position) : record;
        // A ride tying the one written down: the walks name the one the
        // canonical key prefers, whatever the order of the scans.
        if (time == seen.round && time < seen.earlier) [[unlikely]]
            tie_ride_record(stop, held.ride_to(position));
    }
    const std::uint32_t best = rows.bests[stop.index()];
    if (time < best) {
        improve_by_ride(rows.round, stop, time, held.ride_to(position));
        return;
    }
    // Whether the round's own arrival at the stop may equal `time`, so that
    // the ride has a tie to settle. On rows an earlier run left any cell
    // may; on fresh rows a round's cell holds an arrival only once the round
    // has improved the stop, which marks it (the marks of the previous round
    // are cleared when its patterns are queued), and that arrival is the
    // best so far until a later one lowers it.
    if (FRESH_ROWS && (time != best || rows.marked[stop.index()] == 0)) return;
    if (time == rows.arrivals[stop.index()] && time != UNREACHED)
        tie_by_ride(rows.round, stops[held.ride.board_position], stop, held.ride_to(position));
}

void Search::improve_by_ride(std::uint32_t round, StopIdx stop, std::uint32_t time, PackedRide ride) {
    const std::size_t here = cell(round, stop);
    set_arrival(here, time);
    working_bests(round)[stop.index()] = time;
    write_label(here, PackedLabel::ride_to(ride));
    mark(stop);
}

// The walks from a stop follow one of the rides arriving there together:
// their chains share the walk and differ from the ride on, and a run's
// chains all start at its own departure, so the smaller ride token is the
// canonical key's choice (an equal one is the same ride).
void Search::tie_ride_record(StopIdx stop, PackedRide ride) {
    PackedRide& record = ride_record_[stop.index()];
    if (ride_token(ride.unpack()) < ride_token(record.unpack())) record = ride;
}

// A cell that already holds this very ride (same trip, day, boarding and
// alighting positions) names the same boarding stop and round, so both
// chains go on from one label: they are one path, which never beats
// itself. Rescanning a departure window's rows meets that tie at nearly
// every stop an earlier run reached on the same trip.
void Search::tie_by_ride(std::uint32_t round, StopIdx board_stop, StopIdx stop, PackedRide ride) {
    if (packed_labels_[cell(round, stop)] == PackedLabel::ride_to(ride)) return;
    if (challenger_beats_incumbent(ride_token(ride.unpack()), board_stop, round - 1, stop, round)) {
        write_label(cell(round, stop), PackedLabel::ride_to(ride));
        mark(stop);
    }
}

// Searches the lane's running trips (the day timetable's slots), whose
// departures at `position` ascend in no-overtaking order; `time` is on the
// lane's own clock.
void Search::search_boarding(std::uint32_t lane, HeldTrip& held, StopPosition position, std::uint32_t time) const {
    const std::uint32_t first = slots_->lane_first_slot(lane).value();
    const std::uint32_t size = slots_->lane_size(lane);
    const bool holds = held.row != nullptr;
    // A held trip still catchable bounds the search: nothing after it in
    // no-overtaking order can depart earlier.
    const std::uint32_t end = holds ? held.slot.value() - first + 1 : size;
    // Departures ascend along the lane: when its last one has gone, so has
    // every other (the common case for overnight lanes by day).
    if (end == 0 || slots_->lane_departures(lane, position)[end - 1] < time) return;
    std::uint32_t low = slots_->first_departing(lane, position, time, end);
    // Excluded trips stay a mask, checked on the candidates only.
    if (exclusions_ != nullptr)
        while (low < size && exclusions_->excludes_trip(slot_trip_[first + low])) ++low;
    if (low == size) return;
    const tbtr::ViewTrip found(first + low);
    const StopTime* found_row = slots_->run(found).times;
    if (holds) {
        if (found == held.slot) return;
        const std::uint32_t found_departure = found_row[position].departure;
        const std::uint32_t held_departure = held.row[position].departure;
        if (found_departure > held_departure) return;
        if (found_departure == held_departure &&
            !arrives_earlier_after(found_row, held.row, position, slots_->stop_count(found)))
            return;
    }
    held.row = found_row;
    held.previous_row = low == 0 ? nullptr : slots_->run(tbtr::ViewTrip(found.value() - 1)).times;
    held.slot = found;
    held.ride.set_trip(slot_trip_[found.index()]);
    held.ride.board_position = position;
}

void Search::relax_footpaths(const RoundRows& rows) {
    if (transitive_)
        relax_transitive_footpaths(rows.round);
    else
        relax_ride_footpaths(rows);
}

// The walks of the round's rides under an installed (non-transitive) set:
// targets take strict improvements only, labelled as the ride then the walk.
void Search::relax_ride_footpaths(const RoundRows& rows) {
    // A ride no earlier than one of an earlier round at the same stop
    // walks on to nothing that ride's walks did not already reach.
    walk_sources_.clear();
    for (const std::uint32_t stop : ride_stops_) {
        RideArrivals& arrivals = ride_arrivals_[stop];
        walk_sources_.push_back_if(stop, arrivals.round < arrivals.earlier);
        earlier_ride_stops_.push_back_if(stop, arrivals.earlier == UNREACHED);
        arrivals.earlier = std::min(arrivals.earlier, arrivals.round);
    }
    if (egress_by_ride()) keep_egress_rides(rows.round);
    if (const WalkGroups* groups = transfers_->walk_groups())
        relax_grouped_ride_footpaths(rows, *groups);
    else
        relax_every_ride_footpath(rows);
    for (const std::uint32_t stop : ride_stops_) ride_arrivals_[stop].round = UNREACHED;
    ride_stops_.clear();
}

// A walk source's ride is the round's earliest there and beats the run's
// earlier rounds; a later departure's run may have left an earlier one in
// the cell, which then stays (its journey departs later and still counts).
void Search::keep_egress_rides(std::uint32_t round) {
    for (const std::uint32_t stop : walk_sources_) {
        const std::uint32_t time = ride_arrivals_[stop].round;
        const std::size_t here = cell(round, StopIdx(stop));
        std::uint32_t& kept = ride_rows_[here];
        if (time >= kept) continue;
        ride_cells_.push_back_if(static_cast<std::uint32_t>(here), kept == UNREACHED);
        kept = time;
        ride_rides_[here] = ride_record_[stop];
        std::uint32_t& best = ride_bests_[stop];
        best = std::min(best, time);
    }
}

void Search::relax_every_ride_footpath(const RoundRows& rows) {
    const std::size_t count = walk_sources_.size();
    for (std::size_t k = 0; k < std::min(FOOTPATH_PREFETCH_AHEAD, count); ++k)
        transfers_->prefetch_walks(StopIdx(walk_sources_[k]));
    for (std::size_t k = 0; k < count; ++k) {
        if (k + FOOTPATH_PREFETCH_AHEAD < count)
            transfers_->prefetch_walks(StopIdx(walk_sources_[k + FOOTPATH_PREFETCH_AHEAD]));
        const StopIdx stop(walk_sources_[k]);
        // The ride's arrival, taken before any walk: walks do not chain.
        const std::uint32_t time = ride_arrivals_[stop.index()].round;
        const auto relax = [&](const Walk& edge) { relax_ride_walk(rows, stop, time, edge); };
        for_each_walk_passing(
            transfers_->walks_from(stop),
            [&](const Walk& edge) {
                return walk_may_take(std::uint64_t{time} + edge.seconds, rows.bests[edge.target.index()]);
            },
            relax);
    }
}

// The same walks over a dense set, group by group: a walk can improve or
// tie only a target whose best lies no earlier than its arrival, so a run
// of walks whose fastest arrives after the latest best of its group (taken
// as the step starts; bests only fall) changes nothing. Each stop's walks
// are distinct targets, so whether one labels its target does not depend
// on another's outcome: the walks found are relaxed afterwards, in the
// slice's (target) order, through the same rule as every walk above.
void Search::relax_grouped_ride_footpaths(const RoundRows& rows, const WalkGroups& groups) {
    std::uint32_t* bests = rows.bests;
    groups.bound_groups({bests, stop_count_}, group_bounds_);
    for (const std::uint32_t source : walk_sources_) {
        const StopIdx stop(source);
        const std::uint32_t time = ride_arrivals_[source].round;
        const auto walks = groups.walks_to_try(
            stop, time, group_bounds_.data(), true,
            [&](const Walk& edge) { return walk_may_take(std::uint64_t{time} + edge.seconds, bests[edge.target.index()]); },
            found_walks_);
        for (const Walk& edge : walks) relax_ride_walk(rows, stop, time, edge);
        groups.rebound_groups(found_walks_.groups(), {bests, stop_count_}, group_bounds_.data());
    }
}

void Search::relax_ride_walk(const RoundRows& rows, StopIdx source, std::uint32_t time, const Walk& edge) {
    const StopIdx target = edge.target;
    const std::uint64_t arrival = std::uint64_t{time} + edge.seconds;
    const std::uint32_t best = rows.bests[target.index()];
    if (arrival >= best) {
        if (arrival == best && !stop_excluded(target)) [[unlikely]]
            tie_by_walk(rows, source, edge, best);
        return;
    }
    if (stop_excluded(target)) return;
    // Below a best (at most UNREACHED), so a time within 32 bits.
    improve_by_walk(rows, source, edge, static_cast<std::uint32_t>(arrival));
}

// A walk tying the round's own arrival at its target, against whatever
// labels it (a ride there wins, its token being the smaller). A cell that
// already holds this very walk after this very ride is the challenger's
// own path, which never beats itself (as for rides, see tie_by_ride).
void Search::tie_by_walk(const RoundRows& rows, StopIdx source, const Walk& edge, std::uint32_t arrival) {
    const std::size_t here = rows.start + edge.target.index();
    if (arrivals_[here] != arrival) return;
    const PackedRide ride = ride_record_[source.index()];
    const PackedLabel challenger = PackedLabel::ride_then_walk(ride, source, edge.seconds);
    if (packed_labels_[here] == challenger) return;
    const RideStep step = ride.unpack();
    const PathToken steps[] = {PathToken::walk(source, edge.target, edge.seconds), ride_token(step)};
    if (!challenger_beats_incumbent(steps, ride_board_stop(*timetable_, step, rows.round), rows.round - 1,
                                    edge.target, rows.round))
        return;
    write_label(here, challenger);
    mark(edge.target);
}

void Search::improve_by_walk(const RoundRows& rows, StopIdx source, const Walk& edge, std::uint32_t arrival) {
    set_arrival(rows.start + edge.target.index(), arrival);
    rows.bests[edge.target.index()] = arrival;
    write_label(rows.start + edge.target.index(),
                PackedLabel::ride_then_walk(ride_record_[source.index()], source, edge.seconds));
    mark(edge.target);
}

void Search::relax_transitive_footpaths(std::uint32_t round) {
    // Nothing to walk: an empty set (a search without footpaths) has no
    // footpath step.
    if (transfers_->transfers().empty()) return;
    footpath_sources_.clear();
    // Sources are this round's ride improvements, with the times the scan
    // gave them: a stop a footpath improves meanwhile does not walk on from
    // its new time.
    for (const std::uint32_t stop : marked_stops_) {
        const std::size_t here = row_start(round) + stop;
        footpath_sources_.push_back(FootpathSource{StopIdx(stop), arrivals_[here], packed_labels_[here].ride});
    }
    for (const FootpathSource& source : footpath_sources_) walked_source_[source.stop.index()] = SourceState::Pending;
    // On rows only this run wrote (no earlier run's, none left by a run
    // cut short) a cell of the round holds an arrival only once the round
    // has reached its stop, and then the stop's best: a walk arriving
    // after the best neither improves nor ties, and over a dense set whole
    // runs of such walks are passed over.
    const WalkGroups* groups = !rows_from_earlier_run_ && derives_bests_rows_ ? transfers_->walk_groups() : nullptr;
    if (groups != nullptr) groups->bound_groups({working_bests(round), stop_count_}, group_bounds_);
    const std::size_t count = footpath_sources_.size();
    for (std::size_t k = 0; k < std::min(FOOTPATH_PREFETCH_AHEAD, count); ++k)
        transfers_->prefetch_walks(footpath_sources_[k].stop);
    for (std::size_t k = 0; k < count; ++k) {
        const FootpathSource& source = footpath_sources_[k];
        if (k + FOOTPATH_PREFETCH_AHEAD < count)
            transfers_->prefetch_walks(footpath_sources_[k + FOOTPATH_PREFETCH_AHEAD].stop);
        relax_source(round, source, groups);
        SourceState& state = walked_source_[source.stop.index()];
        state = state == SourceState::Pending ? SourceState::Relaxed : SourceState::Walked;
    }
    for (const FootpathSource& source : footpath_sources_) walked_source_[source.stop.index()] = SourceState::None;
}

// The walks of a source under a transitive set: a walk may also win a tie,
// and a source whose own arrival became a walk meanwhile labels its walks
// with the ride it keeps. A target already labelled with this very walk
// holds the challenger's own path, which cannot beat itself (as for rides,
// see tie_by_ride).
void Search::relax_source(std::uint32_t round, const FootpathSource& source, const WalkGroups* groups) {
    const StopIdx stop = source.stop;
    std::uint32_t* bests = working_bests(round);
    const bool carries_ride = walked_source_[stop.index()] == SourceState::Walked;
    const std::span<const Walk> edges =
        groups != nullptr ? walks_reaching_bests(*groups, stop, source.time, bests, found_walks_)
                          : transfers_->walks_from(stop);
    for (const Walk& edge : edges) {
        const StopIdx target = edge.target;
        if (stop_excluded(target)) continue;
        const auto time = arrival_sum(source.time, edge.seconds);
        if (!time) continue;
        const std::size_t here = cell(round, target);
        bool relabelled = false;
        if (*time < bests[target.index()]) {
            set_arrival(here, *time);
            bests[target.index()] = *time;
            write_label(here, carries_ride ? PackedLabel::ride_then_walk(source.ride, stop, edge.seconds)
                                           : PackedLabel::transfer(stop, edge.seconds));
            mark(target);
            relabelled = true;
        } else if (!carries_ride && *time == arrivals_[here] &&
                   packed_labels_[here] != PackedLabel::transfer(stop, edge.seconds) &&
                   challenger_beats_incumbent(PathToken::walk(stop, target, edge.seconds), stop, round, target,
                                              round)) {
            write_label(here, PackedLabel::transfer(stop, edge.seconds));
            mark(target);
            relabelled = true;
        }
        SourceState& target_source = walked_source_[target.index()];
        if (relabelled && target_source != SourceState::None && target != stop) {
            // A source whose own arrival is now a walk: what it already
            // relaxed must name its ride, or the chains would hold two walks.
            if (target_source == SourceState::Relaxed) relabel_walks_from(round, target, groups);
            target_source = SourceState::Walked;
        }
    }
    if (groups != nullptr) groups->rebound_groups(found_walks_.groups(), {bests, stop_count_}, group_bounds_.data());
}

// A stop's walks lead to distinct targets and a walk changes no other
// target's best, so the walks that arrive no later than their targets'
// bests as the source starts are all that may improve or tie: relaxed in
// target order they act as the whole slice would.
std::span<const Walk> Search::walks_reaching_bests(const WalkGroups& groups, StopIdx stop, std::uint32_t time,
                                                   const std::uint32_t* bests, FoundWalks& found) {
    return groups.walks_to_try(
        stop, time, group_bounds_.data(), true,
        [&](const Walk& edge) { return std::uint64_t{time} + edge.seconds <= bests[edge.target.index()]; },
        found);
}

// A walk label a source wrote still names it only while its arrival is the
// target's best of the round (a later improvement writes the cell anew), so
// over a dense set only the walks reaching their targets' bests are read.
void Search::relabel_walks_from(std::uint32_t round, StopIdx stop, const WalkGroups* groups) {
    std::span<const Walk> edges = transfers_->walks_from(stop);
    if (edges.empty()) return;  // it relaxed nothing
    const auto source = std::find_if(footpath_sources_.begin(), footpath_sources_.end(),
                                     [stop](const FootpathSource& s) { return s.stop == stop; });
    require(source != footpath_sources_.end(), "walked source missing from the round's sources");
    if (groups != nullptr)
        edges = walks_reaching_bests(*groups, stop, source->time, working_bests(round), relabelled_walks_);
    for (const Walk& edge : edges) {
        if (!marked_[edge.target.index()]) continue;
        const std::size_t here = cell(round, edge.target);
        const PackedLabel& label = packed_labels_[here];
        if (label.kind() == Label::Kind::Transfer && label.first == stop.value() && label.second == edge.seconds)
            write_label(here, PackedLabel::ride_then_walk(source->ride, stop, edge.seconds));
    }
}

// Both keys are the run's departure. A chain ends at the access label of a
// reached stop of round 0, where only the access round writes, and that
// round leaves every access stop with a label of this run's departure:
// runs come latest departure first, so the stop's entry with the shortest
// walk arrives strictly before any access label of a later-departing run
// and replaces it (at an equal departure every label already carries it).
// With equal keys the first differing token decides, so when the newest
// tokens differ they decide alone and neither chain need be walked; a
// window's replays meet many such ties between two rides of one trip
// boarded at different stops.
bool Search::challenger_beats_incumbent(std::span<const PathToken> steps, StopIdx source_stop,
                                        std::uint32_t source_round, StopIdx stop, std::uint32_t round) {
    if (const std::optional<PathToken> newest = newest_token(stop, round); newest && *newest != steps.front())
        return steps.front() < *newest;
    challenger_tokens_.assign(steps.begin(), steps.end());
    incumbent_tokens_.clear();
    const PackedLabelRows rows = run_label_rows();
    const std::uint32_t challenger_key =
        tokens_of_chain(rows, *timetable_, source_stop, source_round, challenger_tokens_);
    const std::uint32_t incumbent_key = tokens_of_chain(rows, *timetable_, stop, round, incumbent_tokens_);
    return path_key::challenger_wins(challenger_key, challenger_tokens_, incumbent_key, incumbent_tokens_);
}

std::optional<PathToken> Search::newest_token(StopIdx stop, std::uint32_t round) const noexcept {
    if (round == 0) return std::nullopt;
    const Label label = packed_labels_[cell(round, stop)].unpack();
    switch (label.kind) {
        case Label::Kind::Ride:
            return ride_token(label.ride);
        case Label::Kind::Transfer:
        case Label::Kind::RideThenWalk:
            return PathToken::walk(label.from, stop, label.seconds);
        case Label::Kind::Access:
        case Label::Kind::Unreached:
            break;
    }
    return std::nullopt;
}

bool Search::access_beats_incumbent(PathToken step, std::uint32_t departure, StopIdx stop) {
    challenger_tokens_.assign(1, step);
    incumbent_tokens_.clear();
    const std::uint32_t incumbent_key = tokens_of_chain(run_label_rows(), *timetable_, stop, 0, incumbent_tokens_);
    return path_key::challenger_wins(departure, challenger_tokens_, incumbent_key, incumbent_tokens_);
}

}  // namespace tarnio::raptor::search
