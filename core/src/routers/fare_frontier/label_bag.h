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
        std::size_t kept = 0;
        for (std::size_t i = 0; i < keys_.size(); ++i) {
            const bool beaten = candidate.arrival <= keys_[i].arrival && candidate.rides <= keys_[i].rides &&
                                dominates(candidate, labels_[i]);
            if (beaten) continue;
            if (kept != i) {
                labels_[kept] = labels_[i];
                keys_[kept] = keys_[i];
            }
            ++kept;
        }
        labels_.resize(kept);
        keys_.resize(kept);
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
