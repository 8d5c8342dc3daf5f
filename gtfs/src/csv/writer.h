#pragma once
// A CSV writer into memory: comma delimiter, fields quoted only where they
// need it (a comma, a quote, CR or LF inside), quotes inside written twice,
// every row ended by a line feed.
#include <span>
#include <string>
#include <string_view>

namespace tarnio::gtfs::csv {

class Writer {
public:
    void write_row(std::span<const std::string_view> fields);

    // The text written so far; the writer is left empty.
    std::string finish() { return std::move(text_); }

private:
    void write_field(std::string_view field);

    std::string text_;
};

}  // namespace tarnio::gtfs::csv
