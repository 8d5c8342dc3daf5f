#include "read/raw_feed.h"

#include <algorithm>
#include <type_traits>

#include "csv/reader.h"

namespace tarnio::gtfs::read {
namespace {

template <class Record>
TableResult<Record> fetch_table(const FileSet& files, std::string_view file_name, bool required) {
    FileFetch fetched = files.fetch(file_name);
    if (auto* error = std::get_if<FeedReaderError>(&fetched)) return std::move(*error);
    if (std::holds_alternative<Absent>(fetched)) {
        if (required) return FeedReaderError::missing_file(std::string(file_name));
        return Absent{};
    }
    return parse_table<Record>(file_name, std::get<std::string>(fetched));
}

}  // namespace

template <class Record>
TableResult<Record> parse_table(std::string_view file_name, std::string_view bytes) {
    const auto csv_failure = [&](const csv::Error& error) {
        return FeedReaderError::csv(std::string(file_name), error.what());
    };
    try {
        // Header names are trimmed too: real feeds write " agency_name", and
        // a column lost to a space would fail the file or lose its values.
        // Files that are only checked have every field checked; the others
        // check what they convert.
        csv::Reader reader(bytes, {.flexible = true,
                                   .trim = csv::Trim::headers_and_values,
                                   .check_utf8 = std::is_same_v<Record, UnusedRow>});
        const Conversion<Record> conversion(reader.header());
        std::vector<Record> records;
        // One record per line at most: reserving saves regrowing tables of
        // millions of rows.
        if constexpr (!std::is_same_v<Record, UnusedRow>)
            records.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')));
        csv::Row row;
        Record record;
        while (reader.next(row)) {
            if (auto failure = conversion.convert(row.fields(), record))
                return csv_failure(csv::Error::deserialize(row.position(), *failure));
            // Unused files are only checked; keeping their rows would be waste.
            if constexpr (!std::is_same_v<Record, UnusedRow>) records.push_back(std::move(record));
        }
        return records;
    } catch (const csv::Error& error) {
        return csv_failure(error);
    }
}

template TableResult<Agency> parse_table<Agency>(std::string_view, std::string_view);
template TableResult<Stop> parse_table<Stop>(std::string_view, std::string_view);
template TableResult<Route> parse_table<Route>(std::string_view, std::string_view);
template TableResult<RawTrip> parse_table<RawTrip>(std::string_view, std::string_view);
template TableResult<RawStopTime> parse_table<RawStopTime>(std::string_view, std::string_view);
template TableResult<Calendar> parse_table<Calendar>(std::string_view, std::string_view);
template TableResult<CalendarDate> parse_table<CalendarDate>(std::string_view, std::string_view);
template TableResult<FeedInfo> parse_table<FeedInfo>(std::string_view, std::string_view);
template TableResult<FrequencyRow> parse_table<FrequencyRow>(std::string_view, std::string_view);
template TableResult<UnusedRow> parse_table<UnusedRow>(std::string_view, std::string_view);

RawFeed read_raw_feed(const FileSet& files) {
    RawFeed raw;
    raw.agencies = fetch_table<Agency>(files, "agency.txt", true);
    raw.stops = fetch_table<Stop>(files, "stops.txt", true);
    raw.routes = fetch_table<Route>(files, "routes.txt", true);
    raw.trips = fetch_table<RawTrip>(files, "trips.txt", true);
    raw.stop_times = fetch_table<RawStopTime>(files, "stop_times.txt", true);
    raw.calendars = fetch_table<Calendar>(files, "calendar.txt", false);
    raw.calendar_dates = fetch_table<CalendarDate>(files, "calendar_dates.txt", false);
    raw.frequencies = fetch_table<FrequencyRow>(files, "frequencies.txt", false);
    raw.feed_info = fetch_table<FeedInfo>(files, "feed_info.txt", false);
    for (std::size_t i = 0; i < unused_files.size(); ++i)
        raw.unused[i] = fetch_table<UnusedRow>(files, unused_files[i].name, false);
    return raw;
}

}  // namespace tarnio::gtfs::read
