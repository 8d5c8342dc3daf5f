/*
 * Exercises the timetable core from building to binary record. Tests feed patterns and trips to a
 * TimetableBuilder, consume it with finish, and compare the flat arrays of the resulting
 * Timetable: offsets, trips sorted within their patterns, and the positions at which patterns
 * serve a stop. The record tests encode a small sample and compare it with RawTimetable, which
 * writes the same layout by hand, then feed cut, oversized and contradictory records to the
 * decoder. Errors are told apart by type and kind: TimetableError for refused input, InternalError
 * for bad indices, DecodeError for bad bytes.
 */
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "codec/codec.h"
#include "timetable/builder.h"
#include "timetable/timetable.h"
#include "support/timetable_fixture.h"

namespace tarnio {
namespace {

using Bytes = std::vector<std::uint8_t>;

using fixture::row;
using fixture::stops;

// Spells the expected answer of occurrences_of: each pair is a pattern index and the zero-based
// position of the stop within it. So {{0, 1}, {1, 1}} says that the stop is second in pattern 0
// and second in pattern 1.
std::vector<PatternStop> occurrences(std::initializer_list<std::pair<std::uint32_t, StopPosition>> values) {
    std::vector<PatternStop> result;
    for (auto [pattern, position] : values) result.push_back({PatternIdx(pattern), position});
    return result;
}

// Copies a span into a vector because spans have no operator==, while vectors can be compared and
// printed by the test macros. T is deduced from the span, so a plain vector cannot be passed
// without naming the type.
template <class T>
std::vector<T> to_vector(std::span<const T> values) {
    return {values.begin(), values.end()};
}

// ----------------------------------------------------------------------------
// Builder refusals

TEST(TimetableBuilder, RefusalsNameTheFaultAndLeaveTheBuilderUnchanged) {
    using Call = std::function<void(TimetableBuilder&)>;
    // One stop more than a 16-bit count can express. Stop 0 exists in the builder under test, so
    // the length is the sole ground for refusal. The lambda below captures this by reference,
    // which works because the vector outlives the loop over the cases.
    const std::vector<StopIdx> too_long(65536, StopIdx(0));
    const struct {
        const char* name;
        Call call;
        const char* message;
        std::string debug;
    } cases[] = {
        {"empty pattern", [](TimetableBuilder& b) { b.add_pattern({}, 1); }, "pattern has no stops", "EmptyPattern"},
        {"stop equal to the count, first bad stop named",
         [](TimetableBuilder& b) { b.add_pattern(stops({0, 5, 9}), 1); }, "stop index 5 is out of range (5 stops)",
         "StopOutOfRange { stop: 5, stop_count: 5 }"},
        {"pattern longer than positions can count",
         [&](TimetableBuilder& b) { b.add_pattern(too_long, 1); },
         "pattern has 65536 stops; at most 65535 are supported", "PatternTooLong { stops: 65536 }"},
        {"pattern index equal to the pattern count",
         [](TimetableBuilder& b) { b.add_trip(PatternIdx(1), row({1, 2, 3, 4}), 7, 0); }, "unknown pattern index 1",
         "UnknownPattern { pattern: 1 }"},
        {"too few stop times", [](TimetableBuilder& b) { b.add_trip(PatternIdx(0), row({1, 2}), 7, 0); },
         "trip (source 7) has 2 stop times but its pattern has 4 stops",
         "StopTimeCountMismatch { source: 7, stop_times: 2, pattern_stops: 4 }"},
        {"departure before arrival at position 0",
         [](TimetableBuilder& b) { b.add_trip(PatternIdx(0), {{100, 99}, {200, 200}, {300, 300}, {400, 400}}, 8, 0); },
         "trip (source 8) has stop times going backwards at position 0",
         "NonIncreasingStopTimes { source: 8, position: 0 }"},
        {"arrival before the previous departure at position 3",
         [](TimetableBuilder& b) { b.add_trip(PatternIdx(0), {{100, 100}, {200, 200}, {300, 310}, {305, 320}}, 9, 0); },
         "trip (source 9) has stop times going backwards at position 3",
         "NonIncreasingStopTimes { source: 9, position: 3 }"},
    };
    // Every case starts from a fresh builder with 5 stops, one four-stop pattern and one trip.
    // Pattern index 0 is therefore valid, 1 is the first unknown one, and a trip needs exactly
    // four stop times.
    for (const auto& c : cases) {
        TimetableBuilder builder(5);
        builder.add_pattern(stops({0, 1, 2, 3}), 4);
        builder.add_trip(PatternIdx(0), row({10, 20, 30, 40}), 1, 0);
        // The copy must be taken before the call: comparing it with the builder afterwards shows
        // whether a refused call left partial state behind, such as stops appended before the bad
        // one was met.
        const TimetableBuilder before = builder;
        try {
            c.call(builder);
            // Records a failure without ending the test, so the remaining cases still run and the
            // builder is still compared.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const TimetableError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.name;
            EXPECT_EQ(error.debug(), c.debug) << c.name;
        }
        EXPECT_TRUE(builder == before) << c.name;
    }
}

// The accepting side of the limits that the refusal cases probe: times may stand still but not go
// back, and 65535 stops pass where 65536 do not.
TEST(TimetableBuilder, AcceptsEqualTimesAndTheLongestPattern) {
    TimetableBuilder builder(3);
    const PatternIdx p = builder.add_pattern(stops({0, 1, 2}), 0);
    // Dwell of zero and arrival equal to the previous departure.
    builder.add_trip(p, {{100, 100}, {110, 120}, {120, 120}}, 0, 0);
    // The same stop may follow itself, so one valid index repeated is enough to reach the length
    // limit.
    const std::vector<StopIdx> longest(65535, StopIdx(2));
    EXPECT_EQ(builder.add_pattern(longest, 0), PatternIdx(1));
    // The longest pattern gets no trip, so the count covers just the one trip on p. finish is
    // called on an rvalue because it uses the builder up.
    EXPECT_EQ(std::move(builder).finish().trip_count(), 1u);
}

// ----------------------------------------------------------------------------
// finish

TEST(TimetableBuilder, OvertakingTripsSplitIntoSiblingPatterns) {
    TimetableBuilder builder(3);
    const PatternIdx p = builder.add_pattern(stops({0, 1, 2}), 42);
    // Added out of departure order. B leaves after A but arrives first, so
    // it cannot share A's pattern; C follows A everywhere and joins it.
    builder.add_trip(p, row({300, 400, 600}), 3, 0);  // C
    // At the middle stop B and A are both at 300, which is allowed. The break comes at the last
    // stop, where B arrives at 400 and A at 500.
    builder.add_trip(p, row({200, 300, 400}), 2, 0);  // B
    builder.add_trip(p, row({100, 300, 500}), 1, 0);  // A
    const Timetable t = std::move(builder).finish();

    // Sorted by departure the trips are A, B, C. A opens the first pattern and B, overtaking A,
    // opens a sibling. C would fit behind B too, with 400 after 300 and 600 after 400, but goes to
    // the first sibling that can take it.
    ASSERT_EQ(t.pattern_count(), 2u);
    for (std::uint32_t q = 0; q < 2; ++q) {
        EXPECT_EQ(to_vector(t.stops_of(PatternIdx(q))), stops({0, 1, 2}));
        EXPECT_EQ(t.route_of(PatternIdx(q)), 42u);
    }
    EXPECT_EQ(to_vector(t.trip_source()), (std::vector<std::uint32_t>{1, 3, 2}));  // A, C | B
    // Trip ranges are half open: pattern 0 owns trips 0 and 1, pattern 1 owns trip 2. Trips are
    // renumbered so that those of one pattern lie together.
    EXPECT_EQ(t.trips_of(PatternIdx(0)), (TripRange{0, 2}));
    EXPECT_EQ(t.trips_of(PatternIdx(1)), (TripRange{2, 3}));
    EXPECT_EQ(to_vector(t.trip_pattern()), (std::vector<PatternIdx>{PatternIdx(0), PatternIdx(0), PatternIdx(1)}));
    // Two trips of three stops fill six stop times, so the second block starts at 6. There is one
    // entry per pattern and no closing total, unlike the other offset lists.
    EXPECT_EQ(to_vector(t.pattern_stop_time_offsets()), (std::vector<std::uint32_t>{0, 6}));
    EXPECT_EQ(to_vector(t.trip_stop_times(TripIdx(1))), row({300, 400, 600}));
    EXPECT_EQ(to_vector(t.trip_stop_times(TripIdx(2))), row({200, 300, 400}));
    EXPECT_EQ(to_vector(t.occurrences_of(StopIdx(1))), occurrences({{0, 1}, {1, 1}}));
}

// The builder's sort must be stable and must compare more than the first departure, otherwise the
// trip order would depend on how the trips happened to be added.
TEST(TimetableBuilder, TiesKeepInsertionOrderAndLaterTimesBreakThem) {
    TimetableBuilder builder(2);
    const PatternIdx p = builder.add_pattern(stops({0, 1}), 0);
    builder.add_trip(p, row({100, 200}), 5, 0);
    builder.add_trip(p, row({100, 150}), 6, 0);  // same departure, earlier arrival: sorts first
    builder.add_trip(p, row({100, 200}), 3, 1);  // identical to source 5: stays after it
    const Timetable t = std::move(builder).finish();
    // Trips with equal times do not overtake each other, so no sibling pattern appears.
    ASSERT_EQ(t.pattern_count(), 1u);
    // Source 6 leads because 150 is before 200. Sources 5 and 3 tie at both stops and stay as
    // added; ordering them by source number would have put 3 first.
    EXPECT_EQ(to_vector(t.trip_source()), (std::vector<std::uint32_t>{6, 5, 3}));
    EXPECT_EQ(to_vector(t.trip_service()), (std::vector<std::uint32_t>{0, 0, 1}));
}

TEST(TimetableBuilder, PatternsWithoutTripsVanishAndShiftLaterIndices) {
    TimetableBuilder builder(4);
    builder.add_pattern(stops({0, 1}), 10);  // never gets a trip
    // The builder hands out index 1 here, but the finished timetable knows this pattern as 0.
    // Indices returned by add_pattern are thus good for adding trips, not for reading the result.
    const PatternIdx second = builder.add_pattern(stops({2, 3}), 20);
    builder.add_trip(second, row({5, 6}), 0, 0);
    const Timetable t = std::move(builder).finish();
    ASSERT_EQ(t.pattern_count(), 1u);
    EXPECT_EQ(to_vector(t.stops_of(PatternIdx(0))), stops({2, 3}));
    EXPECT_EQ(t.route_of(PatternIdx(0)), 20u);
    EXPECT_TRUE(t.occurrences_of(StopIdx(0)).empty());
    // One entry per stop plus a closing total. Stops 0 and 1 own nothing since their pattern
    // vanished, stop 2 owns entry 0 and stop 3 owns entry 1.
    EXPECT_EQ(to_vector(t.stop_pattern_offsets()), (std::vector<std::uint32_t>{0, 0, 0, 1, 2}));
}

TEST(TimetableBuilder, StopVisitedTwiceIsListedTwice) {
    TimetableBuilder builder(3);
    builder.add_pattern(stops({2, 0, 2}), 0);  // a loop
    builder.add_trip(PatternIdx(0), row({1, 2, 3}), 0, 0);
    const Timetable t = std::move(builder).finish();
    // Occurrences are ordered by pattern and then by position, so both visits of the loop stay
    // distinguishable: boarding at position 0 is not the same as boarding at position 2.
    EXPECT_EQ(to_vector(t.occurrences_of(StopIdx(2))), occurrences({{0, 0}, {0, 2}}));
    EXPECT_EQ(to_vector(t.occurrences_of(StopIdx(0))), occurrences({{0, 1}}));
    EXPECT_TRUE(t.occurrences_of(StopIdx(1)).empty());
}

TEST(TimetableBuilder, NoTripsGiveAnEmptyTimetableOverAllStops) {
    TimetableBuilder builder(3);
    builder.add_pattern(stops({0, 1}), 0);
    const Timetable t = std::move(builder).finish();
    EXPECT_EQ(t.stop_count(), 3u);
    EXPECT_EQ(t.pattern_count(), 0u);
    EXPECT_EQ(t.trip_count(), 0u);
    // Even without occurrences there are stop count plus one offsets, so looking up a stop needs
    // no special case for an empty timetable.
    EXPECT_EQ(to_vector(t.stop_pattern_offsets()), (std::vector<std::uint32_t>{0, 0, 0, 0}));
    EXPECT_TRUE(t.pattern_stops().empty());
    EXPECT_TRUE(t.stop_patterns().empty());
}

TEST(Timetable, IndicesOutsideTheTimetableAreInternalErrors) {
    TimetableBuilder builder(2);
    builder.add_pattern(stops({0, 1}), 0);
    builder.add_trip(PatternIdx(0), row({1, 2}), 0, 0);
    const Timetable t = std::move(builder).finish();
    // The reads are wrapped in functions so that each one runs, and throws, inside the try block
    // below rather than while the list is being built. Index 1 is the first invalid one, since a
    // single pattern exists.
    const std::vector<std::pair<std::function<void()>, std::string>> pattern_reads{
        {[&] { (void)t.stops_of(PatternIdx(1)); }, "internal error: pattern index 1 out of range (1 patterns)"},
        {[&] { (void)t.trips_of(PatternIdx(3)); }, "internal error: pattern index 3 out of range (1 patterns)"},
        {[&] { (void)t.stop_times_of(PatternIdx(1)); }, "internal error: pattern index 1 out of range (1 patterns)"},
        {[&] { (void)t.route_of(PatternIdx(2)); }, "internal error: pattern index 2 out of range (1 patterns)"}};
    for (const auto& [read, message] : pattern_reads) {
        try {
            read();
            ADD_FAILURE() << "no error: " << message;
        } catch (const InternalError& error) {
            EXPECT_EQ(std::string(error.what()), message);
        }
    }
    EXPECT_THROW(t.trip_stop_times(TripIdx(1)), InternalError);
    EXPECT_THROW(t.occurrences_of(StopIdx(2)), InternalError);
}

// ----------------------------------------------------------------------------
// Record

// The two-pattern sample: stops 0-1 (route 7) and 1-2 (route 8), one trip each.
Timetable two_pattern_sample() {
    // The trips are added in the opposite order to their patterns, so finish has to regroup them:
    // source 11 goes in first but comes out second. The dwell from 200 to 210 makes arrival and
    // departure differ, so swapping them would show in the bytes.
    TimetableBuilder builder(3);
    builder.add_pattern(stops({0, 1}), 7);
    builder.add_pattern(stops({1, 2}), 8);
    builder.add_trip(PatternIdx(1), row({300, 400}), 11, 1);
    builder.add_trip(PatternIdx(0), {{100, 100}, {200, 210}}, 10, 0);
    return std::move(builder).finish();
}

TEST(TimetableFixture, BuildsPatternsInOrderWithCountingSources) {
    // Sources count through the trips as listed, across patterns: 0, then 1 for the trip at 600
    // and 2 for the one at 400. Sorting by departure swaps the last two, hence 0, 2, 1.
    const Timetable t = fixture::timetable(4, {{stops({0, 1, 2}), 7, {row({100, 200, 300})}},
                                               {stops({2, 3}), 8, {row({600, 700}), row({400, 500})}}});
    ASSERT_EQ(t.pattern_count(), 2u);
    EXPECT_EQ(to_vector(t.trip_source()), (std::vector<std::uint32_t>{0, 2, 1}));
}

// The record's fields as plain numbers, written out independently of the
// codec so that a layout slip in either shows up.
struct RawTimetable {
    // The defaults describe two_pattern_sample. Tests for broken records change a field or two and
    // leave the rest consistent.
    std::uint32_t stop_count = 3;
    // Pattern p owns the stops from entry p up to entry p + 1, so pattern 0 has stops 0 and 1, and
    // pattern 1 has stops 1 and 2.
    std::vector<std::uint32_t> pattern_stop_offsets = {0, 2, 4};
    std::vector<std::uint32_t> pattern_stops = {0, 1, 1, 2};
    std::vector<std::uint32_t> pattern_trip_offsets = {0, 1, 2};
    std::vector<std::uint32_t> pattern_stop_time_offsets = {0, 2};
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stop_times = {{100, 100}, {200, 210}, {300, 300}, {400, 400}};
    std::vector<std::uint32_t> trip_pattern = {0, 1};
    std::vector<std::uint32_t> trip_source = {10, 11};
    std::vector<std::uint32_t> trip_service = {0, 1};
    std::vector<std::uint32_t> pattern_route = {7, 8};
    // Stop 1 owns entries 1 and 2 of the list below: position 1 of pattern 0 and position 0 of
    // pattern 1.
    std::vector<std::uint32_t> stop_pattern_offsets = {0, 1, 3, 4};
    std::vector<std::pair<std::uint32_t, std::uint16_t>> stop_patterns = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};

    Bytes bytes() const {
        Bytes out;
        // Writes the low byte first. For example, 400 in four bytes becomes 0x90, 0x01, 0, 0. The
        // value is 64 bits wide so that the largest shift, 56 for an eight-byte count, stays
        // defined.
        auto le = [&](std::uint64_t value, int width) {
            for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        };
        auto list = [&](const std::vector<std::uint32_t>& values) {
            le(values.size(), 8);
            for (auto v : values) le(v, 4);
        };
        // The stop count stands alone, without a length in front. The order from here on is the
        // record's order, and the hand-computed offset in HugeClaimedCountFailsWithoutAllocating
        // depends on it.
        le(stop_count, 4);
        list(pattern_stop_offsets);
        list(pattern_stops);
        list(pattern_trip_offsets);
        list(pattern_stop_time_offsets);
        le(stop_times.size(), 8);
        // The comma operator evaluates left to right, which keeps the arrival ahead of the
        // departure.
        for (auto [arrival, departure] : stop_times) le(arrival, 4), le(departure, 4);
        list(trip_pattern);
        list(trip_source);
        list(trip_service);
        list(pattern_route);
        list(stop_pattern_offsets);
        le(stop_patterns.size(), 8);
        // A position takes two bytes, so an entry is six bytes long with no padding.
        for (auto [pattern, position] : stop_patterns) le(pattern, 4), le(position, 2);
        return out;
    }
};

// Drives the same Timetable::encode into whichever sink is given, so that the buffer, the size
// counter and the hash can be compared as results of one sequence of writes.
template <class Sink>
void encode_into(Sink& sink, const Timetable& t) {
    codec::Encoder encoder(sink);
    t.encode(encoder);
}

Bytes encode(const Timetable& t) {
    codec::ByteBuffer buffer;
    encode_into(buffer, t);
    return std::move(buffer).take();
}

Timetable decode(const Bytes& bytes) {
    codec::Decoder decoder(bytes);
    return Timetable::decode(decoder);
}

TEST(TimetableRecord, TwoPatternSampleIsByteExact) {
    const Bytes bytes = encode(two_pattern_sample());
    EXPECT_EQ(bytes, RawTimetable{}.bytes());
    // The stop count, eleven list lengths, 24 four-byte values in nine lists, four stop times of
    // eight bytes and four occurrences of six: 4 + 88 + 96 + 32 + 24 = 244.
    EXPECT_EQ(bytes.size(), 4 + 11 * 8 + 4 * (3 + 4 + 3 + 2 + 2 + 2 + 2 + 2 + 4) + 8 * 4 + 6 * 4);
}

TEST(TimetableRecord, RoundTripReproducesEveryField) {
    TimetableBuilder builder(6);
    // The values are picked to strain the fields: a route and a source with the top bit set, a
    // stop visited twice, and below, times too large for 16 bits.
    builder.add_pattern(stops({5, 0, 5, 3}), 4000000000u);
    builder.add_pattern(stops({1, 2}), 0);
    builder.add_trip(PatternIdx(0), row({100, 200, 300, 400}), 0xFFFFFFFFu, 9);
    builder.add_trip(PatternIdx(0), row({150, 190, 350, 450}), 1, 9);  // overtakes: a sibling pattern
    builder.add_trip(PatternIdx(1), {{90000, 90060}, {90100, 90100}}, 2, 0);
    const Timetable original = std::move(builder).finish();
    // Makes sure that the sibling pattern really arose, since the second trip reaches its second
    // stop at 190, before the first trip's 200. Without it the round trip would cover less.
    ASSERT_EQ(original.pattern_count(), 3u);
    EXPECT_TRUE(decode(encode(original)) == original);
    EXPECT_TRUE(decode(encode(Timetable{})) == Timetable{});
}

TEST(TimetableRecord, SinksAgreeByteForByte) {
    const Timetable t = two_pattern_sample();
    const Bytes bytes = encode(t);

    codec::SizeCounter size;
    encode_into(size, t);
    EXPECT_EQ(size.size(), bytes.size());

    codec::HashWriter::Digest at_once{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), at_once.data(), &length, EVP_sha256(), nullptr);

    codec::HashWriter streamed;
    encode_into(streamed, t);
    EXPECT_EQ(streamed.finish(), at_once);

    // SHA-256 works on blocks of 64 bytes, so the cuts fall just before, on and after a block
    // boundary. A cut of 0 also covers an empty write. The digest must not depend on how the bytes
    // are split.
    for (std::size_t cut : {0, 1, 63, 64, 65}) {
        codec::HashWriter writer;
        writer.write_all(std::span(bytes).first(cut));
        writer.write_all(std::span(bytes).subspan(cut));
        EXPECT_EQ(writer.finish(), at_once) << cut;
    }
}

TEST(TimetableRecord, TruncatedRecordFailsWithEndOfData) {
    const Bytes bytes = encode(two_pattern_sample());
    // The cuts hit an empty input, the middle of the stop count, the length of the third list
    // (which starts at byte 48), and the last byte of the last position.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{50}, bytes.size() - 1}) {
        const Bytes truncated(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
        try {
            decode(truncated);
            ADD_FAILURE() << "decoded a record cut at " << cut;
        } catch (const codec::DecodeError& error) {
            EXPECT_EQ(error.kind(), codec::DecodeError::Kind::EndOfData) << cut;
        }
    }
}

TEST(TimetableRecord, HugeClaimedCountFailsWithoutAllocating) {
    // A stop count, then a first list that claims 2^60 entries over 16 bytes.
    Bytes bytes = {3, 0, 0, 0};
    // Lengths are stored low byte first, so 0x10 in the eighth byte stands for 16 times 2^56,
    // which is 2^60.
    for (int i = 0; i < 8; ++i) bytes.push_back(i == 7 ? 0x10 : 0);
    bytes.insert(bytes.end(), 16, 0);
    EXPECT_THROW(decode(bytes), codec::DecodeError);

    // The same claim on the stop-time list, whose elements are not plain values.
    RawTimetable raw;
    Bytes record = raw.bytes();
    // Skips the stop count and the four lists ahead of the stop times, each with its eight-byte
    // length: 4 + 20 + 24 + 20 + 16 = 84. Byte 91 is then the top byte of the length, turning 4
    // into 2^60 + 4.
    const std::size_t stop_time_count_at = 4 + (8 + 12) + (8 + 16) + (8 + 12) + (8 + 8);
    record[stop_time_count_at + 7] = 0x10;
    try {
        decode(record);
        ADD_FAILURE() << "accepted 2^60 stop times";
    } catch (const codec::DecodeError& error) {
        EXPECT_EQ(error.kind(), codec::DecodeError::Kind::EndOfData);
    }
}

TEST(TimetableRecord, StructurallyBrokenRecordsFailTheCheck) {
    const struct {
        const char* name;
        std::function<void(RawTimetable&)> damage;
    } cases[] = {
        {"stop index at the stop count", [](RawTimetable& r) { r.pattern_stops[3] = 3; }},
        {"offsets not starting at 0", [](RawTimetable& r) { r.pattern_stop_offsets = {1, 2, 4}; }},
        {"offsets decreasing", [](RawTimetable& r) { r.pattern_stop_offsets = {0, 5, 4}; }},
        {"offsets ending short", [](RawTimetable& r) { r.pattern_stop_offsets = {0, 2, 3}; }},
        {"one stop time missing", [](RawTimetable& r) { r.stop_times.pop_back(); }},
        {"block offset off by one", [](RawTimetable& r) { r.pattern_stop_time_offsets = {0, 1}; }},
        {"trip under the wrong pattern", [](RawTimetable& r) { r.trip_pattern = {1, 1}; }},
        {"trip pattern beyond the patterns", [](RawTimetable& r) { r.trip_pattern = {0, 9}; }},
        {"trip sources short", [](RawTimetable& r) { r.trip_source.pop_back(); }},
        {"pattern without trips",
         [](RawTimetable& r) {
             // Both trips move to pattern 0, and trip_pattern is changed to match, so that these
             // two lists still agree with each other.
             r.pattern_trip_offsets = {0, 2, 2};
             r.trip_pattern = {0, 0};
         }},
        {"occurrence offsets of the wrong length", [](RawTimetable& r) { r.stop_pattern_offsets = {0, 1, 4}; }},
        {"occurrence position beyond its pattern", [](RawTimetable& r) { r.stop_patterns[3] = {1, 2}; }},
        {"occurrence pointing at another stop", [](RawTimetable& r) { r.stop_patterns[0] = {1, 0}; }},
        {"occurrence pattern beyond the patterns", [](RawTimetable& r) { r.stop_patterns[0] = {5, 0}; }},
    };
    for (const auto& c : cases) {
        RawTimetable raw;
        c.damage(raw);
        try {
            decode(raw.bytes());
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const codec::DecodeError& error) {
            // The lists carry their own lengths, so a damaged record can still be read to its end.
            // The kind must therefore be InvalidData, from the consistency check, and not
            // EndOfData.
            EXPECT_EQ(error.kind(), codec::DecodeError::Kind::InvalidData) << c.name << ": " << error.what();
            // Searching backwards from position 0 can match there alone, so this tests for the
            // prefix and leaves the rest of the message open.
            EXPECT_EQ(std::string(error.what()).rfind("timetable record is inconsistent: ", 0), 0u) << error.what();
        }
    }
}

}  // namespace
}  // namespace tarnio
