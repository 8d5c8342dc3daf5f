#pragma once
// Leg geometries: deduplicated polylines with a measure at every vertex, and
// for every timetable trip the polyline it runs along and the measure of
// each of its stops. Answers the coordinates of a ride between two stops.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "geometry/wkb.h"
#include "support/errors.h"
#include "timetable/ids.h"

namespace tarnio {
class Timetable;
}

namespace tarnio::geometry {

// The rejection of a set of leg geometries.
class LegGeometryError : public ValueError {
public:
    enum class Kind { MalformedPolyline, PolylineOutOfRange, TripOutOfRange, DuplicateTrip, MissingTrips, InvalidStopPositions };

    static LegGeometryError malformed_polyline(std::uint32_t polyline);
    static LegGeometryError polyline_out_of_range(std::uint32_t trip, std::uint32_t polyline_count);
    static LegGeometryError trip_out_of_range(std::uint32_t trip, std::uint32_t trip_count);
    static LegGeometryError duplicate_trip(std::uint32_t trip);
    static LegGeometryError missing_trips(std::uint32_t count);
    static LegGeometryError invalid_stop_positions(std::uint32_t trip);

    Kind kind() const noexcept { return kind_; }

private:
    LegGeometryError(Kind kind, const std::string& message) : ValueError(message), kind_(kind) {}
    Kind kind_;
};

// One polyline as given: three equally long lists, at least two vertices,
// all finite, measures non-decreasing.
struct PolylineInput {
    std::span<const double> lons;
    std::span<const double> lats;
    std::span<const double> measures;
};

// The polyline a trip runs along and the measure of each of its stops.
struct TripStopPositions {
    TripIdx trip;
    std::uint32_t polyline = 0;
    std::span<const double> positions;
};

class LegGeometry {
public:
    // How far a stop position may lie outside its polyline's measures, to
    // absorb rounding in the caller's linear referencing.
    static constexpr double POSITION_TOLERANCE = 0.000001;

    // Accepts the polylines and rows only as a whole. Throws
    // LegGeometryError for the first fault met: polylines in order first,
    // then rows in order (trip range, polyline range, positions,
    // duplicate), then trips left out.
    LegGeometry(const Timetable& timetable, std::span<const PolylineInput> polylines,
                std::span<const TripStopPositions> rows);

    std::size_t polyline_count() const noexcept { return polyline_offsets_.size() - 1; }
    std::size_t trip_count() const noexcept { return trip_polyline_.size(); }

    // The ride's coordinates (longitude, latitude) from the board to the
    // alight stop: the two stops' points on the line with every vertex
    // strictly between them. At least two points.
    Polyline leg_coordinates(TripIdx trip, StopPosition board, StopPosition alight) const;

    // The point at measure x on the polyline whose vertices start at
    // first_vertex and carry these measures, linear in degrees between the
    // two vertices around x; clamped to the first and last vertex.
    Coordinate interpolate(std::size_t first_vertex, std::span<const double> measures, double x) const;

    std::span<const std::uint32_t> polyline_offsets() const noexcept { return polyline_offsets_; }
    std::span<const double> lons() const noexcept { return lons_; }
    std::span<const double> lats() const noexcept { return lats_; }
    std::span<const double> measures() const noexcept { return measures_; }
    std::span<const std::uint32_t> trip_polyline() const noexcept { return trip_polyline_; }
    std::span<const std::uint32_t> trip_stop_offsets() const noexcept { return trip_stop_offsets_; }
    std::span<const double> stop_positions() const noexcept { return stop_positions_; }

    // The record: the seven lists in field order, each as a u64 count then
    // its elements.
    void encode(codec::Encoder& out) const;
    // Reads a record and checks only that its offsets and indices stay
    // within its own lists, so no later read can leave the arrays.
    static LegGeometry decode(codec::Decoder& in);

    friend bool operator==(const LegGeometry&, const LegGeometry&) = default;

private:
    LegGeometry() = default;

    void append_polylines(std::span<const PolylineInput> polylines);
    void append_trips(const Timetable& timetable, std::span<const TripStopPositions> rows);
    bool positions_fit(std::span<const double> positions, std::size_t stop_count, std::uint32_t polyline) const;
    std::span<const double> measures_of(std::uint32_t polyline) const;

    std::vector<std::uint32_t> polyline_offsets_{0};
    std::vector<double> lons_;
    std::vector<double> lats_;
    std::vector<double> measures_;
    std::vector<std::uint32_t> trip_polyline_;
    std::vector<std::uint32_t> trip_stop_offsets_{0};
    std::vector<double> stop_positions_;
};

}  // namespace tarnio::geometry
