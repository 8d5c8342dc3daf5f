#pragma once
// Formatting of values inside the system's own messages.
#include <string>
#include <string_view>

namespace tarnio {

// The shortest decimal that reads back to the same double, never with an
// exponent and without a fraction when integral: 1600.0 -> "1600",
// 0.1 -> "0.1", NaN -> "NaN", infinities -> "inf" / "-inf".
std::string format_number(double value);

// The debug form of a double, as messages quote a refused value: the
// shortest decimal that reads back to the same double, whole numbers with
// ".0" (60.0 -> "60.0", -0.0 -> "-0.0"), in exponent form when
// 0 < |x| < 1e-4 or |x| >= 1e16 ("1e-7", "1.5e-5", "5e-324", "2.5e20": no
// "+", no padded exponent). NaN -> "NaN", infinities -> "inf" / "-inf".
std::string debug_float(double value);

// One decimal, rounded from the exact binary value: 2.25 -> "2.2",
// 0.06 -> "0.1". NaN -> "NaN", infinities -> "inf" / "-inf".
std::string format_one_decimal(double value);

// The debug-quoted form of a text: wrapped in double quotes, with '"' and
// '\' escaped, \t \r \n \0 written as such and other control characters as
// \u{hex}. Invalid UTF-8 bytes are shown as \u{fffd}.
std::string debug_quote(std::string_view text);

// The text with every byte that does not start a valid UTF-8 sequence
// replaced by U+FFFD.
std::string lossy_utf8(std::string_view text);

}  // namespace tarnio
