#include "model/dates.h"

#include <array>

#include "support/errors.h"

namespace tarnio::gtfs {
namespace {

// Reads `count` ASCII digits at `text[offset]`; no sign, no white space.
std::optional<unsigned> read_digits(std::string_view text, std::size_t offset, std::size_t count) {
    unsigned value = 0;
    for (std::size_t i = offset; i < offset + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value;
}

std::optional<Date> checked_date(std::optional<unsigned> year, std::optional<unsigned> month,
                                 std::optional<unsigned> day) {
    if (!year || !month || !day) return std::nullopt;
    const Date date = make_date(static_cast<int>(*year), *month, *day);
    if (!date.ok()) return std::nullopt;
    return date;
}

}  // namespace

std::optional<Date> parse_gtfs_date(std::string_view text) {
    if (text.size() != 8) return std::nullopt;
    return checked_date(read_digits(text, 0, 4), read_digits(text, 4, 2), read_digits(text, 6, 2));
}

std::optional<Date> parse_record_date(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    return checked_date(read_digits(text, 0, 4), read_digits(text, 5, 2), read_digits(text, 8, 2));
}

std::string format_record_date(Date date) {
    const int year = static_cast<int>(date.year());
    require(date.ok() && year >= 0 && year <= 9999, "dates are stored for years 0 to 9999 only");
    const unsigned month = static_cast<unsigned>(date.month());
    const unsigned day = static_cast<unsigned>(date.day());
    const auto digit = [](unsigned value) { return static_cast<char>('0' + value % 10); };
    const auto y = static_cast<unsigned>(year);
    return std::string{digit(y / 1000), digit(y / 100), digit(y / 10), digit(y), '-', digit(month / 10),
                       digit(month), '-', digit(day / 10), digit(day)};
}

unsigned weekday_from_monday(Date date) {
    // ISO encoding numbers Monday 1 to Sunday 7.
    return std::chrono::weekday{std::chrono::sys_days{date}}.iso_encoding() - 1;
}

Date add_days(Date date, int days) {
    return Date{std::chrono::sys_days{date} + std::chrono::days{days}};
}

}  // namespace tarnio::gtfs
