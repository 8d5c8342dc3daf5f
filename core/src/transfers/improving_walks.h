#pragma once
// The walks of one stop that may improve their targets, found without a
// branch per walk.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "support/inline.h"
#include "transfers/walk.h"

namespace tarnio {

// Calls `visit(walk)`, in the slice's order, for each of `walks` that
// `passes` accepts. Most walks of a search's step improve nothing, and a
// branch on each is mispredicted about as often as one improves: `passes`
// is taken as a value, without a branch, for up to 64 walks at a time, the
// walks passing are listed by a select, and then visited. So `passes`
// judges a walk before the visits of the walks listed with it: it must
// accept every walk the visit may take, on state those visits only tighten.
template <class Passes, class Visit>
TARNIO_ALWAYS_INLINE void for_each_walk_passing(std::span<const Walk> walks, Passes&& passes, Visit&& visit) {
    constexpr std::size_t CHUNK = 64;
    std::array<std::uint8_t, CHUNK> passing;
    for (std::size_t begin = 0; begin < walks.size(); begin += CHUNK) {
        const Walk* const chunk = walks.data() + begin;
        const std::size_t size = std::min(CHUNK, walks.size() - begin);
        std::size_t count = 0;
        for (std::size_t k = 0; k < size; ++k) {
            passing[count] = static_cast<std::uint8_t>(k);
            count += static_cast<std::size_t>(passes(chunk[k]));
        }
        for (std::size_t j = 0; j < count; ++j) visit(chunk[passing[j]]);
    }
}

// The walks whose arrival from `time` lies below their targets' entries in
// `bests`: all that a strict improvement may take. A visit may lower a best
// a walk listed with it is still to meet (a slice may name a target twice),
// so the caller's own rule decides again; as bests only fall, no walk that
// rule would take is left out.
template <class Visit>
TARNIO_ALWAYS_INLINE void for_each_walk_below_bests(std::span<const Walk> walks, std::uint32_t time,
                                                    const std::uint32_t* bests, Visit&& visit) {
    for_each_walk_passing(
        walks, [&](const Walk& walk) { return std::uint64_t{time} + walk.seconds < bests[walk.target.index()]; },
        visit);
}

}  // namespace tarnio
