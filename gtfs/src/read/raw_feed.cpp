#include "read/raw_feed.h"

#include <algorithm>
#include <atomic>
#include <span>
#include <type_traits>

#include "csv/reader.h"
#include "support/parallel.h"

namespace tarnio::gtfs::read {
namespace {

// What one row of a file takes in memory once read: its record, and for
// trips and stop times what linking adds beside it while the records are
// still held (a trip's list of stop times; a stop time's copy in its trip
// with the two indices that place it). Files that are only checked keep
// no rows.
template <class Record>
constexpr std::uint64_t row_memory() {
    if constexpr (CheckedOnly<Record>) {
        return 0;
    } else if constexpr (std::is_same_v<Record, RawStopTime>) {
        return sizeof(Record) + sizeof(model::StopTime) + 2 * sizeof(std::uint32_t);
    } else if constexpr (std::is_same_v<Record, RawTrip>) {
        return sizeof(Record) + sizeof(std::vector<model::StopTime>) + sizeof(std::uint32_t);
    } else {
        return sizeof(Record);
    }
}

// Fetches and parses one file. When `failed_bytes` is given and the parse
// fails with the CSV error kind, the file's bytes are moved there.
template <class Record>
TableResult<Record> fetch_table(const FileSet& files, std::string_view file_name, bool required,
                                std::optional<std::string>* failed_bytes = nullptr) {
    FileFetch fetched = files.fetch(file_name, row_memory<Record>());
    if (auto* error = std::get_if<FeedReaderError>(&fetched)) return std::move(*error);
    if (std::holds_alternative<Absent>(fetched)) {
        if (required) return FeedReaderError::missing_file(std::string(file_name));
        return Absent{};
    }
    std::string& bytes = std::get<std::string>(fetched);
    TableResult<Record> table = parse_table<Record>(file_name, bytes);
    const FeedReaderError* error = error_of(table);
    if (failed_bytes != nullptr && error != nullptr && error->kind() == ReaderErrorKind::csv)
        *failed_bytes = std::move(bytes);
    return table;
}

// Strict reading: rows of any length, header names and values trimmed.
// Files that are only checked have every field checked for UTF-8; the
// others check what they convert.
template <class Record>
csv::ReaderOptions strict_options(bool has_header) {
    return {.flexible = true,
            .trim = csv::Trim::headers_and_values,
            .check_utf8 = CheckedOnly<Record>,
            .has_header = has_header};
}

template <class Record>
TableResult<Record> parse_sequentially(std::string_view file_name, std::string_view bytes) {
    const auto csv_failure = [&](const csv::Error& error) {
        return FeedReaderError::csv(std::string(file_name), error.what());
    };
    try {
        csv::Reader reader(bytes, strict_options<Record>(true));
        const Conversion<Record> conversion(reader.header());
        std::vector<Record> records;
        // One record per line at most: reserving saves regrowing tables of
        // millions of rows.
        if constexpr (!CheckedOnly<Record>)
            records.reserve(static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')));
        csv::Row row;
        Record record;
        while (reader.next(row)) {
            if (auto failure = conversion.convert(row.fields(), record))
                return csv_failure(csv::Error::deserialize(row.position(), *failure));
            // Unused files are only checked; keeping their rows would be waste.
            if constexpr (!CheckedOnly<Record>) records.push_back(std::move(record));
        }
        return records;
    } catch (const csv::Error& error) {
        return csv_failure(error);
    }
}

// Slices of `data` that end just after a line feed (the last at the end).
std::vector<std::string_view> slices_at_line_feeds(std::string_view data, std::size_t count) {
    std::vector<std::string_view> slices;
    std::size_t begin = 0;
    for (std::size_t i = 1; i <= count && begin < data.size(); ++i) {
        std::size_t end = data.size();
        if (i < count) {
            const std::size_t feed = data.find('\n', std::max(begin, data.size() / count * i));
            end = feed == std::string_view::npos ? data.size() : feed + 1;
        }
        slices.push_back(data.substr(begin, end - begin));
        begin = end;
    }
    return slices;
}

// Converts the rows of quote-free slices, slice i into records[first[i]...].
// Returns false when some row fails or a slice holds more rows than counted.
template <class Record>
bool convert_slices(const Conversion<Record>& conversion, std::span<const std::string_view> slices,
                    std::span<const std::size_t> first, std::vector<Record>& records) {
    std::atomic<bool> failed{false};
    for_each_with_state(
        slices.size(), [] { return csv::Row(); },
        [&](csv::Row& row, std::size_t i) {
            csv::Reader reader(slices[i], strict_options<Record>(false));
            std::size_t next = first[i];
            while (!failed.load(std::memory_order_relaxed) && reader.next(row)) {
                if (next == first[i + 1] || conversion.convert(row.fields(), records[next])) {
                    failed = true;
                    return;
                }
                ++next;
            }
        });
    return !failed;
}

// Rows per slice, as prefix sums: slice i holds rows first[i] .. first[i+1].
std::vector<std::size_t> first_rows(std::span<const std::string_view> slices) {
    const std::vector<std::size_t> counts = map_with_state(
        slices.size(), [] { return csv::Row(); },
        [&](csv::Row& row, std::size_t i) {
            csv::Reader reader(slices[i], {.flexible = true, .check_utf8 = false, .has_header = false});
            std::size_t rows = 0;
            while (reader.next(row)) ++rows;
            return rows;
        });
    std::vector<std::size_t> first(slices.size() + 1, 0);
    for (std::size_t i = 0; i < counts.size(); ++i) first[i + 1] = first[i] + counts[i];
    return first;
}

}  // namespace

template <class Record>
TableResult<Record> parse_table_in_chunks(std::string_view file_name, std::string_view bytes, std::size_t chunks) {
    // A quote may hide a line feed inside a field; such text is read in one
    // go. Unused files keep no rows, so there is nothing to share out.
    const std::string_view text = csv::skip_byte_order_mark(bytes);
    if (CheckedOnly<Record> || chunks < 2 || text.find('"') != std::string_view::npos)
        return parse_sequentially<Record>(file_name, bytes);
    std::size_t data_start = 0;
    std::vector<std::string> header;
    try {
        csv::Reader reader(text, strict_options<Record>(true));
        header = reader.header();
        data_start = reader.offset();
    } catch (const csv::Error&) {
        return parse_sequentially<Record>(file_name, bytes);
    }
    const std::vector<std::string_view> slices = slices_at_line_feeds(text.substr(data_start), chunks);
    const std::vector<std::size_t> first = first_rows(slices);
    std::vector<Record> records(first.back());
    if (convert_slices(Conversion<Record>(header), slices, first, records)) return records;
    // The rows converted so far go before the sequential pass, which builds
    // its own: never two tables of the file at once.
    std::vector<Record>().swap(records);
    return parse_sequentially<Record>(file_name, bytes);
}

template <class Record>
TableResult<Record> parse_table(std::string_view file_name, std::string_view bytes) {
    constexpr std::size_t slice_bytes = std::size_t{4} << 20;
    constexpr std::size_t max_slices = 256;
    return parse_table_in_chunks<Record>(file_name, bytes, std::min(max_slices, bytes.size() / slice_bytes));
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
template TableResult<Agency> parse_table_in_chunks<Agency>(std::string_view, std::string_view, std::size_t);
template TableResult<Stop> parse_table_in_chunks<Stop>(std::string_view, std::string_view, std::size_t);
template TableResult<Route> parse_table_in_chunks<Route>(std::string_view, std::string_view, std::size_t);
template TableResult<RawTrip> parse_table_in_chunks<RawTrip>(std::string_view, std::string_view, std::size_t);
template TableResult<RawStopTime> parse_table_in_chunks<RawStopTime>(std::string_view, std::string_view, std::size_t);
template TableResult<Calendar> parse_table_in_chunks<Calendar>(std::string_view, std::string_view, std::size_t);
template TableResult<CalendarDate> parse_table_in_chunks<CalendarDate>(std::string_view, std::string_view, std::size_t);
template TableResult<FeedInfo> parse_table_in_chunks<FeedInfo>(std::string_view, std::string_view, std::size_t);
template TableResult<FrequencyRow> parse_table_in_chunks<FrequencyRow>(std::string_view, std::string_view, std::size_t);

template <CheckedOnly Record>
TableResult<UnusedRow> check_table(const FileSet& files, std::string_view file_name) {
    TableResult<Record> checked = fetch_table<Record>(files, file_name, false);
    if (auto* error = std::get_if<FeedReaderError>(&checked)) return std::move(*error);
    if (std::holds_alternative<Absent>(checked)) return Absent{};
    return std::vector<UnusedRow>();
}

template TableResult<UnusedRow> check_table<FareAttributeRow>(const FileSet&, std::string_view);
template TableResult<UnusedRow> check_table<FareRuleRow>(const FileSet&, std::string_view);
template TableResult<UnusedRow> check_table<FareProductRow>(const FileSet&, std::string_view);
template TableResult<UnusedRow> check_table<FareMediaRow>(const FileSet&, std::string_view);
template TableResult<UnusedRow> check_table<RiderCategoryRow>(const FileSet&, std::string_view);
template TableResult<UnusedRow> check_table<TransferRow>(const FileSet&, std::string_view);
template TableResult<UnusedRow> check_table<PathwayRow>(const FileSet&, std::string_view);
template TableResult<UnusedRow> check_table<TranslationRow>(const FileSet&, std::string_view);
template TableResult<UnusedRow> check_table<TicketingDeepLinkRow>(const FileSet&, std::string_view);
template TableResult<UnusedRow> check_table<TicketingIdentifierRow>(const FileSet&, std::string_view);

RawFeed read_raw_feed(const FileSet& files) {
    RawFeed raw;
    FailedTableBytes& kept = raw.failed_bytes;
    raw.agencies = fetch_table<Agency>(files, "agency.txt", true, &kept.agencies);
    raw.stops = fetch_table<Stop>(files, "stops.txt", true, &kept.stops);
    raw.routes = fetch_table<Route>(files, "routes.txt", true, &kept.routes);
    raw.trips = fetch_table<RawTrip>(files, "trips.txt", true, &kept.trips);
    raw.stop_times = fetch_table<RawStopTime>(files, "stop_times.txt", true, &kept.stop_times);
    raw.calendars = fetch_table<Calendar>(files, "calendar.txt", false, &kept.calendars);
    raw.calendar_dates = fetch_table<CalendarDate>(files, "calendar_dates.txt", false, &kept.calendar_dates);
    raw.frequencies = fetch_table<FrequencyRow>(files, "frequencies.txt", false);
    raw.feed_info = fetch_table<FeedInfo>(files, "feed_info.txt", false);
    for (std::size_t i = 0; i < unused_files.size(); ++i)
        raw.unused[i] = unused_files[i].check(files, unused_files[i].name);
    return raw;
}

}  // namespace tarnio::gtfs::read
