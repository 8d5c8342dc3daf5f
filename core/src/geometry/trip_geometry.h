#pragma once
// Per-trip cumulative travel distances, installed by the caller after the
// timetable is built, and the ridden distance between two stops of a trip.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "codec/codec.h"
#include "support/errors.h"
#include "timetable/ids.h"

namespace tarnio {
class Timetable;
}

namespace tarnio::geometry {

// Where a trip's distances came from. The order is the saved variant index.
enum class DistanceProvenance : std::uint32_t {
    ShapeDist = 0,
    ShapeLinref = 1,
    OsmRelation = 2,
    MapMatched = 3,
    CrowFly = 4,
};

inline constexpr std::size_t DISTANCE_PROVENANCE_COUNT = 5;
inline constexpr std::array<DistanceProvenance, DISTANCE_PROVENANCE_COUNT> ALL_DISTANCE_PROVENANCES = {
    DistanceProvenance::ShapeDist, DistanceProvenance::ShapeLinref, DistanceProvenance::OsmRelation,
    DistanceProvenance::MapMatched, DistanceProvenance::CrowFly};

// The provenance's name at every interface: "shape_dist", "shape_linref",
// "osm_relation", "map_matched", "crow_fly".
std::string_view provenance_name(DistanceProvenance provenance) noexcept;
// The provenance of that name; none for any other text.
std::optional<DistanceProvenance> provenance_from_name(std::string_view name) noexcept;

// A caller's double-precision distance as the single-precision value that is
// stored, rounded to nearest; values beyond the single range become
// infinities (so they are refused as non-finite) instead of undefined
// conversions.
float metres_as_f32(double metres) noexcept;

// The rejection of a set of trip distances.
class GeometryError : public ValueError {
public:
    enum class Kind { TripOutOfRange, DuplicateTrip, MissingTrips, DistanceCountMismatch, InvalidDistance };

    static GeometryError trip_out_of_range(std::uint32_t trip, std::uint32_t trip_count);
    static GeometryError duplicate_trip(std::uint32_t trip);
    static GeometryError missing_trips(std::uint32_t count);
    static GeometryError distance_count_mismatch(std::uint32_t trip, std::uint64_t given, std::uint64_t stops);
    // `row` is the index of the refused row among the rows given.
    static GeometryError invalid_distance(std::uint32_t trip, std::uint64_t position, std::size_t row);

    Kind kind() const noexcept { return kind_; }
    // Where an InvalidDistance lies: the row and the position in it.
    std::size_t row() const noexcept { return row_; }
    std::uint64_t position() const noexcept { return position_; }

private:
    GeometryError(Kind kind, const std::string& message) : ValueError(message), kind_(kind) {}
    Kind kind_;
    std::size_t row_ = 0;
    std::uint64_t position_ = 0;
};

// The distances given for one trip: one cumulative value in metres per stop
// of its pattern, finite and non-decreasing.
struct TripDistances {
    TripIdx trip;
    std::span<const float> distances;
    DistanceProvenance provenance = DistanceProvenance::ShapeDist;
};

class TripGeometry {
public:
    // Accepts the rows only as a whole: every timetable trip exactly once,
    // with valid distances. Throws GeometryError for the first fault met,
    // checking rows in order (range, count, finiteness, order, duplicate),
    // then that no trip was left out.
    static TripGeometry from_trips(const Timetable& timetable, std::span<const TripDistances> rows);

    std::size_t trip_count() const noexcept { return provenance_.size(); }

    // Metres ridden on the trip from the board to the alight position: the
    // difference of the two single-precision cumulative distances, taken in
    // single precision. Callers widen the result to double only afterwards,
    // so that every router prices a ride with the same bits.
    float leg_distance(TripIdx trip, StopPosition board, StopPosition alight) const;
    // The same from one trip's cumulative distances (distances_of).
    // (Inline: the cost cells price one leg per row.)
    static float leg_between(std::span<const float> trip_distances, StopPosition board, StopPosition alight) {
        require(board < trip_distances.size() && alight < trip_distances.size(),
                "trip geometry: stop position outside the trip");
        return trip_distances[alight] - trip_distances[board];
    }

    // The trip's cumulative distances, one per stop.
    std::span<const float> distances_of(TripIdx trip) const;
    DistanceProvenance provenance_of(TripIdx trip) const;

    std::span<const std::uint32_t> trip_offsets() const noexcept { return trip_offsets_; }
    std::span<const float> distances() const noexcept { return distances_; }
    std::span<const DistanceProvenance> provenance() const noexcept { return provenance_; }

    // The record: trip_offsets (u32s), distances (f32s), provenance (u32
    // variant indices), each as a u64 count then its elements.
    void encode(codec::Encoder& out) const;
    // Reads a record; refuses a provenance index above 4 and offsets that do
    // not delimit the distances, so no later read can leave the arrays.
    static TripGeometry decode(codec::Decoder& in);

    friend bool operator==(const TripGeometry&, const TripGeometry&) = default;

private:
    TripGeometry() = default;

    std::vector<std::uint32_t> trip_offsets_{0};
    std::vector<float> distances_;
    std::vector<DistanceProvenance> provenance_;
};

}  // namespace tarnio::geometry
