/*
 * Checks polylines and per-trip stop positions against a timetable, packs them into flat arrays
 * and cuts out the piece of a polyline between two stops of a trip. Offset arrays tie it together:
 * polyline p owns the vertices from its offset up to the next one, and a trip owns its stop
 * positions the same way. A leg query goes from the trip to its polyline and two measures, then
 * interpolates the end points and copies the vertices between them. The arrays can also be written
 * to and read back from a codec record, where structural checks run again.
 */
#include "geometry/leg_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "geometry/offsets.h"
#include "timetable/timetable.h"

namespace tarnio::geometry {
namespace {

// Marks a trip that no input row has filled yet; a real row index cannot reach this value.
constexpr std::size_t NO_ROW = std::numeric_limits<std::size_t>::max();

bool all_finite(std::span<const double> values) {
    return std::all_of(values.begin(), values.end(), [](double value) { return std::isfinite(value); });
}

// Equal neighbours pass, so 0, 5, 5, 9 is accepted and 0, 5, 4 is not. Comparisons with NaN are
// false and would slip through, which is why callers test all_finite first.
bool non_decreasing(std::span<const double> values) {
    return std::adjacent_find(values.begin(), values.end(), [](double a, double b) { return b < a; }) == values.end();
}

// The length comparisons let one offset array serve longitudes, latitudes and measures alike. At
// least two vertices means every polyline has a segment, and sorted measures are what the binary
// searches below depend on.
bool well_formed(const PolylineInput& polyline) {
    const std::size_t vertices = polyline.lons.size();
    return vertices >= 2 && polyline.lats.size() == vertices && polyline.measures.size() == vertices &&
           all_finite(polyline.lons) && all_finite(polyline.lats) && all_finite(polyline.measures) &&
           non_decreasing(polyline.measures);
}

// Offsets are 32-bit in the saved record; a larger set cannot be kept.
std::uint32_t offset_of(std::size_t size) {
    if (size > std::numeric_limits<std::uint32_t>::max())
        throw ValueError(fmt::format("leg geometries hold too many entries for 32-bit offsets ({})", size));
    return static_cast<std::uint32_t>(size);
}

}  // namespace

LegGeometryError LegGeometryError::malformed_polyline(std::uint32_t polyline) {
    return {Kind::MalformedPolyline, fmt::format("polyline {} is malformed", polyline)};
}

LegGeometryError LegGeometryError::polyline_out_of_range(std::uint32_t trip, std::uint32_t polyline_count) {
    return {Kind::PolylineOutOfRange,
            fmt::format("trip index {} references a polyline out of range ({} polylines)", trip, polyline_count)};
}

LegGeometryError LegGeometryError::trip_out_of_range(std::uint32_t trip, std::uint32_t trip_count) {
    return {Kind::TripOutOfRange, fmt::format("trip index {} is out of range ({} trips)", trip, trip_count)};
}

// Raised even when both rows carry identical positions.
LegGeometryError LegGeometryError::duplicate_trip(std::uint32_t trip) {
    return {Kind::DuplicateTrip, fmt::format("trip index {} was given positions twice", trip)};
}

LegGeometryError LegGeometryError::missing_trips(std::uint32_t count) {
    return {Kind::MissingTrips, fmt::format("{} trip(s) were given no positions", count)};
}

// Covers every way positions_fit can fail: wrong number of stops, a non-finite value, a decrease,
// or a position off the polyline.
LegGeometryError LegGeometryError::invalid_stop_positions(std::uint32_t trip) {
    return {Kind::InvalidStopPositions, fmt::format("trip index {} has invalid stop positions", trip)};
}

LegGeometry::LegGeometry(const Timetable& timetable, std::span<const PolylineInput> polylines,
                         std::span<const TripStopPositions> rows) {
    // Polylines go first because each trip row is checked against the polyline count and the
    // stored measures.
    append_polylines(polylines);
    append_trips(timetable, rows);
}

void LegGeometry::append_polylines(std::span<const PolylineInput> polylines) {
    polyline_offsets_.reserve(polylines.size() + 1);
    for (std::size_t index = 0; index < polylines.size(); ++index) {
        const PolylineInput& polyline = polylines[index];
        // Checked before anything of this polyline is copied, so the three vertex arrays stay
        // equally long.
        if (!well_formed(polyline)) throw LegGeometryError::malformed_polyline(offset_of(index));
        lons_.insert(lons_.end(), polyline.lons.begin(), polyline.lons.end());
        lats_.insert(lats_.end(), polyline.lats.begin(), polyline.lats.end());
        measures_.insert(measures_.end(), polyline.measures.begin(), polyline.measures.end());
        // The offset is the running vertex total, so polylines of 3 and 2 vertices add 3 and then
        // 5; the 32-bit limit applies to the sum, not to one polyline.
        polyline_offsets_.push_back(offset_of(lons_.size()));
    }
}

std::span<const double> LegGeometry::measures_of(std::uint32_t polyline) const {
    require(polyline < polyline_count(), "leg geometry: polyline index out of range");
    const std::uint32_t begin = polyline_offsets_[polyline];
    return std::span<const double>(measures_).subspan(begin, polyline_offsets_[polyline + 1] - begin);
}

// One position per stop, finite, non-decreasing and on the polyline up to
// the tolerance.
bool LegGeometry::positions_fit(std::span<const double> positions, std::size_t stop_count,
                                std::uint32_t polyline) const {
    if (positions.size() != stop_count || !all_finite(positions) || !non_decreasing(positions)) return false;
    const std::span<const double> measures = measures_of(polyline);
    // Front and back are the extremes because measures are sorted. Positions slightly outside are
    // kept as given; interpolate later clamps them to the polyline's ends.
    const double lowest = measures.front() - POSITION_TOLERANCE;
    const double highest = measures.back() + POSITION_TOLERANCE;
    return std::all_of(positions.begin(), positions.end(),
                       [&](double position) { return position >= lowest && position <= highest; });
}

void LegGeometry::append_trips(const Timetable& timetable, std::span<const TripStopPositions> rows) {
    const std::size_t trip_count = timetable.trip_count();
    // Which row filled each trip; positions are copied once all are accepted.
    std::vector<std::size_t> row_of_trip(trip_count, NO_ROW);
    for (std::size_t row_index = 0; row_index < rows.size(); ++row_index) {
        const TripStopPositions& row = rows[row_index];
        const std::uint32_t trip = row.trip.value();
        // Both range checks must precede the lookups below, which index by trip and by polyline.
        if (row.trip.index() >= trip_count)
            throw LegGeometryError::trip_out_of_range(trip, static_cast<std::uint32_t>(trip_count));
        if (row.polyline >= polyline_count())
            throw LegGeometryError::polyline_out_of_range(trip, static_cast<std::uint32_t>(polyline_count()));
        const std::size_t stop_count = timetable.stops_of(timetable.pattern_of(row.trip)).size();
        if (!positions_fit(row.positions, stop_count, row.polyline)) throw LegGeometryError::invalid_stop_positions(trip);
        if (row_of_trip[row.trip.index()] != NO_ROW) throw LegGeometryError::duplicate_trip(trip);
        row_of_trip[row.trip.index()] = row_index;
    }
    // Past this check every entry is a valid row index, so the loop below can use it without
    // testing for NO_ROW.
    const auto missing = std::count(row_of_trip.begin(), row_of_trip.end(), NO_ROW);
    if (missing != 0) throw LegGeometryError::missing_trips(static_cast<std::uint32_t>(missing));

    trip_polyline_.reserve(trip_count);
    trip_stop_offsets_.reserve(trip_count + 1);
    stop_positions_.reserve(timetable.stop_times().size());
    // Walks trips, not rows, so storage follows trip order whatever order the input had. Rows for
    // trips 2, 0, 1 give row_of_trip 1, 2, 0 and are copied in that sequence.
    for (const std::size_t row_index : row_of_trip) {
        const TripStopPositions& row = rows[row_index];
        trip_polyline_.push_back(row.polyline);
        stop_positions_.insert(stop_positions_.end(), row.positions.begin(), row.positions.end());
        trip_stop_offsets_.push_back(offset_of(stop_positions_.size()));
    }
}

Coordinate LegGeometry::interpolate(std::size_t first_vertex, std::span<const double> measures, double x) const {
    const std::size_t count = measures.size();
    require(count >= 1 && first_vertex + count <= lons_.size(), "leg geometry: interpolation outside the vertices");
    if (count == 1) return {lons_[first_vertex], lats_[first_vertex]};
    // The number of measures strictly below x picks the segment around x.
    const auto below = static_cast<std::size_t>(std::lower_bound(measures.begin(), measures.end(), x) - measures.begin());
    // Keeps k and k - 1 both valid vertices. With measures 0, 10, 20, x = 15 has two below it,
    // giving k = 2 and fraction 0.5; x = 25 has three below, is held at k = 2 and clamps to the
    // last vertex.
    const std::size_t k = below == 0 ? 1 : std::min(below, count - 1);
    const double span = measures[k] - measures[k - 1];
    // Two vertices may share a measure; the zero span then yields the earlier vertex instead of a
    // division by zero.
    const double fraction = span > 0.0 ? std::clamp((x - measures[k - 1]) / span, 0.0, 1.0) : 0.0;
    const std::size_t from = first_vertex + k - 1;
    const std::size_t to = first_vertex + k;
    return {lons_[from] + fraction * (lons_[to] - lons_[from]), lats_[from] + fraction * (lats_[to] - lats_[from])};
}

// Returns at least two points, the board and alight positions, even when both have the same
// measure.
Polyline LegGeometry::leg_coordinates(TripIdx trip, StopPosition board, StopPosition alight) const {
    require(trip.index() < trip_count(), "leg geometry: trip index out of range");
    const std::uint32_t stops_begin = trip_stop_offsets_[trip.index()];
    const std::uint32_t stops_end = trip_stop_offsets_[trip.index() + 1];
    require(board < stops_end - stops_begin && alight < stops_end - stops_begin,
            "leg geometry: stop position outside the trip");
    const double board_measure = stop_positions_[stops_begin + board];
    const double alight_measure = stop_positions_[stops_begin + alight];

    const std::uint32_t polyline = trip_polyline_[trip.index()];
    const std::span<const double> measures = measures_of(polyline);
    const std::size_t first_vertex = polyline_offsets_[polyline];
    // Vertices strictly between the two stops; one equal to a stop's
    // measure is already its interpolated point.
    const auto inner_begin = std::upper_bound(measures.begin(), measures.end(), board_measure) - measures.begin();
    // With measures 0, 10, 20, 30, boarding at 10 and alighting at 25 gives the range 2 to 3, so
    // only the vertex at 20 is added between the ends.
    const auto inner_end = std::lower_bound(measures.begin(), measures.end(), alight_measure) - measures.begin();

    Polyline points;
    // The range can be negative: boarding and alighting both at 10 give begin 2 and end 1.
    // Unclamped, the cast would turn that into a huge reservation; the loop simply does not run.
    points.reserve(2 + static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, inner_end - inner_begin)));
    points.push_back(interpolate(first_vertex, measures, board_measure));
    for (auto vertex = inner_begin; vertex < inner_end; ++vertex) {
        const std::size_t index = first_vertex + static_cast<std::size_t>(vertex);
        points.push_back({lons_[index], lats_[index]});
    }
    points.push_back(interpolate(first_vertex, measures, alight_measure));
    return points;
}

// The field order is the record's layout and must stay in step with decode.
void LegGeometry::encode(codec::Encoder& out) const {
    out.write_values(polyline_offsets_);
    out.write_values(lons_);
    out.write_values(lats_);
    out.write_values(measures_);
    out.write_values(trip_polyline_);
    out.write_values(trip_stop_offsets_);
    out.write_values(stop_positions_);
}

LegGeometry LegGeometry::decode(codec::Decoder& in) {
    LegGeometry geometry;
    geometry.polyline_offsets_ = in.read_values<std::uint32_t>();
    geometry.lons_ = in.read_values<double>();
    geometry.lats_ = in.read_values<double>();
    geometry.measures_ = in.read_values<double>();
    geometry.trip_polyline_ = in.read_values<std::uint32_t>();
    geometry.trip_stop_offsets_ = in.read_values<std::uint32_t>();
    geometry.stop_positions_ = in.read_values<double>();

    detail::check_offsets(geometry.polyline_offsets_, geometry.lons_.size(), "polyline offsets");
    detail::check_same_length(geometry.lons_.size(), geometry.lats_.size(), "vertex longitudes and latitudes");
    detail::check_same_length(geometry.lons_.size(), geometry.measures_.size(), "vertex longitudes and measures");
    detail::check_offsets(geometry.trip_stop_offsets_, geometry.stop_positions_.size(), "trip stop offsets");
    detail::check_same_length(geometry.trip_polyline_.size(), geometry.trip_stop_offsets_.size() - 1,
                              "trip polylines and trip stop ranges");
    // Rejecting a bad index here reports it as a decoding error, rather than as a failed
    // requirement in measures_of when a leg is first queried.
    const std::size_t polylines = geometry.polyline_count();
    for (const std::uint32_t polyline : geometry.trip_polyline_)
        if (polyline >= polylines)
            throw codec::DecodeError::invalid_data(
                fmt::format("trip polyline {} is out of range ({} polylines)", polyline, polylines));
    return geometry;
}

}  // namespace tarnio::geometry
