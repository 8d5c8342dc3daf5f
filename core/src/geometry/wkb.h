#pragma once
// Well-Known Binary encoding of the line geometries that leave the system.
//
// Every geometry is written little-endian with double-precision coordinate
// pairs, so that GIS tools read the bytes directly:
//   LineString      : 01 | u32 2 | u32 points | points × (f64 x, f64 y)
//   MultiLineString : 01 | u32 5 | u32 parts  | parts × LineString
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnio::geometry {

// One coordinate pair as written: x then y. For geographic points x is the
// longitude and y the latitude, in degrees (WGS 84).
struct Coordinate {
    double x = 0.0;
    double y = 0.0;

    friend bool operator==(const Coordinate&, const Coordinate&) = default;
};

using Polyline = std::vector<Coordinate>;

inline constexpr std::uint32_t WKB_LINE_STRING = 2;
inline constexpr std::uint32_t WKB_MULTI_LINE_STRING = 5;

// Bytes of a LineString of point_count points: 9 + 16 × points.
constexpr std::size_t wkb_line_string_size(std::size_t point_count) noexcept { return 9 + 16 * point_count; }

// The WKB LineString of the points, in the given order. Throws ValueError
// when the point count does not fit the format's 32-bit count.
std::vector<std::uint8_t> wkb_line_string(std::span<const Coordinate> points);

// The WKB MultiLineString of the parts, each a complete LineString, in the
// given order. No parts give the 9-byte empty collection. Throws ValueError
// when a count does not fit the format's 32-bit counts.
std::vector<std::uint8_t> wkb_multi_line_string(std::span<const Polyline> parts);

}  // namespace tarnio::geometry
