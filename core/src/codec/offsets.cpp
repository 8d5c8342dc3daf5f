/*
 * Walks an offset list once and returns its first fault, or nullopt when the slices exactly cover
 * the elements.
 */
#include "codec/offsets.h"

namespace tarnio::codec {

std::optional<OffsetFault> offset_fault(std::span<const std::uint32_t> offsets, std::size_t element_count) noexcept {
    using Kind = OffsetFault::Kind;
    // Comes first because front() and back() below need an entry.
    if (offsets.empty()) return OffsetFault{Kind::empty};
    if (offsets.front() != 0) return OffsetFault{Kind::nonzero_start};
    for (std::size_t i = 1; i < offsets.size(); ++i)
        if (offsets[i] < offsets[i - 1]) return OffsetFault{Kind::decreasing, i};
    if (offsets.back() != element_count) return OffsetFault{Kind::wrong_end};
    return std::nullopt;
}

}  // namespace tarnio::codec
