#pragma once
// The raw read of one feed: per GTFS file its converted rows, that file's
// error, or (for optional files) nothing. Nothing is resolved yet; linking
// turns a raw feed into records indexed by identifier.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/feed.h"
#include "read/reader_error.h"
#include "read/records.h"
#include "read/source.h"

namespace tarnio::gtfs::read {

template <class Record>
using TableResult = std::variant<Absent, std::vector<Record>, FeedReaderError>;

template <class Record>
bool has_rows(const TableResult<Record>& table) {
    return std::holds_alternative<std::vector<Record>>(table);
}

template <class Record>
const FeedReaderError* error_of(const TableResult<Record>& table) {
    return std::get_if<FeedReaderError>(&table);
}

// Reads an optional file whose rows are only checked, each row converted
// into `Record` (one of the empty record types) and dropped: the result is
// absent, the file's error, or no rows.
template <CheckedOnly Record>
TableResult<UnusedRow> check_table(const FileSet& files, std::string_view file_name);

// The files that are read only to report whether they parse, in the order
// their notes are written, with whether a failure is only informational and
// how their rows are checked.
struct UnusedFile {
    std::string_view name;
    bool informational;
    TableResult<UnusedRow> (*check)(const FileSet& files, std::string_view file_name);
};
inline constexpr std::array<UnusedFile, 10> unused_files = {{
    {"fare_attributes.txt", false, check_table<FareAttributeRow>},
    {"fare_rules.txt", false, check_table<FareRuleRow>},
    {"fare_products.txt", false, check_table<FareProductRow>},
    {"fare_media.txt", false, check_table<FareMediaRow>},
    {"rider_categories.txt", false, check_table<RiderCategoryRow>},
    {"transfers.txt", false, check_table<TransferRow>},
    {"pathways.txt", false, check_table<PathwayRow>},
    {"translations.txt", true, check_table<TranslationRow>},
    {"ticketing_deep_links.txt", true, check_table<TicketingDeepLinkRow>},
    {"ticketing_identifiers.txt", true, check_table<TicketingIdentifierRow>},
}};

// The bytes of each routing table whose strict parse failed with the CSV
// error kind, as they were read: the colour rewrite and recovery read them
// again without fetching (and decompressing) the file anew. Nothing for a
// table that parsed or failed otherwise.
struct FailedTableBytes {
    std::optional<std::string> agencies;
    std::optional<std::string> stops;
    std::optional<std::string> routes;
    std::optional<std::string> trips;
    std::optional<std::string> stop_times;
    std::optional<std::string> calendars;
    std::optional<std::string> calendar_dates;
};

struct RawFeed {
    // Required: a missing file is the missing-file error.
    TableResult<Agency> agencies;
    TableResult<Stop> stops;
    TableResult<Route> routes;
    TableResult<RawTrip> trips;
    TableResult<RawStopTime> stop_times;
    // Optional.
    TableResult<Calendar> calendars;
    TableResult<CalendarDate> calendar_dates;
    TableResult<FrequencyRow> frequencies;
    TableResult<FeedInfo> feed_info;
    // In the order of unused_files; no rows are kept.
    std::array<TableResult<UnusedRow>, unused_files.size()> unused;
    FailedTableBytes failed_bytes;
};

// Converts a whole file strictly: rows of any length, header names and
// values trimmed, the first row that fails ends the file with the CSV error
// kind naming it.
template <class Record>
TableResult<Record> parse_table(std::string_view file_name, std::string_view bytes);

// The same result, with the rows converted as `chunks` slices in parallel
// when the text allows it (no quote character, so that every line feed
// ends a row). A table that fails is parsed again from the start, so the
// error is always that of the first failing row. parse_table picks the
// number of slices from the size of the text.
template <class Record>
TableResult<Record> parse_table_in_chunks(std::string_view file_name, std::string_view bytes, std::size_t chunks);

// Reads every file the system knows from the feed's files. Only files that
// fail are errors; the read as a whole does not fail.
RawFeed read_raw_feed(const FileSet& files);

}  // namespace tarnio::gtfs::read
