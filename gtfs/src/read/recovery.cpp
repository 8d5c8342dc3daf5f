#include "read/recovery.h"

#include <algorithm>
#include <array>
#include <limits>

#include "csv/reader.h"
#include "read/colour_columns.h"
#include "read/records.h"

namespace tarnio::gtfs::read {
namespace {

// The columns of one table that recovery reads, and the column that
// identifies a row.
struct TableRule {
    std::string_view file;
    std::span<const std::string_view> left_out;
    std::optional<std::string_view> key;
};

constexpr TableRule agency_rule{"agency.txt", {}, std::nullopt};
constexpr TableRule stop_rule{"stops.txt", {}, "stop_id"};
// Colours are not used for routing, and a malformed colour must not cost a
// route: a recovered routes.txt is read without them.
constexpr TableRule route_rule{"routes.txt", colour_column_names, "route_id"};
constexpr TableRule trip_rule{"trips.txt", {}, "trip_id"};
constexpr TableRule stop_time_rule{"stop_times.txt", {}, "trip_id"};
constexpr TableRule calendar_rule{"calendar.txt", {}, "service_id"};
constexpr TableRule calendar_date_rule{"calendar_dates.txt", {}, "service_id"};

// The kept columns of a header: their positions, ascending, and names.
struct KeptColumns {
    std::vector<std::size_t> positions;
    std::vector<std::string_view> names;
    bool all = true;  // nothing left out: a row is its own kept row
};

KeptColumns kept_columns(const std::vector<std::string>& header, std::span<const std::string_view> left_out) {
    KeptColumns kept;
    for (std::size_t position = 0; position < header.size(); ++position) {
        const std::string_view name = csv::trim_white_space(header[position]);
        if (std::find(left_out.begin(), left_out.end(), name) != left_out.end()) {
            kept.all = false;
            continue;
        }
        kept.positions.push_back(position);
        kept.names.push_back(header[position]);
    }
    return kept;
}

std::optional<std::size_t> key_position(std::span<const std::string_view> kept_header, std::string_view key) {
    const auto found = std::find(kept_header.begin(), kept_header.end(), key);
    if (found == kept_header.end()) return std::nullopt;
    return static_cast<std::size_t>(found - kept_header.begin());
}

// The row's fields at the kept positions; a position past a short row's end
// is skipped, so a short row gives a short kept row, and fields past the
// header's end are not part of it.
std::span<const std::string_view> kept_fields(const csv::Row& row, const KeptColumns& kept,
                                              std::vector<std::string_view>& buffer) {
    if (kept.all) return row.fields().first(std::min(row.size(), kept.positions.size()));
    buffer.clear();
    for (const std::size_t position : kept.positions) {
        if (position >= row.size()) break;
        buffer.push_back(row[position]);
    }
    return buffer;
}

bool has_blank(std::span<const std::string_view> fields) {
    return std::any_of(fields.begin(), fields.end(), [](std::string_view field) { return field.empty(); });
}

std::uint32_t saturating_count(std::size_t count) {
    return static_cast<std::uint32_t>(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

// Replaces a table that failed with the CSV error kind by its recovered
// records, read from the bytes its strict parse failed on; the recovery, or
// nothing when the table is left as it was.
template <class Record>
std::optional<Recovery> recover_table(TableResult<Record>& table, const std::optional<std::string>& bytes,
                                      const TableRule& rule) {
    const FeedReaderError* error = error_of(table);
    if (error == nullptr || error->kind() != ReaderErrorKind::csv) return std::nullopt;
    if (!bytes) return std::nullopt;
    std::optional<RecoveredTable<Record>> recovered = lenient_rows<Record>(*bytes, rule.left_out, rule.key);
    if (!recovered) return std::nullopt;
    table = std::move(recovered->records);
    return std::move(recovered->recovery);
}

template <class Record>
std::vector<Record>* rows_of(TableResult<Record>& table) {
    return std::get_if<std::vector<Record>>(&table);
}

// What one table's recovery did, until its notes are written.
struct TableOutcome {
    std::string_view file;
    std::optional<Recovery> recovery;
    std::size_t removed_trips = 0;
    std::size_t affected_services = 0;
};

// The trip ids of the stop times that visit a dropped stop.
TextSet trips_on_stops(const std::vector<RawStopTime>* stop_times, const TextSet& dropped_stops) {
    TextSet trips;
    if (stop_times == nullptr || dropped_stops.empty()) return trips;
    for (const RawStopTime& stop_time : *stop_times)
        if (dropped_stops.contains(stop_time.stop_id)) trips.insert(stop_time.trip_id);
    return trips;
}

// The trip ids of the trips that run on a dropped route.
TextSet trips_on_routes(const std::vector<RawTrip>* trips, const TextSet& dropped_routes) {
    TextSet on_routes;
    if (trips == nullptr || dropped_routes.empty()) return on_routes;
    for (const RawTrip& trip : *trips)
        if (dropped_routes.contains(trip.route_id)) on_routes.insert(trip.trip_id);
    return on_routes;
}

// The trips that trips.txt knows: its records and its given-up rows. Trips
// that only stop_times.txt names are not counted as removed.
TextSet known_trips(const std::vector<RawTrip>* trips, const TextSet& dropped_trips) {
    TextSet known = dropped_trips;
    if (trips != nullptr)
        for (const RawTrip& trip : *trips) known.insert(trip.trip_id);
    return known;
}

std::size_t count_known(const TextSet& ids, const TextSet& known) {
    return static_cast<std::size_t>(
        std::count_if(ids.begin(), ids.end(), [&](const std::string& id) { return known.contains(id); }));
}

// Removes every trip in `removed` with all its stop times, keeping the
// order of the rest. A trip id loses all its trips.txt records, including
// one that converted when another row with the same id was given up.
void remove_trips(std::vector<RawTrip>* trips, std::vector<RawStopTime>* stop_times, const TextSet& removed) {
    if (removed.empty()) return;
    if (trips != nullptr)
        std::erase_if(*trips, [&](const RawTrip& trip) { return removed.contains(trip.trip_id); });
    if (stop_times != nullptr)
        std::erase_if(*stop_times, [&](const RawStopTime& stop_time) { return removed.contains(stop_time.trip_id); });
}

void clear_dropped_parents(std::vector<Stop>* stops, const TextSet& dropped_stops) {
    if (stops == nullptr || dropped_stops.empty()) return;
    for (Stop& stop : *stops)
        if (stop.parent_station && dropped_stops.contains(*stop.parent_station)) stop.parent_station.reset();
}

template <class Record>
std::optional<RecoveredTable<Record>> convert_rows(csv::Reader& reader, std::size_t header_fields,
                                                  const KeptColumns& kept, std::optional<std::size_t> key_at) {
    const Conversion<Record> conversion(std::span<const std::string_view>(kept.names));
    RecoveredTable<Record> table;
    csv::Row row;
    std::vector<std::string_view> buffer;
    Record record;
    while (reader.next(row)) {
        const std::span<const std::string_view> fields = kept_fields(row, kept, buffer);
        const std::optional<std::string> failure = conversion.convert(fields, record);
        if (!failure) {
            table.records.push_back(std::move(record));
            continue;
        }
        if (has_blank(fields)) {
            if (std::optional<Record> retried = without_blanks<Record>(kept.names, fields)) {
                table.records.push_back(std::move(*retried));
                ++table.recovery.blank_defaults;
                continue;
            }
        }
        // The error is the first attempt's: the retry only hides blanks.
        DroppedRow dropped{row.position().line, csv::Error::deserialize(row.position(), *failure).what(),
                           std::nullopt};
        if (key_at) {
            // A row that cannot be identified cannot be given up safely:
            // what depends on it could not be removed.
            if (row.size() != header_fields || *key_at >= fields.size() || fields[*key_at].empty())
                return std::nullopt;
            dropped.key = std::string(fields[*key_at]);
        }
        table.recovery.dropped.push_back(std::move(dropped));
    }
    // A re-read that keeps nothing, or finds nothing to repair, leaves the
    // strict error in place.
    if (table.records.empty()) return std::nullopt;
    if (table.recovery.dropped.empty() && table.recovery.blank_defaults == 0) return std::nullopt;
    return table;
}

void write_notes(const std::vector<TableOutcome>& outcomes, FeedIndex feed, std::vector<DroppedRows>& dropped_rows,
                 std::vector<BlankDefaults>& blank_defaults) {
    for (const TableOutcome& outcome : outcomes) {
        if (!outcome.recovery) continue;
        const Recovery& recovery = *outcome.recovery;
        if (recovery.blank_defaults != 0)
            blank_defaults.push_back(BlankDefaults{std::string(outcome.file), recovery.blank_defaults, feed});
        if (recovery.dropped.empty()) continue;
        const DroppedRow& first = recovery.dropped.front();
        dropped_rows.push_back(DroppedRows{std::string(outcome.file), saturating_count(recovery.dropped.size()),
                                           first.line, first.error, saturating_count(outcome.removed_trips),
                                           saturating_count(outcome.affected_services), feed});
    }
}

}  // namespace

template <class Record>
std::optional<Record> without_blanks(std::span<const std::string_view> header, std::span<const std::string_view> row) {
    std::vector<std::string_view> names;
    std::vector<std::string_view> values;
    const std::size_t paired = std::min(header.size(), row.size());
    for (std::size_t i = 0; i < paired; ++i) {
        if (row[i].empty()) continue;
        names.push_back(header[i]);
        values.push_back(row[i]);
    }
    Record record;
    if (Conversion<Record>(std::span<const std::string_view>(names)).convert(values, record)) return std::nullopt;
    return record;
}

template <class Record>
std::optional<RecoveredTable<Record>> lenient_rows(std::string_view bytes, std::span<const std::string_view> left_out,
                                                   std::optional<std::string_view> key_column) {
    // Header names are trimmed as well as values. The reader checks every
    // field for UTF-8: a row it cannot read as text is not a row whose
    // conversion failed but a file that is not what it claims to be, and
    // guessing where its rows end would be no repair.
    csv::Reader reader(bytes, {.flexible = true, .trim = csv::Trim::headers_and_values, .check_utf8 = true});
    try {
        const std::vector<std::string>& header = reader.header();
        const KeptColumns kept = kept_columns(header, left_out);
        std::optional<std::size_t> key_at;
        if (key_column) {
            key_at = key_position(kept.names, *key_column);
            // Without its key no given-up row could be identified.
            if (!key_at) return std::nullopt;
        }
        return convert_rows<Record>(reader, header.size(), kept, key_at);
    } catch (const csv::Error&) {
        // A header or row the reader itself fails on ends the table.
        return std::nullopt;
    }
}

TextSet keys(const std::optional<Recovery>& recovery) {
    TextSet found;
    if (!recovery) return found;
    for (const DroppedRow& row : recovery->dropped)
        if (row.key) found.insert(*row.key);
    return found;
}

namespace {

// Removes the trips that given-up rows leave dangling, with all their stop
// times, and the parent stations that are gone; counts what was lost per
// file.
void remove_dangling(RawFeed& raw, std::vector<TableOutcome>& outcomes) {
    TableOutcome& stops = outcomes[1];
    TableOutcome& routes = outcomes[2];
    TableOutcome& trips = outcomes[3];
    TableOutcome& stop_times = outcomes[4];
    TableOutcome& calendars = outcomes[5];
    TableOutcome& calendar_dates = outcomes[6];

    const TextSet dropped_stops = keys(stops.recovery);
    const TextSet dropped_routes = keys(routes.recovery);
    const TextSet dropped_trips = keys(trips.recovery);
    const TextSet trips_of_dropped_stop_times = keys(stop_times.recovery);

    std::vector<Stop>* stop_rows = rows_of(raw.stops);
    std::vector<RawTrip>* trip_rows = rows_of(raw.trips);
    std::vector<RawStopTime>* stop_time_rows = rows_of(raw.stop_times);
    const TextSet on_dropped_stops = trips_on_stops(stop_time_rows, dropped_stops);
    const TextSet on_dropped_routes = trips_on_routes(trip_rows, dropped_routes);

    // Counted before anything is removed; a trip may count under several
    // files.
    const TextSet known = known_trips(trip_rows, dropped_trips);
    stops.removed_trips = count_known(on_dropped_stops, known);
    routes.removed_trips = count_known(on_dropped_routes, known);
    trips.removed_trips = dropped_trips.size();
    stop_times.removed_trips = count_known(trips_of_dropped_stop_times, known);
    calendars.affected_services = keys(calendars.recovery).size();
    calendar_dates.affected_services = keys(calendar_dates.recovery).size();

    TextSet removed = on_dropped_stops;
    removed.insert(on_dropped_routes.begin(), on_dropped_routes.end());
    removed.insert(dropped_trips.begin(), dropped_trips.end());
    removed.insert(trips_of_dropped_stop_times.begin(), trips_of_dropped_stop_times.end());
    remove_trips(trip_rows, stop_time_rows, removed);
    clear_dropped_parents(stop_rows, dropped_stops);
}

}  // namespace

void recover_tables(RawFeed& raw, FeedIndex feed, std::vector<DroppedRows>& dropped_rows,
                    std::vector<BlankDefaults>& blank_defaults) {
    const FailedTableBytes& bytes = raw.failed_bytes;
    // In this order: the notes follow it.
    std::vector<TableOutcome> outcomes = {
        {agency_rule.file, recover_table(raw.agencies, bytes.agencies, agency_rule)},
        {stop_rule.file, recover_table(raw.stops, bytes.stops, stop_rule)},
        {route_rule.file, recover_table(raw.routes, bytes.routes, route_rule)},
        {trip_rule.file, recover_table(raw.trips, bytes.trips, trip_rule)},
        {stop_time_rule.file, recover_table(raw.stop_times, bytes.stop_times, stop_time_rule)},
        {calendar_rule.file, recover_table(raw.calendars, bytes.calendars, calendar_rule)},
        {calendar_date_rule.file, recover_table(raw.calendar_dates, bytes.calendar_dates, calendar_date_rule)},
    };
    const bool any_recovered = std::any_of(outcomes.begin(), outcomes.end(),
                                           [](const TableOutcome& outcome) { return outcome.recovery.has_value(); });
    if (!any_recovered) return;
    remove_dangling(raw, outcomes);
    write_notes(outcomes, feed, dropped_rows, blank_defaults);
}

// The seven routing tables.
template std::optional<RecoveredTable<Agency>> lenient_rows(std::string_view, std::span<const std::string_view>,
                                                    std::optional<std::string_view>);
template std::optional<Agency> without_blanks(std::span<const std::string_view>,
                                    std::span<const std::string_view>);
template std::optional<RecoveredTable<Stop>> lenient_rows(std::string_view, std::span<const std::string_view>,
                                                    std::optional<std::string_view>);
template std::optional<Stop> without_blanks(std::span<const std::string_view>,
                                    std::span<const std::string_view>);
template std::optional<RecoveredTable<Route>> lenient_rows(std::string_view, std::span<const std::string_view>,
                                                    std::optional<std::string_view>);
template std::optional<Route> without_blanks(std::span<const std::string_view>,
                                    std::span<const std::string_view>);
template std::optional<RecoveredTable<RawTrip>> lenient_rows(std::string_view, std::span<const std::string_view>,
                                                    std::optional<std::string_view>);
template std::optional<RawTrip> without_blanks(std::span<const std::string_view>,
                                    std::span<const std::string_view>);
template std::optional<RecoveredTable<RawStopTime>> lenient_rows(std::string_view, std::span<const std::string_view>,
                                                    std::optional<std::string_view>);
template std::optional<RawStopTime> without_blanks(std::span<const std::string_view>,
                                    std::span<const std::string_view>);
template std::optional<RecoveredTable<Calendar>> lenient_rows(std::string_view, std::span<const std::string_view>,
                                                    std::optional<std::string_view>);
template std::optional<Calendar> without_blanks(std::span<const std::string_view>,
                                    std::span<const std::string_view>);
template std::optional<RecoveredTable<CalendarDate>> lenient_rows(std::string_view, std::span<const std::string_view>,
                                                    std::optional<std::string_view>);
template std::optional<CalendarDate> without_blanks(std::span<const std::string_view>,
                                    std::span<const std::string_view>);

}  // namespace tarnio::gtfs::read
