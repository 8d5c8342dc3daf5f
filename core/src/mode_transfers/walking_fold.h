#pragma once
// The per-pair choice both vehicle sets make: an origin's walking transfer
// against a vehicle movement to the same stop, the movement kept only when
// strictly faster, so that walking wins ties.
#include <cstddef>
#include <span>

#include "transfers/transfers.h"

namespace tarnio::mode_transfers {

// Walks the origin's walking transfers (ascending target, one per target)
// and its candidates (ascending stop, one per stop) together and calls, per
// target in ascending order, on_walk(transfer) or on_candidate(candidate):
// the candidate when walking does not reach its stop or is strictly slower.
template <class Candidate, class OnWalk, class OnCandidate>
void fold_against_walking(std::span<const Transfer> walks, std::span<const Candidate> candidates, OnWalk&& on_walk,
                          OnCandidate&& on_candidate) {
    std::size_t w = 0;
    std::size_t c = 0;
    while (w < walks.size() || c < candidates.size()) {
        if (c == candidates.size() || (w < walks.size() && walks[w].target < candidates[c].stop)) {
            on_walk(walks[w++]);
        } else if (w == walks.size() || candidates[c].stop < walks[w].target) {
            on_candidate(candidates[c++]);
        } else {
            if (candidates[c].seconds < walks[w].seconds) {
                on_candidate(candidates[c]);
            } else {
                on_walk(walks[w]);
            }
            ++w;
            ++c;
        }
    }
}

}  // namespace tarnio::mode_transfers
