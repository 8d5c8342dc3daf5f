/*
 * Pins the binary form of a Feed. Expected byte strings are built by hand with RecordBytes,
 * compared with what encode_record writes and then given to decode_record, which must return an
 * equal Feed, so a change of field order, width or tag shows up. A stored feed is seven lists,
 * each led by a u64 count, and then a u16 feed count. Further tests cut, damage or extend such
 * bytes and check how Feed::deserialize fails or where it stops reading.
 */
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/feed.h"
#include "record_bytes.h"

namespace tarnio::gtfs {
namespace {

using testing::Bytes;
using testing::decode_record;
using testing::encode_record;
using testing::RecordBytes;

// The enumerators stand in the order in which the lists are stored, because feed_bytes_with_one
// walks them by value from AGENCIES to FEED_INFO. If a list is added or moved in the stored form,
// this enum has to change with it, or the counts land in the wrong places.
enum FeedList { AGENCIES, STOPS, ROUTES, TRIPS, CALENDARS, CALENDAR_DATES, FEED_INFO };

// The bytes of a Feed holding exactly one record, in list `list`.
Bytes feed_bytes_with_one(FeedList list, const RecordBytes& record, std::uint16_t feed_count = 1) {
    // A list that is not chosen still takes eight zero bytes for its count. A record in STOPS
    // therefore comes after the agencies' zero count and its own count of 1, and is followed by
    // five zero counts and the feed count.
    RecordBytes bytes;
    for (int i = AGENCIES; i <= FEED_INFO; ++i) {
        bytes.u64(i == list ? 1 : 0);
        if (i == list) bytes.append(record.bytes());
    }
    bytes.u16(feed_count);
    return bytes.bytes();
}

// Sets the count of 1 that feed_bytes_with_one writes by default. Without it a golden feed would
// be encoded with the zero of a fresh Feed and differ in the final u16.
Feed with_count(Feed feed) {
    feed.feed_count = 1;
    return feed;
}

TEST(FeedCodec, EmptyFeedIsSevenZeroCountsAndTheFeedCount) {
    const Feed empty;
    const Bytes bytes = encode_record(empty);
    // Seven u64 counts and one u16 make 7 * 8 + 2 = 58 bytes.
    ASSERT_EQ(bytes.size(), 58u);
    EXPECT_EQ(bytes, Bytes(58, 0));
    EXPECT_EQ(decode_record<Feed>(bytes), empty);
}

// The bytes must both come out of encoding the feed and decode to an equal one, so a case can only
// hold values that survive both ways. A route type of 715, which decoding turns into 3, would not
// fit here.
struct GoldenCase {
    std::string name;
    Feed feed;
    Bytes expected;
};

// The cases spell out the conventions of the format. An optional is a tag byte, 0 for absent or 1
// followed by the value; a boolean is one byte, an enum a u32 index, and the list of stop times
// has a u64 count. Nothing in the bytes names a field, so the order of the fields is part of the
// format.
std::vector<GoldenCase> golden_cases() {
    std::vector<GoldenCase> cases;
    {
        Feed feed;
        feed.stops.push_back(Stop{.feed = 0, .stop_id = "S1"});
        // The six zero bytes are the absent tags of stop_code, stop_name, stop_lat, stop_lon,
        // parent_station and wheelchair_boarding, in that order.
        cases.push_back({"bare stop: six absent optionals",
                         with_count(feed),
                         feed_bytes_with_one(STOPS, RecordBytes().u16(0).text("S1").append(Bytes(6, 0)))});
    }
    // An optional boolean has three states, and false must not collapse into absent: true is 01
    // 01, false is 01 00 and absent is a lone 00. Five absent tags come first because
    // wheelchair_boarding is the last field of a stop.
    for (const auto& [value, tail] : {std::pair{std::optional<bool>(true), Bytes{1, 1}},
                                      std::pair{std::optional<bool>(false), Bytes{1, 0}}}) {
        Feed feed;
        feed.stops.push_back(Stop{.feed = 0, .stop_id = "S1", .wheelchair_boarding = value});
        cases.push_back({value.value() ? "wheelchair true is 01 01" : "wheelchair false is 01 00",
                         with_count(feed),
                         feed_bytes_with_one(STOPS, RecordBytes().u16(0).text("S1").append(Bytes(5, 0)).append(tail))});
    }
    {
        Feed feed;
        // The feed index is 2 although the feed count is 1: the codec carries the index as it
        // stands and does not hold it against the count.
        feed.stops.push_back(Stop{.feed = 2,
                                  .stop_id = "S",
                                  .stop_code = "c",
                                  .stop_name = "Ã",
                                  .stop_lat = -30.5,
                                  .stop_lon = 51.25,
                                  .parent_station = "P"});
        const RecordBytes record = RecordBytes()
                                       .u16(2)
                                       .text("S")
                                       .some().text("c")
                                       .some().text("Ã")
                                       .some().f64(-30.5)
                                       .some().f64(51.25)
                                       .some().text("P")
                                       .none();
        cases.push_back({"stop with every field", with_count(feed), feed_bytes_with_one(STOPS, record)});
    }
    {
        Feed feed;
        feed.agencies.push_back(Agency{.feed = 0, .agency_name = "Metro", .agency_timezone = "Europe/Oslo"});
        // The absent agency_id leaves its zero tag between the feed index and the name. Required
        // texts have no tag at all.
        cases.push_back({"agency without id", with_count(feed),
                         feed_bytes_with_one(AGENCIES, RecordBytes().u16(0).none().text("Metro").text("Europe/Oslo"))});
    }
    {
        Feed feed;
        // -7 lies outside the ranges that decoding folds, so it comes back unchanged, and it needs
        // the type to be stored as a signed 16-bit value. The none() before the long name is the
        // absent route_short_name.
        feed.routes.push_back(Route{.feed = 0, .route_id = "R", .route_long_name = "Long", .route_type = -7, .agency_id = "A"});
        cases.push_back(
            {"route keeps a negative type and its agency", with_count(feed),
             feed_bytes_with_one(ROUTES,
                                 RecordBytes().u16(0).text("R").none().some().text("Long").i16(-7).some().text("A"))});
    }
    {
        Feed feed;
        Trip trip{.feed = 0, .trip_id = "T", .route = 3, .service_id = "WK"};
        // The two flags get opposite values so that swapping them in the stored order would change
        // the bytes.
        trip.bikes_allowed = true;
        trip.wheelchair_accessible = false;
        // The sizes in the case name add up as 4 + 1 + 1 + 4 + 1 = 11 with the three optionals
        // absent, and 4 + 5 + 5 + 4 + 5 = 23 with them present. There is no padding between
        // fields.
        trip.stop_times = {
            model::StopTime{.stop = 4, .stop_sequence = 1},
            model::StopTime{.stop = 5, .arrival_time = 100, .departure_time = 160, .stop_sequence = 2,
                            .shape_dist_traveled = 1.5f},
        };
        feed.trips.push_back(trip);
        const RecordBytes record = RecordBytes()
                                       .u16(0)
                                       .text("T")
                                       .u32(3)
                                       .text("WK")
                                       .none()                   // direction_id
                                       .none()                   // shape_id
                                       .none()                   // trip_headsign
                                       .some().u8(1)             // bikes_allowed true
                                       .some().u8(0)             // wheelchair_accessible false
                                       .u64(2)
                                       .u32(4).none().none().u32(1).none()  // 11 bytes
                                       .u32(5).some().u32(100).some().u32(160).u32(2).some().f32(1.5f);  // 23
        cases.push_back({"trip: bikes before wheelchair, stop times of 11 and 23 bytes", with_count(feed),
                         feed_bytes_with_one(TRIPS, record)});
    }
    {
        Feed feed;
        // This case fills the three optionals that the previous trip leaves absent. Its empty
        // stop_times still costs a u64 zero at the end of the record.
        feed.trips.push_back(Trip{.feed = 0, .trip_id = "T", .route = 0, .service_id = "S", .direction_id = 1,
                                  .shape_id = SharedText("sh"), .trip_headsign = SharedText("Centre")});
        const RecordBytes record = RecordBytes()
                                       .u16(0).text("T").u32(0).text("S")
                                       .some().u8(1)
                                       .some().text("sh")
                                       .some().text("Centre")
                                       .none().none()
                                       .u64(0);
        cases.push_back({"trip with direction, shape and headsign", with_count(feed), feed_bytes_with_one(TRIPS, record)});
    }
    {
        Feed feed;
        // The day flags are seven bare bytes, Monday first, with no count before them because
        // their number is fixed. Monday, Wednesday and Sunday are set here, which gives 1, 0, 1,
        // 0, 0, 0, 1.
        feed.calendars.push_back(Calendar{.feed = 0,
                                          .service_id = "WK",
                                          .days = {true, false, true, false, false, false, true},
                                          .start_date = make_date(2024, 3, 1),
                                          .end_date = make_date(2024, 12, 31)});
        const RecordBytes record =
            RecordBytes().u16(0).text("WK").append({1, 0, 1, 0, 0, 0, 1}).text("2024-03-01").text("2024-12-31");
        cases.push_back({"calendar dates are ten-character texts", with_count(feed), feed_bytes_with_one(CALENDARS, record)});
    }
    // What is stored is the position of the enumerator, 0 or 1, and not the 1 or 2 that
    // calendar_dates.txt uses for the same thing.
    for (const auto& [type, index] : {std::pair{ExceptionType::Added, 0u}, std::pair{ExceptionType::Removed, 1u}}) {
        Feed feed;
        feed.calendar_dates.push_back(
            CalendarDate{.feed = 0, .service_id = "WK", .date = make_date(2024, 5, 17), .exception_type = type});
        cases.push_back({index == 0 ? "added is variant 0" : "removed is variant 1", with_count(feed),
                         feed_bytes_with_one(CALENDAR_DATES, RecordBytes().u16(0).text("WK").text("2024-05-17").u32(index))});
    }
    {
        Feed feed;
        feed.feed_info.push_back(FeedInfo{.feed = 0, .feed_publisher_name = "Pub", .feed_version = "v2"});
        cases.push_back({"feed info", with_count(feed),
                         feed_bytes_with_one(FEED_INFO, RecordBytes().u16(0).text("Pub").some().text("v2"))});
    }
    return cases;
}

TEST(FeedCodec, RecordsHaveTheirExactByteLayout) {
    for (const GoldenCase& c : golden_cases()) {
        SCOPED_TRACE(c.name);
        // Comparing with fixed bytes catches an encoder and a decoder that drift together, which a
        // plain round trip would let through.
        EXPECT_EQ(encode_record(c.feed), c.expected);
        EXPECT_EQ(decode_record<Feed>(c.expected), c.feed);
    }
}

// The raw code may sit in stored bytes, and decoding folds it: 715 becomes 3, 109 becomes 2, 950
// becomes 0 and 1250 becomes 4. 1702 and -1 lie outside the folded ranges and pass unchanged.
TEST(FeedCodec, RouteTypesAreNormalisedOnDecode) {
    const struct {
        std::int16_t stored;
        std::int16_t decoded;
    } cases[] = {{715, 3}, {1702, 1702}, {3, 3}, {109, 2}, {950, 0}, {1250, 4}, {-1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        const Bytes bytes = feed_bytes_with_one(ROUTES, RecordBytes().u16(0).text("R").none().none().i16(c.stored).none());
        EXPECT_EQ(decode_record<Feed>(bytes).routes.at(0).route_type, c.decoded);
    }
}

// The table holds both ends of the folded ranges: 700 to 899 gives 3, while 1000 to 1099 and 1200
// to 1299 give 4. The block between those last two, 1100 to 1199, folds to its own first code and
// not to a basic type. Codes such as 99, 300, 600 and 1600 must stay as they are.
TEST(FeedCodec, RouteTypeNormalisationFoldsEveryExtendedRange) {
    const struct {
        std::int16_t code;
        std::int16_t basic;
    } cases[] = {
        {0, 0},       {900, 0},     {999, 0},       {1, 1},       {400, 1},       {499, 1},     {2, 2},
        {100, 2},     {199, 2},     {3, 3},         {700, 3},     {899, 3},       {4, 4},       {1000, 4},
        {1099, 4},    {1200, 4},    {1299, 4},      {5, 5},       {6, 6},         {1300, 6},    {1399, 6},
        {7, 7},       {1400, 7},    {1499, 7},      {200, 200},   {299, 200},     {1100, 1100}, {1199, 1100},
        {1500, 1500}, {1599, 1500}, {99, 99},       {300, 300},   {600, 600},     {1600, 1600}, {11, 11},
        {12, 12},     {-900, -900}, {32767, 32767},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_route_type(c.code), c.basic) << c.code;
}

// Puts at least one record in each of the seven stored lists, with a mix of present and absent
// optionals. feed_count is 2 because the records carry feed indices 0 and 1. The departure at
// 90000 seconds is 25:00:00, a time past midnight that must not wrap.
Feed sample_feed() {
    Feed feed;
    feed.feed_count = 2;
    feed.agencies.push_back(Agency{.feed = 0, .agency_id = "A", .agency_name = "Ag", .agency_timezone = "UTC"});
    feed.stops.push_back(Stop{.feed = 0, .stop_id = "S1", .stop_lat = 1.0, .stop_lon = 2.0, .wheelchair_boarding = true});
    feed.stops.push_back(Stop{.feed = 1, .stop_id = "S1", .stop_name = "Other", .parent_station = "P"});
    feed.routes.push_back(Route{.feed = 0, .route_id = "R", .route_short_name = "1", .route_type = 3});
    Trip trip{.feed = 0, .trip_id = "T", .route = 0, .service_id = "WK", .wheelchair_accessible = true};
    trip.stop_times = {model::StopTime{.stop = 0, .arrival_time = 10, .stop_sequence = 1},
                       model::StopTime{.stop = 1, .departure_time = 90000, .stop_sequence = 7}};
    feed.trips.push_back(trip);
    feed.trips.push_back(trip);  // two frequency runs share the trip_id
    feed.calendars.push_back(Calendar{.feed = 1, .service_id = "WK", .days = {true, true, true, true, true, false, false},
                                      .start_date = make_date(2024, 1, 1), .end_date = make_date(2024, 12, 31)});
    feed.calendar_dates.push_back(CalendarDate{.feed = 0, .service_id = "WK", .date = make_date(2024, 2, 29),
                                               .exception_type = ExceptionType::Removed});
    feed.feed_info.push_back(FeedInfo{.feed = 1, .feed_publisher_name = "P"});
    return feed;
}

TEST(FeedCodec, RoundTripDropsTheNotesOnly) {
    Feed feed = sample_feed();
    // Taken before the notes are added, so it holds exactly what decoding can bring back.
    const Feed saved_part = feed;
    feed.skipped_files.push_back(SkippedFile{"fare_rules.txt", "bad", 0, false});
    feed.skipped_frequencies.push_back(SkippedFrequency{"T", "m", 0});
    feed.frequency_notes.push_back(FrequencyNote{"T", "m", 0});
    feed.zero_length_windows.push_back(ZeroLengthWindows{"T", 1, 0});
    feed.dropped_row_notes.push_back(DroppedRows{"stops.txt", 1, 2, "e", 0, 0, 0});
    feed.blank_default_notes.push_back(BlankDefaults{"stops.txt", 1, 0});

    const Bytes bytes = encode_record(feed);
    // The six note lists leave no trace in the bytes, so a feed with notes and one without them
    // are stored alike.
    EXPECT_EQ(bytes, encode_record(saved_part));
    const Feed decoded = decode_record<Feed>(bytes);
    EXPECT_EQ(decoded, saved_part);
    EXPECT_EQ(decoded.trips.size(), 2u);
    EXPECT_EQ(decoded.trips[0].trip_id, decoded.trips[1].trip_id);
}

TEST(FeedCodec, EveryTruncationFails) {
    const Bytes bytes = encode_record(sample_feed());
    // Covers each proper prefix, from empty input to one byte short. As the counts come before
    // their records and the feed count comes last, no prefix is a complete feed, and each one has
    // to throw instead of giving a shorter feed.
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
        codec::Decoder in(prefix);
        EXPECT_THROW(Feed::deserialize(in), codec::DecodeError) << "length " << length;
    }
}

TEST(FeedCodec, UndecodableValuesFail) {
    // The feed index and id that open a stop. "option tag 2" puts its bad byte where the stop_code
    // tag belongs; "boolean 2" keeps the tags valid and spoils the value of the last field
    // instead.
    const Bytes stop_head = RecordBytes().u16(0).text("S1").bytes();
    const struct {
        std::string name;
        Bytes bytes;
    } cases[] = {
        {"option tag 2", feed_bytes_with_one(STOPS, RecordBytes().append(stop_head).u8(2).append(Bytes(5, 0)))},
        {"boolean 2", feed_bytes_with_one(STOPS, RecordBytes().append(stop_head).append(Bytes(5, 0)).some().u8(2))},
        {"exception index 2",
         feed_bytes_with_one(CALENDAR_DATES, RecordBytes().u16(0).text("WK").text("2024-05-17").u32(2))},
        {"invalid UTF-8", feed_bytes_with_one(STOPS, RecordBytes().u16(0).text("S\xff").append(Bytes(6, 0)))},
        {"impossible date",
         feed_bytes_with_one(CALENDARS,
                             RecordBytes().u16(0).text("WK").append(Bytes(7, 1)).text("2024-02-30").text("2024-12-31"))},
        {"date in GTFS form",
         feed_bytes_with_one(CALENDAR_DATES, RecordBytes().u16(0).text("WK").text("20240517").u32(0))},
        {"calendar day flag 2",
         feed_bytes_with_one(CALENDARS, RecordBytes().u16(0).text("WK").append({1, 1, 2, 1, 1, 1, 1})
                                            .text("2024-01-01").text("2024-12-31"))},
    };
    for (const auto& c : cases) {
        codec::Decoder in(c.bytes);
        EXPECT_THROW(Feed::deserialize(in), codec::DecodeError) << c.name;
    }
}

TEST(FeedCodec, HugeStoredCountFailsAtTheEndOfInput) {
    // 2^60 trips claimed, one present: reading must run out of input rather
    // than reserve memory for the claimed count.
    const Bytes trip = RecordBytes().u16(0).text("T").u32(0).text("S").append(Bytes(5, 0)).u64(0).bytes();
    // Three zero counts pass over agencies, stops and routes, so the 2^60 is read as the number of
    // trips.
    const Bytes bytes = RecordBytes().u64(0).u64(0).u64(0).u64(std::uint64_t{1} << 60).append(trip).bytes();
    codec::Decoder in(bytes);
    try {
        Feed::deserialize(in);
        FAIL() << "decoded a feed from a corrupt count";
    } catch (const codec::DecodeError& error) {
        // The one trip is complete, so the error must come from asking for a second one. Any other
        // kind would mean that decoding stopped for a different reason.
        EXPECT_EQ(error.kind(), codec::DecodeError::Kind::EndOfData);
    }
}

TEST(FeedCodec, DecoderStopsAfterTheFeed) {
    Bytes bytes = encode_record(sample_feed());
    const std::size_t feed_size = bytes.size();
    // A feed has no end marker, so the extra byte must be neither read nor reported. The position
    // has to stay right behind the feed for a caller that goes on reading there.
    bytes.push_back(0xEE);
    codec::Decoder in(bytes);
    EXPECT_EQ(Feed::deserialize(in), sample_feed());
    EXPECT_EQ(in.position(), feed_size);
}

}  // namespace
}  // namespace tarnio::gtfs
