#pragma once
// The structure of decoded offset lists. A list of slices is stored as its
// elements and the offsets that cut them; a record read from outside must
// not let a slice reach past its elements, so each decoder checks the
// offsets before anything is read through them and words the fault its own
// way.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tarnio::codec {

// How an offset list fails to start at 0, never decrease and end at the
// element count; the first fault in that order.
struct OffsetFault {
    enum class Kind { empty, nonzero_start, decreasing, wrong_end };
    Kind kind;
    // For `decreasing`: the first entry smaller than the one before it.
    std::size_t at = 0;
};

std::optional<OffsetFault> offset_fault(std::span<const std::uint32_t> offsets, std::size_t element_count) noexcept;

}  // namespace tarnio::codec
