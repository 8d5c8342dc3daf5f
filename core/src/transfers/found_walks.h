#pragma once
// The walks a walk step found worth trying, gathered in any order and read
// back in target order without a sort.
//
// A step over a dense set gathers one stop's walks group by group, but
// applies them in the stop's slice order (by target), which decides the
// order its lists and marks are written in. Sorting what it found cost
// about a tenth of such a step; here each walk waits at its target instead:
// one bit per stop, one summary bit per 64 stops, read back in ascending
// order. The walks gathered between two reads must lead to distinct
// targets (a stop's slice holds each target once).
//
// A search's scratch: sized once for the targets it can meet, it allocates
// nothing afterwards.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "transfers/walk.h"

namespace tarnio {

class FoundWalks {
public:
    // Room for walks to targets below `target_count`, at most `per_read` of
    // them between two reads, and for `group_count` groups.
    void reserve(std::size_t target_count, std::size_t per_read, std::size_t group_count) {
        groups_.clear();
        groups_.reserve(group_count);
        seconds_.assign(target_count, 0);
        words_.assign((target_count + 63) / 64, 0);
        summary_.assign((words_.size() + 63) / 64, 0);
        ordered_.clear();
        ordered_.reserve(per_read);
    }

    void add(const Walk& walk) noexcept {
        const std::uint32_t target = walk.target.value();
        const std::uint32_t word = target / 64;
        seconds_[target] = walk.seconds;
        words_[word] |= std::uint64_t{1} << (target % 64);
        summary_[word / 64] |= std::uint64_t{1} << (word % 64);
    }

    // A group the walks added lead into, noted by whoever gathers them
    // (each at most once between two forget_groups).
    void add_group(std::uint32_t group) { groups_.push_back(group); }
    std::span<const std::uint32_t> groups() const noexcept { return groups_; }
    void forget_groups() noexcept { groups_.clear(); }

    // The walks added since the last read, by target; they are forgotten.
    // The span holds until the next read.
    std::span<const Walk> read_in_target_order() {
        ordered_.clear();
        for (std::size_t s = 0; s < summary_.size(); ++s) {
            for (std::uint64_t words = std::exchange(summary_[s], 0); words != 0; words &= words - 1) {
                const std::size_t word = s * 64 + static_cast<std::size_t>(std::countr_zero(words));
                for (std::uint64_t bits = std::exchange(words_[word], 0); bits != 0; bits &= bits - 1) {
                    const auto target = static_cast<std::uint32_t>(word * 64 + std::countr_zero(bits));
                    ordered_.push_back(Walk{StopIdx(target), seconds_[target]});
                }
            }
        }
        return ordered_;
    }

    // The bytes its storage holds.
    std::size_t bytes() const noexcept {
        return seconds_.capacity() * sizeof(std::uint32_t) +
               (words_.capacity() + summary_.capacity()) * sizeof(std::uint64_t) + ordered_.capacity() * sizeof(Walk) +
               groups_.capacity() * sizeof(std::uint32_t);
    }

private:
    std::vector<std::uint32_t> seconds_;  // by target
    std::vector<std::uint64_t> words_;    // a bit per target
    std::vector<std::uint64_t> summary_;  // a bit per word
    std::vector<Walk> ordered_;
    std::vector<std::uint32_t> groups_;
};

}  // namespace tarnio
