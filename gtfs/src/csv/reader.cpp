/*
 * Splits CSV text into rows of views, copying a field's text only where quoting makes it differ
 * from the input. Reading a row has two stages: the first walks the bytes and notes each field as
 * an offset and length, the second turns those notes into views, checks UTF-8 and trims. The byte
 * offset, line and record counters move forward only and are shared by header and data rows. The
 * header is consumed before the first data row, whether or not the caller asked for it.
 */
#include "csv/reader.h"

#include <cstring>

#include <fmt/format.h>

#include "support/memory.h"
#include "support/utf8.h"

namespace tarnio::gtfs::csv {
namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

bool is_white_space(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool ends_field(char c) noexcept { return c == ',' || c == '\n' || c == '\r'; }

// Line breaks inside a quoted field, counted as the line numbers count them:
// CRLF is one break, and so are a lone CR and a lone LF.
std::uint64_t count_line_breaks(std::string_view text) noexcept {
    // In a CRLF the CR is passed over and the LF counted, so "a\r\nb\rc" has 2 breaks.
    std::uint64_t breaks = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') ++breaks;
        else if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) ++breaks;
    }
    return breaks;
}

}  // namespace

Error Error::unequal_lengths(const Position& position, std::size_t fields, std::size_t expected) {
    return {ErrorKind::unequal_lengths, position,
            fmt::format("CSV error: record {} (line: {}, byte: {}): found record with {} fields, but the previous "
                        "record has {} fields",
                        position.record, position.line, position.byte, fields, expected)};
}

Error Error::invalid_utf8(const Position& position, std::size_t field) {
    return {ErrorKind::invalid_utf8, position,
            fmt::format("CSV parse error: record {} (line: {}, byte: {}): field {}: invalid utf-8 sequence",
                        position.record, position.line, position.byte, field)};
}

Error Error::deserialize(const Position& position, std::string_view detail) {
    return {ErrorKind::deserialize, position,
            fmt::format("CSV deserialize error: record {} (line: {}, byte: {}): {}", position.record, position.line,
                        position.byte, detail)};
}

// Looks at the start only; the same bytes further in are left as text.
std::string_view skip_byte_order_mark(std::string_view bytes) {
    if (bytes.starts_with(byte_order_mark)) bytes.remove_prefix(byte_order_mark.size());
    return bytes;
}

bool is_valid_utf8(std::string_view text) noexcept {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Most fields are ASCII: those bytes skip the call.
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        const Utf8Sequence sequence = utf8_sequence_at(bytes, i);
        if (!sequence.valid) return false;
        // Moves past the whole sequence, so the next check starts at a character boundary.
        i += sequence.length;
    }
    return true;
}

// Narrows the view without copying. White space outside ASCII, such as a no-break space, stays.
std::string_view trim_white_space(std::string_view text) noexcept {
    while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
    return text;
}

// Saturates instead of wrapping, so huge inputs give a huge bound, not a small one. 100 bytes in 4
// fields come to 300 plus 4 times PER_FIELD.
std::uint64_t record_memory(std::uint64_t line_bytes, std::uint64_t fields) noexcept {
    constexpr std::uint64_t PER_BYTE = 3;
    constexpr std::uint64_t PER_FIELD = 2 * sizeof(Reader::Piece) + sizeof(std::string_view) + sizeof(std::string);
    return saturating_add(saturating_mul(line_bytes, PER_BYTE), saturating_mul(fields, PER_FIELD));
}

// The mark is removed before any counting, so offset 0 is the first byte after it.
Reader::Reader(std::string_view bytes, ReaderOptions options)
    : bytes_(skip_byte_order_mark(bytes)), options_(options) {}

const std::vector<std::string>& Reader::header() {
    if (header_read_) return header_;
    // Set before reading, so the header is attempted once: a later call returns what is stored,
    // even if the first one threw.
    header_read_ = true;
    if (!options_.has_header) return header_;
    Row row;
    if (read_record(row)) {
        // UTF-8 is checked here whatever the options say.
        finish_row(row, options_.trim == Trim::headers_and_values, true);
        // Copied into strings because the views may point into the local row's buffer, which ends
        // with this call.
        header_.assign(row.fields_.begin(), row.fields_.end());
    }
    return header_;
}

bool Reader::next(Row& row) {
    // Takes the header off the input on the first call; afterwards it returns at once.
    header();
    if (!read_record(row)) return false;
    finish_row(row, options_.trim != Trim::nothing, options_.check_utf8);
    // Comes after finish_row, so a row with both bad UTF-8 and a wrong field count reports the
    // UTF-8 error. Without a header there is no count to compare with.
    if (!options_.flexible && options_.has_header && row.size() != header_.size())
        throw Error::unequal_lengths(row.position_, row.size(), header_.size());
    return true;
}

bool Reader::read_record(Row& row) {
    // Blank lines hold no record; they only count as lines.
    while (offset_ < bytes_.size() && (bytes_[offset_] == '\n' || bytes_[offset_] == '\r')) end_of_line();
    if (offset_ >= bytes_.size()) return false;

    // Taken after blank lines are skipped, so it names the row's real start. The header uses
    // record 0, which makes the first data row record 1; without a header the data starts at 0.
    row.position_ = Position{line_, record_, offset_};
    ++record_;
    pieces_.clear();
    row.unescaped_.clear();
    while (true) {
        read_field(row.unescaped_);
        // Going round again after each comma means "a," yields two fields, the second empty, even
        // at the end of the input.
        if (offset_ < bytes_.size() && bytes_[offset_] == ',') {
            ++offset_;
            continue;
        }
        end_of_line();
        return true;
    }
}

void Reader::read_field(std::string& unescaped) {
    if (offset_ < bytes_.size() && bytes_[offset_] == '"') {
        read_quoted_field(unescaped);
        return;
    }
    // A field that does not open with a quote ends at the next comma or line end, so quotes
    // further in are kept.
    const std::size_t start = offset_;
    while (offset_ < bytes_.size() && !ends_field(bytes_[offset_])) ++offset_;
    pieces_.push_back(Piece{false, start, offset_ - start});
}

void Reader::read_quoted_field(std::string& unescaped) {
    ++offset_;  // the opening quote
    const std::size_t start = offset_;
    // All unescaped fields of a row share one buffer, so the field is noted by where its text
    // starts there. An offset survives the buffer's growth, a view might not.
    const std::size_t unescaped_start = unescaped.size();
    bool needs_copy = false;
    std::size_t segment = start;
    std::size_t closing = bytes_.size();
    while (true) {
        const std::size_t quote = bytes_.find('"', offset_);
        const std::size_t stop = quote == std::string_view::npos ? bytes_.size() : quote;
        // Line breaks inside quotes never reach end_of_line, so they are counted here, before
        // `offset_` moves past the stretch.
        line_ += count_line_breaks(bytes_.substr(offset_, stop - offset_));
        if (quote == std::string_view::npos) {  // unclosed: the rest of the input
            offset_ = bytes_.size();
            break;
        }
        if (quote + 1 < bytes_.size() && bytes_[quote + 1] == '"') {  // "" stands for one quote
            // Appends up to and including the first quote of the pair and resumes after the
            // second. For "a""b" the buffer receives a" here and b after the loop.
            unescaped.append(bytes_.substr(segment, quote + 1 - segment));
            needs_copy = true;
            offset_ = quote + 2;
            segment = offset_;
            continue;
        }
        closing = quote;
        offset_ = quote + 1;
        break;
    }
    const std::size_t content_end = std::min(closing, bytes_.size());
    // Text between the closing quote and the end of the field belongs to it.
    const std::size_t trailing_start = offset_;
    while (offset_ < bytes_.size() && !ends_field(bytes_[offset_])) ++offset_;
    const bool has_trailing = offset_ > trailing_start;
    // Nothing was unescaped or added, so the field is one stretch of the input and needs no copy.
    if (!needs_copy && !has_trailing) {
        pieces_.push_back(Piece{false, start, content_end - start});
        return;
    }
    // Adds what follows the last doubled quote, then the text after the closing quote: "ab"cd
    // becomes abcd.
    unescaped.append(bytes_.substr(segment, content_end - segment));
    unescaped.append(bytes_.substr(trailing_start, offset_ - trailing_start));
    pieces_.push_back(Piece{true, unescaped_start, unescaped.size() - unescaped_start});
}

// At the end of the input nothing is consumed and no line is counted, so a last row without a line
// break reads normally.
void Reader::end_of_line() {
    if (offset_ >= bytes_.size()) return;
    if (bytes_[offset_] == '\r') {
        ++offset_;
        if (offset_ < bytes_.size() && bytes_[offset_] == '\n') ++offset_;
    } else {
        ++offset_;  // '\n'
    }
    ++line_;
}

// Runs only once the whole row is read, when `unescaped_` has stopped growing and views into it
// hold.
void Reader::finish_row(Row& row, bool trim, bool check_utf8) const {
    row.fields_.resize(pieces_.size());
    const std::string_view unescaped = row.unescaped_;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
        const Piece& piece = pieces_[i];
        // Each piece says which text its offset refers to, the row's buffer or the input.
        std::string_view field = (piece.unescaped ? unescaped : bytes_).substr(piece.offset, piece.length);
        if (check_utf8 && !is_valid_utf8(field)) throw Error::invalid_utf8(row.position_, i);
        // Quotes are already gone, so trimming also removes blanks that stood inside them. The
        // field number in the error above counts from 0.
        row.fields_[i] = trim ? trim_white_space(field) : field;
    }
}

}  // namespace tarnio::gtfs::csv
