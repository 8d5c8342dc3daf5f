/*
 * Checks the CSV reader and writer on short texts held in memory. A Reader takes the header first
 * and then fills one Row per call to next until that returns false; read_all wraps this sequence
 * and keeps copies of the rows. The cases cover positions, quoting, trimming, field counts and
 * UTF-8 checks, with failures thrown as Error. The writer's output is also fed back through the
 * reader.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "csv/reader.h"
#include "csv/writer.h"

namespace tarnio::gtfs::csv {
namespace {

// Owns copies of the fields, because the Row they come from is filled again by the next read.
struct ReadRow {
    std::vector<std::string> fields;
    Position position;
};

std::vector<ReadRow> read_all(std::string_view text, ReaderOptions options = {}) {
    Reader reader(text, options);
    // The header is read and dropped here, so the returned rows hold data only. Errors from the
    // header or from a row pass through to the caller.
    reader.header();
    std::vector<ReadRow> rows;
    Row row;
    while (reader.next(row)) rows.push_back({{row.fields().begin(), row.fields().end()}, row.position()});
    return rows;
}

std::vector<std::string> fields(std::initializer_list<const char*> values) { return {values.begin(), values.end()}; }

TEST(CsvReader, PositionsFollowEveryLineEnding) {
    // Each input has a header and two rows; the second row starts on line 3
    // (line 4 for the blank-line case) at the byte given.
    struct Case {
        const char* name;
        std::string text;
        std::uint64_t second_line;
        std::uint64_t second_byte;
    };
    // The byte is the sum of what comes before the row: 4 + 4 = 8 for a one-byte line ending, 5 +
    // 5 = 10 for CRLF, and 4 + 4 + 1 = 9 with the blank line.
    const std::vector<Case> cases = {
        {"lf", "a,b\n1,2\n3,4\n", 3, 8},
        {"crlf", "a,b\r\n1,2\r\n3,4\r\n", 3, 10},
        {"cr", "a,b\r1,2\r3,4", 3, 8},
        {"blank line skipped", "a,b\n1,2\n\n3,4", 4, 9},
        {"no final newline", "a,b\n1,2\n3,4", 3, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = read_all(c.text);
        ASSERT_EQ(rows.size(), 2u);
        // The first row starts after a header of 4 bytes, or 5 when the line ending takes two
        // bytes.
        EXPECT_EQ(rows[0].position, (Position{2, 1, 4 + (c.text[3] == '\r' && c.text[4] == '\n' ? 1u : 0u)}));
        // The record number is 2 in every case: a skipped blank line raises the line and the byte
        // but is not counted as a record.
        EXPECT_EQ(rows[1].position, (Position{c.second_line, 2, c.second_byte}));
        EXPECT_EQ(rows[1].fields, fields({"3", "4"}));
    }
}

TEST(CsvReader, ByteOrderMarkChangesNeitherLinesNorOffsets) {
    const std::string plain = "a,b\n1,2\n";
    const auto with_mark = read_all("\xEF\xBB\xBF" + plain);
    const auto without = read_all(plain);
    ASSERT_EQ(with_mark.size(), 1u);
    EXPECT_EQ(with_mark[0].position, without[0].position);
    // The literal is split because a hex escape takes in all hex digits that follow, and the a of
    // the header would be read as part of it.
    Reader reader("\xEF\xBB\xBF" "a,b\n", {});
    EXPECT_EQ(reader.header(), fields({"a", "b"}));
}

TEST(CsvReader, QuotedFields) {
    struct Case {
        const char* row;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"\"x,y\",2", {"x,y", "2"}},
        {"\"say \"\"hi\"\"\",2", {"say \"hi\"", "2"}},
        {"\"\",2", {"", "2"}},
        {"ab\"c,2", {"ab\"c", "2"}},      // a quote inside an unquoted field is text
        {"\"ab\"cd,2", {"abcd", "2"}},    // text after the closing quote is kept
        {"1,\"open", {"1", "open\n"}},    // an unclosed quote runs to the end
        {"1,", {"1", ""}},                // a trailing comma ends with an empty field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // The newline added here ends the row, except after the unclosed quote, where it becomes
        // part of the field and gives "open\n".
        const auto rows = read_all(std::string("a,b\n") + c.row + "\n", {.flexible = true});
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].fields, c.expected);
    }
}

TEST(CsvReader, LineBreaksInsideQuotesCountAsLines) {
    const auto rows = read_all("a,b\n\"one\ntwo\r\nthree\",1\nx,2\n");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].fields[0], "one\ntwo\r\nthree");
    EXPECT_EQ(rows[1].position.line, 5u);
    EXPECT_EQ(rows[1].position.record, 2u);
}

TEST(CsvReader, TrimmingModes) {
    // One value is quoted with spaces inside the quotes, which shows that trimming values applies
    // to quoted text as well.
    const std::string text = " a , b \n 1 ,\" 2 \"\n";
    Reader untrimmed(text, {});
    EXPECT_EQ(untrimmed.header(), fields({" a ", " b "}));
    EXPECT_EQ(read_all(text)[0].fields, fields({" 1 ", " 2 "}));

    Reader values_only(text, {.trim = Trim::values});
    EXPECT_EQ(values_only.header(), fields({" a ", " b "}));
    EXPECT_EQ(read_all(text, {.trim = Trim::values})[0].fields, fields({"1", "2"}));

    Reader everything(text, {.trim = Trim::headers_and_values});
    EXPECT_EQ(everything.header(), fields({"a", "b"}));
}

TEST(CsvReader, FieldCountsAreCheckedUnlessFlexible) {
    const std::string text = "a,b,c\n1,2,3\n4,5\n6,7,8,9\n";
    const auto rows = read_all(text, {.flexible = true});
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].fields.size(), 2u);
    EXPECT_EQ(rows[2].fields.size(), 4u);
    try {
        read_all(text);
        FAIL() << "a short row must fail";
    } catch (const Error& error) {
        EXPECT_EQ(error.kind(), ErrorKind::unequal_lengths);
        EXPECT_STREQ(error.what(),
                     "CSV error: record 2 (line: 3, byte: 12): found record with 2 fields, but the previous record "
                     "has 3 fields");
    }
}

TEST(CsvReader, InvalidUtf8FailsTheRow) {
    for (const std::string bad : {"\xFF", "\xC3", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\xAF"}) {
        try {
            read_all("a,b\n1,2\nok," + bad + "\n");
            FAIL() << "accepted an invalid sequence";
        } catch (const Error& error) {
            EXPECT_EQ(error.kind(), ErrorKind::invalid_utf8);
            // The position is the start of the row, 4 + 4 = 8, not the place of the bad byte.
            // Fields count from 0, so the one after "ok" is field 1.
            EXPECT_STREQ(error.what(), "CSV parse error: record 2 (line: 3, byte: 8): field 1: invalid utf-8 sequence");
        }
    }
    EXPECT_NO_THROW(read_all("a\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x9A\x8C\n"));  // é € and a bus
    // Left to the caller, rows pass; a header is checked in any case.
    EXPECT_EQ(read_all("a,b\nok,\xFF\n", {.check_utf8 = false}).size(), 1u);
    Reader bad_header("a,\xFF\n", {.check_utf8 = false});
    // The error is expected from header(), not from the constructor, which runs outside this
    // check.
    EXPECT_THROW(bad_header.header(), Error);
}

TEST(CsvReader, DeserializeErrorForm) {
    // The caller's message already names the field; the position only supplies the record, line
    // and byte in front of it.
    const Error error = Error::deserialize(Position{2, 1, 31}, "field 3: 'x' is not a valid number");
    EXPECT_STREQ(error.what(), "CSV deserialize error: record 1 (line: 2, byte: 31): field 3: 'x' is not a valid number");
}

TEST(CsvReader, EmptyInputHasNoHeaderAndNoRows) {
    Reader reader("", {});
    // An empty input gives an empty header instead of an error.
    EXPECT_TRUE(reader.header().empty());
    Row row;
    EXPECT_FALSE(reader.next(row));
}

TEST(CsvWriter, QuotesOnlyWhereNeededAndReadsBack) {
    Writer writer;
    const std::vector<std::string_view> header = {"id", "text"};
    const std::vector<std::string_view> row = {"plain", "a,b \"c\"\nd"};
    // A row with one empty field is written as "" in quotes. Unquoted it would be a blank line,
    // which the reader skips, and the row would be lost.
    const std::vector<std::string_view> lone_empty = {""};
    writer.write_row(header);
    writer.write_row(row);
    writer.write_row(lone_empty);
    const std::string text = writer.finish();
    EXPECT_EQ(text, "id,text\nplain,\"a,b \"\"c\"\"\nd\"\n\"\"\n");
    // Flexible, because the last row has one field and the header has two.
    const auto rows = read_all(text, {.flexible = true});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].fields, fields({"plain", "a,b \"c\"\nd"}));
    EXPECT_EQ(rows[1].fields, fields({""}));
}

}  // namespace
}  // namespace tarnio::gtfs::csv
