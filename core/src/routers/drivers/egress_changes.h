#pragma once
// What point folds need to read only what a departure's search changed
// (fold_changed_points in cost_rows.h): which points each egress stop leads
// to, and per worker the arrivals each such stop had at the previous fold.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "routers/router/request.h"
#include "streets/walked_stop.h"

namespace tarnio::drivers {

// Per stop that some point's egress walk starts from, the points it leads
// to: built once per call from the egress lists and shared by all workers.
class EgressIndex {
public:
    // InternalError for an egress stop outside `stop_count`.
    EgressIndex(std::span<const std::vector<streets::WalkedStop>> egress_lists, std::uint32_t stop_count);

    // The stops with at least one egress walk, ascending.
    std::span<const StopIdx> stops() const noexcept { return stops_; }
    // The points linked to stops()[k], ascending and distinct.
    std::span<const std::uint32_t> points_of(std::size_t k) const noexcept {
        return std::span(points_).subspan(offsets_[k], offsets_[k + 1] - offsets_[k]);
    }
    std::size_t point_count() const noexcept { return point_count_; }

private:
    std::vector<StopIdx> stops_;
    std::vector<std::uint32_t> offsets_;
    std::vector<std::uint32_t> points_;
    std::size_t point_count_ = 0;
};

// A worker's memory of one request's folds: the arrivals each indexed stop
// had per column at the previous fold, and the points due in the column at
// hand. forget() before a request's first fold; the buffers keep their
// capacity from request to request.
class EgressChanges {
public:
    void forget() noexcept { seen_.clear(); }

    // The points (in no particular order) linked to a stop whose arrival in
    // `column` of `columns` (read by arrival_at(stop)) differs from the
    // previous fold's; remembers the new arrivals.
    template <class ArrivalAt>
    std::span<const std::uint32_t> changed_points(const ArrivalAt& arrival_at, std::uint32_t columns,
                                                  const EgressIndex& index, std::uint32_t column) {
        const std::size_t stop_count = index.stops().size();
        if (seen_.empty()) seen_.assign(stop_count * columns, UNREACHED);
        if (marked_.size() != index.point_count()) marked_.assign(index.point_count(), 0);
        due_.clear();
        const std::span<std::uint32_t> seen = std::span(seen_).subspan(column * stop_count, stop_count);
        for (std::size_t k = 0; k < stop_count; ++k) {
            const std::uint32_t arrival = arrival_at(index.stops()[k]);
            if (arrival == seen[k]) continue;
            seen[k] = arrival;
            for (const std::uint32_t point : index.points_of(k)) {
                if (marked_[point] != 0) continue;
                marked_[point] = 1;
                due_.push_back(point);
            }
        }
        for (const std::uint32_t point : due_) marked_[point] = 0;
        return due_;
    }

private:
    std::vector<std::uint32_t> seen_;  // [column][indexed stop]
    std::vector<std::uint8_t> marked_;
    std::vector<std::uint32_t> due_;
};

}  // namespace tarnio::drivers
