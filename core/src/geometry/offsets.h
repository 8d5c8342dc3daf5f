#pragma once
// Structure checks of decoded offset lists, shared by the geometry records.
#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnio::geometry::detail {

// Offsets that start at 0, never decrease and end at element_count, so that
// every slice they delimit lies inside the element list. Throws
// codec::DecodeError naming `what` otherwise.
void check_offsets(std::span<const std::uint32_t> offsets, std::size_t element_count, const char* what);

// Throws codec::DecodeError unless both lists have the same length.
void check_same_length(std::size_t first, std::size_t second, const char* what);

}  // namespace tarnio::geometry::detail
