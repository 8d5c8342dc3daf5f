#include "read/read_feed.h"

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "errors/error.h"
#include "read/colour_columns.h"
#include "read/merge.h"
#include "read/raw_feed.h"
#include "read/recovery.h"
#include "read/source.h"
#include "support/memory.h"

namespace tarnio::gtfs::read {
namespace {

[[noreturn]] void fail(FeedReaderError error) { throw Error(Error::Gtfs{shared(std::move(error))}); }

RawFeed read_raw_feed_at(std::string_view path, ReadBudget& budget) {
    const std::filesystem::path where(path);
    std::error_code status_error;
    const std::filesystem::file_status status = std::filesystem::status(where, status_error);
    if (!status_error && std::filesystem::is_directory(status)) return read_raw_feed(DirectoryFiles(where, budget));
    // A path that names nothing is neither; one the system cannot look at
    // (a loop of symbolic links, no permission, a name too long) fails with
    // the system's own reason.
    if (status_error && status.type() != std::filesystem::file_type::not_found)
        fail(FeedReaderError::io(os_error_text(status_error.value())));
    if (status_error || !std::filesystem::is_regular_file(status))
        fail(FeedReaderError::neither_file_nor_directory(std::string(path)));
    UniqueFd handle(::open(where.c_str(), O_RDONLY | O_CLOEXEC));
    if (!handle.valid()) fail(FeedReaderError::io(os_error_text(errno)));
    auto archive = ZipArchive::open_handle(handle.get());
    if (auto* error = std::get_if<FeedReaderError>(&archive)) fail(std::move(*error));
    return read_raw_feed(ArchiveFiles(std::move(std::get<ZipArchive>(archive)), budget));
}

// Malformed colours must not cost a feed its routes: routes.txt is read
// again without its colour columns, and that read replaces the first one
// whatever its outcome (an error then names fields and bytes of the
// rewritten text). Recovery still works on the original bytes, which stay
// in raw.failed_bytes.
void reread_routes_without_colours(RawFeed& raw) {
    const FeedReaderError* error = error_of(raw.routes);
    if (error == nullptr || error->kind() != ReaderErrorKind::csv) return;
    const std::optional<std::string>& bytes = raw.failed_bytes.routes;
    if (!bytes) return;
    auto rewritten = without_colour_columns(*bytes);
    if (rewritten.index() != 0) return;
    raw.routes = parse_table<Route>("routes.txt", std::get<std::string>(rewritten));
}

void accept_missing_agency(RawFeed& raw, FeedIndex feed_index, std::vector<SkippedFile>& skipped_files) {
    const FeedReaderError* error = error_of(raw.agencies);
    if (error == nullptr || error->kind() != ReaderErrorKind::missing_file) return;
    raw.agencies = std::vector<Agency>();
    skipped_files.push_back(SkippedFile{"agency.txt", "the file is missing", feed_index, false});
}

std::vector<FrequencyRow> take_frequencies(RawFeed& raw) {
    if (auto* error = std::get_if<FeedReaderError>(&raw.frequencies)) fail(std::move(*error));
    if (auto* rows = std::get_if<std::vector<FrequencyRow>>(&raw.frequencies)) return std::move(*rows);
    return {};
}

void skip_failed_unused_tables(RawFeed& raw, FeedIndex feed_index, std::vector<SkippedFile>& skipped_files) {
    for (std::size_t i = 0; i < unused_files.size(); ++i) {
        if (const FeedReaderError* error = error_of(raw.unused[i]))
            skipped_files.push_back(SkippedFile{std::string(unused_files[i].name), error_chain(*error), feed_index,
                                                unused_files[i].informational});
        raw.unused[i] = Absent{};
    }
    // feed_info.txt is kept when it reads, dropped with a note when not.
    if (const FeedReaderError* error = error_of(raw.feed_info)) {
        skipped_files.push_back(SkippedFile{"feed_info.txt", error_chain(*error), feed_index, false});
        raw.feed_info = Absent{};
    }
}

}  // namespace

FeedContent read_gtfs(std::string_view path, FeedIndex feed_index, std::vector<SkippedFile>& skipped_files,
                      std::vector<DroppedRows>& dropped_row_notes, std::vector<BlankDefaults>& blank_default_notes,
                      ReadBudget& budget) {
    RawFeed raw = read_raw_feed_at(path, budget);
    reread_routes_without_colours(raw);
    accept_missing_agency(raw, feed_index, skipped_files);
    recover_tables(raw, feed_index, dropped_row_notes, blank_default_notes);
    raw.failed_bytes = {};
    std::vector<FrequencyRow> frequencies = take_frequencies(raw);
    skip_failed_unused_tables(raw, feed_index, skipped_files);
    auto linked = link_feed(std::move(raw));
    if (auto* error = std::get_if<FeedReaderError>(&linked)) fail(std::move(*error));
    return FeedContent{std::move(std::get<LinkedFeed>(linked)), std::move(frequencies)};
}

}  // namespace tarnio::gtfs::read

namespace tarnio::gtfs {

namespace {

// Reads the feed at paths[k]; a reading error names the path.
read::FeedContent read_named(const std::string& path, FeedIndex feed_index, Feed& feed, read::ReadBudget& budget) {
    try {
        return read::read_gtfs(path, feed_index, feed.skipped_files, feed.dropped_row_notes, feed.blank_default_notes,
                               budget);
    } catch (const Error& error) {
        const auto* gtfs = std::get_if<Error::Gtfs>(&error.kind());
        if (gtfs == nullptr) throw;
        throw Error(Error::FeedRead{path, gtfs->error});
    }
}

// Merges the feed read from paths[k]; a refusal of its frequencies.txt
// expansion, which names only a trip, is made to name the feed as well.
void merge_named(Feed& feed, FeedIndex feed_index, read::FeedContent content, const std::string& path,
                 read::BuildMemory& build_memory) {
    try {
        read::append_gtfs(feed, feed_index, std::move(content.linked), std::move(content.frequencies),
                          read::MergeLimits{read::default_stop_time_budget, &build_memory, path});
    } catch (const Error& error) {
        if (!error.is<Error::FrequencyExpansionTooLarge>()) throw;
        throw Error(Error::FeedMerge{path, feed_index, std::make_shared<const Error>(error)});
    }
}

}  // namespace

Feed feed_from_paths(std::span<const std::string> paths) {
    constexpr std::size_t max_feeds = std::numeric_limits<FeedIndex>::max();
    if (paths.size() > max_feeds)
        throw ValueError(fmt::format("cannot read {} GTFS feeds together; at most {} are supported", paths.size(),
                                     max_feeds));
    Feed feed;
    read::ReadBudget budget = read::ReadBudget::for_build();
    read::BuildMemory build_memory = read::BuildMemory::for_build();
    // Feed k is merged before feed k + 1 is read: its own errors come
    // first, and only one feed is ever held in its linked form.
    for (std::size_t k = 0; k < paths.size(); ++k) {
        const auto feed_index = static_cast<FeedIndex>(k);
        merge_named(feed, feed_index, read_named(paths[k], feed_index, feed, budget), paths[k], build_memory);
    }
    feed.feed_count = static_cast<std::uint16_t>(paths.size());
    return feed;
}

}  // namespace tarnio::gtfs
