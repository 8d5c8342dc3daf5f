#include "geometry/wkb.h"

#include <array>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "codec/codec.h"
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

// The record codec writes fixed-width values little-endian from their bit
// patterns, which is exactly what WKB asks for.
void write_header(codec::Encoder& out, std::uint32_t geometry_type, std::uint32_t count) {
    out.write_u8(LITTLE_ENDIAN_MARKER);
    out.write_u32(geometry_type);
    out.write_u32(count);
}

// The points are staged in chunks, so a long line costs a handful of sink
// writes rather than two per point.
void write_line_string(codec::Encoder& out, std::span<const Coordinate> points) {
    write_header(out, WKB_LINE_STRING, checked_count(points.size(), "points"));
    constexpr std::size_t POINT_BYTES = 16;
    std::array<std::uint8_t, 4096> chunk{};
    std::size_t used = 0;
    for (const Coordinate& point : points) {
        if (used + POINT_BYTES > chunk.size()) {
            out.write_bytes(std::span(chunk.data(), used));
            used = 0;
        }
        codec::RecordWriter writer(chunk.data() + used);
        writer.put(point.x);
        writer.put(point.y);
        used += POINT_BYTES;
    }
    if (used != 0) out.write_bytes(std::span(chunk.data(), used));
}

}  // namespace

std::vector<std::uint8_t> wkb_line_string(std::span<const Coordinate> points) {
    codec::ByteBuffer buffer;
    buffer.reserve(wkb_line_string_size(points.size()));
    codec::Encoder out(buffer);
    write_line_string(out, points);
    return std::move(buffer).take();
}

std::vector<std::uint8_t> wkb_multi_line_string(std::span<const Polyline> parts) {
    const std::uint32_t part_count = checked_count(parts.size(), "parts");
    std::size_t total = 9;
    for (const Polyline& part : parts) total += wkb_line_string_size(part.size());
    codec::ByteBuffer buffer;
    buffer.reserve(total);
    codec::Encoder out(buffer);
    write_header(out, WKB_MULTI_LINE_STRING, part_count);
    for (const Polyline& part : parts) write_line_string(out, part);
    return std::move(buffer).take();
}

}  // namespace tarnio::geometry
