#pragma once
// routes.txt without its colour columns. Colours are not used for routing,
// and a feed whose colours are malformed is read again without them rather
// than losing its routes.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <variant>

#include "read/reader_error.h"

namespace tarnio::gtfs::read {

// The colour columns of routes.txt, as named once white space is trimmed.
inline constexpr std::array<std::string_view, 2> colour_column_names = {"route_color", "route_text_color"};

// Whether a (trimmed) header name is one of the colour columns.
constexpr bool is_colour_column(std::string_view name) noexcept {
    return std::find(colour_column_names.begin(), colour_column_names.end(), name) != colour_column_names.end();
}

// The file with the route_color and route_text_color columns removed (names
// compared after trimming white space), without a byte-order mark, every
// row ended by a line feed and values copied unchanged. Every row must have
// the header's field count. Any failure of the CSV reader or writer is an
// input/output error whose cause is that failure; there is no partial
// output.
std::variant<std::string, FeedReaderError> without_colour_columns(std::string_view routes);

}  // namespace tarnio::gtfs::read
