#pragma once
// Which footpath steps a one-trip label that arrived over an edge still has
// to try: per edge p -> x, a bit for each of x's steps (in WalkSteps order),
// set unless p covers the step.
//
// p covers x -> z when z is p itself or p has an edge to z no slower than
// the two steps p -> x -> z (the rule of WalkSteps::covered). WalkSteps
// keeps only the covered run at the front of x's list; the footpaths of a
// street network are walks along shortest paths, so p covers most of x's
// steps even past the first one it does not cover, and the walks that try
// every step past that run mostly offer labels that are then rejected.
// Whether p covers a step is checked edge by edge here too, so nothing is
// assumed of the footpaths.
#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "transfers/transfers.h"
#include "ultra/walk_steps.h"

namespace tarnio::mcultra {

// The 64-bit words OnwardSteps keeps for `footpaths`: per edge p -> x, one
// bit per edge of x, rounded up to whole words.
std::uint64_t onward_step_words(const Transfers& footpaths) noexcept;

class OnwardSteps {
public:
    // `steps` built from `footpaths`.
    OnwardSteps(const ultra::WalkSteps& steps, const Transfers& footpaths);

    const ultra::WalkSteps& steps() const noexcept { return steps_; }

    // Calls visit(k) for each k-th step of the target of the edge at
    // `position` (WalkSteps positions) that its source does not cover,
    // rising.
    template <class Visit>
    void for_each_uncovered(std::uint32_t position, Visit&& visit) const {
        const std::uint32_t begin = word_offsets_[position];
        const std::uint32_t end = word_offsets_[position + 1];
        for (std::uint32_t word = begin; word < end; ++word)
            for (std::uint64_t bits = words_[word]; bits != 0; bits &= bits - 1)
                visit(64 * (word - begin) + static_cast<std::uint32_t>(std::countr_zero(bits)));
    }

    // The steps a label that arrived over `via` (one past the edge's
    // WalkSteps position; 0 for no edge) still has to try among the `count`
    // steps of its stop: every one without an edge, else those
    // for_each_uncovered leaves.
    template <class Visit>
    void for_each_to_try(std::uint32_t count, std::uint32_t via, Visit&& visit) const {
        if (via == 0)
            for (std::uint32_t i = 0; i < count; ++i) visit(i);
        else
            for_each_uncovered(via - 1, visit);
    }

private:
    template <class StepRecord>
    void build(std::uint32_t stop_count);

    const ultra::WalkSteps& steps_;
    std::vector<std::uint32_t> word_offsets_;  // per edge position, into words_; one past the last at the end
    std::vector<std::uint64_t> words_;
};

}  // namespace tarnio::mcultra
