#pragma once
// Calendar dates of GTFS feeds and of saved records. A date is a plain
// proleptic Gregorian std::chrono::year_month_day; these helpers add the two
// text forms the system reads and writes and the weekday arithmetic that
// service calendars need.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tarnio::gtfs {

using Date = std::chrono::year_month_day;

// Builds a date from numbers; the caller guarantees that it is valid.
constexpr Date make_date(int year, unsigned month, unsigned day) {
    return Date{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
}

// GTFS form "YYYYMMDD": exactly eight ASCII digits naming a real date.
std::optional<Date> parse_gtfs_date(std::string_view text);

// Record form "YYYY-MM-DD": exactly four, two and two ASCII digits separated
// by '-', naming a real date.
std::optional<Date> parse_record_date(std::string_view text);

// The same form, saying why a text is not a date: "premature end of input",
// "input contains invalid characters", "trailing input" or "input is out of
// range"; nullptr (with `date` set) when it is one.
const char* record_date_problem(std::string_view text, Date& date);

// Writes "YYYY-MM-DD" with the year zero-padded to four digits. Every date
// the system stores comes from an eight-digit GTFS date, so the year is
// within 0..9999; any other year is a programming error (InternalError).
std::string format_record_date(Date date);

// The weekday counted from Monday = 0 to Sunday = 6.
unsigned weekday_from_monday(Date date);

// The date `days` days later (earlier when negative).
Date add_days(Date date, int days);

}  // namespace tarnio::gtfs
