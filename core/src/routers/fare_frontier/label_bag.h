#pragma once
// A stop's frontier labels in insertion order, with their arrivals and ride
// counts also kept in a compact array beside them. Every dominance rule of
// the frontier searches needs the dominating label to arrive no later with
// no more rides, so a scan tests that first on the compact array and reads
// a whole label only when it holds: on the long bags of the exact searches
// most comparisons end there, at a fraction of the memory traffic.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnio::fare_frontier {

// Keeps, in order, the places i of the parallel arrays for which keep(i)
// holds (asked in increasing i, before any later place moves) and
// shortens the arrays to them.
template <class Keep, class First, class... Rest>
void keep_in_order(Keep&& keep, std::vector<First>& first, std::vector<Rest>&... rest) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < first.size(); ++i) {
        if (!keep(i)) continue;
        if (kept != i) {
            first[kept] = first[i];
            ((rest[kept] = rest[i]), ...);
        }
        ++kept;
    }
    first.resize(kept);
    (rest.resize(kept), ...);
}

template <class Label>
class LabelBag {
public:
    std::span<const Label> entries() const noexcept { return labels_; }
    // For fields that no dominance rule reads (arrival and rides stay).
    std::span<Label> entries() noexcept { return labels_; }
    bool empty() const noexcept { return labels_.empty(); }
    void clear() noexcept {
        labels_.clear();
        keys_.clear();
    }

    // Whether dominates(held, candidate) holds for no held label.
    template <class Dominates>
    bool admits(const Label& candidate, Dominates&& dominates) const {
        for (std::size_t i = 0; i < keys_.size(); ++i)
            if (keys_[i].arrival <= candidate.arrival && keys_[i].rides <= candidate.rides &&
                dominates(labels_[i], candidate))
                return false;
        return true;
    }

    // Removes the labels the candidate dominates, keeping the others in
    // order, and appends it.
    template <class Dominates>
    void insert_admitted(const Label& candidate, Dominates&& dominates) {
        keep_in_order(
            [&](std::size_t i) {
                return !(candidate.arrival <= keys_[i].arrival && candidate.rides <= keys_[i].rides &&
                         dominates(candidate, labels_[i]));
            },
            keys_, labels_);
        labels_.push_back(candidate);
        keys_.push_back({candidate.arrival, candidate.rides});
    }

private:
    struct Key {
        std::uint32_t arrival;
        std::uint8_t rides;
    };
    std::vector<Label> labels_;
    std::vector<Key> keys_;
};

}  // namespace tarnio::fare_frontier
