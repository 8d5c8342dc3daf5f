#include "support/utf8.h"

namespace tarnio {
namespace {

bool is_continuation(std::uint8_t byte) noexcept { return (byte & 0xC0) == 0x80; }

// The length of the sequence a lead byte announces; 0 for a byte that
// cannot start one (continuation bytes, C0, C1, F5 and above).
std::size_t sequence_width(std::uint8_t lead) noexcept {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Whether the second byte of a sequence is allowed after its lead: this is
// where overlong forms, surrogates and code points above U+10FFFF are cut.
bool second_byte_fits(std::uint8_t lead, std::uint8_t second) noexcept {
    switch (lead) {
        case 0xE0: return second >= 0xA0 && second <= 0xBF;
        case 0xED: return second >= 0x80 && second <= 0x9F;
        case 0xF0: return second >= 0x90 && second <= 0xBF;
        case 0xF4: return second >= 0x80 && second <= 0x8F;
        default: return is_continuation(second);
    }
}

}  // namespace

Utf8Sequence utf8_sequence_at(std::span<const std::uint8_t> bytes, std::size_t index) noexcept {
    const std::uint8_t lead = bytes[index];
    const std::size_t width = sequence_width(lead);
    if (width == 0) return {.length = 1, .valid = false};
    for (std::size_t k = 1; k < width; ++k) {
        if (index + k >= bytes.size()) return {.length = k, .valid = false, .cut_short = true};
        const std::uint8_t next = bytes[index + k];
        const bool fits = k == 1 ? second_byte_fits(lead, next) : is_continuation(next);
        if (!fits) return {.length = k, .valid = false};
    }
    return {.length = width, .valid = true};
}

}  // namespace tarnio
