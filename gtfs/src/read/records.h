#pragma once
// The GTFS feed reader's records and their conversion from CSV rows. A row
// converts by header name: each known column that the header has is parsed
// into its field, a column the header lacks (or a short row leaves out) is
// absent, and columns the system does not keep are never looked at, so a
// broken unused column costs nothing. Strict reading and table recovery use
// the same conversions.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "model/feed.h"

namespace tarnio::gtfs::read {

// trips.txt: the route is still an identifier here.
struct RawTrip {
    std::string trip_id;
    std::string route_id;
    std::string service_id;
    std::optional<std::uint8_t> direction_id;
    std::optional<std::string> shape_id;
    std::optional<std::string> trip_headsign;
    std::optional<bool> bikes_allowed;
    std::optional<bool> wheelchair_accessible;

    bool operator==(const RawTrip&) const = default;
};

// stop_times.txt: trip and stop are still identifiers here.
struct RawStopTime {
    std::string trip_id;
    std::string stop_id;
    std::optional<std::uint32_t> arrival_time;
    std::optional<std::uint32_t> departure_time;
    std::uint32_t stop_sequence = 0;
    std::optional<float> shape_dist_traveled;

    bool operator==(const RawStopTime&) const = default;
};

// frequencies.txt; exact_times is not kept, every row expands alike.
struct FrequencyRow {
    std::string trip_id;
    std::uint32_t start_time = 0;
    std::uint32_t end_time = 0;
    std::uint32_t headway_secs = 0;

    bool operator==(const FrequencyRow&) const = default;
};

// The files the system reads but does not use. Their rows are checked
// against the GTFS reference (required columns present, identifiers not
// blank, typed values well formed), so that a broken file is reported, but
// nothing of them is kept: each file has its own empty record type, which
// only selects its column table.
struct FareAttributeRow {};
struct FareRuleRow {};
struct FareProductRow {};
struct FareMediaRow {};
struct RiderCategoryRow {};
struct TransferRow {};
struct PathwayRow {};
struct TranslationRow {};
struct TicketingDeepLinkRow {};
struct TicketingIdentifierRow {};

// A record of a file that is only checked: it has nothing to keep.
template <class Record>
concept CheckedOnly = std::is_empty_v<Record>;

// What a read of a file that is only checked holds: no rows, ever.
struct UnusedRow {};

// One column a record converts from. `set` parses the (trimmed) value into
// the record and returns the reason when it cannot.
template <class Record>
struct Column {
    std::string_view name;
    std::optional<std::string> (*set)(Record& record, std::string_view value);
    // A required column must be in the header and reached by the row.
    bool required;
};

// The columns of each record type, specialised in records.cpp for Agency,
// Stop, Route, RawTrip, RawStopTime, Calendar, CalendarDate, FeedInfo,
// FrequencyRow and the ten record types of files that are only checked.
template <class Record>
std::span<const Column<Record>> columns();

// Converts rows that share one header. Build it once per header; the
// header names must match the column names exactly.
template <class Record>
class Conversion {
public:
    explicit Conversion(std::span<const std::string> header);
    explicit Conversion(std::span<const std::string_view> header);

    // Fills `record` (reset first) from the row. On failure returns the
    // conversion's error: "field {}: {}" with the field's position in the
    // row when one field is at fault (a value that is not valid UTF-8
    // included), or "missing field '{}'". Fields of columns the record does
    // not have are not looked at.
    std::optional<std::string> convert(std::span<const std::string_view> row, Record& record) const;

private:
    void bind(std::size_t position, std::string_view name);

    // The column each header position feeds, or null.
    std::vector<const Column<Record>*> by_position_;
};

// The text of a time that does not parse, as it reaches users inside CSV
// errors.
std::string invalid_time_text(std::string_view value);

// "H:MM:SS" (one or more hour digits, may pass 24) into seconds.
std::optional<std::uint32_t> parse_time(std::string_view text);

}  // namespace tarnio::gtfs::read
