#include "runtime/options/service_date.h"

#include <fmt/format.h>

#include "support/errors.h"

namespace tarnio::options {
namespace {

constexpr const char* PREMATURE_END = "premature end of input";
constexpr const char* INVALID_CHARACTERS = "input contains invalid characters";
constexpr const char* TRAILING_INPUT = "trailing input";
constexpr const char* OUT_OF_RANGE = "input is out of range";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads `width` digits at text[pos...]; returns the reason it cannot.
const char* read_digits(std::string_view text, std::size_t& pos, std::size_t width, int& value) {
    value = 0;
    for (std::size_t k = 0; k < width; ++k, ++pos) {
        if (pos >= text.size()) return PREMATURE_END;
        if (!is_digit(text[pos])) return INVALID_CHARACTERS;
        value = value * 10 + (text[pos] - '0');
    }
    return nullptr;
}

const char* read_dash(std::string_view text, std::size_t& pos) {
    if (pos >= text.size()) return PREMATURE_END;
    if (text[pos] != '-') return INVALID_CHARACTERS;
    ++pos;
    return nullptr;
}

const char* parse_into(std::string_view text, Date& date) {
    std::size_t pos = 0;
    int year = 0, month = 0, day = 0;
    if (const char* reason = read_digits(text, pos, 4, year)) return reason;
    if (const char* reason = read_dash(text, pos)) return reason;
    if (const char* reason = read_digits(text, pos, 2, month)) return reason;
    if (const char* reason = read_dash(text, pos)) return reason;
    if (const char* reason = read_digits(text, pos, 2, day)) return reason;
    if (pos != text.size()) return TRAILING_INPUT;
    date = Date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                std::chrono::day{static_cast<unsigned>(day)}};
    return date.ok() ? nullptr : OUT_OF_RANGE;
}

}  // namespace

Date parse_service_date(std::string_view text) {
    Date date{};
    if (const char* reason = parse_into(text, date))
        throw ValueError(fmt::format("invalid date '{}': {}", text, reason));
    return date;
}

Date previous_service_day(Date date) {
    if (date == Date{std::chrono::year{0}, std::chrono::January, std::chrono::day{1}})
        throw ValueError("date '0000-01-01' has no previous day");
    return Date{std::chrono::sys_days{date} - std::chrono::days{1}};
}

}  // namespace tarnio::options
