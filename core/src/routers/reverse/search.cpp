#include "routers/reverse/search.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <span>
#include <utility>

#include "routers/drivers/flat_rows.h"
#include "routers/reverse/lane_arrivals.h"
#include "routers/raptor/search.h"
#include "routers/time_sums.h"
#include "support/cancellation.h"
#include "support/errors.h"

namespace tarnio::reverse::search {

using raptor::search::PREVIOUS_DAY_OFFSET;

namespace {

constexpr std::uint32_t NO_RECORD = UNREACHED;
// Footpaths from a boarding label from which a pruning search first makes
// sure the label is still listed (walk_back_from_rides).
constexpr std::size_t WALKS_WORTH_A_CHECK = 4;
// Latest times that still move into a previous-day clock within 32 bits.
constexpr std::uint32_t LATEST_PREVIOUS_DAY_TIME = UNREACHED - PREVIOUS_DAY_OFFSET;

// Whether `entry` dominates `challenger` under the label rules: same tag in
// tagged mode, a boarding label only dominated by a boarding label, and
// labels with and without an arrival never comparable.
bool dominates(bool tagged, const RLabel& entry, const RLabel& challenger) noexcept {
    if (tagged && entry.tag != challenger.tag) return false;
    if (challenger.by_ride && !entry.by_ride) return false;
    if (entry.time < challenger.time) return false;
    if (!entry.has_arrival() && !challenger.has_arrival()) return entry.walk <= challenger.walk;
    if (entry.has_arrival() && challenger.has_arrival()) return entry.arrival <= challenger.arrival;
    return false;
}

using Key = StairKey;

constexpr std::uint64_t RIDE_KIND = std::uint64_t{1} << 32;
constexpr std::uint64_t ARRIVAL_KIND = std::uint64_t{2} << 32;
constexpr std::uint64_t KIND_MASK = ~std::uint64_t{UNREACHED};

Key stair_key(bool tagged, const RLabel& label) noexcept {
    const std::uint64_t kind = (label.has_arrival() ? ARRIVAL_KIND : 0) | (label.by_ride ? RIDE_KIND : 0);
    return {kind | label.time, tagged ? label.tag : 0, label.has_arrival() ? label.arrival : label.walk};
}

bool key_before(const Key& a, const Key& b) noexcept { return a.tag != b.tag ? a.tag < b.tag : a.order < b.order; }

bool same_staircase(const Key& a, const Key& b) noexcept {
    return a.tag == b.tag && (a.order & KIND_MASK) == (b.order & KIND_MASK);
}

// Of `count` entries, `before` holding for a run of them from the first,
// the first it does not hold for (lists are short: a bisection without
// branches on the comparisons).
template <class Entry, class Before>
[[gnu::always_inline]] inline const Entry* first_not_before_by(const Entry* entries, std::size_t count,
                                                               const Before& before) noexcept {
    if (count == 0) return entries;
    while (count > 1) {
        const std::size_t half = count / 2;
        entries = before(entries[half - 1]) ? entries + half : entries;
        count -= half;
    }
    return entries + (before(*entries) ? 1 : 0);
}

// The first key not before `probe`.
[[gnu::always_inline]] inline const Key* first_not_before(const Key* keys, std::size_t count,
                                                          const Key& probe) noexcept {
    return first_not_before_by(keys, count, [&probe](const Key& key) { return key_before(key, probe); });
}

// An entry of `probe`'s staircase that is no earlier and arrives (or
// walks) no later, if there is one: the first entry at or after its time,
// which has the smallest second of all those.
[[gnu::always_inline]] inline const Key* dominator_on(std::span<const Key> keys, const Key& probe) noexcept {
    const Key* const first = first_not_before(keys.data(), keys.size(), probe);
    const bool dominates =
        first != keys.data() + keys.size() && same_staircase(*first, probe) && first->second <= probe.second;
    return dominates ? first : nullptr;
}

[[gnu::always_inline]] inline bool dominated_on(std::span<const Key> keys, const Key& probe) noexcept {
    return dominator_on(keys, probe) != nullptr;
}

// The entries of `probe`'s staircase that are no later and arrive (or
// walk) no earlier: one run of it ending at the last entry no later, as
// [first, last) positions.
std::pair<std::size_t, std::size_t> dominated_run(std::span<const Key> keys, const Key& probe) noexcept {
    const Key after{probe.order + 1, probe.tag, 0};
    const std::size_t last = static_cast<std::size_t>(first_not_before(keys.data(), keys.size(), after) - keys.data());
    std::size_t first = last;
    while (first != 0 && same_staircase(keys[first - 1], probe) && keys[first - 1].second >= probe.second) --first;
    return {first, last};
}

// Removes those entries, closing the gap; returns how many.
std::size_t splice_out(std::span<Key> keys, const Key& probe) noexcept {
    const auto [first, last] = dominated_run(keys, probe);
    // Nothing moves when nothing goes (std::copy may not write onto its own source).
    if (first != last) std::copy(keys.begin() + static_cast<std::ptrdiff_t>(last), keys.end(),
                                 keys.begin() + static_cast<std::ptrdiff_t>(first));
    return last - first;
}

// Stops times tags up to which a tagged run keeps its round's chunks in
// rows by stop (12 bytes each, 96 MiB at most) rather than in a table: as
// far as the rule for winners per tag goes (800 destinations from every
// Porto Alegre stop run a fifth faster in rows, in less memory).
constexpr std::uint64_t DENSE_TAG_CELLS = std::uint64_t{1} << 23;

// The stop of a label a tagged round has removed from its cell's list,
// until the round ends and the cell closes its gaps.
constexpr std::uint32_t GAP_STOP = UNREACHED;

// The table's first slot for a key: Fibonacci hashing onto the table's
// power-of-two size.
std::size_t home_slot(std::uint64_t key, std::size_t table_size) noexcept {
    const int bits = std::countr_zero(table_size);
    return bits == 0 ? 0 : static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// Room in an open-addressing table for one more of `entries`: when it
// would pass half full, it doubles (64 slots at least) and `rehash` places
// the entries again.
template <class Rehash>
void room_for_one_more(std::vector<std::uint32_t>& table, std::size_t entries, std::uint32_t empty,
                       const Rehash& rehash) {
    if ((entries + 1) * 2 <= table.size()) return;
    std::size_t size = std::max<std::size_t>(table.size(), 64);
    while ((entries + 1) * 2 > size) size *= 2;
    table.assign(size, empty);
    rehash();
}

std::uint64_t tag_cell_key(StopIdx stop, std::uint32_t tag) noexcept {
    return (std::uint64_t{stop.value()} << 32) | tag;
}

}  // namespace

// One pattern's slice of the timetable, read once per scan.
struct ReverseSearch::PatternScan {
    PatternIdx pattern;
    std::span<const StopIdx> stops;
    std::span<const StopTime> block;  // trip rows, stops.size() each
    std::uint32_t first_trip = 0;

    PatternScan(const Timetable& timetable, PatternIdx pattern_index)
        : pattern(pattern_index),
          stops(timetable.stops_of(pattern_index)),
          block(timetable.stop_times_of(pattern_index)),
          first_trip(timetable.trips_of(pattern_index).first) {}

    const StopTime& at(TripIdx trip, StopPosition position) const noexcept {
        return block[static_cast<std::size_t>(trip.value() - first_trip) * stops.size() + position];
    }
    // The riding index slot of a trip ridden on a day.
    std::size_t riding_key(TripIdx trip, std::uint32_t day_offset) const noexcept {
        return static_cast<std::size_t>(trip.value() - first_trip) * 2 + (day_offset == 0 ? 0 : 1);
    }
};

std::span<const RLabel> ReverseState::labels(std::uint32_t round, StopIdx stop) const {
    require(round < rounds_ && stop.value() < stop_count_, "reverse label outside the search's rows");
    const Cell& at = cells_[cell_index(round, stop)];
    return {arena_.data() + at.offset, at.size};
}

void ReverseState::reset(std::uint32_t rounds, std::uint32_t stop_count, std::size_t pattern_count) {
    for (const std::size_t filled : filled_cells_)
        if (filled < cells_.size()) cells_[filled] = Cell();
    filled_cells_.clear();
    arena_.clear();
    stairs_.clear();
    for (const std::size_t filled : filled_covers_)
        if (filled < cover_cells_.size()) cover_cells_[filled] = Cell();
    filled_covers_.clear();
    cover_arena_.clear();
    rounds_ = rounds;
    stop_count_ = stop_count;
    cells_.resize(static_cast<std::size_t>(rounds) * stop_count);
    marked_.clear();
    // A stop is marked at most once a round; the two mark lists swap
    // buffers every round, so both hold room for every stop.
    marked_.reserve(stop_count);
    round_stops_.reserve(stop_count);
    is_marked_.assign(stop_count, 0);
    ride_labels_.clear();
    span_limits_.clear();
    queue_position_.assign(pattern_count, NO_POSITION);
    queued_patterns_.clear();
    round_stops_.clear();
    clear_tag_table();
    dense_tags_ = 0;  // rows are laid out afresh by a tagged run (use_tag_rows)
    // A scan that ended early leaves its records' slots taken.
    for (const std::uint32_t slot : riding_slots_)
        if (slot < riding_table_.size()) riding_table_[slot] = NO_RECORD;
    riding_.clear();
    riding_slots_.clear();
}

ReverseState::Cell& ReverseState::cell(std::uint32_t round, StopIdx stop) {
    require(round < rounds_ && stop.value() < stop_count_, "reverse label outside the search's rows");
    return cells_[cell_index(round, stop)];
}

template <class FirstArena, class... OtherArenas>
void ReverseState::grow_chunk(Cell& at, const char* overflow, FirstArena& first, OtherArenas&... others) {
    const std::uint32_t capacity = std::max<std::uint32_t>(4, at.capacity * 2);
    const std::size_t offset = first.size();
    require(offset + capacity <= UNREACHED, overflow);
    const auto move_into_chunk = [&](auto& arena) {
        arena.resize(offset + capacity);
        std::copy_n(arena.begin() + at.offset, at.size, arena.begin() + static_cast<std::ptrdiff_t>(offset));
    };
    move_into_chunk(first);
    (move_into_chunk(others), ...);
    at.offset = static_cast<std::uint32_t>(offset);
    at.capacity = capacity;
}

void ReverseState::reserve_one(Cell& at) {
    if (at.size < at.capacity) return;
    if (at.capacity == 0) filled_cells_.push_back(static_cast<std::size_t>(&at - cells_.data()));
    if (keeps_stairs_)
        grow_chunk(at, "reverse label arena beyond 32-bit offsets", arena_, stairs_);
    else
        grow_chunk(at, "reverse label arena beyond 32-bit offsets", arena_);
}

namespace {

// The first entry of a front leaving no earlier than `time`.
[[gnu::always_inline]] inline const CoverEntry* first_leaving_by(const CoverEntry* entries, std::size_t count,
                                                                 std::uint32_t time) noexcept {
    return first_not_before_by(entries, count, [time](const CoverEntry& entry) { return entry.time < time; });
}

// Entries a cover check walks before it bisects what is left.
constexpr std::size_t WALKED_ENTRIES = 8;

// Whether the front holds an entry leaving no earlier than `time` and
// arriving no later than `arrival`. Walked from the latest entry down
// while entries leave late enough, their arrivals falling as it goes: it
// stops at the first cover, and fronts are short (about seven entries on a
// city's window searches), where this measured faster than a bisection.
// A window of hours makes fronts long: after a few entries the rest is
// bisected, since the first entry leaving no earlier arrives earliest of
// those that do.
bool covered(std::span<const CoverEntry> front, std::uint32_t time, std::uint32_t arrival) noexcept {
    const std::size_t unwalked = front.size() > WALKED_ENTRIES ? front.size() - WALKED_ENTRIES : 0;
    std::size_t k = front.size();
    for (; k > unwalked && front[k - 1].time >= time; --k)
        if (front[k - 1].arrival <= arrival) return true;
    if (k != unwalked || k == 0) return false;
    const CoverEntry* const first = first_leaving_by(front.data(), k, time);
    return first != front.data() + k && first->arrival <= arrival;
}

}  // namespace

void ReverseState::add_cover(bool by_ride, StopIdx stop, CoverEntry entry) {
    if (covered(cover_front(by_ride, stop), entry.time, entry.arrival)) return;
    Cell& at = cover_cell(by_ride, stop);
    if (at.size == at.capacity) {
        if (at.capacity == 0) filled_covers_.push_back(static_cast<std::size_t>(&at - cover_cells_.data()));
        grow_chunk(at, "reverse cover arena beyond 32-bit offsets", cover_arena_);
    }
    CoverEntry* const entries = cover_arena_.data() + at.offset;
    CoverEntry* const end = entries + at.size;
    // Not covered, so the first entry leaving no earlier arrives later:
    // the entries it dominates are the run before it arriving no earlier,
    // and itself when it leaves at the same time.
    CoverEntry* const later = entries + (first_leaving_by(entries, at.size, entry.time) - entries);
    CoverEntry* first = later;
    while (first != entries && first[-1].arrival >= entry.arrival) --first;
    CoverEntry* const last = later != end && later->time == entry.time ? later + 1 : later;
    if (first == last) {
        std::copy_backward(first, end, end + 1);
        ++at.size;
    } else {
        // One entry replaced in place leaves the rest where it is (and
        // std::copy may not write onto its own source).
        if (first + 1 != last) std::copy(last, end, first + 1);
        at.size -= static_cast<std::uint32_t>(last - first) - 1;
    }
    *first = entry;
}

void ReverseState::mark(StopIdx stop) {
    if (is_marked_[stop.index()]) return;
    is_marked_[stop.index()] = 1;
    marked_.push_back(stop.value());
}

ReverseState::Cell& ReverseState::tag_cell(StopIdx stop, std::uint32_t tag) {
    if (dense_tags_ != 0) {
        require(tag < dense_tags_, "tag outside the search's targets");
        return tag_rows_[stop.index() * dense_tags_ + tag];
    }
    constexpr std::uint64_t FREE = TagCell().key;
    if ((tag_cell_count_ + 1) * 2 > tag_table_.size()) {
        std::size_t size = std::max<std::size_t>(tag_table_.size() * 2, 64);
        std::vector<TagCell> table(size);
        for (const TagCell& entry : tag_table_) {
            if (entry.key == FREE) continue;
            std::size_t slot = home_slot(entry.key, size);
            while (table[slot].key != FREE) slot = (slot + 1) & (size - 1);
            table[slot] = entry;
        }
        tag_table_.swap(table);
    }
    const std::uint64_t key = tag_cell_key(stop, tag);
    const std::size_t mask = tag_table_.size() - 1;
    std::size_t slot = home_slot(key, tag_table_.size());
    while (tag_table_[slot].key != key && tag_table_[slot].key != FREE) slot = (slot + 1) & mask;
    TagCell& entry = tag_table_[slot];
    if (entry.key == FREE) {
        entry = {key, Cell()};
        ++tag_cell_count_;
    }
    return entry.chunk;
}

const ReverseState::Cell* ReverseState::find_tag_cell(StopIdx stop, std::uint32_t tag) const noexcept {
    if (dense_tags_ != 0) return tag < dense_tags_ ? &tag_rows_[stop.index() * dense_tags_ + tag] : nullptr;
    constexpr std::uint64_t FREE = TagCell().key;
    if (tag_cell_count_ == 0) return nullptr;
    const std::uint64_t key = tag_cell_key(stop, tag);
    const std::size_t mask = tag_table_.size() - 1;
    for (std::size_t slot = home_slot(key, tag_table_.size());; slot = (slot + 1) & mask) {
        if (tag_table_[slot].key == key) return &tag_table_[slot].chunk;
        if (tag_table_[slot].key == FREE) return nullptr;
    }
}

void ReverseState::finish_tagged_round(std::uint32_t round, bool sorted_stairs) {
    for (const std::uint32_t stop : marked_) {
        Cell& at = cells_[cell_index(round, StopIdx(stop))];
        RLabel* const labels = arena_.data() + at.offset;
        const RLabel* const end = std::remove_if(labels, labels + at.size,
                                                 [](const RLabel& label) { return label.stop.value() == GAP_STOP; });
        at.size = static_cast<std::uint32_t>(end - labels);
        if (!sorted_stairs) continue;
        Key* const keys = stairs_.data() + at.offset;
        std::transform(labels, labels + at.size, keys, [](const RLabel& label) { return stair_key(true, label); });
        std::sort(keys, keys + at.size, key_before);
    }
    // Every chunk of the round is in the row of a stop it marked.
    for (const std::uint32_t stop : dense_tags_ != 0 ? std::span<const std::uint32_t>(marked_)
                                                     : std::span<const std::uint32_t>()) {
        const auto row = tag_rows_.begin() + static_cast<std::ptrdiff_t>(std::size_t{stop} * dense_tags_);
        std::fill(row, row + dense_tags_, Cell());
    }
    clear_tag_table();
}

void ReverseState::use_tag_rows(std::uint32_t tags) {
    dense_tags_ = tags;
    if (tags != 0) tag_rows_.assign(std::size_t{stop_count_} * tags, Cell());
}

void ReverseState::clear_tag_table() noexcept {
    if (tag_cell_count_ > 0) std::fill(tag_table_.begin(), tag_table_.end(), TagCell());
    tag_cell_count_ = 0;
    tag_stairs_.clear();
    tag_places_.clear();
}

ReverseSearch::ReverseSearch(const Timetable& timetable, const ReversedTransfers& transfers, const Request& request,
                             std::optional<std::span<const std::uint32_t>> tags, bool tagged)
    : ReverseSearch(timetable, transfers, request, nullptr, tags, tagged) {}

ReverseSearch::ReverseSearch(const Timetable& timetable, const ReversedTransfers& transfers, const Request& request,
                             std::shared_ptr<const tbtr::DayTimetable> day,
                             std::optional<std::span<const std::uint32_t>> tags, bool tagged)
    : timetable_(&timetable),
      transfers_(&transfers),
      request_(&request),
      tags_(tags),
      tagged_(tagged),
      previous_day_active_(request.any_previous_day_service()),
      day_(tbtr::day_timetable_for(std::move(day), timetable, request.services_today,
                                   request.services_previous_day)),
      slots_(&day_->slots()),
      pattern_lanes_(day_->view().pattern_lanes()),
      slot_trip_(day_->view().slot_trip()),
      boardings_(&day_->boardings()) {}

bool ReverseSearch::insert(bool tagged, ReverseState& state, std::uint32_t round, const RLabel& label) {
    require(state.keeps_stairs_, "reverse label offered to lists kept without their staircases");
    ReverseState::Cell& at = state.cell(round, label.stop);
    const Key key = stair_key(tagged, label);
    const Key rides{key.order | RIDE_KIND, key.tag, key.second};
    const Key walks{key.order & ~RIDE_KIND, key.tag, key.second};
    {
        const std::span<const Key> keys(state.stairs_.data() + at.offset, at.size);
        // A boarding label is dominated by boarding labels only.
        if (dominated_on(keys, rides) || (!label.by_ride && dominated_on(keys, walks))) return false;
    }
    state.reserve_one(at);
    Key* const keys = state.stairs_.data() + at.offset;
    const std::span<Key> stairs(keys, at.size);
    // Labels without a ride are removed by any label, boarding labels only
    // by boarding ones. The boarding staircase sorts after the other one,
    // so it is spliced first and the other's run stays put.
    std::size_t removed = 0;
    if (label.by_ride) removed += splice_out(stairs.first(at.size - removed), rides);
    removed += splice_out(stairs.first(at.size - removed), walks);
    const std::size_t kept = at.size - removed;
    Key* const place = keys + (first_not_before(keys, kept, key) - keys);
    std::copy_backward(place, keys + kept, keys + kept + 1);
    *place = key;
    RLabel* const labels = state.arena_.data() + at.offset;
    // The same labels leave the insertion-ordered list, the rest keeping
    // their order.
    if (removed > 0) {
        const RLabel* const end = std::remove_if(
            labels, labels + at.size, [&](const RLabel& entry) { return dominates(tagged, label, entry); });
        require(end == labels + kept, "reverse label list out of step with its staircases");
    }
    labels[kept] = label;
    at.size = static_cast<std::uint32_t>(kept + 1);
    state.mark(label.stop);
    return true;
}

// The same rules as insert, the staircases being the label's own (stop,
// tag)'s of the round: a removed label is left as a gap in its cell's
// list, which keeps every other label's place there.
bool ReverseSearch::insert_tagged(ReverseState& state, std::uint32_t round, const RLabel& label) {
    ReverseState::Cell& at = state.cell(round, label.stop);
    ReverseState::Cell& own = state.tag_cell(label.stop, label.tag);
    const Key key = stair_key(true, label);
    const Key rides{key.order | RIDE_KIND, key.tag, key.second};
    const Key walks{key.order & ~RIDE_KIND, key.tag, key.second};
    {
        const std::span<const Key> keys(state.tag_stairs_.data() + own.offset, own.size);
        if (dominated_on(keys, rides) || (!label.by_ride && dominated_on(keys, walks))) return false;
    }
    if (own.size == own.capacity)
        ReverseState::grow_chunk(own, "reverse label arena beyond 32-bit offsets", state.tag_stairs_,
                                 state.tag_places_);
    state.reserve_one(at);
    Key* const keys = state.tag_stairs_.data() + own.offset;
    std::uint32_t* const places = state.tag_places_.data() + own.offset;
    RLabel* const labels = state.arena_.data() + at.offset;
    std::size_t size = own.size;
    const auto remove_run = [&](const Key& probe) {
        const auto [first, last] = dominated_run({keys, size}, probe);
        if (first == last) return;
        for (std::size_t k = first; k < last; ++k) labels[places[k]].stop = StopIdx(GAP_STOP);
        std::copy(keys + last, keys + size, keys + first);
        std::copy(places + last, places + size, places + first);
        size -= last - first;
    };
    // As in insert: the boarding staircase, which sorts after the other
    // one, first.
    if (label.by_ride) remove_run(rides);
    remove_run(walks);
    const std::size_t place = static_cast<std::size_t>(first_not_before(keys, size, key) - keys);
    std::copy_backward(keys + place, keys + size, keys + size + 1);
    std::copy_backward(places + place, places + size, places + size + 1);
    keys[place] = key;
    places[place] = at.size;
    own.size = static_cast<std::uint32_t>(size + 1);
    labels[at.size] = label;
    ++at.size;
    state.mark(label.stop);
    return true;
}

void ReverseSearch::finish_round(ReverseState& state, std::uint32_t round) const {
    // Only the covers of winners by arrival read an earlier round's
    // staircases (cannot_win).
    if (tagged_) state.finish_tagged_round(round, keep_ == Keep::winners_by_arrival);
}

std::uint64_t ReverseSearch::tag_count() const {
    const std::size_t targets = request_->egress.size();
    require(!tags_ || tags_->size() >= targets, "fewer tags than targets");
    std::uint64_t tags = 0;
    for (std::size_t i = 0; i < targets; ++i) tags = std::max<std::uint64_t>(tags, (tags_ ? (*tags_)[i] : i) + std::uint64_t{1});
    return tags;
}

void ReverseSearch::run(ReverseState& state) const {
    state.reset(std::uint32_t{request_->max_transfers} + 2, timetable_->stop_count(), timetable_->pattern_count());
    // A tagged run builds its rounds' staircases per (stop, tag) and sorts
    // a finished round's only where a later round reads them (finish_round).
    state.keeps_stairs_ = !tagged_ || keep_ == Keep::winners_by_arrival;
    if (tagged_ && walk_tags_ == nullptr) {
        const std::uint64_t tags = tag_count();
        state.use_tag_rows(tags * timetable_->stop_count() <= DENSE_TAG_CELLS ? static_cast<std::uint32_t>(tags) : 0);
    }
    // Cleared by the reset; only a search keeping fronts reads them.
    if (keeps_cover_fronts()) state.cover_cells_.resize(std::size_t{2} * timetable_->stop_count());
    if (keep_ != Keep::all) {
        // Of a tagged search, each tag keeps its own latest times.
        const std::uint32_t tags = tagged_ ? static_cast<std::uint32_t>(std::max<std::uint64_t>(tag_count(), 1)) : 1;
        const std::size_t entries = drivers::buffer_product(timetable_->stop_count(), tags);
        state.beyond_tags_ = tags;
        state.beyond_any_.assign(entries, 0);
        state.beyond_ride_.assign(entries, 0);
        const std::size_t early = keep_ == Keep::winners_by_arrival ? entries : 0;
        state.beyond_early_any_.assign(early, 0);
        state.beyond_early_ride_.assign(early, 0);
    }
    state.floored_ = takes_floors();
    if (state.floored_) compute_floors(state);
    // A search seeded with many targets can run for seconds: it looks at
    // the stop flag of the call before every pattern scan and footpath step.
    const std::atomic<bool>* const stop = current_stop_flag();
    run_targets(state);
    finish_round(state, 0);
    for (std::uint32_t round = 1; round < state.rounds_; ++round) {
        if (state.marked_.empty()) break;
        stop_if_raised(stop);
        if (keep_ != Keep::all) note_latest_times(state, round - 1);
        queue_marked_patterns(state);
        for (const PatternIdx pattern : state.queued_patterns_) {
            stop_if_raised(stop);
            scan_pattern(state, round, pattern);
        }
        stop_if_raised(stop);
        walk_back_from_rides(state, round);
        finish_round(state, round);
    }
}

// Labels too late to move back a day alight less than earlier ones, which
// the floors' latest times do not model: no floors for them. A tagged
// search takes them while every tag's fit.
bool ReverseSearch::takes_floors() const {
    if (reads_ == nullptr || keep_ == Keep::all || request_->departure > LATEST_PREVIOUS_DAY_TIME) return false;
    return !tagged_ || (walk_tags_ == nullptr && TagFloors::fit(std::uint32_t{request_->max_transfers} + 2,
                                                                 timetable_->stop_count(), tag_count()));
}

// Winners by arrival get floors under the states read at the search's
// deadline alone, or at every deadline of a window (see cannot_win). A
// tagged search's labels of one tag evolve as in a search for that tag's
// targets alone (nothing of another tag drops them, or is dropped by
// them), so the floors of that search bound them, and what cannot_win
// says of the floors holds tag by tag.
void ReverseSearch::compute_floors(ReverseState& state) const {
    require(&reads_->reversed() == transfers_, "winner reads over other footpaths");
    const bool one_deadline = first_deadline_ >= request_->departure;
    const FloorSources sources = keep_ == Keep::winners ? FloorSources::winner
                                 : one_deadline         ? FloorSources::every_ride_count
                                                        : FloorSources::every_deadline;
    if (!tagged_) {
        state.floors_.compute(*timetable_, *day_, *request_, *reads_, sources, first_deadline_);
        return;
    }
    if (!tags_) {
        state.entry_tags_.resize(request_->egress.size());
        std::iota(state.entry_tags_.begin(), state.entry_tags_.end(), 0u);
    }
    state.tag_floors_.compute(*timetable_, *day_, *request_, tags_ ? *tags_ : std::span(state.entry_tags_),
                              static_cast<std::uint32_t>(tag_count()), *reads_, sources, first_deadline_);
}

// Per position, the lowest boarding floor at the positions before it; of a
// tagged search, per position and tag (a row of tags per position).
void ReverseSearch::floors_before(ReverseState& state, std::uint32_t round, const PatternScan& scan,
                                  StopPosition start) const {
    const std::size_t tags = tagged_ ? state.tag_floors_.tag_count() : 1;
    state.floor_before_.resize((std::size_t{start} + 1) * tags);
    std::uint32_t* lowest = state.floor_before_.data();
    std::fill_n(lowest, tags, UNREACHED);
    for (std::size_t i = 0; i < start; ++i, lowest += tags) {
        std::copy_n(lowest, tags, lowest + tags);
        const StopIdx stop = scan.stops[i];
        if (stop_excluded(stop)) continue;
        if (!tagged_) {
            lowest[tags] = std::min(lowest[tags], state.floors_.floor(round, true, stop));
            continue;
        }
        const std::span<const std::uint32_t> floors = state.tag_floors_.ride_floors(round, stop);
        std::transform(lowest, lowest + tags, floors.begin(), lowest + tags,
                       [](std::uint32_t a, std::uint32_t b) { return std::min(a, b); });
    }
}

bool ReverseSearch::beyond_span_limit(const ReverseState& state, const RLabel& label) noexcept {
    return label.tag < state.span_limits_.size() && label.has_arrival() &&
           label.arrival - label.time >= state.span_limits_[label.tag];
}

void ReverseSearch::run_targets(ReverseState& state) const {
    const auto& egress = request_->egress;
    require(!tags_ || tags_->size() >= egress.size(), "fewer tags than targets");
    require(walk_tags_ == nullptr || (tagged_ && keep_ == Keep::all),
            "walk tags outside a tagged search keeping every label");
    const std::uint32_t deadline = request_->departure;
    for (std::size_t i = 0; i < egress.size(); ++i) {
        const StopIdx stop = egress[i].stop;
        const std::uint32_t walk = egress[i].seconds;
        require(stop.value() < timetable_->stop_count(), "egress stop outside the timetable");
        if (deadline < walk || stop_excluded(stop)) continue;
        const std::uint32_t tag = tags_ ? (*tags_)[i] : static_cast<std::uint32_t>(i);
        const auto walk_tag = [&](StopIdx from, std::optional<std::uint32_t> footpath, std::uint32_t seconds) {
            if (walk_tags_ == nullptr) return tag;
            const WalkTag given = (*walk_tags_)({from, stop, footpath, seconds, tag});
            if (given.tag >= state.span_limits_.size()) state.span_limits_.resize(std::size_t{given.tag} + 1, 0);
            std::uint32_t& limit = state.span_limits_[given.tag];
            limit = std::max(limit, given.span_limit);
            return given.tag;
        };
        const std::uint32_t leave = deadline - walk;
        offer(state, 0, {stop, leave, NO_ARRIVAL, walk, walk_tag(stop, std::nullopt, walk), false});
        if (stop.value() >= transfers_->stop_count()) continue;
        // Only one footpath is walked back from a target.
        for (const IncomingTransfer& edge : transfers_->incoming_to(stop)) {
            if (stop_excluded(edge.source) || leave < edge.seconds) continue;
            const std::uint32_t seconds = walk + edge.seconds;
            offer(state, 0,
                  {edge.source, leave - edge.seconds, NO_ARRIVAL, seconds,
                    walk_tag(edge.source, edge.seconds, seconds), false});
        }
    }
}

void ReverseSearch::queue_marked_patterns(ReverseState& state) const {
    std::swap(state.round_stops_, state.marked_);
    state.marked_.clear();
    state.queued_patterns_.clear();
    for (const std::uint32_t stop : state.round_stops_) {
        state.is_marked_[stop] = 0;
        // Only patterns with trips running on the day can be alighted from.
        for (const PatternStop& occurrence : boardings_->at(StopIdx(stop))) {
            StopPosition& queued_at = state.queue_position_[occurrence.pattern.index()];
            if (queued_at == NO_POSITION) {
                state.queued_patterns_.push_back(occurrence.pattern);
                queued_at = occurrence.position;
            } else {
                queued_at = std::max(queued_at, occurrence.position);
            }
        }
    }
    state.round_stops_.clear();
    std::sort(state.queued_patterns_.begin(), state.queued_patterns_.end());
}

void ReverseSearch::scan_pattern(ReverseState& state, std::uint32_t round, PatternIdx pattern) const {
    const StopPosition start = std::exchange(state.queue_position_[pattern.index()], NO_POSITION);
    // No trip of an excluded route is ridden, so the scan would find nothing.
    if (request_->excludes_route(timetable_->route_of(pattern))) return;
    const PatternScan scan(*timetable_, pattern);
    const std::size_t keys = std::size_t{timetable_->trips_of(pattern).size()} * 2;
    if (!tagged_ && state.riding_first_.size() < keys) state.riding_first_.resize(keys, NO_RECORD);

    if (state.floored_) floors_before(state, round, scan, start);
    for (std::size_t i = start + std::size_t{1}; i-- > 0;) {
        const auto position = static_cast<StopPosition>(i);
        if (stop_excluded(scan.stops[i])) continue;
        board(state, round, scan, position);
        alight(state, round, scan, position);
    }
    if (tagged_) {
        for (const std::uint32_t slot : state.riding_slots_) state.riding_table_[slot] = NO_RECORD;
    } else {
        for (const RidingTrip& record : state.riding_)
            state.riding_first_[scan.riding_key(record.trip, record.day_offset)] = NO_RECORD;
    }
    state.riding_.clear();
    state.riding_slots_.clear();
}

void ReverseSearch::board(ReverseState& state, std::uint32_t round, const PatternScan& scan,
                          StopPosition position) const {
    const StopIdx stop = scan.stops[position];
    // Boarding labels always have an arrival (a ride's saturates below
    // NO_ARRIVAL), and what drops them here is the stop's alone.
    const bool by_covers = keeps_cover_fronts() && !state.riding_.empty();
    const ArrivalCovers covers = by_covers ? arrival_covers(state, round, stop, true) : ArrivalCovers{};
    for (const RidingTrip& record : state.riding_) {
        if (record.alight_position <= position) continue;
        const std::uint32_t departure = scan.at(record.trip, position).departure;
        if (departure < record.day_offset) continue;
        const RLabel label{stop, departure - record.day_offset, record.arrival, 0, record.tag, true};
        if (by_covers ? covers.drop(label.time, label.arrival) : cannot_win(state, round, label)) continue;
        if (offer(state, round, label)) state.ride_labels_.push_back(label);
    }
}

void ReverseSearch::alight(ReverseState& state, std::uint32_t round, const PatternScan& scan,
                           StopPosition position) const {
    const tbtr::PatternLanes& lanes = pattern_lanes_[scan.pattern.index()];
    // Round k inserts into round k only, so this list stays put.
    // (Alighting inserts nothing, so the arena never moves under it.)
    const ReverseState::Cell& cell = state.cells_[state.cell_index(round - 1, scan.stops[position])];
    const std::span<const RLabel> reached(state.arena_.data() + cell.offset, cell.size);
    // A trip reaching this position before the lowest floor of a boarding
    // label before it leaves every stop before it earlier still (times
    // never go backwards along a trip), so all it could be boarded for is
    // dropped, whatever arrival its record would hold: it is not ridden.
    const std::size_t tags = tagged_ ? state.tag_floors_.tag_count() : 1;
    const std::uint32_t* const floors = state.floored_ ? state.floor_before_.data() + position * tags : nullptr;
    for (const RLabel& label : reached) {
        const std::uint32_t floor_before = floors == nullptr ? 0 : floors[tagged_ ? label.tag : 0];
        if (label.time < floor_before) continue;
        if (lanes.today) alight_lane(state, scan, position, label, *lanes.today, floor_before);
        if (lanes.overnight && previous_day_active_ && label.time <= LATEST_PREVIOUS_DAY_TIME)
            alight_lane(state, scan, position, label, *lanes.overnight, floor_before);
    }
}

// The trips of one lane (the day's running trips of the pattern, or the
// previous day's that run past midnight) a label lets the traveller leave
// at `position`: the latest one arriving in time when the label already
// has an arrival (an earlier trip reaches the same destination arrival no
// better); every earlier one too when it has none, since each gives its own
// destination arrival through the label's walk. Excluded trips are passed
// over.
void ReverseSearch::alight_lane(ReverseState& state, const PatternScan& scan, StopPosition position,
                                const RLabel& label, std::uint32_t lane, std::uint32_t floor_before) const {
    const std::uint32_t day_offset = slots_->lane_offset(lane);
    const std::uint32_t first = slots_->lane_first_slot(lane).value();
    const std::uint32_t end = first + slots_->lane_size(lane);
    // On the lane's own clock. A column of arrivals per lane and position,
    // like the departures boarding bisects, measured no faster here.
    const auto arrival_at = [&](std::uint32_t slot) { return lane_arrival(*slots_, slot, position); };
    // Trips never overtake: when the lane's last trip reaches this position
    // before midnight, no previous-day trip is still out there.
    if (arrival_at(end - 1) < day_offset) return;
    // The slots before the first one reaching the position after the
    // label's time all arrive in time.
    const std::uint32_t low = first_slot_arriving_after(*slots_, lane, position, std::uint64_t{label.time} + day_offset);
    for (std::uint32_t slot = low; slot-- > first;) {
        const TripIdx trip = slot_trip_[slot];
        if (request_->excludes_trip(trip)) continue;
        const std::uint32_t at_stop = arrival_at(slot);
        // Trips never overtake: once one reaches the position before
        // midnight of the query date, so do all earlier ones.
        if (at_stop < day_offset || at_stop - day_offset < floor_before) return;
        // The trip then the label's walk; an earlier trip may still fit
        // when this one would arrive on the end of the clock.
        const std::optional<std::uint32_t> arrival =
            label.has_arrival() ? label.arrival : arrival_sum(at_stop - day_offset, label.walk);
        if (!arrival) continue;
        ride(state, scan, {trip, day_offset, *arrival, position, label.tag});
        if (label.has_arrival()) return;
    }
}

namespace {

// A riding record takes a better arrival offered for its trip (and tag).
void improve(RidingTrip& record, const RidingTrip& candidate) noexcept {
    if (candidate.arrival < record.arrival) {
        record.arrival = candidate.arrival;
        record.alight_position = candidate.alight_position;
        record.tag = candidate.tag;
    }
}

}  // namespace

void ReverseSearch::ride(ReverseState& state, const PatternScan& scan, const RidingTrip& candidate) const {
    if (tagged_) {
        ride_tagged(state, scan, candidate);
        return;
    }
    std::uint32_t& first = state.riding_first_[scan.riding_key(candidate.trip, candidate.day_offset)];
    if (first != NO_RECORD) {
        improve(state.riding_[first], candidate);
        return;
    }
    first = static_cast<std::uint32_t>(state.riding_.size());
    state.riding_.push_back(candidate);
}

// Of a tagged search, each target rides its own records: found by (trip,
// day, tag) in an open-addressing table, so that a trip many targets ride
// costs each of them one look-up rather than a walk over the others'
// records. A record's slot is kept in riding_slots_, to clear it after the
// scan.
void ReverseSearch::ride_tagged(ReverseState& state, const PatternScan& scan, const RidingTrip& candidate) const {
    const auto key_of = [&scan](const RidingTrip& record) {
        return (std::uint64_t{scan.riding_key(record.trip, record.day_offset)} << 32) | record.tag;
    };
    std::vector<std::uint32_t>& table = state.riding_table_;
    room_for_one_more(table, state.riding_.size(), NO_RECORD, [&] {
        for (std::size_t r = 0; r < state.riding_.size(); ++r) {
            std::size_t slot = home_slot(key_of(state.riding_[r]), table.size());
            while (table[slot] != NO_RECORD) slot = (slot + 1) & (table.size() - 1);
            table[slot] = static_cast<std::uint32_t>(r);
            state.riding_slots_[r] = static_cast<std::uint32_t>(slot);
        }
    });
    const std::uint64_t key = key_of(candidate);
    const std::size_t mask = table.size() - 1;
    for (std::size_t slot = home_slot(key, table.size());; slot = (slot + 1) & mask) {
        const std::uint32_t r = table[slot];
        if (r == NO_RECORD) {
            table[slot] = static_cast<std::uint32_t>(state.riding_.size());
            state.riding_slots_.push_back(static_cast<std::uint32_t>(slot));
            state.riding_.push_back(candidate);
            return;
        }
        RidingTrip& record = state.riding_[r];
        if (key_of(record) == key) {
            improve(record, candidate);
            return;
        }
    }
}

// Whether a boarding label inserted this round is still in its list.
// Keys are unique within a list (an equal offer is refused), so this is
// one bisection for its key.
// A tagged run looks among the staircases of the label's (stop, tag).
bool ReverseSearch::still_listed(const ReverseState& state, std::uint32_t round, const RLabel& label) const noexcept {
    const ReverseState::Cell* const at =
        tagged_ ? state.find_tag_cell(label.stop, label.tag) : &state.cells_[state.cell_index(round, label.stop)];
    if (at == nullptr) return false;
    const Key* const keys = (tagged_ ? state.tag_stairs_ : state.stairs_).data() + at->offset;
    const Key key = stair_key(tagged_, label);
    const Key* const found = first_not_before(keys, at->size, key);
    return found != keys + at->size && found->order == key.order && found->tag == key.tag &&
           found->second == key.second;
}

void ReverseSearch::walk_back_from_rides(ReverseState& state, std::uint32_t round) const {
    const WalkGroups* groups = bound_walk_groups(state, round);
    // Only boarding labels start footpaths: walks never chain.
    for (const RLabel& boarded : state.ride_labels_) {
        if (boarded.stop.value() >= transfers_->stop_count()) continue;
        // A pruning search does not walk from a boarding label that a later
        // one of this round removed from its list. Exact: the final list of
        // a cell is, in offer order, the offers that no earlier offer
        // dominates (an equal one included) and no later offer strictly
        // dominates, so leaving out an offer that a later offer strictly
        // dominates changes no list, mark or later offer. The remover
        // leaves no earlier, arrives no later and is not equal (an equal
        // offer is refused while the removed label is listed); inserted
        // later, it walks every footpath later, to a label that strictly
        // dominates this one's walk there, and whatever cannot_win drops of
        // that walk it drops of this one too (no later time; a cover of
        // the one covers the other). When the remover was removed in turn,
        // the last label of that chain, still listed, does the same. The
        // full search keeps these walks: it is the literal search that the
        // pruning ones are tested against. The check costs about one offer,
        // so it is made only where several walks hang on the label.
        const std::span<const IncomingTransfer> edges = transfers_->incoming_to(boarded.stop);
        if (keep_ != Keep::all && edges.size() >= WALKS_WORTH_A_CHECK && !still_listed(state, round, boarded))
            continue;
        const auto walked_to = [&](StopIdx source, std::uint32_t seconds) {
            return RLabel{source, boarded.time - seconds, boarded.arrival, 0, boarded.tag, false};
        };
        const auto may_win = [&](StopIdx source, std::uint32_t seconds) {
            return !stop_excluded(source) && boarded.time >= seconds &&
                   !cannot_win(state, round, walked_to(source, seconds));
        };
        if (groups == nullptr) {
            for (const IncomingTransfer& edge : edges)
                if (may_win(edge.source, edge.seconds)) offer(state, round, walked_to(edge.source, edge.seconds));
            continue;
        }
        // Whether a walk may win reads nothing the offers change, so the
        // walks found are offered afterwards, in the slice's (source) order.
        const std::span<const Walk> found = groups->walks_to_try(
            boarded.stop, UNREACHED - boarded.time, state.group_bounds_.data(), true,
            [&](const Walk& walk) { return may_win(walk.target, walk.seconds); }, state.found_walks_);
        for (const Walk& walk : found) offer(state, round, walked_to(walk.target, walk.seconds));
    }
    state.ride_labels_.clear();
}

// A pruning search of untagged labels drops a walk label of the round at a
// stop when it leaves before a threshold of the stop that holds for the
// whole step (see cannot_win). For winners: the stop's floor, and the
// latest time an earlier round's label left at. For winners by arrival:
// the latest time an earlier round's label arriving by the first deadline
// left at, a cover for any label leaving no later (it arrives no later
// than whatever deadline the label counts at); labels arriving after the
// first deadline may have other covers, which the walk's own check finds.
// Times are taken mirrored (UNREACHED - t), so that a later time is a
// smaller one and the group bounds read as for forward walks: a group's
// bound is the largest mirrored threshold of its members, and a run whose
// shortest walk, from the boarding label's mirrored time, lies beyond it
// leaves every member before its threshold.
const WalkGroups* ReverseSearch::bound_walk_groups(ReverseState& state, std::uint32_t round) const {
    const WalkGroups* groups = transfers_->walk_groups();
    if (groups == nullptr || keep_ == Keep::all || tagged_ || state.ride_labels_.empty()) return nullptr;
    if (state.sized_for_ != groups) {
        state.group_bounds_.assign(groups->group_count(), 0);
        groups->reserve_found(state.found_walks_);
        state.sized_for_ = groups;
    }
    const bool by_arrival = keep_ == Keep::winners_by_arrival;
    const auto mirrored_threshold = [&](std::size_t stop) {
        std::uint64_t threshold = by_arrival ? state.beyond_early_any_[stop] : state.beyond_any_[stop];
        if (state.floored_)
            threshold = std::max<std::uint64_t>(
                threshold, state.floors_.floor(round, false, StopIdx(static_cast<std::uint32_t>(stop))));
        return static_cast<std::uint32_t>(UNREACHED - std::min<std::uint64_t>(threshold, UNREACHED));
    };
    groups->bound_groups_by(state.stop_count_, mirrored_threshold, state.group_bounds_);
    return groups;
}

// Winners. A matrix cell reads one winner per origin stop: of the
// boarding labels there (in any round), the one leaving latest, then with
// the fewest rides, then arriving earliest. A label L offered to round k at
// stop s is dropped when a label Y that survived an earlier round at s
// leaves no earlier, Y being a boarding label when L is one.
//
// Why the winners stay. Say Y covers X, both at one stop, when Y leaves no
// earlier, is a boarding label when X is one, and either has fewer rounds,
// or the same round and dominates X as the lists decide.
//  1. The steps are monotone in covering. A later time at a stop alights a
//     trip no earlier (trips never overtake; both skip the same excluded
//     trips; a walk label alights every earlier trip as well), so every
//     boarding further back is no earlier, one round later for both, with
//     an arrival no later when the rounds are equal (a riding record keeps
//     the smallest arrival offered to it). A footpath from a boarding label
//     subtracts the same walk from both, in their own rounds, and walk
//     labels only start rides. Fewer rounds stay fewer, so the round limit
//     never cuts Y's descendants where it leaves X's. The previous-day lane
//     is the one place a later time alights less (a time too late to move
//     back a day); a label that late is never a Y.
//  2. A list keeps a cover of every label offered to it (dominance), and
//     the drop rule drops only labels covered by a survivor of an earlier
//     round. By induction over the rounds, every label the full search
//     keeps is covered by one this search keeps, and, this search taking
//     the same steps from fewer labels, every label it keeps is covered by
//     one the full search keeps.
//  3. A boarding label covering another is no worse in the winner's order,
//     and strictly better with fewer rounds; so each search's winner at a
//     stop is no worse than the other's, and the order being total on
//     (departure, rides, arrival), the winners are equal. Candidates through
//     an access entry shift every label of its stop by one walk, so access
//     tables and points keep their winners too.
//
// Winners by arrival. A window of deadlines reads, per deadline, the winner
// among the boarding states arriving by it; an earlier round's label that
// arrives later cannot stand in at the deadlines before its arrival. So
// here Y must also have an arrival no later than L's (a walk label of
// round 0 has none and covers nothing). Covering then asks for an arrival
// no later as well, which every step keeps (labels pass their arrival on,
// a riding record only lowers it), and a cover counts at every deadline
// the covered label counts at: per deadline, the winners are equal.
//
// When no deadline before F is read (first_deadline), arrivals up to F all
// count at every deadline read, so Y need only arrive no later than the
// later of L's arrival and F. Writing μ(a) for max(a, F): μ is monotone
// and μ(μ(a)) = μ(a), so covering stays transitive and every step keeps
// it (a descendant of Y arrives no later than Y, and μ of a descendant of
// L's cover's arrival bounds it as above); and a label counts at a
// deadline m >= F exactly when μ of its arrival is no later than m, so a
// cover still counts wherever the covered label does. F = 0 is the rule
// above.
void ReverseSearch::note_latest_times(ReverseState& state, std::uint32_t finished_round) const {
    const bool keeps_fronts = keeps_cover_fronts();
    for (const std::uint32_t stop : state.marked_) {
        for (const RLabel& label : state.labels(finished_round, StopIdx(stop))) {
            // Too late to move back a day, it alights less than an earlier
            // label of the stop would.
            if (previous_day_active_ && label.time > LATEST_PREVIOUS_DAY_TIME) continue;
            const std::uint64_t beyond = std::uint64_t{label.time} + 1;
            const std::size_t at = beyond_index(state, label);
            state.beyond_any_[at] = std::max(state.beyond_any_[at], beyond);
            if (label.by_ride) state.beyond_ride_[at] = std::max(state.beyond_ride_[at], beyond);
            // The covers of later rounds (see cannot_win); round 0 holds
            // walk labels without an arrival, which cover nothing.
            if (keeps_fronts && finished_round > 0 && label.has_arrival()) {
                const CoverEntry entry{label.time, label.arrival};
                if (label.by_ride) state.add_cover(true, label.stop, entry);
                state.add_cover(false, label.stop, entry);
            }
            // Covers that arrive by the first deadline read (see cannot_win).
            if (keep_ != Keep::winners_by_arrival || !label.has_arrival() || label.arrival > first_deadline_)
                continue;
            state.beyond_early_any_[at] = std::max(state.beyond_early_any_[at], beyond);
            if (label.by_ride) state.beyond_early_ride_[at] = std::max(state.beyond_early_ride_[at], beyond);
        }
    }
}

// Floors. A search whose fold reads only the winners of some stops drops
// a label of round k >= 1 at stop s below its floor (WinnerFloors): for a
// boarding label the earliest time at s, for a walk label the earliest
// time alighting at s, of a forward traveller leaving a read stop u at its
// winner's departure W(u) with its winner's rides R(u), having ridden
// R(u) - j trips for some j >= k.
//  1. The winner of u and every tie with it (departure W(u), R(u) rides)
//     keep their ancestors. Follow such a label D's ancestors back: each
//     boarding label of round j boarded a trip that its ancestor of round
//     j - 1 (a label alighting it later on the pattern, or the walk label
//     whose footpath led to it from the boarding label before) reached in
//     time. Forward, leaving u at W(u) no later than D's time, boarding
//     the earliest trip departing no earlier (trips never overtake, so it
//     reaches every later stop no later) and walking the same footpaths,
//     the traveller is at every ancestor's stop no later than the
//     ancestor's time, with as many rides left. The floors take every such
//     traveller (more trips than the search, none excluded), so no
//     ancestor lies below its floor. W(u) and R(u) are the backward
//     pass's, which keeps per round the search's latest time.
//  2. The labels above their floors evolve as in the search without
//     floors. A boarding offer of round k at p no earlier than its floor
//     comes from a riding record fed by labels of round k - 1 alighting
//     the same trip further on: the forward traveller boarding there at
//     the floor reaches each of those stops no later than the trip, so
//     every label that fed the record is above its floor too, and the
//     record (its smallest arrival, its position) is the same. A walk
//     offer at q no earlier than its floor comes from a boarding label at
//     s with footpath q -> s of w seconds: the floor at s is at most the
//     walk floor at q plus w, so that label is above its floor. What
//     drops a label (a dominating entry of its list, a cover of an earlier
//     round) leaves no earlier and is of a kind no lower, so it is above
//     its floor too: floors never fall with the rounds, and a boarding
//     label's floor is no later than a walk label's. So per (round, stop)
//     the labels above their floors are the same, and a list's other
//     labels change only offers below the floors.
//  3. So every read stop keeps its winner and the ties with it, and loses
//     only labels leaving before W(u) or with more rides at W(u), which
//     lose to the winner: every winner, point cell and access winner over
//     read stops is the search's without floors.
// The forward pass goes on from a stop only while the traveller is no
// later than the latest label of the round at it (the backward pass's):
// the ancestors of 1 and the labels of 2 stand where the traveller is no
// later than they are, so no step above is cut.
// Winners by arrival read at one deadline, the search's own (a first
// deadline no earlier than it), are every state arriving by it: per
// number of rides, the latest state there, then the earliest arriving,
// kept where it leaves later than every state with fewer rides (the
// arrive-by profiles' candidates). Each is a boarding label of the round
// where the stop's latest time rose, at that time, so the floors take one
// traveller from each such round (FloorSources::every_ride_count) and 1
// to 3 hold per state as for the winner: its ties and their ancestors
// stay, and what 2 says of the cover rule holds for the covers by arrival
// (a cover of an earlier round leaves no earlier, so it is above its
// floor too). The states of a round whose latest time did not rise leave
// no later than those of fewer rides, which the profiles drop anyway.
// A window of deadlines from a first one F reads those states at every
// deadline m >= F. Proof 1 needs, for each, a traveller leaving its read
// stop no later with no fewer rides left, and 2 and 3 hold for any
// travellers; so the floors take, per read stop and round, one traveller
// no later than every state of that round read at any deadline
// (FloorSources::every_deadline: the latest time by F of as many rides,
// and just after that of fewer, or 0 for a stop F does not reach).
bool ReverseSearch::cannot_win(const ReverseState& state, const std::uint32_t round,
                               const RLabel& label) const noexcept {
    // Of an untagged search over a window (keeps_cover_fronts), every label
    // with an arrival of the earlier rounds but those too late to move back
    // a day is in the stop's fronts (note_latest_times): a cover of a
    // boarding label is a boarding label, one of a walk label any label,
    // and a front's first entry leaving no earlier than the label arrives
    // earliest of those that do. The steps are those below
    // (ArrivalCovers::drop).
    if (keeps_cover_fronts() && label.has_arrival())
        return arrival_covers(state, round, label.stop, label.by_ride).drop(label.time, label.arrival);
    if (state.floored_ && label.time < floor(state, round, label.by_ride, label.stop, label.tag)) return true;
    if (keep_ == Keep::winners) {
        const std::vector<std::uint64_t>& beyond = label.by_ride ? state.beyond_ride_ : state.beyond_any_;
        return label.time < beyond[beyond_index(state, label)];
    }
    if (keep_ != Keep::winners_by_arrival) return beyond_span_limit(state, label);
    // A cover leaves no earlier: with no label of an earlier round (but
    // those too late to move back a day) leaving as late, there is none.
    // The latest times are kept per tag, as the covers below compare.
    const std::size_t at = beyond_index(state, label);
    const std::vector<std::uint64_t>& beyond = label.by_ride ? state.beyond_ride_ : state.beyond_any_;
    if (label.time >= beyond[at]) return false;
    // A label arriving by the first deadline read has a cover exactly when
    // a label of an earlier round that arrives by it too (a cover may
    // arrive as late as that deadline, and no later) leaves no earlier: one
    // read of their latest times.
    // A label of an earlier round that arrives by the first deadline read
    // and leaves no earlier covers any label with an arrival: one arriving
    // by that deadline exactly when there is such a label, one arriving
    // later as well (a cover may arrive as late as the label then), so
    // that one is looked for among the staircases only when there is none.
    if (label.has_arrival()) {
        const std::vector<std::uint64_t>& early = label.by_ride ? state.beyond_early_ride_ : state.beyond_early_any_;
        if (label.time < early[at]) return true;
        if (label.arrival <= first_deadline_) return false;
    }
    // Of a tagged search, only labels of the same target cover a label:
    // each target's labels then evolve as in a search for it alone.
    Key key = stair_key(tagged_, label);
    // A cover may arrive as late as the first deadline read.
    if (label.has_arrival()) key.second = std::max(key.second, first_deadline_);
    const Key rides{key.order | RIDE_KIND, key.tag, key.second};
    const Key walks{key.order & ~RIDE_KIND, key.tag, key.second};
    // A label too late to move back a day alights less than the label it
    // would stand in for (see note_latest_times): it covers nothing.
    const auto covers = [&](const Key* found) {
        return found != nullptr &&
               (!previous_day_active_ || static_cast<std::uint32_t>(found->order) <= LATEST_PREVIOUS_DAY_TIME);
    };
    // Round 0 holds walk labels only, which cover nothing here.
    for (std::uint32_t earlier = 1; earlier < round; ++earlier) {
        const ReverseState::Cell& at = state.cells_[state.cell_index(earlier, label.stop)];
        const std::span<const Key> keys(state.stairs_.data() + at.offset, at.size);
        if (covers(dominator_on(keys, rides)) || (!label.by_ride && covers(dominator_on(keys, walks)))) return true;
    }
    return false;
}

[[gnu::always_inline]] inline ReverseSearch::ArrivalCovers ReverseSearch::arrival_covers(
    const ReverseState& state, std::uint32_t round, StopIdx stop, bool by_ride) const noexcept {
    const std::size_t at = stop.index();
    return {.floor = state.floored_ ? state.floors_.floor(round, by_ride, stop) : 0,
            .beyond = (by_ride ? state.beyond_ride_ : state.beyond_any_)[at],
            .early = (by_ride ? state.beyond_early_ride_ : state.beyond_early_any_)[at],
            .first_deadline = first_deadline_,
            .front = state.cover_front(by_ride, stop)};
}

// cannot_win's steps for such a label, in its order.
[[gnu::always_inline]] inline bool ReverseSearch::ArrivalCovers::drop(
    std::uint32_t time, std::uint32_t arrival) const noexcept {
    if (time < floor) return true;
    if (time >= beyond) return false;
    if (time < early) return true;
    if (arrival <= first_deadline) return false;
    // Arriving after the first deadline read, the label's cover may arrive
    // as late as the label itself.
    return covered(front, time, arrival);
}

std::size_t ReverseSearch::beyond_index(const ReverseState& state, const RLabel& label) const noexcept {
    return label.stop.index() * state.beyond_tags_ + (tagged_ ? label.tag : 0);
}

}  // namespace tarnio::reverse::search
