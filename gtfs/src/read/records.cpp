#include "read/records.h"

#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "csv/reader.h"
#include "read/reader_error.h"

namespace tarnio::gtfs::read {
namespace {

using Failure = std::optional<std::string>;

template <class Integer>
std::optional<Integer> parse_integer(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

template <class Floating>
std::optional<Floating> parse_finite(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    Floating value{};
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

Failure not_an_integer(std::string_view value) { return fmt::format("'{}' is not a valid integer", value); }
Failure not_a_number(std::string_view value) { return fmt::format("'{}' is not a valid number", value); }

// Identifiers name records; an empty one names nothing.
Failure set_identifier(std::string& field, std::string_view value) {
    if (value.empty()) return std::string("the identifier is empty");
    field = value;
    return std::nullopt;
}

Failure set_text(std::string& field, std::string_view value) {
    field = value;
    return std::nullopt;
}

// A blank optional field is absent, whatever its type.
Failure set_optional_text(std::optional<std::string>& field, std::string_view value) {
    if (!value.empty()) field = std::string(value);
    return std::nullopt;
}

template <class Floating>
Failure set_optional_finite(std::optional<Floating>& field, std::string_view value) {
    if (value.empty()) return std::nullopt;
    const auto parsed = parse_finite<Floating>(value);
    if (!parsed) return not_a_number(value);
    field = *parsed;
    return std::nullopt;
}

// 1 is true, 2 false; 0 and any other integer mean "no information".
Failure set_availability(std::optional<bool>& field, std::string_view value) {
    if (value.empty()) return std::nullopt;
    const auto parsed = parse_integer<std::int64_t>(value);
    if (!parsed) return not_an_integer(value);
    if (*parsed == 1) field = true;
    else if (*parsed == 2) field = false;
    return std::nullopt;
}

Failure set_time(std::optional<std::uint32_t>& field, std::string_view value) {
    if (value.empty()) return std::nullopt;
    field = parse_time(value);
    if (!field) return invalid_time_text(value);
    return std::nullopt;
}

Failure set_required_time(std::uint32_t& field, std::string_view value) {
    const auto parsed = parse_time(value);
    if (!parsed) return invalid_time_text(value);
    field = *parsed;
    return std::nullopt;
}

Failure set_u32(std::uint32_t& field, std::string_view value) {
    const auto parsed = parse_integer<std::uint32_t>(value);
    if (!parsed) return not_an_integer(value);
    field = *parsed;
    return std::nullopt;
}

Failure set_date(Date& field, std::string_view value) {
    const auto parsed = parse_gtfs_date(value);
    if (!parsed) return fmt::format("'{}' is not a valid date; YYYYMMDD format is expected", value);
    field = *parsed;
    return std::nullopt;
}

// Calendar days are "1" or "0"; a blank is refused (a missing column means
// the service does not run that day).
Failure set_day(bool& field, std::string_view value) {
    if (value == "1") field = true;
    else if (value == "0") field = false;
    else return fmt::format("'{}' is not a valid day flag; 0 or 1 is expected", value);
    return std::nullopt;
}

template <std::size_t Day>
Failure set_calendar_day(Calendar& record, std::string_view value) {
    return set_day(record.days[Day], value);
}

Failure set_route_type(Route& record, std::string_view value) {
    const auto parsed = parse_integer<std::int16_t>(value);
    if (!parsed) return fmt::format("'{}' is not a valid route type", value);
    record.route_type = normalize_route_type(*parsed);
    return std::nullopt;
}

Failure set_direction(RawTrip& record, std::string_view value) {
    if (value.empty()) return std::nullopt;
    if (value == "0") record.direction_id = 0;
    else if (value == "1") record.direction_id = 1;
    else return fmt::format("'{}' is not a valid direction_id; 0 or 1 is expected", value);
    return std::nullopt;
}

Failure set_exception_type(CalendarDate& record, std::string_view value) {
    if (value == "1") record.exception_type = ExceptionType::Added;
    else if (value == "2") record.exception_type = ExceptionType::Removed;
    else return fmt::format("'{}' is not a valid exception_type; 1 or 2 is expected", value);
    return std::nullopt;
}

// The tables below keep the order of the GTFS reference; the order does not
// matter for conversion, which goes by header name.

constexpr Column<Agency> agency_columns[] = {
    {"agency_id", [](Agency& r, std::string_view v) { return set_optional_text(r.agency_id, v); }, false},
    // Routing never reads the agency: a feed that leaves out these columns
    // keeps its network, with empty texts.
    {"agency_name", [](Agency& r, std::string_view v) { return set_text(r.agency_name, v); }, false},
    {"agency_timezone", [](Agency& r, std::string_view v) { return set_text(r.agency_timezone, v); }, false},
};

constexpr Column<Stop> stop_columns[] = {
    {"stop_id", [](Stop& r, std::string_view v) { return set_identifier(r.stop_id, v); }, true},
    {"stop_code", [](Stop& r, std::string_view v) { return set_optional_text(r.stop_code, v); }, false},
    {"stop_name", [](Stop& r, std::string_view v) { return set_optional_text(r.stop_name, v); }, false},
    {"stop_lat", [](Stop& r, std::string_view v) { return set_optional_finite(r.stop_lat, v); }, false},
    {"stop_lon", [](Stop& r, std::string_view v) { return set_optional_finite(r.stop_lon, v); }, false},
    {"parent_station", [](Stop& r, std::string_view v) { return set_optional_text(r.parent_station, v); }, false},
    {"wheelchair_boarding", [](Stop& r, std::string_view v) { return set_availability(r.wheelchair_boarding, v); },
     false},
};

constexpr Column<Route> route_columns[] = {
    {"route_id", [](Route& r, std::string_view v) { return set_identifier(r.route_id, v); }, true},
    {"agency_id", [](Route& r, std::string_view v) { return set_optional_text(r.agency_id, v); }, false},
    {"route_short_name", [](Route& r, std::string_view v) { return set_optional_text(r.route_short_name, v); },
     false},
    {"route_long_name", [](Route& r, std::string_view v) { return set_optional_text(r.route_long_name, v); },
     false},
    {"route_type", set_route_type, true},
};

constexpr Column<RawTrip> trip_columns[] = {
    {"route_id", [](RawTrip& r, std::string_view v) { return set_identifier(r.route_id, v); }, true},
    {"service_id", [](RawTrip& r, std::string_view v) { return set_identifier(r.service_id, v); }, true},
    {"trip_id", [](RawTrip& r, std::string_view v) { return set_identifier(r.trip_id, v); }, true},
    {"trip_headsign", [](RawTrip& r, std::string_view v) { return set_optional_text(r.trip_headsign, v); }, false},
    {"direction_id", set_direction, false},
    {"shape_id", [](RawTrip& r, std::string_view v) { return set_optional_text(r.shape_id, v); }, false},
    {"wheelchair_accessible",
     [](RawTrip& r, std::string_view v) { return set_availability(r.wheelchair_accessible, v); }, false},
    {"bikes_allowed", [](RawTrip& r, std::string_view v) { return set_availability(r.bikes_allowed, v); }, false},
};

constexpr Column<RawStopTime> stop_time_columns[] = {
    {"trip_id", [](RawStopTime& r, std::string_view v) { return set_identifier(r.trip_id, v); }, true},
    {"arrival_time", [](RawStopTime& r, std::string_view v) { return set_time(r.arrival_time, v); }, false},
    {"departure_time", [](RawStopTime& r, std::string_view v) { return set_time(r.departure_time, v); }, false},
    {"stop_id", [](RawStopTime& r, std::string_view v) { return set_identifier(r.stop_id, v); }, true},
    {"stop_sequence", [](RawStopTime& r, std::string_view v) { return set_u32(r.stop_sequence, v); }, true},
    {"shape_dist_traveled",
     [](RawStopTime& r, std::string_view v) { return set_optional_finite(r.shape_dist_traveled, v); }, false},
};

constexpr Column<Calendar> calendar_columns[] = {
    {"service_id", [](Calendar& r, std::string_view v) { return set_identifier(r.service_id, v); }, true},
    {"monday", set_calendar_day<0>, false},
    {"tuesday", set_calendar_day<1>, false},
    {"wednesday", set_calendar_day<2>, false},
    {"thursday", set_calendar_day<3>, false},
    {"friday", set_calendar_day<4>, false},
    {"saturday", set_calendar_day<5>, false},
    {"sunday", set_calendar_day<6>, false},
    {"start_date", [](Calendar& r, std::string_view v) { return set_date(r.start_date, v); }, true},
    {"end_date", [](Calendar& r, std::string_view v) { return set_date(r.end_date, v); }, true},
};

constexpr Column<CalendarDate> calendar_date_columns[] = {
    {"service_id", [](CalendarDate& r, std::string_view v) { return set_identifier(r.service_id, v); }, true},
    {"date", [](CalendarDate& r, std::string_view v) { return set_date(r.date, v); }, true},
    {"exception_type", set_exception_type, true},
};

constexpr Column<FeedInfo> feed_info_columns[] = {
    {"feed_publisher_name", [](FeedInfo& r, std::string_view v) { return set_text(r.feed_publisher_name, v); },
     false},
    {"feed_version", [](FeedInfo& r, std::string_view v) { return set_optional_text(r.feed_version, v); }, false},
};

constexpr Column<FrequencyRow> frequency_columns[] = {
    {"trip_id", [](FrequencyRow& r, std::string_view v) { return set_identifier(r.trip_id, v); }, true},
    {"start_time", [](FrequencyRow& r, std::string_view v) { return set_required_time(r.start_time, v); }, true},
    {"end_time", [](FrequencyRow& r, std::string_view v) { return set_required_time(r.end_time, v); }, true},
    {"headway_secs", [](FrequencyRow& r, std::string_view v) { return set_u32(r.headway_secs, v); }, true},
};

}  // namespace

std::string invalid_time_text(std::string_view value) {
    return FeedReaderError::invalid_time(std::string(value)).display();
}

std::optional<std::uint32_t> parse_time(std::string_view text) {
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    if (second == std::string_view::npos || first == 0 || text.size() - second != 3 || second - first != 3)
        return std::nullopt;
    const auto all_digits = [](std::string_view part) {
        for (const char c : part)
            if (c < '0' || c > '9') return false;
        return true;
    };
    const std::string_view hours_text = text.substr(0, first);
    const std::string_view minutes_text = text.substr(first + 1, 2);
    const std::string_view seconds_text = text.substr(second + 1, 2);
    if (!all_digits(hours_text) || !all_digits(minutes_text) || !all_digits(seconds_text)) return std::nullopt;
    const auto hours = parse_integer<std::uint64_t>(hours_text);
    const auto minutes = parse_integer<std::uint64_t>(minutes_text);
    const auto seconds = parse_integer<std::uint64_t>(seconds_text);
    if (!hours || *minutes >= 60 || *seconds >= 60) return std::nullopt;
    constexpr std::uint64_t max_time = std::numeric_limits<std::uint32_t>::max();
    if (*hours > max_time / 3600) return std::nullopt;
    const std::uint64_t total = *hours * 3600 + *minutes * 60 + *seconds;
    if (total > max_time) return std::nullopt;
    return static_cast<std::uint32_t>(total);
}

template <> std::span<const Column<Agency>> columns<Agency>() { return agency_columns; }
template <> std::span<const Column<Stop>> columns<Stop>() { return stop_columns; }
template <> std::span<const Column<Route>> columns<Route>() { return route_columns; }
template <> std::span<const Column<RawTrip>> columns<RawTrip>() { return trip_columns; }
template <> std::span<const Column<RawStopTime>> columns<RawStopTime>() { return stop_time_columns; }
template <> std::span<const Column<Calendar>> columns<Calendar>() { return calendar_columns; }
template <> std::span<const Column<CalendarDate>> columns<CalendarDate>() { return calendar_date_columns; }
template <> std::span<const Column<FeedInfo>> columns<FeedInfo>() { return feed_info_columns; }
template <> std::span<const Column<FrequencyRow>> columns<FrequencyRow>() { return frequency_columns; }
template <> std::span<const Column<UnusedRow>> columns<UnusedRow>() { return {}; }

template <class Record>
Conversion<Record>::Conversion(std::span<const std::string> header) : by_position_(header.size(), nullptr) {
    for (std::size_t position = 0; position < header.size(); ++position) bind(position, header[position]);
}

template <class Record>
Conversion<Record>::Conversion(std::span<const std::string_view> header) : by_position_(header.size(), nullptr) {
    for (std::size_t position = 0; position < header.size(); ++position) bind(position, header[position]);
}

template <class Record>
void Conversion<Record>::bind(std::size_t position, std::string_view name) {
    for (const Column<Record>& column : columns<Record>()) {
        if (column.name != name) continue;
        // A repeated column name: the first one is used.
        for (std::size_t earlier = 0; earlier < position; ++earlier)
            if (by_position_[earlier] == &column) return;
        by_position_[position] = &column;
        return;
    }
}

template <class Record>
std::optional<std::string> Conversion<Record>::convert(std::span<const std::string_view> row, Record& record) const {
    record = Record{};
    const std::span<const Column<Record>> known = columns<Record>();
    // Which required columns the row reached; GTFS records have few columns.
    std::uint32_t seen = 0;
    const std::size_t reached = std::min(row.size(), by_position_.size());
    for (std::size_t position = 0; position < reached; ++position) {
        const Column<Record>* column = by_position_[position];
        if (column == nullptr) continue;
        // Only converted values are checked: text the system does not read
        // cannot fail a row.
        if (!csv::is_valid_utf8(row[position])) return fmt::format("field {}: invalid utf-8 sequence", position);
        if (auto failure = column->set(record, row[position]))
            return fmt::format("field {}: {}", position, *failure);
        seen |= std::uint32_t{1} << (column - known.data());
    }
    for (std::size_t index = 0; index < known.size(); ++index) {
        if (known[index].required && (seen & (std::uint32_t{1} << index)) == 0)
            return fmt::format("missing field '{}'", known[index].name);
    }
    return std::nullopt;
}

template class Conversion<Agency>;
template class Conversion<Stop>;
template class Conversion<Route>;
template class Conversion<RawTrip>;
template class Conversion<RawStopTime>;
template class Conversion<Calendar>;
template class Conversion<CalendarDate>;
template class Conversion<FeedInfo>;
template class Conversion<FrequencyRow>;
template class Conversion<UnusedRow>;

}  // namespace tarnio::gtfs::read
