/*
 * Turns a bad offset list or two unequal list lengths into codec::DecodeError, so that decoding
 * stops before anything slices by them.
 */
#include "geometry/offsets.h"

#include <fmt/format.h>

#include "codec/codec.h"
#include "codec/offsets.h"

namespace tarnio::geometry::detail {

void check_offsets(std::span<const std::uint32_t> offsets, std::size_t element_count, const char* what) {
    // codec::offset_fault decides; this only adds the caller's wording for the list at fault.
    if (codec::offset_fault(offsets, element_count)) throw codec::DecodeError::invalid_data(fmt::format("{} do not delimit {} entries", what, element_count));
}

void check_same_length(std::size_t first, std::size_t second, const char* what) {
    if (first != second)
        throw codec::DecodeError::invalid_data(fmt::format("{} have different lengths ({} and {})", what, first, second));
}

}  // namespace tarnio::geometry::detail
