/*
 * Converts dates between text and calendar values and does day arithmetic on them. Both parsers
 * read digits through one shared cursor, stop at the first problem and check last that the day
 * exists in the calendar. The helpers report failure as a pointer to a constant reason text and
 * success as nullptr, so a non-null result means stop.
 */
#include "model/dates.h"

#include <array>

#include "support/errors.h"

namespace tarnio::gtfs {
namespace {

constexpr const char* PREMATURE_END = "premature end of input";
constexpr const char* INVALID_CHARACTERS = "input contains invalid characters";
constexpr const char* TRAILING_INPUT = "trailing input";
constexpr const char* OUT_OF_RANGE = "input is out of range";

// Reads `width` digits at text[pos...], advancing pos; the reason it cannot.
const char* read_number(std::string_view text, std::size_t& pos, std::size_t width, unsigned& value) {
    value = 0;
    for (std::size_t k = 0; k < width; ++k, ++pos) {
        if (pos >= text.size()) return PREMATURE_END;
        const char c = text[pos];
        if (c < '0' || c > '9') return INVALID_CHARACTERS;
        // Cannot overflow: the widest field read here has four digits, at most 9999.
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return nullptr;
}

const char* read_dash(std::string_view text, std::size_t& pos) {
    if (pos >= text.size()) return PREMATURE_END;
    if (text[pos] != '-') return INVALID_CHARACTERS;
    ++pos;
    return nullptr;
}

}  // namespace

std::optional<Date> parse_gtfs_date(std::string_view text) {
    std::size_t pos = 0;
    unsigned year = 0, month = 0, day = 0;
    // With the length fixed at eight, the three reads consume the whole text. "20240230" passes
    // them and is rejected by ok() below.
    if (text.size() != 8 || read_number(text, pos, 4, year) || read_number(text, pos, 2, month) ||
        read_number(text, pos, 2, day))
        return std::nullopt;
    const Date date = make_date(static_cast<int>(year), month, day);
    if (!date.ok()) return std::nullopt;
    return date;
}

std::optional<Date> parse_record_date(std::string_view text) {
    Date date{};
    if (record_date_problem(text, date) != nullptr) return std::nullopt;
    return date;
}

// The first problem from the left wins: "2024-01" ends prematurely, "2024-1-05" has a '-' where a
// digit is due, "2024-01-051" has trailing input and "2024-02-30" is out of range. `date` is left
// untouched on failure.
const char* record_date_problem(std::string_view text, Date& date) {
    std::size_t pos = 0;
    unsigned year = 0, month = 0, day = 0;
    if (const char* problem = read_number(text, pos, 4, year)) return problem;
    if (const char* problem = read_dash(text, pos)) return problem;
    if (const char* problem = read_number(text, pos, 2, month)) return problem;
    if (const char* problem = read_dash(text, pos)) return problem;
    if (const char* problem = read_number(text, pos, 2, day)) return problem;
    if (pos != text.size()) return TRAILING_INPUT;
    const Date parsed = make_date(static_cast<int>(year), month, day);
    if (!parsed.ok()) return OUT_OF_RANGE;
    date = parsed;
    return nullptr;
}

std::string format_record_date(Date date) {
    const int year = static_cast<int>(date.year());
    require(date.ok() && year >= 0 && year <= 9999, "dates are stored for years 0 to 9999 only");
    const unsigned month = static_cast<unsigned>(date.month());
    const unsigned day = static_cast<unsigned>(date.day());
    // Keeps only the last digit of its argument, so each division moves the wanted digit there:
    // 2024 / 10 is 202, giving '2'.
    const auto digit = [](unsigned value) { return static_cast<char>('0' + value % 10); };
    const auto y = static_cast<unsigned>(year);
    return std::string{digit(y / 1000), digit(y / 100), digit(y / 10), digit(y), '-', digit(month / 10),
                       digit(month), '-', digit(day / 10), digit(day)};
}

unsigned weekday_from_monday(Date date) {
    // ISO encoding numbers Monday 1 to Sunday 7.
    return std::chrono::weekday{std::chrono::sys_days{date}}.iso_encoding() - 1;
}

// Going through a day count carries over month and year ends: 2024-02-28 plus 2 is 2024-03-01.
Date add_days(Date date, int days) {
    return Date{std::chrono::sys_days{date} + std::chrono::days{days}};
}

}  // namespace tarnio::gtfs
