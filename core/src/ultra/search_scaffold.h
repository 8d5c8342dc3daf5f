#pragma once
// What the time-only and the emissions-aware shortcut searches share around
// their own phases: one source at a time (its walks and its departures,
// latest first), a fresh epoch per departure, the implicit seeding of every
// stop with the departure time plus its walk, per-stop stamps that make
// state written at an earlier departure read as unwritten, the settled and
// marked stop lists, the label queue's heap, and the pairs already emitted
// for the source.
//
// A departure thus costs what it touches, not the stop count, and the state
// is allocated once per worker and reused for every source it handles.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "routers/tbtr/slots.h"
#include "routers/time_sums.h"
#include "support/cancellation.h"
#include "transfers/transfers.h"
#include "ultra/departures.h"
#include "ultra/min_queue.h"
#include "ultra/shortcut.h"
#include "ultra/stations.h"

namespace tarnio::ultra {

inline constexpr std::uint32_t UNREACHED = std::numeric_limits<std::uint32_t>::max();

// Per-stop stamps of a fixed number of kinds, valid for one epoch: a stamp
// is current when it equals the epoch. Advancing the epoch forgets every
// stamp at once; the arrays are cleared only when the counter wraps.
class EpochStamps {
public:
    EpochStamps(std::size_t kinds, std::uint32_t stop_count);

    void next_epoch();
    bool current(std::size_t kind, StopIdx stop) const noexcept {
        return stamps_[kind * stop_count_ + stop.index()] == epoch_;
    }
    void stamp(std::size_t kind, StopIdx stop) noexcept { stamps_[kind * stop_count_ + stop.index()] = epoch_; }
    // Stamps the stop and reports whether it was current before.
    bool stamp_first(std::size_t kind, StopIdx stop) noexcept {
        std::uint32_t& entry = stamps_[kind * stop_count_ + stop.index()];
        const bool fresh = entry != epoch_;
        entry = epoch_;
        return fresh;
    }

private:
    std::size_t stop_count_;
    std::uint32_t epoch_ = 0;
    std::vector<std::uint32_t> stamps_;  // kind-major: one run of stop_count per kind
};

class SearchScaffold {
public:
    // `stamp_kinds` per-stop stamp arrays are kept for the search's own use.
    SearchScaffold(const tbtr::SlotTable& slots, const Transfers& footpaths, std::span<const StopIdx> stations,
                   std::uint32_t stop_count, std::size_t stamp_kinds);

    // The shortcuts of one source (empty unless it represents its station),
    // in emission order: search_departure(boardings) runs once per departure
    // in [min_departure, max_departure], latest first, each in a fresh epoch.
    template <class SearchDeparture>
    std::vector<Shortcut> run(StopIdx source, std::uint32_t min_departure, std::uint32_t max_departure,
                              SearchDeparture&& search_departure) {
        if (!begin_source(source, min_departure, max_departure)) return {};
        for (std::size_t k = 0; k < departures_.size(); ++k) {
            stop_if_requested();  // a source's departures can take seconds in all
            begin_departure(departures_.times[k]);
            search_departure(departures_.boardings_of(k));
        }
        return std::exchange(shortcuts_, {});
    }

    const tbtr::SlotTable& slots() const noexcept { return *slots_; }
    const Transfers& footpaths() const noexcept { return *footpaths_; }
    std::uint32_t stop_count() const noexcept { return stop_count_; }
    // Whether a ride boarded at `stop` was boarded in the source's station.
    bool in_source_station(StopIdx stop) const noexcept { return stations_[stop.index()] == source_; }

    // The departure time plus the walk to `stop` (4294967295 unreachable):
    // every stop's label before the departure's own phases touch it.
    std::uint32_t seed(StopIdx stop) const noexcept { return saturating_sum(departure_, walk_[stop.index()]); }

    EpochStamps& stamps() noexcept { return stamps_; }
    const EpochStamps& stamps() const noexcept { return stamps_; }
    std::vector<StopIdx>& marked() noexcept { return marked_; }
    std::vector<StopIdx>& settled() noexcept { return settled_; }

    bool already_emitted(StopIdx from, StopIdx to) const;
    // Appends the shortcut unless its (from, to) was emitted for this source.
    void emit(const Shortcut& shortcut);

private:
    bool begin_source(StopIdx source, std::uint32_t min_departure, std::uint32_t max_departure);
    void begin_departure(std::uint32_t time);

    const tbtr::SlotTable* slots_;
    const Transfers* footpaths_;
    std::span<const StopIdx> stations_;
    std::uint32_t stop_count_;

    StopIdx source_{0};
    std::uint32_t departure_ = 0;
    std::vector<std::uint32_t> walk_;
    std::vector<WalkHeapEntry> walk_heap_;
    DepartureScratch departure_scratch_;
    DepartureList departures_;
    EpochStamps stamps_;
    std::vector<StopIdx> marked_;
    std::vector<StopIdx> settled_;
    std::unordered_set<std::uint64_t> emitted_;
    std::vector<Shortcut> shortcuts_;
};

}  // namespace tarnio::ultra
