#pragma once
// A bound on where a witness search that settles at most a known number of
// further vertices can still settle: if `room` distinct unsettled vertices
// are reached within X metres, each of them settles within X, so the next
// `room` settles all lie within X, and reaching a vertex beyond X changes
// nothing the search will settle. Kept conservatively: a member's recorded
// metres never go down after it joined, so the bound may be looser than the
// true one, never tighter.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace tarnio::ch {

class NearestOpen {
public:
    static constexpr double UNBOUNDED = std::numeric_limits<double>::infinity();

    // Starts a search that settles at most `room` vertices, over a graph of
    // vertex_count vertices.
    void reset(std::size_t vertex_count, std::uint32_t room) {
        for (const std::uint32_t v : touched_) recorded_[v] = UNBOUNDED;
        touched_.clear();
        if (recorded_.size() < vertex_count) recorded_.resize(vertex_count, UNBOUNDED);
        heap_.clear();
        members_ = 0;
        room_ = room;
    }

    // The vertex was reached with these metres (a first value or a lower one).
    void reached(std::uint32_t vertex, double meters) {
        if (recorded_[vertex] != UNBOUNDED) return;
        if (members_ >= room_) {
            drop_stale_top();
            if (heap_.empty() || !(meters < heap_.front().first)) return;
            evict_top();
        }
        join(vertex, meters);
    }

    // The vertex was settled: one settle fewer to come, and it leaves.
    void settled(std::uint32_t vertex) {
        if (room_ > 0) --room_;
        if (recorded_[vertex] != UNBOUNDED) {
            recorded_[vertex] = UNBOUNDED;
            --members_;
        }
        while (members_ > room_) {
            drop_stale_top();
            evict_top();
        }
    }

    // Metres within which every remaining settle lies, +infinity when
    // fewer than `room` vertices are reached yet.
    double bound() {
        if (room_ == 0 || members_ < room_) return UNBOUNDED;
        drop_stale_top();
        return heap_.front().first;
    }

private:
    void join(std::uint32_t vertex, double meters) {
        touched_.push_back(vertex);
        recorded_[vertex] = meters;
        heap_.emplace_back(meters, vertex);
        std::push_heap(heap_.begin(), heap_.end());
        ++members_;
    }
    void evict_top() {
        recorded_[heap_.front().second] = UNBOUNDED;
        --members_;
        std::pop_heap(heap_.begin(), heap_.end());
        heap_.pop_back();
    }
    // Entries of vertices that left (settled or evicted) stay in the heap
    // until they reach its top.
    void drop_stale_top() {
        while (!heap_.empty() && recorded_[heap_.front().second] != heap_.front().first) {
            std::pop_heap(heap_.begin(), heap_.end());
            heap_.pop_back();
        }
    }

    std::vector<double> recorded_;  // metres of each member, UNBOUNDED otherwise
    std::vector<std::uint32_t> touched_;
    std::vector<std::pair<double, std::uint32_t>> heap_;  // max-heap of (recorded metres, vertex)
    std::size_t members_ = 0;
    std::uint32_t room_ = 0;
};

}  // namespace tarnio::ch
