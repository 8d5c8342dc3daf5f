/*
 * Builds, serves and stores one table of cumulative distances per trip, with the origin of each
 * trip's values. from_trips validates the caller's rows against the timetable and then lays them
 * out in trip order: one flat distance list, an offset list one longer than the trip count, and
 * one provenance per trip. Lookups slice the flat list by two neighbouring offsets, and
 * leg_distance subtracts two values of such a slice. encode and decode carry the same three lists
 * in the same order, and decode rechecks that they fit together because those lookups rely on it.
 */
#include "geometry/trip_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "geometry/offsets.h"
#include "timetable/timetable.h"

namespace tarnio::geometry {
namespace {

// Indexed by the enum's numeric value, so the names must stand in enumerator order. Raising the
// count without adding a name still compiles and leaves an empty entry at the end.
constexpr std::array<std::string_view, DISTANCE_PROVENANCE_COUNT> PROVENANCE_NAMES = {
    "shape_dist", "shape_linref", "osm_relation", "map_matched", "crow_fly"};

// Marks a trip no row has filled yet; the largest size_t can never be an index into the rows.
constexpr std::size_t NO_ROW = std::numeric_limits<std::size_t>::max();

// The trip must already be known to be in range, since its index goes straight to the timetable.
std::size_t stop_count_of(const Timetable& timetable, TripIdx trip) {
    return timetable.stops_of(timetable.pattern_of(trip)).size();
}

// The first fault of one row's distances, in the order the caller is told
// about them: a non-finite value anywhere before any decrease.
void check_distances(std::uint32_t trip, std::span<const float> distances, std::size_t row) {
    // A separate first pass, because comparisons with NaN are false and would hide it from the
    // order check. With 0, 5, 3, NaN the reported position is 3, not 2.
    for (std::size_t position = 0; position < distances.size(); ++position)
        if (!std::isfinite(distances[position])) throw GeometryError::invalid_distance(trip, position, row);
    // Equal neighbours pass, so two stops may share a distance. A decrease is reported at the
    // later position: 0, 5, 3 gives 2. The first value may be any finite number.
    for (std::size_t position = 1; position < distances.size(); ++position)
        if (distances[position] < distances[position - 1])
            throw GeometryError::invalid_distance(trip, position, row);
}

}  // namespace

std::string_view provenance_name(DistanceProvenance provenance) noexcept {
    // The value is not range-checked, so it has to be one of the declared enumerators; decode
    // bounds the indices it reads for this reason.
    return PROVENANCE_NAMES[static_cast<std::size_t>(provenance)];
}

std::optional<DistanceProvenance> provenance_from_name(std::string_view name) noexcept {
    // Searches through provenance_name, so both directions share one table. The match is exact,
    // including case.
    for (const DistanceProvenance provenance : ALL_DISTANCE_PROVENANCES)
        if (provenance_name(provenance) == name) return provenance;
    return std::nullopt;
}

float metres_as_f32(double metres) noexcept {
    // Halfway between the largest float and 2^128: from here on, rounding to
    // nearest (ties to even) overflows.
    constexpr double overflow_from = 0x1.ffffffp+127;
    // NaN fails both comparisons and reaches the cast, where it stays NaN and is still
    // recognisable as non-finite.
    if (metres >= overflow_from) return std::numeric_limits<float>::infinity();
    if (metres <= -overflow_from) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(metres);  // in range, or NaN
}

GeometryError GeometryError::trip_out_of_range(std::uint32_t trip, std::uint32_t trip_count) {
    return {Kind::TripOutOfRange, fmt::format("trip index {} is out of range ({} trips)", trip, trip_count)};
}

GeometryError GeometryError::duplicate_trip(std::uint32_t trip) {
    return {Kind::DuplicateTrip, fmt::format("trip index {} was given distances twice", trip)};
}

GeometryError GeometryError::missing_trips(std::uint32_t count) {
    return {Kind::MissingTrips, fmt::format("{} trip(s) were given no distances", count)};
}

GeometryError GeometryError::distance_count_mismatch(std::uint32_t trip, std::uint64_t given, std::uint64_t stops) {
    return {Kind::DistanceCountMismatch,
            fmt::format("trip index {} has {} distances but its pattern has {} stops", trip, given, stops)};
}

GeometryError GeometryError::invalid_distance(std::uint32_t trip, std::uint64_t position, std::size_t row) {
    GeometryError error(Kind::InvalidDistance,
                        fmt::format("trip index {} has a decreasing or non-finite distance at position {}", trip,
                                    position));
    // Only this kind of error fills in the row and position; for the other kinds both stay 0.
    error.row_ = row;
    error.position_ = position;
    return error;
}

// Works in two phases, checking every row before copying any distance, so a refusal leaves no
// partial result. Trips with 3 and 2 stops give the offsets 0, 3, 5. A timetable without trips,
// given no rows, yields the single offset 0.
TripGeometry TripGeometry::from_trips(const Timetable& timetable, std::span<const TripDistances> rows) {
    const std::size_t trip_count = timetable.trip_count();
    // Which row filled each trip; the distances are copied only once all
    // rows are accepted.
    std::vector<std::size_t> row_of_trip(trip_count, NO_ROW);
    for (std::size_t row_index = 0; row_index < rows.size(); ++row_index) {
        const TripDistances& row = rows[row_index];
        const std::uint32_t trip = row.trip.value();
        // Must come first: the stop count lookup and row_of_trip below both use this index.
        if (row.trip.index() >= trip_count)
            throw GeometryError::trip_out_of_range(trip, static_cast<std::uint32_t>(trip_count));
        const std::size_t stops = stop_count_of(timetable, row.trip);
        if (row.distances.size() != stops) throw GeometryError::distance_count_mismatch(trip, row.distances.size(), stops);
        check_distances(trip, row.distances, row_index);
        // Tested last, so a repeated trip whose second row is also malformed is reported for its
        // distances, not as a duplicate.
        if (row_of_trip[row.trip.index()] != NO_ROW) throw GeometryError::duplicate_trip(trip);
        row_of_trip[row.trip.index()] = row_index;
    }
    const auto missing = std::count(row_of_trip.begin(), row_of_trip.end(), NO_ROW);
    if (missing != 0) throw GeometryError::missing_trips(static_cast<std::uint32_t>(missing));

    TripGeometry geometry;
    geometry.trip_offsets_.reserve(trip_count + 1);
    geometry.distances_.reserve(timetable.stop_times().size());
    geometry.provenance_.reserve(trip_count);
    // Goes by trip rather than by given row, so the order of the caller's rows does not affect the
    // result. No entry is NO_ROW here, as missing was 0.
    for (const std::size_t row_index : row_of_trip) {
        const TripDistances& row = rows[row_index];
        geometry.distances_.insert(geometry.distances_.end(), row.distances.begin(), row.distances.end());
        // Checked before the narrowing below, which would otherwise wrap silently.
        require(geometry.distances_.size() <= std::numeric_limits<std::uint32_t>::max(),
                "trip distances exceed 32-bit offsets");
        geometry.trip_offsets_.push_back(static_cast<std::uint32_t>(geometry.distances_.size()));
        geometry.provenance_.push_back(row.provenance);
    }
    return geometry;
}

std::span<const float> TripGeometry::distances_of(TripIdx trip) const {
    require(trip.index() < trip_count(), "trip geometry: trip index out of range");
    const std::uint32_t begin = trip_offsets_[trip.index()];
    // The offset list has one entry more than there are trips, so the last trip also finds its end
    // here.
    const std::uint32_t end = trip_offsets_[trip.index() + 1];
    return std::span<const float>(distances_).subspan(begin, end - begin);
}

DistanceProvenance TripGeometry::provenance_of(TripIdx trip) const {
    require(trip.index() < trip_count(), "trip geometry: trip index out of range");
    return provenance_[trip.index()];
}

float TripGeometry::leg_distance(TripIdx trip, StopPosition board, StopPosition alight) const {
    // With cumulative distances 0, 400, 1000, boarding at position 1 and alighting at 2 gives 600.
    return leg_between(distances_of(trip), board, alight);
}

// The order of the lists is the record's layout and must match the reads in decode.
void TripGeometry::encode(codec::Encoder& out) const {
    out.write_values(trip_offsets_);
    out.write_values(distances_);
    out.write_values(provenance_, [](DistanceProvenance provenance) { return static_cast<std::uint32_t>(provenance); });
}

// Checks structure only; that distances are finite and non-decreasing is established in
// from_trips, not here.
TripGeometry TripGeometry::decode(codec::Decoder& in) {
    TripGeometry geometry;
    geometry.trip_offsets_ = in.read_values<std::uint32_t>();
    geometry.distances_ = in.read_values<float>();
    geometry.provenance_ = in.read_list([](codec::Decoder& decoder) {
        return static_cast<DistanceProvenance>(decoder.read_enum_index(DISTANCE_PROVENANCE_COUNT));
    });
    // Comes before the length check, which subtracts 1 from the offset count and would wrap on an
    // empty list.
    detail::check_offsets(geometry.trip_offsets_, geometry.distances_.size(), "trip distance offsets");
    detail::check_same_length(geometry.provenance_.size(), geometry.trip_offsets_.size() - 1,
                              "trip provenances and trip distance ranges");
    return geometry;
}

}  // namespace tarnio::geometry
