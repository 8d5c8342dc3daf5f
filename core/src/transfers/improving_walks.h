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

// Calls `visit(walk)`, in the slice's order, for each of `walks` whose
// arrival from `time` lies below its target's entry in `bests`. Most walks
// improve nothing, and a branch on each is mispredicted about as often as
// one improves: the walks passing are listed by a select, up to 64 at a
// time, and visited after. A visit may lower a best a listed walk is still
// to meet (a slice may name a target twice), so the caller's own rule
// decides again; as bests only fall, no walk that rule would take is left
// out.
template <class Visit>
TARNIO_ALWAYS_INLINE void for_each_walk_below_bests(std::span<const Walk> walks, std::uint32_t time,
                                                    const std::uint32_t* bests, Visit&& visit) {
    constexpr std::size_t CHUNK = 64;
    std::array<std::uint8_t, CHUNK> passing;
    for (std::size_t begin = 0; begin < walks.size(); begin += CHUNK) {
        const Walk* const chunk = walks.data() + begin;
        const std::size_t size = std::min(CHUNK, walks.size() - begin);
        std::size_t count = 0;
        for (std::size_t k = 0; k < size; ++k) {
            const Walk& walk = chunk[k];
            passing[count] = static_cast<std::uint8_t>(k);
            count += static_cast<std::size_t>(std::uint64_t{time} + walk.seconds < bests[walk.target.index()]);
        }
        for (std::size_t j = 0; j < count; ++j) visit(chunk[passing[j]]);
    }
}

}  // namespace tarnio
