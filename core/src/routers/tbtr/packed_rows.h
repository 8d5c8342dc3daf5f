#pragma once
// Boarding look-ups in a packed departure row (StopLanes): ascending 16-bit
// seconds past the row's first departure. The rows are short (on a city
// network four look-ups in five read at most 16 entries), so instead of a
// bisection, whose steps each wait on the load before, a look-up compares
// 16 entries at once and counts those before the key: the entries before
// the first one at or after the key are exactly those below it.
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "routers/tbtr/slots.h"

namespace tarnio::tbtr {

// How many entries past a row's end a look-up may read: the storage of the
// packed rows keeps as many after its last row.
inline constexpr std::uint32_t PACKED_READ_AHEAD = 16;

// The first of `count` ascending entries of `row` at or after `key`
// (0 … 65536), `count` when none is; the same as
// SlotTable::first_at_or_after.
inline std::uint32_t first_packed_at_or_after(const std::uint16_t* row, std::uint32_t count,
                                              std::uint32_t key) noexcept {
#if defined(__SSE2__)
    // An entry d lies below the key exactly when d <= key - 1, that is when
    // d - (key - 1), saturated at 0, is 0. Key 0 has nothing below it (its
    // key - 1 wraps to 65535 and is replaced at the end); key 65536 has
    // every entry below it.
    const __m128i last_below = _mm_set1_epi16(static_cast<short>(static_cast<std::uint16_t>(key - 1)));
    const __m128i zero = _mm_setzero_si128();
    std::uint32_t found = 0;
    for (;;) {
        const auto* at = reinterpret_cast<const __m128i*>(row + found);
        const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_loadu_si128(at), last_below), zero);
        const __m128i high = _mm_cmpeq_epi16(_mm_subs_epu16(_mm_loadu_si128(at + 1), last_below), zero);
        // Two mask bits per entry; those past the row's end are dropped.
        const std::uint32_t left = count - found;
        const std::uint64_t in_row = left >= 16 ? 0xFFFFFFFFULL : (std::uint64_t{1} << (2 * left)) - 1;
        const std::uint64_t below =
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(low))) |
             (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(high))) << 16)) &
            in_row;
        // The entries below the key are a prefix of the row (it ascends).
        const auto run = static_cast<std::uint32_t>(__builtin_ctzll(~below)) / 2;
        found += run;
        if (run < 16 || found == count) break;
    }
    return key == 0 ? 0 : found;
#else
    return SlotTable::first_at_or_after(row, count, key);
#endif
}

}  // namespace tarnio::tbtr
