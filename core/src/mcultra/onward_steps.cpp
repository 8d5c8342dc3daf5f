/*
 * Builds, for each footpath edge p -> x, the bits of x's steps that p does not cover. The
 * constructor sizes the word array by a count over the footpaths, then build takes the edges in
 * stop and step order and appends one offset and one run of words per edge, so an edge's place in
 * that order indexes the offsets. A scratch array holds p's direct edges meanwhile.
 */
#include "mcultra/onward_steps.h"

#include <algorithm>
#include <limits>

namespace tarnio::mcultra {

std::uint64_t onward_step_words(const Transfers& footpaths) noexcept {
    std::uint64_t words = 0;
    for (std::uint32_t p = 0; p < footpaths.stop_count(); ++p)
        for (const Transfer& edge : footpaths.edges_from(StopIdx(p)))
            words += (std::uint64_t{footpaths.edges_from(edge.target).size()} + 63) / 64;
    return words;
}

OnwardSteps::OnwardSteps(const ultra::WalkSteps& steps, const Transfers& footpaths) : steps_(steps) {
    const std::uint32_t stop_count = footpaths.stop_count();
    word_offsets_.reserve(footpaths.transfers().size() + 1);
    // Sized once, so the words never exist twice while they grow.
    words_.reserve(static_cast<std::size_t>(onward_step_words(footpaths)));
    if (steps.compact())
        build<ultra::CompactStep>(stop_count);
    else
        build<ultra::WideStep>(stop_count);
}

template <class StepRecord>
void OnwardSteps::build(std::uint32_t stop_count) {
    constexpr std::uint64_t NOT_DIRECT = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> direct(stop_count, NOT_DIRECT);  // p's fastest edge to each stop
    for (std::uint32_t p = 0; p < stop_count; ++p) {
        const std::span<const StepRecord> out = steps_.from<StepRecord>(StopIdx(p));
        for (const StepRecord& step : out)
            direct[step.target] = std::min<std::uint64_t>(direct[step.target], step.seconds);
        for (const StepRecord& first_step : out) {
            const std::span<const StepRecord> onward = steps_.from<StepRecord>(StopIdx(std::uint32_t{first_step.target}));
            word_offsets_.push_back(static_cast<std::uint32_t>(words_.size()));
            const std::size_t base = words_.size();
            // An edge to a stop without steps gets no words: its two offsets are equal and a visit
            // finds nothing.
            words_.resize(base + (onward.size() + 63) / 64, 0);
            for (std::size_t k = 0; k < onward.size(); ++k) {
                const StepRecord& t = onward[k];
                // With 60 s to x and 30 s onward, a direct edge of 90 s covers the step and one of
                // 91 s leaves its bit set.
                const std::uint64_t via_p = direct[t.target];
                const bool covered =
                    t.target == p || (via_p != NOT_DIRECT && via_p <= std::uint64_t{first_step.seconds} + t.seconds);
                if (!covered) words_[base + k / 64] |= std::uint64_t{1} << (k % 64);
            }
        }
        // Clearing just p's entries keeps the reset as short as p's list.
        for (const StepRecord& step : out) direct[step.target] = NOT_DIRECT;
    }
    word_offsets_.push_back(static_cast<std::uint32_t>(words_.size()));
}

}  // namespace tarnio::mcultra
