#pragma once
// Table recovery: routing tables whose strict parse failed are read again
// row by row, keeping what converts. A bad coordinate or a broken row then
// costs that row and what depends on it (trips that lost a stop, a route or
// a row of their own, parent stations that are gone), with a note, rather
// than the whole feed. Runs once per feed inside read_gtfs, after the
// colour-column rewrite and the missing-agency handling and before linking.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "model/feed.h"
#include "read/raw_feed.h"

namespace tarnio::gtfs::read {

// One row given up.
struct DroppedRow {
    // The line the row starts on, line 1 being the first line of the file.
    std::uint64_t line = 0;
    // The CSV reader's error of the row's first conversion attempt.
    std::string error;
    // The row's value in the table's key column; none for agency.txt.
    std::optional<std::string> key;

    bool operator==(const DroppedRow&) const = default;
};

// The outcome of one recovered table.
struct Recovery {
    std::vector<DroppedRow> dropped;  // in row order
    // Rows that converted only once their blank fields were left out.
    std::uint32_t blank_defaults = 0;

    bool operator==(const Recovery&) const = default;
};

template <class Record>
struct RecoveredTable {
    std::vector<Record> records;  // in row order
    Recovery recovery;
};

// Hash set of texts that can be probed with a string_view.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// Re-reads one table from its bytes: every row that converts is kept, a
// failing row with blank fields is retried without them, and any other
// failing row is given up. `left_out` names columns that are not read at
// all; `key_column` names the column that identifies a given-up row.
// Nothing when the table cannot be recovered: an unreadable header, no key
// column, a row the reader fails on (text that is not valid UTF-8, in any
// column), a given-up row without a full field count or a key value, no row
// kept, or nothing to repair.
template <class Record>
std::optional<RecoveredTable<Record>> lenient_rows(std::string_view bytes, std::span<const std::string_view> left_out,
                                                   std::optional<std::string_view> key_column);

// The record converted from the (header name, value) pairs whose value is
// not blank, so that the left-out fields take their defaults; nothing when
// that does not convert either.
template <class Record>
std::optional<Record> without_blanks(std::span<const std::string_view> header,
                                     std::span<const std::string_view> row);

// The keys of the given-up rows (empty for no recovery).
TextSet keys(const std::optional<Recovery>& recovery);

// Repairs, in place, the routing tables of `raw` that failed with the CSV
// error kind, re-reading the bytes kept in raw.failed_bytes, removes what
// their given-up rows leave dangling and appends its notes. Never fails: a
// table it cannot repair keeps its error.
void recover_tables(RawFeed& raw, FeedIndex feed, std::vector<DroppedRows>& dropped_rows,
                    std::vector<BlankDefaults>& blank_defaults);

}  // namespace tarnio::gtfs::read
