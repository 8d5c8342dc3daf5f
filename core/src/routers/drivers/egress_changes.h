#pragma once
// What point folds need to read only what a departure's search changed
// (fold_changed_points in cost_rows.h): which egress walks start at each
// stop, and per worker the arrivals each such stop had at the previous fold
// and each point's earliest egress per column.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "routers/router/request.h"
#include "routers/time_sums.h"
#include "streets/walked_stop.h"

namespace tarnio::drivers {

// One egress walk as seen from its stop: the point it leads to, its place
// in the point's egress list and its walking seconds.
struct EgressLink {
    std::uint32_t point = 0;
    std::uint32_t link = 0;
    std::uint32_t seconds = 0;
};

// Per stop that some point's egress walk starts from, those walks: built
// once per call from the egress lists and shared by all workers.
class EgressIndex {
public:
    // InternalError for an egress stop outside `stop_count`.
    EgressIndex(std::span<const std::vector<streets::WalkedStop>> egress_lists, std::uint32_t stop_count);

    // The stops with at least one egress walk, ascending.
    std::span<const StopIdx> stops() const noexcept { return stops_; }
    // A stop's place among stops(), NOT_INDEXED for a stop no walk starts
    // from or one outside the index's stops.
    static constexpr std::uint32_t NOT_INDEXED = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t position_of(std::uint32_t stop) const noexcept {
        return stop < position_.size() ? position_[stop] : NOT_INDEXED;
    }
    // The walks from stops()[k], points ascending.
    std::span<const EgressLink> links_of(std::size_t k) const noexcept {
        return std::span(links_).subspan(offsets_[k], offsets_[k + 1] - offsets_[k]);
    }
    std::size_t point_count() const noexcept { return point_count_; }

private:
    std::vector<StopIdx> stops_;
    std::vector<std::uint32_t> position_;  // per stop its place in stops_
    std::vector<std::uint32_t> offsets_;
    std::vector<EgressLink> links_;
    std::size_t point_count_ = 0;
};

// A point's earliest egress in one column: the arrival and the walk's place
// in its egress list (NO_LINK and UNREACHED when no walk leads to an
// arrival).
struct EgressBest {
    static constexpr std::uint32_t NO_LINK = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t arrival = UNREACHED;
    std::uint32_t link = NO_LINK;
};

// What a search run may have changed in one column: its number among the
// search's runs, and the stops whose arrivals there it may have changed,
// or none when it may have changed any stop's. A run on clean rows (every
// arrival unreached before it) lists every stop it reached there.
struct RunChanges {
    std::uint64_t run = 0;
    std::optional<std::span<const std::uint32_t>> stops;
    bool on_clean_rows = false;
};

// A worker's memory of one request's folds: the arrivals each indexed stop
// had per column at the previous fold, each point's earliest egress per
// column as of that fold, and the points due in the column at hand.
// forget() before a request's first fold; the buffers keep their capacity
// from request to request.
class EgressChanges {
public:
    void forget() noexcept { seen_.clear(); }

    // The points (in no particular order) linked to a stop whose arrival in
    // `column` of `columns` (read by arrival_at(stop)) differs from the
    // previous fold's; remembers the new arrivals. Where every changed stop
    // of a point only fell, best() already holds the point's new earliest
    // egress (an earlier arrival wins, an equal one the earlier walk, as a
    // scan of the whole list in order finds); where one rose or became
    // unreached, take_rescan() says the whole list must be read again.
    // With `run`, the column's changes by the one search run since its
    // previous fold, or a run on clean rows before the column's first fold
    // since forget() (which remembers every stop unreached), only the stops
    // it lists are read: every other stop keeps the arrival that fold
    // remembered. The points and what best() and take_rescan() say are the
    // same either way (each point's is a least over its changed walks, in
    // any order).
    template <class ArrivalAt>
    std::span<const std::uint32_t> changed_points(const ArrivalAt& arrival_at, std::uint32_t columns,
                                                  const EgressIndex& index, std::uint32_t column,
                                                  const std::optional<RunChanges>& run = std::nullopt) {
        const std::size_t stop_count = index.stops().size();
        if (seen_.empty()) start(stop_count, columns, index.point_count());
        columns_ = columns;
        due_.clear();
        const std::span<std::uint32_t> seen = std::span(seen_).subspan(column * stop_count, stop_count);
        const auto note = [&](std::size_t k) {
            const std::uint32_t arrival = arrival_at(index.stops()[k]);
            if (arrival == seen[k]) return;
            const bool rose = arrival > seen[k];
            seen[k] = arrival;
            for (const EgressLink& walk : index.links_of(k)) {
                if (marked_[walk.point] == 0) {
                    marked_[walk.point] = 1;
                    due_.push_back(walk.point);
                }
                if (rose)
                    rescan_[walk.point] = 1;
                else
                    lower(best(walk.point, column), walk, arrival);
            }
        };
        std::uint64_t& seen_run = seen_run_[column];
        if (run && run->stops && lists_every_change(seen_run, *run)) {
            for (const std::uint32_t stop : *run->stops)
                if (const std::uint32_t k = index.position_of(stop); k != EgressIndex::NOT_INDEXED) note(k);
        } else {
            for (std::size_t k = 0; k < stop_count; ++k) note(k);
        }
        seen_run = run ? run->run : UNKNOWN_RUN;
        for (const std::uint32_t point : due_) marked_[point] = 0;
        return due_;
    }

    EgressBest& best(std::uint32_t point, std::uint32_t column) noexcept {
        return best_[std::size_t{point} * columns_ + column];
    }

    // Whether the point's egress list must be read again; clears the flag.
    bool take_rescan(std::uint32_t point) noexcept {
        const bool rescan = rescan_[point] != 0;
        rescan_[point] = 0;
        return rescan;
    }

private:
    // A column remembered at a fold whose run is not known: no run follows it.
    static constexpr std::uint64_t UNKNOWN_RUN = std::numeric_limits<std::uint64_t>::max();
    // A column not folded since forget(): every stop remembered unreached.
    static constexpr std::uint64_t NOTHING_SEEN = UNKNOWN_RUN - 1;

    // Whether `run` lists every stop whose arrival differs from what a
    // column folded at `seen` remembers: it is the run after that fold, or
    // a run on clean rows before the column's first fold.
    static bool lists_every_change(std::uint64_t seen, const RunChanges& run) noexcept {
        if (seen == NOTHING_SEEN) return run.on_clean_rows;
        return seen != UNKNOWN_RUN && seen + 1 == run.run;
    }

    void start(std::size_t stop_count, std::uint32_t columns, std::size_t point_count) {
        seen_.assign(stop_count * columns, UNREACHED);
        seen_run_.assign(columns, NOTHING_SEEN);
        best_.assign(point_count * columns, EgressBest{});
        marked_.assign(point_count, 0);
        rescan_.assign(point_count, 0);
    }

    static void lower(EgressBest& best, const EgressLink& walk, std::uint32_t at_stop) noexcept {
        const auto arrival = arrival_sum(at_stop, walk.seconds);
        if (!arrival) return;
        const bool earlier = *arrival < best.arrival;
        const bool earlier_walk = *arrival == best.arrival && best.link != EgressBest::NO_LINK && walk.link < best.link;
        if (earlier || earlier_walk) best = {*arrival, walk.link};
    }

    std::uint32_t columns_ = 0;
    std::vector<std::uint32_t> seen_;  // [column][indexed stop]
    std::vector<std::uint64_t> seen_run_;  // per column the run of its last fold
    std::vector<EgressBest> best_;     // [point][column]
    std::vector<std::uint8_t> marked_;
    std::vector<std::uint8_t> rescan_;
    std::vector<std::uint32_t> due_;
};

}  // namespace tarnio::drivers
