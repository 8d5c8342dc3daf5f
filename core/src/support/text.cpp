/*
 * Turns doubles and raw byte strings into text for messages. The three number formatters first let
 * one helper settle NaN and the infinities, then convert finite values with std::to_chars in a
 * stack buffer, so the result does not depend on the locale. The two text functions step through
 * their input with a shared UTF-8 decoder: a valid sequence advances them by its length, a bad
 * byte by one, so they reach the end on any input.
 */
#include "support/text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

namespace tarnio {
namespace {

// Writes to out only when it returns true; for a finite value out stays as it was.
bool format_special(double value, std::string& out) {
    if (std::isnan(value)) {
        out = "NaN";
        return true;
    }
    if (std::isinf(value)) {
        out = value < 0 ? "-inf" : "inf";
        return true;
    }
    return false;
}

// Decodes one UTF-8 scalar starting at text[i]; returns its length in bytes,
// or 0 when the bytes there are not valid UTF-8.
std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& cp) {
    // Plain char may be signed; without the cast a byte such as 0xC3 could turn negative and pass
    // for ASCII below.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t len = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        // min is the smallest code point that needs this many bytes. C0 80 decodes to 0, which is
        // below 0x80, and is refused at the end as overlong.
        len = 2, cp = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        len = 3, cp = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        len = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > text.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC. After a failure
        // cp may hold such a partial value, so it counts only when the returned length is not 0.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::string format_number(double value) {
    std::string out;
    if (format_special(value, out)) return out;
    // Shortest round-trip in fixed notation; 309 integer digits at most.
    std::array<char, 400> buffer{};
    // Tiny values need the most room: 5e-324 becomes "0.", 323 zeros and a 5, 326 characters,
    // which still fits.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed);
    out.assign(buffer.data(), result.ptr);
    return out;
}

std::string debug_float(double value) {
    std::string out;
    if (format_special(value, out)) return out;
    std::array<char, 400> buffer{};
    const double magnitude = std::fabs(value);
    // Zero is kept out of the exponent form, so -0.0 takes the fixed path and ends as "-0.0".
    if (magnitude != 0.0 && (magnitude < 1e-4 || magnitude >= 1e16)) {
        // to_chars writes "1.5e-05" / "1e+16"; the exponent is shown bare.
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                          std::chars_format::scientific);
        const std::string_view text(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
        const std::size_t e = text.find('e');
        // For "1.5e-05" this keeps "1.5e"; the rest, "-05", loses its padding and gives "1.5e-5".
        // A "+" is dropped, so "1e+16" gives "1e16".
        out.assign(text.substr(0, e + 1));
        std::string_view exponent = text.substr(e + 1);
        if (exponent.front() == '-') out.push_back('-');
        if (exponent.front() == '-' || exponent.front() == '+') exponent.remove_prefix(1);
        while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
        out.append(exponent);
        return out;
    }
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed);
    out.assign(buffer.data(), result.ptr);
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

std::string format_one_decimal(double value) {
    std::string out;
    if (format_special(value, out)) return out;
    std::array<char, 400> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, 1);
    return std::string(buffer.data(), result.ptr);
}

std::string debug_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const std::size_t len = decode_utf8(text, i, cp);
        if (len == 0) {
            // One mark per bad byte: a cut-off E2 82 gives two.
            out += "\\u{fffd}";
            ++i;
            continue;
        }
        switch (cp) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
                    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
                } else {
                    out.append(text.substr(i, len));
                }
        }
        i += len;
    }
    out.push_back('"');
    return out;
}

}  // namespace tarnio

namespace tarnio {

std::string lossy_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        const std::size_t len = decode_utf8(text, i, cp);
        if (len == 0) {
            // The UTF-8 bytes of U+FFFD. One bad byte becomes three, so the result can outgrow the
            // reserved size.
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

}  // namespace tarnio
