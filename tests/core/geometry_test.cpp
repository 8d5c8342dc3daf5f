/*
 * Checks the geometry code on one tiny timetable of two trips: the bytes of WKB lines, the
 * distances stored per trip, and the polylines from which the coordinates of a ride are cut. Small
 * row structs hold the input of a case, and helper functions turn them into the library's input
 * types and build the geometry. Refusals are tested from tables that give the expected error kind
 * and exact message, which also pins the order in which faults are found. Saved records are
 * encoded, measured and decoded again, and records written by hand list by list must be refused
 * when their lists do not fit together.
 */
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "codec/codec.h"
#include "geometry/leg_geometry.h"
#include "geometry/trip_geometry.h"
#include "geometry/wkb.h"
#include "timetable/builder.h"

namespace tarnio::geometry {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr float NaNf = std::numeric_limits<float>::quiet_NaN();
constexpr float INFf = std::numeric_limits<float>::infinity();

// Trip 0 runs a four-stop pattern, trip 1 a two-stop pattern.
Timetable two_trip_timetable() {
    // The four stops of trip 0 and the two of trip 1 make six stop entries, which is why the
    // per-stop offsets expected further down are 0, 4, 6.
    TimetableBuilder builder(4);
    const std::vector<StopIdx> long_stops = {StopIdx(0), StopIdx(1), StopIdx(2), StopIdx(3)};
    const std::vector<StopIdx> short_stops = {StopIdx(1), StopIdx(2)};
    const PatternIdx long_pattern = builder.add_pattern(long_stops, 0);
    const PatternIdx short_pattern = builder.add_pattern(short_stops, 1);
    builder.add_trip(long_pattern, {{100, 100}, {200, 200}, {300, 300}, {400, 400}}, 0, 0);
    builder.add_trip(short_pattern, {{500, 500}, {600, 600}}, 1, 0);
    return std::move(builder).finish();
}

// Copies a span so that it can be compared with a vector, since std::span has no equality
// operator. T is deduced from the argument, so a caller has to pass a std::span<const T> itself; a
// vector would not match.
template <class T>
std::vector<T> as_vector(std::span<const T> values) {
    return {values.begin(), values.end()};
}

template <class Record>
Bytes encode_record(const Record& record) {
    codec::ByteBuffer buffer;
    codec::Encoder out(buffer);
    record.encode(out);
    return std::move(buffer).take();
}

// Decodes one record and expects it to use up the bytes exactly, so a record that reads too little
// fails here. Errors thrown by decode pass through to the caller, which the refusal tests depend
// on.
template <class Record>
Record decode_record(const Bytes& bytes) {
    codec::Decoder in(bytes);
    Record record = Record::decode(in);
    EXPECT_EQ(in.remaining(), 0u);
    return record;
}

// ----------------------------------------------------------------------------
// WKB

Bytes le_f64(double value) {
    Bytes bytes(8);
    const auto bits = std::bit_cast<std::uint64_t>(value);
    // Shifting the bits out lowest byte first gives little-endian order on any host. For 1.0,
    // whose bits are 0x3FF0000000000000, the result is six zero bytes, then 0xF0 and 0x3F.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(Wkb, LineStringOfTwoPoints) {
    const std::vector<Coordinate> points = {{13.5, 52.25}, {-1.0, 0.125}};
    // One byte for little-endian order, the type 2 for a line string and the point count, both as
    // four-byte integers, then x and y of each point: 1 + 4 + 4 + 2 × 16 = 41 bytes.
    const Bytes expected = concat({{0x01, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00},
                                   le_f64(13.5), le_f64(52.25), le_f64(-1.0), le_f64(0.125)});
    const Bytes written = wkb_line_string(points);
    EXPECT_EQ(written.size(), 41u);
    EXPECT_EQ(written, expected);
}

TEST(Wkb, MultiLineStrings) {
    // Without parts there is still a complete header: byte order, type 5 and a count of zero.
    EXPECT_EQ(wkb_multi_line_string({}), (Bytes{0x01, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));

    const std::vector<Polyline> parts = {{{1.0, 2.0}, {3.0, 4.0}}, {{5.0, 6.0}, {7.0, 8.0}, {9.0, 10.0}}, {}};
    // Each part is a whole line string with its own byte order and type, not just its points. The
    // empty third part therefore still takes nine bytes and is included in the count of 3.
    const Bytes expected = concat({{0x01, 0x05, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00},
                                   wkb_line_string(parts[0]), wkb_line_string(parts[1]), wkb_line_string(parts[2])});
    const Bytes written = wkb_multi_line_string(parts);
    EXPECT_EQ(written.size(), 9u + 41u + 57u + 9u);
    EXPECT_EQ(written, expected);
}

// ----------------------------------------------------------------------------
// Trip distances

TEST(DistanceProvenance, NamesMatchTheSavedOrder) {
    const std::vector<std::string> names = {"shape_dist", "shape_linref", "osm_relation", "map_matched", "crow_fly"};
    for (std::size_t index = 0; index < names.size(); ++index) {
        // Ties each name to its number, 0 for shape_dist up to 4 for crow_fly. The numbers are
        // what a record stores, so reordering the enum would change the meaning of records already
        // saved.
        const auto provenance = static_cast<DistanceProvenance>(index);
        EXPECT_EQ(provenance_name(provenance), names[index]);
        EXPECT_EQ(provenance_from_name(names[index]), provenance);
    }
    // The lookup is case-sensitive, and a name it does not know gives an empty result instead of
    // an error.
    EXPECT_FALSE(provenance_from_name("Shape_dist"));
    EXPECT_FALSE(provenance_from_name(""));
}

struct DistanceRow {
    std::uint32_t trip;
    std::vector<float> distances;
};

// Gives all rows the same provenance, as the refusals tested with it do not depend on it. The rows
// keep their order, which decides which fault is reported.
TripGeometry trip_geometry_of(const Timetable& timetable, const std::vector<DistanceRow>& rows) {
    std::vector<TripDistances> views;
    for (const DistanceRow& row : rows)
        views.push_back({TripIdx(row.trip), row.distances, DistanceProvenance::ShapeDist});
    return TripGeometry::from_trips(timetable, views);
}

TEST(TripGeometry, RefusesTheFirstFaultyRowWithItsMessage) {
    struct Case {
        std::string name;
        std::vector<DistanceRow> rows;
        GeometryError::Kind kind;
        std::string message;
    };
    // A valid row for the two-stop pattern. Next to a faulty row it shows that the other one is to
    // blame, and given twice it is the duplicate.
    const DistanceRow short_trip = {1, {0, 50}};
    // Several cases hold two faults to fix which one wins. In 0, 100, 90, NaN the decrease is at
    // position 2, but position 3 is reported because the whole row is searched for non-finite
    // values first. A repeated trip 1 is reported before the unknown trip 9 behind it. Trips left
    // out are counted only once the rows themselves have passed, so a short row is named in
    // preference.
    const std::vector<Case> cases = {
        {"trip index equal to the trip count",
         {short_trip, {2, {0, 1}}},
         GeometryError::Kind::TripOutOfRange,
         "trip index 2 is out of range (2 trips)"},
        {"too few distances",
         {{0, {0, 100, 200}}, short_trip},
         GeometryError::Kind::DistanceCountMismatch,
         "trip index 0 has 3 distances but its pattern has 4 stops"},
        {"decreasing distance",
         {{0, {0, 100, 90, 250}}, short_trip},
         GeometryError::Kind::InvalidDistance,
         "trip index 0 has a decreasing or non-finite distance at position 2"},
        {"NaN distance",
         {{0, {0, NaNf, 100, 200}}, short_trip},
         GeometryError::Kind::InvalidDistance,
         "trip index 0 has a decreasing or non-finite distance at position 1"},
        {"infinite distance",
         {short_trip, {0, {0, 1, 2, INFf}}},
         GeometryError::Kind::InvalidDistance,
         "trip index 0 has a decreasing or non-finite distance at position 3"},
        {"non-finite values are found before a decrease",
         {{0, {0, 100, 90, NaNf}}, short_trip},
         GeometryError::Kind::InvalidDistance,
         "trip index 0 has a decreasing or non-finite distance at position 3"},
        {"trip given twice",
         {short_trip, {0, {0, 1, 2, 3}}, {1, {5, 6}}},
         GeometryError::Kind::DuplicateTrip,
         "trip index 1 was given distances twice"},
        {"a later faulty row is not examined",
         {short_trip, short_trip, {9, {0}}},
         GeometryError::Kind::DuplicateTrip,
         "trip index 1 was given distances twice"},
        {"rows are examined before missing trips are counted",
         {{0, {0, 1, 2, 3}}, {1, {0}}},
         GeometryError::Kind::DistanceCountMismatch,
         "trip index 1 has 1 distances but its pattern has 2 stops"},
        {"a trip left out", {short_trip}, GeometryError::Kind::MissingTrips, "1 trip(s) were given no distances"},
        {"no rows", {}, GeometryError::Kind::MissingTrips, "2 trip(s) were given no distances"},
    };
    const Timetable timetable = two_trip_timetable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            trip_geometry_of(timetable, c.rows);
            // Without this line a constructor that throws nothing would let the case pass
            // unnoticed.
            ADD_FAILURE() << "accepted";
        } catch (const GeometryError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(TripGeometry, AcceptsEqualAndNegativeDistances) {
    const Timetable timetable = two_trip_timetable();
    const std::vector<float> long_distances = {0, 100, 100, 250};
    const std::vector<float> short_distances = {-40, -10};
    // The rows come in reverse trip order, yet the stored lists must follow the trip index: the
    // four distances of trip 0 first, then the two of trip 1, each with its own provenance.
    const std::vector<TripDistances> rows = {{TripIdx(1), short_distances, DistanceProvenance::CrowFly},
                                             {TripIdx(0), long_distances, DistanceProvenance::OsmRelation}};
    const TripGeometry geometry = TripGeometry::from_trips(timetable, rows);
    EXPECT_EQ(as_vector(geometry.trip_offsets()), (std::vector<std::uint32_t>{0, 4, 6}));
    EXPECT_EQ(as_vector(geometry.distances()), (std::vector<float>{0, 100, 100, 250, -40, -10}));
    EXPECT_EQ(geometry.provenance_of(TripIdx(0)), DistanceProvenance::OsmRelation);
    EXPECT_EQ(geometry.provenance_of(TripIdx(1)), DistanceProvenance::CrowFly);
    // A leg is the distance at the alighting position minus that at the boarding position: 250 -
    // 100 = 150 here, and -10 - (-40) = 30 below. Negative values are fine because only the
    // difference counts.
    EXPECT_EQ(geometry.leg_distance(TripIdx(0), 1, 3), 150.0f);
    EXPECT_EQ(geometry.leg_distance(TripIdx(1), 0, 1), 30.0f);
    // Trip 1 has positions 0 and 1 only, so alighting at 2 is refused and does not read into a
    // neighbouring trip's distances.
    EXPECT_THROW(geometry.leg_distance(TripIdx(1), 0, 2), InternalError);
}

TEST(TripGeometry, LegDistanceSubtractsInSinglePrecision) {
    // 16777216 - 0.1 is not representable in single precision: the single
    // difference rounds back to 16777216, the double one would not.
    const Timetable timetable = two_trip_timetable();
    // Just below 16777216, which is 2 to the 24th, neighbouring floats are 1 apart, so subtracting
    // 0.1 rounds back to the same number.
    const std::vector<float> long_distances = {0.1f, 1.0f, 2.0f, 16777216.0f};
    const std::vector<float> short_distances = {0, 1};
    const std::vector<TripDistances> rows = {{TripIdx(0), long_distances, DistanceProvenance::ShapeDist},
                                             {TripIdx(1), short_distances, DistanceProvenance::ShapeDist}};
    const TripGeometry geometry = TripGeometry::from_trips(timetable, rows);
    const double ridden = geometry.leg_distance(TripIdx(0), 0, 3);
    EXPECT_EQ(ridden, 16777216.0);
    // Shows that the two ways of subtracting really differ for these values; otherwise the check
    // above would prove nothing about the precision used.
    EXPECT_NE(ridden, static_cast<double>(16777216.0f) - static_cast<double>(0.1f));
}

TEST(TripGeometry, CallerDistancesNarrowToSinglePrecision) {
    constexpr float max = std::numeric_limits<float>::max();
    EXPECT_EQ(metres_as_f32(1e40), INFf);
    EXPECT_EQ(metres_as_f32(-1e40), -INFf);
    // Exactly halfway between the largest float and the next power of two. The tie rounds away
    // from the largest float and so overflows to infinity.
    EXPECT_EQ(metres_as_f32(0x1.ffffffp+127), INFf);
    // The double directly below that halfway point, which still rounds down to the largest float.
    // Together the two lines pin the exact limit.
    EXPECT_EQ(metres_as_f32(0x1.fffffefffffffp+127), max);
    EXPECT_EQ(metres_as_f32(static_cast<double>(max)), max);
    EXPECT_EQ(metres_as_f32(0.1), 0.1f);
    EXPECT_TRUE(std::isnan(metres_as_f32(NaN)));
}

TEST(TripGeometry, RecordRoundTrip) {
    const Timetable timetable = two_trip_timetable();
    const std::vector<float> long_distances = {0, 12.5f, 12.5f, 99};
    const std::vector<float> short_distances = {3, 4};
    const std::vector<TripDistances> rows = {{TripIdx(0), long_distances, DistanceProvenance::MapMatched},
                                             {TripIdx(1), short_distances, DistanceProvenance::CrowFly}};
    const TripGeometry geometry = TripGeometry::from_trips(timetable, rows);
    const Bytes bytes = encode_record(geometry);
    // Eight bytes of overhead for each of the three lists, then four bytes each for 3 offsets, 6
    // distances and 2 provenances: 24 + 12 + 24 + 8 = 68.
    EXPECT_EQ(bytes.size(), 3 * 8 + 4 * 3 + 4 * 6 + 4 * 2u);
    EXPECT_EQ(decode_record<TripGeometry>(bytes), geometry);

    // Runs the same encode into a sink that only counts, so the size it announces must equal the
    // number of bytes really written.
    codec::SizeCounter size;
    codec::Encoder counting(size);
    geometry.encode(counting);
    EXPECT_EQ(size.size(), bytes.size());
}

TEST(TripGeometry, DecodeRefusesUnknownProvenanceAndLooseOffsets) {
    // Writes the three lists in the order in which the record holds them, with contents that no
    // TripGeometry built from trips would have.
    const auto record = [](std::vector<std::uint32_t> offsets, std::vector<float> distances,
                           std::vector<std::uint32_t> provenance) {
        codec::ByteBuffer buffer;
        codec::Encoder out(buffer);
        out.write_values(offsets);
        out.write_values(distances);
        out.write_values(provenance);
        return std::move(buffer).take();
    };
    // A sound record with the highest known provenance, 4. It shows that the layout written above
    // is right, so the refusals below come from the changed values.
    EXPECT_NO_THROW(decode_record<TripGeometry>(record({0, 2}, {1, 2}, {4})));
    EXPECT_THROW(decode_record<TripGeometry>(record({0, 2}, {1, 2}, {5})), codec::DecodeError);
    // The offsets promise three distances where there are two. The next records have offsets that
    // go down, two provenances for a single trip, and no offsets at all.
    EXPECT_THROW(decode_record<TripGeometry>(record({0, 3}, {1, 2}, {0})), codec::DecodeError);
    EXPECT_THROW(decode_record<TripGeometry>(record({0, 2, 1}, {1, 2}, {0, 0})), codec::DecodeError);
    EXPECT_THROW(decode_record<TripGeometry>(record({0, 2}, {1, 2}, {0, 0})), codec::DecodeError);
    EXPECT_THROW(decode_record<TripGeometry>(record({}, {}, {})), codec::DecodeError);
}

// ----------------------------------------------------------------------------
// Leg geometry

struct PolylineData {
    // The three lists run in parallel: entry i of each belongs to vertex i, so they need equal
    // lengths. The measures must not decrease, but two neighbours may be equal.
    std::vector<double> lons;
    std::vector<double> lats;
    std::vector<double> measures;
};

struct PositionRow {
    // polyline is an index into the list of polylines. positions holds one value for each stop of
    // the trip's pattern, on the same scale as that polyline's measures.
    std::uint32_t trip;
    std::uint32_t polyline;
    std::vector<double> positions;
};

// Polyline 0: four vertices along measures 0, 10, 20, 30. Polyline 1: a
// zero-length segment in the middle (measures 0, 10, 10, 20).
std::vector<PolylineData> two_polylines() {
    // On polyline 1 the longitude jumps from 1 to 5 while the measure stays at 10, so that one
    // measure belongs to two different points.
    return {{{0, 1, 2, 3}, {50, 50, 51, 51}, {0, 10, 20, 30}}, {{0, 1, 5, 6}, {0, 0, 0, 0}, {0, 10, 10, 20}}};
}

// Valid input that the refusal cases spoil. Trip 1 boards at 10, right on the doubled measure of
// polyline 1, and alights at 15, halfway along its last segment.
std::vector<PositionRow> good_rows() { return {{0, 0, {0, 5, 20, 30}}, {1, 1, {10, 15}}}; }

// Polylines keep their order, so the index in a row still points at the same one. Errors from the
// constructor reach the caller.
LegGeometry leg_geometry_of(const Timetable& timetable, const std::vector<PolylineData>& polylines,
                            const std::vector<PositionRow>& rows) {
    std::vector<PolylineInput> polyline_views;
    for (const PolylineData& polyline : polylines)
        polyline_views.push_back({polyline.lons, polyline.lats, polyline.measures});
    std::vector<TripStopPositions> row_views;
    for (const PositionRow& row : rows) row_views.push_back({TripIdx(row.trip), row.polyline, row.positions});
    return LegGeometry(timetable, polyline_views, row_views);
}

TEST(LegGeometry, RefusesTheFirstFaultWithItsMessage) {
    using Kind = LegGeometryError::Kind;
    struct Case {
        std::string name;
        // Changes valid input in place. It receives both lists, as a case may need a fault in
        // each.
        std::function<void(std::vector<PolylineData>&, std::vector<PositionRow>&)> spoil;
        Kind kind;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"one vertex",
         [](auto& p, auto&) { p[1] = {{0}, {0}, {0}}; },
         Kind::MalformedPolyline,
         "polyline 1 is malformed"},
        {"lists of different lengths",
         [](auto& p, auto&) { p[0].lats.pop_back(); },
         Kind::MalformedPolyline,
         "polyline 0 is malformed"},
        {"decreasing measure",
         [](auto& p, auto&) { p[1].measures = {0, 10, 9, 20}; },
         Kind::MalformedPolyline,
         "polyline 1 is malformed"},
        {"non-finite latitude",
         [](auto& p, auto&) { p[1].lats[2] = NaN; },
         Kind::MalformedPolyline,
         "polyline 1 is malformed"},
        {"polylines are checked before rows",
         [](auto& p, auto& r) {
             // Polyline 1 and row 0 are both faulty here. The polyline is reported, so all
             // polylines are checked before the first row is looked at.
             p[1].lons[0] = INFINITY;
             r[0].trip = 7;
         },
         Kind::MalformedPolyline,
         "polyline 1 is malformed"},
        {"trip index equal to the trip count",
         [](auto&, auto& r) { r[1].trip = 2; },
         Kind::TripOutOfRange,
         "trip index 2 is out of range (2 trips)"},
        {"polyline out of range",
         [](auto&, auto& r) { r[0].polyline = 2; },
         Kind::PolylineOutOfRange,
         "trip index 0 references a polyline out of range (2 polylines)"},
        {"too few positions",
         [](auto&, auto& r) { r[0].positions.pop_back(); },
         Kind::InvalidStopPositions,
         "trip index 0 has invalid stop positions"},
        {"NaN position",
         [](auto&, auto& r) { r[1].positions[0] = NaN; },
         Kind::InvalidStopPositions,
         "trip index 1 has invalid stop positions"},
        {"decreasing positions",
         [](auto&, auto& r) { r[0].positions = {0, 5, 4, 30}; },
         Kind::InvalidStopPositions,
         "trip index 0 has invalid stop positions"},
        {"position well before the first measure",
         [](auto&, auto& r) { r[0].positions[0] = -0.000002; },
         Kind::InvalidStopPositions,
         "trip index 0 has invalid stop positions"},
        {"position well beyond the last measure",
         [](auto&, auto& r) { r[0].positions[3] = 30.000002; },
         Kind::InvalidStopPositions,
         "trip index 0 has invalid stop positions"},
        {"trip given twice",
         [](auto&, auto& r) { r.push_back(r[0]); },
         Kind::DuplicateTrip,
         "trip index 0 was given positions twice"},
        {"a trip left out", [](auto&, auto& r) { r.pop_back(); }, Kind::MissingTrips, "1 trip(s) were given no positions"},
    };
    const Timetable timetable = two_trip_timetable();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh copies for each case, because spoil edits them and a fault must not carry over
        // into the next one.
        std::vector<PolylineData> polylines = two_polylines();
        std::vector<PositionRow> rows = good_rows();
        c.spoil(polylines, rows);
        try {
            leg_geometry_of(timetable, polylines, rows);
            ADD_FAILURE() << "accepted";
        } catch (const LegGeometryError& error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(LegGeometry, AcceptsPositionsWithinTheTolerance) {
    const Timetable timetable = two_trip_timetable();
    std::vector<PositionRow> rows = good_rows();
    // Half a millionth outside the measures is accepted at either end, while the refusal cases
    // above use two millionths. The tolerance must lie between the two.
    rows[0].positions.front() = -0.0000005;
    rows[0].positions.back() = 30.0000005;
    const LegGeometry geometry = leg_geometry_of(timetable, two_polylines(), rows);
    EXPECT_EQ(as_vector(geometry.trip_polyline()), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(as_vector(geometry.trip_stop_offsets()), (std::vector<std::uint32_t>{0, 4, 6}));
    // Offsets into the shared vertex lists: vertices 0 to 3 belong to polyline 0 and 4 to 7 to
    // polyline 1.
    EXPECT_EQ(as_vector(geometry.polyline_offsets()), (std::vector<std::uint32_t>{0, 4, 8}));
    // The tolerated ends interpolate to the end vertices.
    const Polyline ride = geometry.leg_coordinates(TripIdx(0), 0, 3);
    EXPECT_EQ(ride.front(), (Coordinate{0, 50}));
    EXPECT_EQ(ride.back(), (Coordinate{3, 51}));
}

TEST(LegGeometry, InterpolatesAlongThePolyline) {
    const Timetable timetable = two_trip_timetable();
    const LegGeometry geometry = leg_geometry_of(timetable, two_polylines(), good_rows());
    // The measures of both polylines lie in one list, four each. interpolate takes the index of
    // the polyline's first vertex, 0 or 4, along with the matching part of the measures, and the
    // two have to agree.
    const std::span<const double> first = geometry.measures().subspan(0, 4);
    const std::span<const double> second = geometry.measures().subspan(4, 4);
    struct Case {
        std::string name;
        std::size_t first_vertex;
        std::span<const double> measures;
        double x;
        Coordinate expected;
    };
    // Measure 15 is halfway from 10 at (1, 50) to 20 at (2, 51), which gives (1.5, 50.5). Measures
    // outside the polyline give its end vertex. At the doubled measure 10 the first point (1, 0)
    // is taken, and at 15 the last segment from 5 to 6 gives 5.5.
    const std::vector<Case> cases = {
        {"before the first vertex", 0, first, -5, {0, 50}},
        {"at the first vertex", 0, first, 0, {0, 50}},
        {"inside a segment", 0, first, 15, {1.5, 50.5}},
        {"at an inner vertex", 0, first, 20, {2, 51}},
        {"beyond the last vertex", 0, first, 99, {3, 51}},
        {"zero-length segment gives its first vertex", 4, second, 10, {1, 0}},
        {"just past the zero-length segment", 4, second, 15, {5.5, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exact comparison works because the expected halves can be represented in binary without
        // rounding.
        EXPECT_EQ(geometry.interpolate(c.first_vertex, c.measures, c.x), c.expected);
    }
}

TEST(LegGeometry, RideCoordinates) {
    const Timetable timetable = two_trip_timetable();
    // Trip 0's stops lie at measures 0, 5, 20 and 30 of polyline 0; trip 1's
    // at 10 and 15 of polyline 1.
    const LegGeometry geometry = leg_geometry_of(timetable, two_polylines(), good_rows());
    struct Case {
        std::string name;
        std::uint32_t trip;
        StopPosition board;
        StopPosition alight;
        Polyline expected;
    };
    // A ride is the board point, the vertices with a measure strictly between the stops, and the
    // alight point. From 5 to 30 the vertices at 10 and 20 are added, and the one at 30 is the
    // alight point itself. For trip 1, from 10 to 15, both vertices at measure 10 are left out, so
    // (5, 0) does not appear.
    const std::vector<Case> cases = {
        {"board and alight on one segment", 0, 0, 1, {{0, 50}, {0.5, 50}}},
        {"inner vertices between the stops", 0, 1, 3, {{0.5, 50}, {1, 50}, {2, 51}, {3, 51}}},
        {"a vertex at the alight stop is not repeated", 0, 1, 2, {{0.5, 50}, {1, 50}, {2, 51}}},
        {"a vertex at the board stop is not repeated", 0, 2, 3, {{2, 51}, {3, 51}}},
        {"board at a doubled vertex", 1, 0, 1, {{1, 0}, {5.5, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(geometry.leg_coordinates(TripIdx(c.trip), c.board, c.alight), c.expected);
    }
    // Position 2 is past the end of a two-stop trip, and in the next line trip 2 equals the trip
    // count. Both are refused and not read from a neighbour's entries.
    EXPECT_THROW(geometry.leg_coordinates(TripIdx(1), 0, 2), InternalError);
    EXPECT_THROW(geometry.leg_coordinates(TripIdx(2), 0, 1), InternalError);
}

TEST(LegGeometry, RecordRoundTripAndSize) {
    const Timetable timetable = two_trip_timetable();
    const LegGeometry geometry = leg_geometry_of(timetable, two_polylines(), good_rows());
    // Wrapped in an optional so that the writing and reading of the optional itself is covered as
    // well.
    const std::optional<LegGeometry> installed = geometry;
    codec::ByteBuffer buffer;
    codec::Encoder out(buffer);
    out.write_optional(installed, [](codec::Encoder& e, const LegGeometry& g) { g.encode(e); });
    // u32 entries: 3 polyline offsets, 2 trip polylines, 3 trip stop
    // offsets; f64 entries: 8 × 3 vertex values, 6 stop positions.
    EXPECT_EQ(buffer.size(), 1 + 7 * 8 + 4 * (3 + 2 + 3) + 8 * (24 + 6u));

    codec::Decoder in(buffer.bytes());
    const auto decoded = in.read_optional([](codec::Decoder& d) { return LegGeometry::decode(d); });
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, geometry);
    EXPECT_EQ(in.remaining(), 0u);
}

TEST(LegGeometry, DecodeRefusesIndicesOutsideItsLists) {
    const Timetable timetable = two_trip_timetable();
    const LegGeometry geometry = leg_geometry_of(timetable, two_polylines(), good_rows());
    // Writes the seven lists in record order, taking five from the valid geometry and two from the
    // caller, so that a refusal can be traced to the list that was changed.
    const auto with = [&](std::vector<std::uint32_t> trip_polyline, std::vector<double> lats) {
        codec::ByteBuffer buffer;
        codec::Encoder out(buffer);
        out.write_values(geometry.polyline_offsets());
        out.write_values(geometry.lons());
        out.write_values(lats);
        out.write_values(geometry.measures());
        out.write_values(trip_polyline);
        out.write_values(geometry.trip_stop_offsets());
        out.write_values(geometry.stop_positions());
        return std::move(buffer).take();
    };
    const std::vector<double> lats(geometry.lats().begin(), geometry.lats().end());
    // With unchanged lists the record decodes to the original, which proves the order used above
    // before any list is spoiled.
    EXPECT_EQ(decode_record<LegGeometry>(with({0, 1}, lats)), geometry);
    // There are two polylines, so index 2 is the first invalid one. Next comes one polyline entry
    // for two trips, then seven latitudes for eight vertices.
    EXPECT_THROW(decode_record<LegGeometry>(with({0, 2}, lats)), codec::DecodeError);
    EXPECT_THROW(decode_record<LegGeometry>(with({0}, lats)), codec::DecodeError);
    EXPECT_THROW(decode_record<LegGeometry>(with({0, 1}, std::vector<double>(lats.begin(), lats.end() - 1))),
                 codec::DecodeError);
}

}  // namespace
}  // namespace tarnio::geometry
