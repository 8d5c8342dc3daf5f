/*
 * Turns the text rows of GTFS tables into typed records, and checks the tables that are read for
 * validity alone. Every record type has a constexpr column table pairing a header name with a
 * setter and a required flag; Conversion binds those entries to header positions once, then
 * convert() runs the bound setters over a row. A setter returns nothing on success or the text of
 * the failure, and convert() adds the field position and stops at the first one. Parsers such as
 * parse_integer and parse_time report failure as an empty optional, leaving the wording to their
 * callers.
 */
#include "read/records.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "csv/reader.h"
#include "read/reader_error.h"
#include "support/errors.h"

namespace tarnio::gtfs::read {
namespace {

using Failure = std::optional<std::string>;

// Parses the whole text as one decimal integer that fits the type asked for. Blank text,
// surrounding spaces, trailing characters and values out of range all give an empty result, so the
// choice of Integer is also the range check.
template <class Integer>
std::optional<Integer> parse_integer(std::string_view text) {
    // std::from_chars refuses a leading plus sign, so it is removed first.
    if (text.starts_with('+')) text.remove_prefix(1);
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars succeeds on a valid prefix: for 12a it yields 12 and stops at the a. Comparing
    // end with the end of the text turns that into a failure.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// The floating-point counterpart of parse_integer, with the same demand that the whole text be
// used. A decimal point is a dot whatever the locale, and exponents such as 1e3 are accepted.
template <class Floating>
std::optional<Floating> parse_finite(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    Floating value{};
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // from_chars also reads inf and nan as numbers; the isfinite test keeps them out of
    // coordinates, distances and prices.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

Failure not_an_integer(std::string_view value) { return fmt::format("'{}' is not a valid integer", value); }
Failure not_a_number(std::string_view value) { return fmt::format("'{}' is not a valid number", value); }

// Identifiers name records; an empty one names nothing.
Failure check_identifier(std::string_view value) {
    if (value.empty()) return std::string("the identifier is empty");
    return std::nullopt;
}

// The field is assigned only after the check passes, so a refused value leaves it as it was.
Failure set_identifier(std::string& field, std::string_view value) {
    if (Failure failure = check_identifier(value)) return failure;
    field = value;
    return std::nullopt;
}

// Copies the text into the record, which therefore does not depend on the row's buffer. A blank is
// stored as an empty string, not refused.
Failure set_text(std::string& field, std::string_view value) {
    field = value;
    return std::nullopt;
}

// A blank optional field is absent, whatever its type.
Failure set_optional_text(std::optional<std::string>& field, std::string_view value) {
    if (!value.empty()) field = std::string(value);
    return std::nullopt;
}

// Blank means absent and passes, while text that is present but not a finite number fails the row
// instead of being treated as absent.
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
    // Tested before parsing, because parse_integer refuses blank text and an empty availability
    // would otherwise fail the row.
    if (value.empty()) return std::nullopt;
    const auto parsed = parse_integer<std::int64_t>(value);
    if (!parsed) return not_an_integer(value);
    if (*parsed == 1) field = true;
    else if (*parsed == 2) field = false;
    // For 0 or 3, say, neither branch ran, so the field keeps the empty state that convert() gave
    // it when it reset the record.
    return std::nullopt;
}

// A blank time is allowed and stays absent, as for a stop_times.txt row without its own times. A
// malformed one is an error, worded by invalid_time_text().
Failure set_time(std::optional<std::uint32_t>& field, std::string_view value) {
    if (value.empty()) return std::nullopt;
    field = parse_time(value);
    if (!field) return invalid_time_text(value);
    return std::nullopt;
}

// Unlike set_time, this has no case for blank: parse_time finds no colon in it and the row fails.
Failure set_required_time(std::uint32_t& field, std::string_view value) {
    const auto parsed = parse_time(value);
    if (!parsed) return invalid_time_text(value);
    field = *parsed;
    return std::nullopt;
}

// Accepts 0 to 4294967295. Since the target type is unsigned, a minus sign fails in the parser,
// and so does a blank.
Failure set_u32(std::uint32_t& field, std::string_view value) {
    const auto parsed = parse_integer<std::uint32_t>(value);
    if (!parsed) return not_an_integer(value);
    field = *parsed;
    return std::nullopt;
}

// Blank text is given to parse_gtfs_date like any other value, with no shortcut for absence here;
// a failed parse leaves the field unchanged.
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

// The weekday index is a template argument, so each day becomes a separate function with the same
// two parameters as the other setters. calendar_columns passes 0 for Monday up to 6 for Sunday.
template <std::size_t Day>
Failure set_calendar_day(Calendar& record, std::string_view value) {
    return set_day(record.days[Day], value);
}

// Any integer from -32768 to 32767 goes on to normalize_route_type, so this setter does not itself
// refuse an unfamiliar code. Blank text, or 40000, fails in the parser.
Failure set_route_type(Route& record, std::string_view value) {
    const auto parsed = parse_integer<std::int16_t>(value);
    if (!parsed) return fmt::format("'{}' is not a valid route type", value);
    record.route_type = normalize_route_type(*parsed);
    return std::nullopt;
}

// The value is compared as text, so 0 and 1 are accepted but 01 or +1 are not. A blank leaves the
// direction absent.
Failure set_direction(RawTrip& record, std::string_view value) {
    if (value.empty()) return std::nullopt;
    if (value == "0") record.direction_id = 0;
    else if (value == "1") record.direction_id = 1;
    else return fmt::format("'{}' is not a valid direction_id; 0 or 1 is expected", value);
    return std::nullopt;
}

// Both the kind of change and its presence matter here, so a blank falls through to the error like
// any other unknown value.
Failure set_exception_type(CalendarDate& record, std::string_view value) {
    if (value == "1") record.exception_type = ExceptionType::Added;
    else if (value == "2") record.exception_type = ExceptionType::Removed;
    else return fmt::format("'{}' is not a valid exception_type; 1 or 2 is expected", value);
    return std::nullopt;
}

// Checks of columns that convert into nothing: the files only checked, and
// the feed_info.txt columns the system does not keep. They use the same
// parsers, and so the same texts, as the columns that are kept.
using Check = Failure (*)(std::string_view value);

// Any text; listing such a column still checks that it is valid UTF-8.
Failure check_text(std::string_view) { return std::nullopt; }

// The unsigned type does the sign check: -5 fails to parse and is reported as not a valid integer,
// with no separate range message.
Failure check_non_negative_integer(std::string_view value) {
    if (!parse_integer<std::uint64_t>(value)) return not_an_integer(value);
    return std::nullopt;
}

Failure check_integer(std::string_view value) {
    if (!parse_integer<std::int64_t>(value)) return not_an_integer(value);
    return std::nullopt;
}

Failure check_number(std::string_view value) {
    if (!parse_finite<double>(value)) return not_a_number(value);
    return std::nullopt;
}

// Parsing and the sign test are kept apart so that abc and -2.5 get different messages. Zero
// passes.
Failure check_non_negative_number(std::string_view value) {
    const auto parsed = parse_finite<double>(value);
    if (!parsed) return not_a_number(value);
    if (*parsed < 0) return fmt::format("'{}' is not a valid non-negative number", value);
    return std::nullopt;
}

// Converts into a throwaway date to reuse the parser and the message of set_date.
Failure check_date(std::string_view value) {
    Date ignored;
    return set_date(ignored, value);
}

// An ISO 4217 alphabetic code; the letters' case is not judged.
Failure check_currency_code(std::string_view value) {
    // Spelled out as ASCII ranges, which keeps the result independent of the locale and avoids
    // passing negative char values to the C character functions.
    const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (value.size() != 3 || !std::all_of(value.begin(), value.end(), is_letter))
        return fmt::format("'{}' is not a valid currency code; three letters are expected", value);
    return std::nullopt;
}

// An enumeration of the consecutive integers `low` to `high`, worded as the
// kept enumerations are.
Failure check_enumeration(std::string_view value, std::string_view field, int low, int high) {
    // Parsed as 64-bit, so a large wrong value is still compared with the bounds; text that is no
    // integer at all gets the same message as a number outside them. Both bounds are inclusive.
    const auto parsed = parse_integer<std::int64_t>(value);
    if (parsed && *parsed >= low && *parsed <= high) return std::nullopt;
    // Two neighbouring values read better as a choice: limits 0 and 1 give "0 or 1 is expected",
    // while 0 and 5 give "0 to 5 is expected".
    if (high == low + 1) return fmt::format("'{}' is not a valid {}; {} or {} is expected", value, field, low, high);
    return fmt::format("'{}' is not a valid {}; {} to {} is expected", value, field, low, high);
}

// These wrappers fix the field name and limits, giving each enumeration the one-argument shape
// that Check requires and that can be passed as a template argument.
Failure check_payment_method(std::string_view value) { return check_enumeration(value, "payment_method", 0, 1); }
Failure check_fare_transfers(std::string_view value) { return check_enumeration(value, "transfers", 0, 2); }
Failure check_fare_media_type(std::string_view value) { return check_enumeration(value, "fare_media_type", 0, 4); }
Failure check_default_fare_category(std::string_view value) {
    return check_enumeration(value, "is_default_fare_category", 0, 1);
}
Failure check_transfer_type(std::string_view value) { return check_enumeration(value, "transfer_type", 0, 5); }
Failure check_pathway_mode(std::string_view value) { return check_enumeration(value, "pathway_mode", 1, 7); }
Failure check_bidirectional(std::string_view value) { return check_enumeration(value, "is_bidirectional", 0, 1); }

// The names are matched exactly, including case and without a .txt ending. The same array feeds
// the message, so a table added to it is accepted and listed together.
Failure check_translated_table(std::string_view value) {
    constexpr std::string_view tables[] = {"agency",   "stops",  "routes",    "trips",       "stop_times",
                                           "pathways", "levels", "feed_info", "attributions"};
    if (std::find(std::begin(tables), std::end(tables), value) != std::end(tables)) return std::nullopt;
    return fmt::format("'{}' is not a valid table_name; one of {} is expected", value, fmt::join(tables, ", "));
}

// A column that must be in the header, its value checked as it stands (a
// blank fails unless the check takes it).
template <class Record, Check check>
constexpr Column<Record> required_check(std::string_view name) {
    // Check is a template argument, so the lambda captures nothing. The final true demands that
    // the row reach this column; whether a blank is acceptable is left to the check.
    return {name, [](Record&, std::string_view value) { return check(value); }, true};
}

// A column that may be left out; a blank value is absent and passes.
template <class Record, Check check>
constexpr Column<Record> optional_check(std::string_view name) {
    // The blank test comes before the check because the number, date and enumeration checks refuse
    // empty text.
    return {name, [](Record&, std::string_view value) { return value.empty() ? Failure() : check(value); }, false};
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

// Only the identifier is required. A stop may lack a name or coordinates, which then stay absent,
// but a coordinate that is present must be a finite number.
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

// route_type must be present and numeric, while both names may be missing or blank.
constexpr Column<Route> route_columns[] = {
    {"route_id", [](Route& r, std::string_view v) { return set_identifier(r.route_id, v); }, true},
    {"agency_id", [](Route& r, std::string_view v) { return set_optional_text(r.agency_id, v); }, false},
    {"route_short_name", [](Route& r, std::string_view v) { return set_optional_text(r.route_short_name, v); },
     false},
    {"route_long_name", [](Route& r, std::string_view v) { return set_optional_text(r.route_long_name, v); },
     false},
    {"route_type", set_route_type, true},
};

// The three identifiers are required and must not be blank. Availability columns distinguish yes,
// no and no information, hence optional booleans.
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

// The times are optional per row, but stop_sequence is required and refuses a blank, as it is read
// with set_u32.
constexpr Column<RawStopTime> stop_time_columns[] = {
    {"trip_id", [](RawStopTime& r, std::string_view v) { return set_identifier(r.trip_id, v); }, true},
    {"arrival_time", [](RawStopTime& r, std::string_view v) { return set_time(r.arrival_time, v); }, false},
    {"departure_time", [](RawStopTime& r, std::string_view v) { return set_time(r.departure_time, v); }, false},
    {"stop_id", [](RawStopTime& r, std::string_view v) { return set_identifier(r.stop_id, v); }, true},
    {"stop_sequence", [](RawStopTime& r, std::string_view v) { return set_u32(r.stop_sequence, v); }, true},
    {"shape_dist_traveled",
     [](RawStopTime& r, std::string_view v) { return set_optional_finite(r.shape_dist_traveled, v); }, false},
};

// A weekday column may be missing from the header, yet once present it must hold 0 or 1 in every
// converted row, since set_day has no case for blank.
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

// All three columns are required, and none of their setters treats a blank as absent.
constexpr Column<CalendarDate> calendar_date_columns[] = {
    {"service_id", [](CalendarDate& r, std::string_view v) { return set_identifier(r.service_id, v); }, true},
    {"date", [](CalendarDate& r, std::string_view v) { return set_date(r.date, v); }, true},
    {"exception_type", set_exception_type, true},
};

// Only the publisher's name and the version are kept; the other columns are
// checked so that a malformed feed_info.txt is reported and dropped.
constexpr Column<FeedInfo> feed_info_columns[] = {
    {"feed_publisher_name", [](FeedInfo& r, std::string_view v) { return set_text(r.feed_publisher_name, v); },
     false},
    required_check<FeedInfo, check_text>("feed_publisher_url"),
    required_check<FeedInfo, check_text>("feed_lang"),
    optional_check<FeedInfo, check_text>("default_lang"),
    optional_check<FeedInfo, check_date>("feed_start_date"),
    optional_check<FeedInfo, check_date>("feed_end_date"),
    {"feed_version", [](FeedInfo& r, std::string_view v) { return set_optional_text(r.feed_version, v); }, false},
    optional_check<FeedInfo, check_text>("feed_contact_email"),
    optional_check<FeedInfo, check_text>("feed_contact_url"),
};

// Both ends of the period and the headway are required, so the times go through set_required_time
// and not set_time. A headway of 0 passes this stage.
constexpr Column<FrequencyRow> frequency_columns[] = {
    {"trip_id", [](FrequencyRow& r, std::string_view v) { return set_identifier(r.trip_id, v); }, true},
    {"start_time", [](FrequencyRow& r, std::string_view v) { return set_required_time(r.start_time, v); }, true},
    {"end_time", [](FrequencyRow& r, std::string_view v) { return set_required_time(r.end_time, v); }, true},
    {"headway_secs", [](FrequencyRow& r, std::string_view v) { return set_u32(r.headway_secs, v); }, true},
};

// The files only checked. Every field of theirs is already checked for
// UTF-8 by the CSV reader, so optional free-text columns are left out. A
// field the reference marks required but lets stay blank (transfers of
// fare_attributes.txt, transfer_type of transfers.txt) is optional here.

constexpr Column<FareAttributeRow> fare_attribute_columns[] = {
    required_check<FareAttributeRow, check_identifier>("fare_id"),
    required_check<FareAttributeRow, check_non_negative_number>("price"),
    required_check<FareAttributeRow, check_currency_code>("currency_type"),
    required_check<FareAttributeRow, check_payment_method>("payment_method"),
    optional_check<FareAttributeRow, check_fare_transfers>("transfers"),
    optional_check<FareAttributeRow, check_non_negative_integer>("transfer_duration"),
};

// One column is enough to check: a row is valid here if it names a fare.
constexpr Column<FareRuleRow> fare_rule_columns[] = {
    required_check<FareRuleRow, check_identifier>("fare_id"),
};

// The amount uses check_number and the price in fare_attribute_columns uses
// check_non_negative_number; merging the two would refuse rows with negative amounts.
constexpr Column<FareProductRow> fare_product_columns[] = {
    required_check<FareProductRow, check_identifier>("fare_product_id"),
    // May be negative: a discount on a transfer.
    required_check<FareProductRow, check_number>("amount"),
    required_check<FareProductRow, check_currency_code>("currency"),
};

constexpr Column<FareMediaRow> fare_media_columns[] = {
    required_check<FareMediaRow, check_identifier>("fare_media_id"),
    required_check<FareMediaRow, check_fare_media_type>("fare_media_type"),
};

// Required refers to the column, not its content: check_text takes any value, so a blank
// rider_category_name passes while a header without that column does not.
constexpr Column<RiderCategoryRow> rider_category_columns[] = {
    required_check<RiderCategoryRow, check_identifier>("rider_category_id"),
    required_check<RiderCategoryRow, check_text>("rider_category_name"),
    optional_check<RiderCategoryRow, check_default_fare_category>("is_default_fare_category"),
};

// No column is required, so a row fails only through a bad value in one of these two, and a header
// with neither of them still converts.
constexpr Column<TransferRow> transfer_columns[] = {
    optional_check<TransferRow, check_transfer_type>("transfer_type"),
    optional_check<TransferRow, check_non_negative_integer>("min_transfer_time"),
};

// pathway_mode starts at 1, so 0 is refused there, while 0 is a valid is_bidirectional.
// Measurements that cannot be negative use the non-negative checks; the slope and stair count may
// carry a sign.
constexpr Column<PathwayRow> pathway_columns[] = {
    required_check<PathwayRow, check_identifier>("pathway_id"),
    required_check<PathwayRow, check_identifier>("from_stop_id"),
    required_check<PathwayRow, check_identifier>("to_stop_id"),
    required_check<PathwayRow, check_pathway_mode>("pathway_mode"),
    required_check<PathwayRow, check_bidirectional>("is_bidirectional"),
    optional_check<PathwayRow, check_non_negative_number>("length"),
    optional_check<PathwayRow, check_non_negative_integer>("traversal_time"),
    // Negative when the stairs go down.
    optional_check<PathwayRow, check_integer>("stair_count"),
    optional_check<PathwayRow, check_number>("max_slope"),
    optional_check<PathwayRow, check_non_negative_number>("min_width"),
};

// The free-text columns must exist but may be blank; table_name has to be one of the names in
// check_translated_table.
constexpr Column<TranslationRow> translation_columns[] = {
    required_check<TranslationRow, check_translated_table>("table_name"),
    required_check<TranslationRow, check_text>("field_name"),
    required_check<TranslationRow, check_text>("language"),
    required_check<TranslationRow, check_text>("translation"),
};

constexpr Column<TicketingDeepLinkRow> ticketing_deep_link_columns[] = {
    required_check<TicketingDeepLinkRow, check_identifier>("ticketing_deep_link_id"),
};

// Both identifiers are required and must have text, since a row links one to the other.
constexpr Column<TicketingIdentifierRow> ticketing_identifier_columns[] = {
    required_check<TicketingIdentifierRow, check_identifier>("stop_id"),
    required_check<TicketingIdentifierRow, check_identifier>("ticketing_stop_id"),
};

}  // namespace

// Takes the wording from FeedReaderError, so a bad time in a row reads the same as a standalone
// invalid_time error.
std::string invalid_time_text(std::string_view value) {
    return FeedReaderError::invalid_time(std::string(value)).display();
}

// Reads hours, minutes and seconds into seconds from zero. Hours may have any number of digits and
// may pass 24: 8:05:30 gives 8*3600 + 5*60 + 30 = 29130, and 25:10:00 gives 90600.
std::optional<std::uint32_t> parse_time(std::string_view text) {
    const std::size_t first = text.find(':');
    // If there is no first colon, npos is carried over, so that one test on second covers both
    // missing colons. Searching from first + 1 on npos would wrap round to the start.
    const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
    // A distance of 3 means a colon and two characters. In 8:05:30 the colons are at 1 and 4 and
    // the size is 7, so both differences are 3. An empty hour part is refused through first == 0.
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
    // Must come before parse_integer, which would accept a plus sign, as in +8:00:00. It also
    // guarantees that minutes and seconds are two digits.
    if (!all_digits(hours_text) || !all_digits(minutes_text) || !all_digits(seconds_text)) return std::nullopt;
    const auto hours = parse_integer<std::uint64_t>(hours_text);
    const auto minutes = parse_integer<std::uint64_t>(minutes_text);
    const auto seconds = parse_integer<std::uint64_t>(seconds_text);
    // Hours can have more digits than 64 bits hold, so that result is tested. Minutes and seconds
    // are two checked digits, always parse, and can be dereferenced directly. A leap second
    // written as 60 is refused.
    if (!hours || *minutes >= 60 || *seconds >= 60) return std::nullopt;
    constexpr std::uint64_t max_time = std::numeric_limits<std::uint32_t>::max();
    // Bounds the hours before multiplying, so hours * 3600 cannot wrap in 64 bits. The limit is
    // 4294967295 / 3600 = 1193046.
    if (*hours > max_time / 3600) return std::nullopt;
    const std::uint64_t total = *hours * 3600 + *minutes * 60 + *seconds;
    // The hour limit alone is not enough: 1193046:28:15 is exactly 4294967295 and passes, while
    // one second more no longer fits the 32-bit result.
    if (total > max_time) return std::nullopt;
    return static_cast<std::uint32_t>(total);
}

// These specializations link a record type to its table. The tables have static storage, so the
// spans and the column pointers that Conversion keeps stay valid for the whole run.
template <> std::span<const Column<Agency>> columns<Agency>() { return agency_columns; }
template <> std::span<const Column<Stop>> columns<Stop>() { return stop_columns; }
template <> std::span<const Column<Route>> columns<Route>() { return route_columns; }
template <> std::span<const Column<RawTrip>> columns<RawTrip>() { return trip_columns; }
template <> std::span<const Column<RawStopTime>> columns<RawStopTime>() { return stop_time_columns; }
template <> std::span<const Column<Calendar>> columns<Calendar>() { return calendar_columns; }
template <> std::span<const Column<CalendarDate>> columns<CalendarDate>() { return calendar_date_columns; }
template <> std::span<const Column<FeedInfo>> columns<FeedInfo>() { return feed_info_columns; }
template <> std::span<const Column<FrequencyRow>> columns<FrequencyRow>() { return frequency_columns; }
template <> std::span<const Column<FareAttributeRow>> columns<FareAttributeRow>() { return fare_attribute_columns; }
template <> std::span<const Column<FareRuleRow>> columns<FareRuleRow>() { return fare_rule_columns; }
template <> std::span<const Column<FareProductRow>> columns<FareProductRow>() { return fare_product_columns; }
template <> std::span<const Column<FareMediaRow>> columns<FareMediaRow>() { return fare_media_columns; }
template <> std::span<const Column<RiderCategoryRow>> columns<RiderCategoryRow>() { return rider_category_columns; }
template <> std::span<const Column<TransferRow>> columns<TransferRow>() { return transfer_columns; }
template <> std::span<const Column<PathwayRow>> columns<PathwayRow>() { return pathway_columns; }
template <> std::span<const Column<TranslationRow>> columns<TranslationRow>() { return translation_columns; }
template <> std::span<const Column<TicketingDeepLinkRow>> columns<TicketingDeepLinkRow>() {
    return ticketing_deep_link_columns;
}
template <> std::span<const Column<TicketingIdentifierRow>> columns<TicketingIdentifierRow>() {
    return ticketing_identifier_columns;
}

// Every position starts as null, meaning a column that is not read. Names are bound from left to
// right because bind() looks at earlier positions to detect a repeat. A required column missing
// from the header is not reported here but by convert(), on a row.
template <class Record>
Conversion<Record>::Conversion(std::span<const std::string> header) : by_position_(header.size(), nullptr) {
    for (std::size_t position = 0; position < header.size(); ++position) bind(position, header[position]);
}

// The names are only compared while binding. Pointers to table entries are kept, not the views, so
// the header text need not outlive this constructor.
template <class Record>
Conversion<Record>::Conversion(std::span<const std::string_view> header) : by_position_(header.size(), nullptr) {
    for (std::size_t position = 0; position < header.size(); ++position) bind(position, header[position]);
}

template <class Record>
void Conversion<Record>::bind(std::size_t position, std::string_view name) {
    // convert() tracks the required columns in one 32-bit mask.
    if (columns<Record>().size() > 32) unreachable("a GTFS record with more than 32 columns");
    // A linear search by exact name, run once per header column and not per row. A name found in
    // no entry leaves the position null, and convert() skips it.
    for (const Column<Record>& column : columns<Record>()) {
        if (column.name != name) continue;
        // A repeated column name: the first one is used.
        for (std::size_t earlier = 0; earlier < position; ++earlier)
            if (by_position_[earlier] == &column) return;
        // Stores the address of the table entry itself; convert() later subtracts the start of the
        // table from it to recover the entry's index.
        by_position_[position] = &column;
        return;
    }
}

// Fills the record from one row and returns nothing, or the message of the first failure in row
// order. After a failure the record may be partly filled and should not be used. Positions in
// messages count from 0.
template <class Record>
std::optional<std::string> Conversion<Record>::convert(std::span<const std::string_view> row, Record& record) const {
    // Clears what an earlier row left, so one record can be reused. Setters that treat a blank as
    // absent leave the field alone and rely on this.
    record = Record{};
    const std::span<const Column<Record>> known = columns<Record>();
    // Which required columns the row reached; GTFS records have few columns.
    std::uint32_t seen = 0;
    // A row may be shorter or longer than the header. Extra fields have no bound column and are
    // ignored; columns beyond a short row count as not reached.
    const std::size_t reached = std::min(row.size(), by_position_.size());
    for (std::size_t position = 0; position < reached; ++position) {
        const Column<Record>* column = by_position_[position];
        if (column == nullptr) continue;
        // Only converted values are checked: text the system does not read
        // cannot fail a row.
        if (!csv::is_valid_utf8(row[position])) return fmt::format("field {}: invalid utf-8 sequence", position);
        // The setter's message names the value but not its place, so the position is put in front,
        // giving for example: field 4: 'x' is not a valid integer.
        if (auto failure = column->set(record, row[position]))
            return fmt::format("field {}: {}", position, *failure);
        // The bit is the entry's index in the column table, not its position in the row, so the
        // header order does not matter. The limit checked in bind() keeps the shift below 32.
        seen |= std::uint32_t{1} << (column - known.data());
    }
    // Runs after the fields, so a bad value is reported before a missing column. In trips.txt,
    // reaching only route_id and trip_id (entries 0 and 2) gives seen = 5; bit 1 is clear, so
    // service_id is reported missing.
    for (std::size_t index = 0; index < known.size(); ++index) {
        if (known[index].required && (seen & (std::uint32_t{1} << index)) == 0)
            return fmt::format("missing field '{}'", known[index].name);
    }
    return std::nullopt;
}

// The member templates are defined in this source file, so other sources can link only against the
// types instantiated here. A new record type needs a column table, a columns() specialization and
// a line in this list.
template class Conversion<Agency>;
template class Conversion<Stop>;
template class Conversion<Route>;
template class Conversion<RawTrip>;
template class Conversion<RawStopTime>;
template class Conversion<Calendar>;
template class Conversion<CalendarDate>;
template class Conversion<FeedInfo>;
template class Conversion<FrequencyRow>;
template class Conversion<FareAttributeRow>;
template class Conversion<FareRuleRow>;
template class Conversion<FareProductRow>;
template class Conversion<FareMediaRow>;
template class Conversion<RiderCategoryRow>;
template class Conversion<TransferRow>;
template class Conversion<PathwayRow>;
template class Conversion<TranslationRow>;
template class Conversion<TicketingDeepLinkRow>;
template class Conversion<TicketingIdentifierRow>;

}  // namespace tarnio::gtfs::read
