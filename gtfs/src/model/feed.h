#pragma once
// The merged GTFS records the system keeps after ingestion: the source of
// every public identifier, name and calendar, saved whole (less its ingest
// notes) with the network. Records keep only the columns the system uses.
//
// Lists hold feed 0's records first, then feed 1's, and so on. Within one
// feed, agencies and feed_info keep file order; stops, routes, trips and
// calendars are ascending by identifier bytes; calendar_dates are grouped by
// service_id ascending, file order within a service.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/codec.h"
#include "model/dates.h"
#include "model/shared_text.h"

namespace tarnio::gtfs {

// Feed index: the position of the feed's path among those read, from 0.
using FeedIndex = std::uint16_t;

struct Agency {
    FeedIndex feed = 0;
    std::optional<std::string> agency_id{};
    std::string agency_name{};
    std::string agency_timezone{};

    bool operator==(const Agency&) const = default;
};

struct Stop {
    FeedIndex feed = 0;
    std::string stop_id{};
    std::optional<std::string> stop_code{};
    std::optional<std::string> stop_name{};
    std::optional<double> stop_lat{};
    std::optional<double> stop_lon{};
    // stop_id of the parent station in the same feed.
    std::optional<std::string> parent_station{};
    std::optional<bool> wheelchair_boarding{};

    bool operator==(const Stop&) const = default;
};

struct Route {
    FeedIndex feed = 0;
    std::string route_id{};
    std::optional<std::string> route_short_name{};
    std::optional<std::string> route_long_name{};
    // Always normalised (see normalize_route_type).
    std::int16_t route_type = 0;
    // Not resolved against the agencies.
    std::optional<std::string> agency_id{};

    bool operator==(const Route&) const = default;
};

namespace model {

// One stop_times.txt row of a trip (distinct from the timetable's StopTime).
struct StopTime {
    // Index into Feed::stops, a stop of the trip's feed.
    std::uint32_t stop = 0;
    // Seconds after midnight of the service day; may pass 86400.
    std::optional<std::uint32_t> arrival_time{};
    std::optional<std::uint32_t> departure_time{};
    std::uint32_t stop_sequence = 0;
    // In the feed's own unit.
    std::optional<float> shape_dist_traveled{};

    bool operator==(const StopTime&) const = default;
};

}  // namespace model

// The texts of a trip are shared: the runs of a frequency-based trip are
// copies of one template that differ only in their stop times.
struct Trip {
    FeedIndex feed = 0;
    // Not unique: every run of a frequency-based trip carries its template's.
    SharedText trip_id{};
    // Index into Feed::routes, a route of the trip's feed.
    std::uint32_t route = 0;
    SharedText service_id{};
    std::optional<std::uint8_t> direction_id{};
    std::optional<SharedText> shape_id{};
    std::optional<SharedText> trip_headsign{};
    std::optional<bool> bikes_allowed{};
    std::optional<bool> wheelchair_accessible{};
    // Ascending by stop_sequence.
    std::vector<model::StopTime> stop_times{};

    bool operator==(const Trip&) const = default;
};

// Monday first.
using WeekDays = std::array<bool, 7>;

struct Calendar {
    FeedIndex feed = 0;
    std::string service_id{};
    WeekDays days{};
    // Both inclusive.
    Date start_date{};
    Date end_date{};

    bool operator==(const Calendar&) const = default;
};

// Saved as its variant index: 0 added (GTFS exception_type 1), 1 removed (2).
enum class ExceptionType : std::uint32_t { Added = 0, Removed = 1 };

struct CalendarDate {
    FeedIndex feed = 0;
    std::string service_id{};
    Date date{};
    ExceptionType exception_type = ExceptionType::Added;

    bool operator==(const CalendarDate&) const = default;
};

struct FeedInfo {
    FeedIndex feed = 0;
    std::string feed_publisher_name{};
    std::optional<std::string> feed_version{};

    bool operator==(const FeedInfo&) const = default;
};

// Ingest notes: in-memory diagnostics reported after the build, never saved.

// A GTFS file of a feed that was not used.
struct SkippedFile {
    std::string file{};
    std::string reason{};
    FeedIndex feed = 0;
    // True when the skip is reported as information only, false for a warning.
    bool informational = false;

    bool operator==(const SkippedFile&) const = default;
};

// Rows of one routing table given up by table recovery.
struct DroppedRows {
    std::string file{};
    std::uint32_t count = 0;
    // Line 1 is the header line.
    std::uint64_t first_line = 0;
    std::string first_error{};
    std::uint32_t removed_trips = 0;
    std::uint32_t affected_services = 0;
    FeedIndex feed = 0;

    bool operator==(const DroppedRows&) const = default;
};

// Rows of one routing table that converted only without their blank fields.
struct BlankDefaults {
    std::string file{};
    std::uint32_t count = 0;
    FeedIndex feed = 0;

    bool operator==(const BlankDefaults&) const = default;
};

// A frequencies.txt row, or a whole frequency-based trip, whose runs were
// not (all) added.
struct SkippedFrequency {
    std::string trip_id{};
    std::string message{};
    FeedIndex feed = 0;

    bool operator==(const SkippedFrequency&) const = default;
};

// Runs of a frequencies.txt row added with some times raised to 00:00:00.
struct FrequencyNote {
    std::string trip_id{};
    std::string message{};
    FeedIndex feed = 0;

    bool operator==(const FrequencyNote&) const = default;
};

// The number of frequencies.txt rows of one trip whose end equals their start.
struct ZeroLengthWindows {
    std::string trip_id{};
    std::uint32_t rows = 0;
    FeedIndex feed = 0;

    bool operator==(const ZeroLengthWindows&) const = default;
};

struct Feed {
    // Saved fields, in their saved order.
    std::vector<Agency> agencies{};
    std::vector<Stop> stops{};
    std::vector<Route> routes{};
    std::vector<Trip> trips{};
    std::vector<Calendar> calendars{};
    std::vector<CalendarDate> calendar_dates{};
    std::vector<FeedInfo> feed_info{};
    // The number of feeds merged.
    std::uint16_t feed_count = 0;

    // Ingest notes: not saved, empty in a Feed read back from a record.
    std::vector<SkippedFile> skipped_files{};
    std::vector<SkippedFrequency> skipped_frequencies{};
    std::vector<FrequencyNote> frequency_notes{};
    std::vector<ZeroLengthWindows> zero_length_windows{};
    std::vector<DroppedRows> dropped_row_notes{};
    std::vector<BlankDefaults> blank_default_notes{};

    // Writes the saved fields in the record encoding: the seven lists in
    // declaration order, then feed_count. The notes are not written.
    void serialize(codec::Encoder& out) const;

    // Reads what serialize wrote, leaving the decoder after its last byte.
    // Route types are normalised again; the notes come back empty. Throws
    // codec::DecodeError on truncated or undecodable input.
    static Feed deserialize(codec::Decoder& in);

    bool operator==(const Feed&) const = default;
};

// Folds the GTFS extended route types onto their basic type (for example
// 715 to 3, 109 to 2); codes outside the folded ranges are kept.
std::int16_t normalize_route_type(std::int16_t code) noexcept;

// A calendar date in the record encoding: its "YYYY-MM-DD" text.
void write_record_date(codec::Encoder& out, Date date);
Date read_record_date(codec::Decoder& in);

}  // namespace tarnio::gtfs
