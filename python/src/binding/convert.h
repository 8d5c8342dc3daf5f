#pragma once
// Argument conversion with the error kinds callers rely on: a non-integer
// is a TypeError, a negative or too large integer an OverflowError (the
// stock casters report both as TypeError). Methods take their arguments as
// handles and convert them in parameter order, so the first bad argument is
// the one reported.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>

#include "support/errors.h"

namespace tarnio::binding {

std::uint8_t to_u8(nanobind::handle value);
std::uint16_t to_u16(nanobind::handle value);
std::uint32_t to_u32(nanobind::handle value);
std::uint64_t to_u64(nanobind::handle value);
std::size_t to_usize(nanobind::handle value);
double to_f64(nanobind::handle value);
std::string to_text(nanobind::handle value);

// None becomes nothing; anything else converts like to_u64.
std::optional<std::uint64_t> to_optional_u64(nanobind::handle value);

// A list or tuple of str; a plain str is refused rather than taken as a
// sequence of characters.
std::vector<std::string> to_text_list(nanobind::handle value);

// Runs convert(value); a TypeError it raises is re-raised as
// "argument '<name>': <message>", other errors pass unchanged.
template <class Convert>
auto argument(std::string_view name, nanobind::handle value, Convert&& convert) {
    try {
        return std::forward<Convert>(convert)(value);
    } catch (const TypeError& e) {
        throw TypeError("argument '" + std::string(name) + "': " + e.what());
    }
}

}  // namespace tarnio::binding
