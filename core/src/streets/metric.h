#pragma once
// The street metric: metres per degree of longitude and of latitude at a
// latitude, and the wrapping of longitude differences into [-180, 180], so
// that a difference across the antimeridian is measured the short way.
#include <cmath>
#include <numbers>

namespace tarnio::geo {

// The largest metres per degree of longitude (at the equator).
inline constexpr double EQUATOR_METERS_PER_DEGREE = 111319.458;

inline double meters_per_degree_longitude(double latitude) noexcept {
    const double p = latitude * std::numbers::pi / 180.0;
    return 111412.84 * std::cos(p) - 93.5 * std::cos(3.0 * p) + 0.118 * std::cos(5.0 * p);
}

inline double meters_per_degree_latitude(double latitude) noexcept {
    const double p = latitude * std::numbers::pi / 180.0;
    return 111132.954 - 559.822 * std::cos(2.0 * p) + 1.175 * std::cos(4.0 * p);
}

inline double wrap_longitude_difference(double d) noexcept {
    d = std::fmod(d, 360.0);
    if (d > 180.0) return d - 360.0;
    if (d < -180.0) return d + 360.0;
    return d;
}

// Whether a segment from longitude a to b crosses the antimeridian: its raw
// difference exceeds 180 degrees, so its short way runs through +-180.
inline bool crosses_antimeridian(double a, double b) noexcept { return std::fabs(b - a) > 180.0; }

// Longitude difference b - a the short way round, as segments are
// interpolated and measured along: the raw one, unless the segment crosses
// the antimeridian, when the wrapped difference is used instead.
inline double short_way_difference(double a, double b) noexcept {
    const double raw = b - a;
    return crosses_antimeridian(a, b) ? wrap_longitude_difference(raw) : raw;
}

// Normalises a longitude produced by a short-way interpolation into
// [-180, 180].
inline double normalize_longitude(double longitude) noexcept {
    if (longitude > 180.0) return longitude - 360.0;
    if (longitude < -180.0) return longitude + 360.0;
    return longitude;
}

}  // namespace tarnio::geo
