#pragma once
// UTF-8 validation, one sequence at a time. The CSV reader and the record
// decoder accept exactly the same texts (no overlong forms, no surrogates,
// nothing above U+10FFFF); each words its own failure.
#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnio {

// The sequence that starts at one position of a text.
struct Utf8Sequence {
    // The bytes of a whole valid sequence; for a broken one, the bytes of its
    // longest prefix that could still begin a valid sequence (at least the
    // lead byte).
    std::size_t length = 0;
    bool valid = false;
    // A broken sequence that the end of the text cut short: every byte it
    // does have fits.
    bool cut_short = false;
};

// The sequence at bytes[index]; index must be inside the text.
Utf8Sequence utf8_sequence_at(std::span<const std::uint8_t> bytes, std::size_t index) noexcept;

}  // namespace tarnio
