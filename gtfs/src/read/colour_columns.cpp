/*
 * Rebuilds the routes text without its colour columns by choosing the positions to keep once, from
 * the header, and then copying those positions from each row.
 */
#include "read/colour_columns.h"

#include <vector>

#include "csv/reader.h"
#include "csv/writer.h"

namespace tarnio::gtfs::read {

std::variant<std::string, FeedReaderError> without_colour_columns(std::string_view routes) {
    try {
        // Strict field counts keep row[i] in range for every kept position. Nothing is trimmed on
        // reading, so values keep their white space and header names are trimmed just for the
        // comparison.
        csv::Reader reader(routes, {.flexible = false, .trim = csv::Trim::nothing});
        const std::vector<std::string>& header = reader.header();
        std::vector<std::size_t> kept;
        for (std::size_t i = 0; i < header.size(); ++i)
            if (!is_colour_column(csv::trim_white_space(header[i]))) kept.push_back(i);
        csv::Writer writer;
        std::vector<std::string_view> out;
        out.reserve(kept.size());
        for (const std::size_t i : kept) out.push_back(header[i]);
        writer.write_row(out);
        csv::Row row;
        while (reader.next(row)) {
            out.clear();
            for (const std::size_t i : kept) out.push_back(row[i]);
            writer.write_row(out);
        }
        return writer.finish();
    } catch (const csv::Error& error) {
        return FeedReaderError::io(error.what());
    }
}

}  // namespace tarnio::gtfs::read
