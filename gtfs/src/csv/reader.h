#pragma once
// A CSV reader over bytes in memory. Rows are delivered one at a time as
// views into the input (or into a per-row buffer for quoted fields that had
// to be unescaped), each with the place it starts at, so that large tables
// are converted without holding their text twice.
//
// Format: comma delimiter, '"' quotes with "" standing for one quote, LF,
// CRLF and CR line ends; blank lines are skipped. Quotes are read the
// forgiving way: a quote inside an unquoted field is an ordinary character,
// text after a closing quote is appended, and an unclosed quote runs to the
// end of the input.
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarnio::gtfs::csv {

// Where a row starts. Lines count from 1 and records from 0 (the header);
// the byte offset is counted after a byte-order mark, which is not part of
// the text.
struct Position {
    std::uint64_t line = 0;
    std::uint64_t record = 0;
    std::uint64_t byte = 0;

    bool operator==(const Position&) const = default;
};

enum class Trim {
    nothing,
    values,               // white space around field values, not header names
    headers_and_values,
};

struct ReaderOptions {
    bool flexible = false;  // rows may have any number of fields
    Trim trim = Trim::nothing;
    // Whether every field must be valid UTF-8. A caller that converts only
    // some columns may check just those, so that a column it never reads
    // cannot fail the row.
    bool check_utf8 = true;
    // Whether the first row is a header. Without one, every row is data:
    // for reading a slice of a file whose header was read elsewhere.
    bool has_header = true;
};

enum class ErrorKind {
    unequal_lengths,  // a row's field count differs from the header's
    invalid_utf8,     // a field that is not valid UTF-8
    deserialize,      // a row that does not convert into a record
};

// The CSV reader's error; what() is its display text.
class Error : public std::runtime_error {
public:
    static Error unequal_lengths(const Position& position, std::size_t fields, std::size_t expected);
    static Error invalid_utf8(const Position& position, std::size_t field);
    // detail is the conversion's own error, e.g. "field 2: ...".
    static Error deserialize(const Position& position, std::string_view detail);

    ErrorKind kind() const noexcept { return kind_; }
    const Position& position() const noexcept { return position_; }

private:
    Error(ErrorKind kind, const Position& position, const std::string& text)
        : std::runtime_error(text), kind_(kind), position_(position) {}

    ErrorKind kind_;
    Position position_;
};

// The text after a UTF-8 byte-order mark, or the whole text without one.
std::string_view skip_byte_order_mark(std::string_view bytes);

bool is_valid_utf8(std::string_view text) noexcept;

// The text without ASCII white space at either end.
std::string_view trim_white_space(std::string_view text) noexcept;

// One row. Its fields stay valid until the row is read into again.
class Row {
public:
    std::size_t size() const noexcept { return fields_.size(); }
    std::string_view operator[](std::size_t index) const { return fields_[index]; }
    std::span<const std::string_view> fields() const noexcept { return fields_; }
    const Position& position() const noexcept { return position_; }

private:
    friend class Reader;

    std::vector<std::string_view> fields_;
    std::string unescaped_;
    Position position_;
};

// The most memory one record of `line_bytes` bytes holding `fields`
// fields can take while it is read, beside the text it lies in: its
// unescaped text (room for twice the line as it grows) and the header's
// copy of it, and per field its piece (room for two as the list grows),
// its view and the header's name.
std::uint64_t record_memory(std::uint64_t line_bytes, std::uint64_t fields) noexcept;

class Reader {
public:
    // The input must outlive the reader and the rows it fills. A byte-order
    // mark at its start is skipped.
    Reader(std::string_view bytes, ReaderOptions options);

    // The header row (trimmed when the options say so); empty for an empty
    // input. Throws Error when the header row is not valid UTF-8.
    const std::vector<std::string>& header();

    // Reads the next data row; false at the end. Throws Error for a row
    // that is not valid UTF-8 (when checked) or, unless flexible, whose
    // field count differs from the header's. The header is always checked.
    bool next(Row& row);

    // Where the next row would start: a byte offset into the input after
    // its byte-order mark.
    std::size_t offset() const noexcept { return offset_; }

private:
    friend std::uint64_t record_memory(std::uint64_t line_bytes, std::uint64_t fields) noexcept;

    // One field while its row is being read: where its text lies.
    struct Piece {
        bool unescaped;
        std::size_t offset;
        std::size_t length;
    };

    bool read_record(Row& row);
    void read_field(std::string& unescaped);
    void read_quoted_field(std::string& unescaped);
    void end_of_line();
    void finish_row(Row& row, bool trim, bool check_utf8) const;

    std::string_view bytes_;
    ReaderOptions options_;
    std::size_t offset_ = 0;
    std::uint64_t line_ = 1;
    std::uint64_t record_ = 0;
    bool header_read_ = false;
    std::vector<std::string> header_;
    std::vector<Piece> pieces_;
};

}  // namespace tarnio::gtfs::csv
