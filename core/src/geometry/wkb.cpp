#include "geometry/wkb.h"

#include <bit>
#include <limits>

#include <fmt/format.h>

#include "support/errors.h"

namespace tarnio::geometry {
namespace {

constexpr std::uint8_t LITTLE_ENDIAN_MARKER = 1;

// The formats count points and parts in 32 bits; a larger geometry cannot be
// written faithfully, so it is refused rather than truncated.
std::uint32_t checked_count(std::size_t count, const char* what) {
    if (count > std::numeric_limits<std::uint32_t>::max())
        throw ValueError(fmt::format("geometry has too many {} for WKB ({})", what, count));
    return static_cast<std::uint32_t>(count);
}

void append_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void append_f64(std::vector<std::uint8_t>& out, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int shift = 0; shift < 64; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

void append_header(std::vector<std::uint8_t>& out, std::uint32_t geometry_type, std::uint32_t count) {
    out.push_back(LITTLE_ENDIAN_MARKER);
    append_u32(out, geometry_type);
    append_u32(out, count);
}

void append_line_string(std::vector<std::uint8_t>& out, std::span<const Coordinate> points) {
    append_header(out, WKB_LINE_STRING, checked_count(points.size(), "points"));
    for (const Coordinate& point : points) {
        append_f64(out, point.x);
        append_f64(out, point.y);
    }
}

}  // namespace

std::vector<std::uint8_t> wkb_line_string(std::span<const Coordinate> points) {
    std::vector<std::uint8_t> out;
    out.reserve(wkb_line_string_size(points.size()));
    append_line_string(out, points);
    return out;
}

std::vector<std::uint8_t> wkb_multi_line_string(std::span<const Polyline> parts) {
    const std::uint32_t part_count = checked_count(parts.size(), "parts");
    std::size_t total = 9;
    for (const Polyline& part : parts) total += wkb_line_string_size(part.size());
    std::vector<std::uint8_t> out;
    out.reserve(total);
    append_header(out, WKB_MULTI_LINE_STRING, part_count);
    for (const Polyline& part : parts) append_line_string(out, part);
    return out;
}

}  // namespace tarnio::geometry
