/*
 * Prepares the state a shortcut search reuses, per source and per departure. Emitted pairs outlive
 * a departure but not a source, so a pair found at a later departure is not reported again at an
 * earlier one.
 */
#include "ultra/search_scaffold.h"

#include <algorithm>

#include "support/errors.h"
#include "ultra/search_support.h"

namespace tarnio::ultra {

EpochStamps::EpochStamps(std::size_t kinds, std::uint32_t stop_count)
    : stop_count_(stop_count), stamps_(kinds * stop_count, 0) {}

void EpochStamps::next_epoch() {
    // Entries start at 0 and the epoch restarts at 1, so cleared entries never read as current;
    // without the fill, stamps from before the wrap could match again.
    if (epoch_ == std::numeric_limits<std::uint32_t>::max()) {
        std::fill(stamps_.begin(), stamps_.end(), 0);
        epoch_ = 0;
    }
    ++epoch_;
}

// Tables, footpaths and stations are referenced, not copied, and must outlive the scaffold.
SearchScaffold::SearchScaffold(const tbtr::SlotTable& slots, const Transfers& footpaths,
                               std::span<const StopIdx> stations, std::uint32_t stop_count, std::size_t stamp_kinds)
    : slots_(&slots),
      footpaths_(&footpaths),
      stations_(stations),
      stop_count_(stop_count),
      stamps_(stamp_kinds, stop_count) {
    require(stations.size() == stop_count && slots.timetable().stop_count() == stop_count,
            "internal error: shortcut search inputs over different stop counts");
    require_targets_within(footpaths, stop_count);
}

bool SearchScaffold::begin_source(StopIdx source, std::uint32_t min_departure, std::uint32_t max_departure) {
    shortcuts_.clear();
    // The range check guards the index into stations_.
    if (source.value() >= stop_count_ || stations_[source.index()] != source) return false;
    source_ = source;
    // Collecting departures reads walk_, so the walks come first.
    walk_from_into(*footpaths_, source, stop_count_, walk_, walk_heap_);
    emitted_.clear();
    collect_departures_into(*slots_, walk_, source, stations_, min_departure, max_departure, departure_scratch_,
                            departures_);
    return true;
}

void SearchScaffold::begin_departure(std::uint32_t time) {
    stamps_.next_epoch();
    departure_ = time;
    marked_.clear();
    settled_.clear();
}

bool SearchScaffold::already_emitted(StopIdx from, StopIdx to) const {
    return emitted_.contains(pair_key(from.value(), to.value()));
}

void SearchScaffold::emit(const Shortcut& shortcut) {
    // The first shortcut of a pair wins, whatever its later times or metres.
    if (emitted_.insert(pair_key(shortcut.from.value(), shortcut.to.value())).second) shortcuts_.push_back(shortcut);
}

}  // namespace tarnio::ultra
