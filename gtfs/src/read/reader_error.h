#pragma once
// The errors of our GTFS feed reader: why one file, or the feed as a whole,
// could not be read. Ingestion carries them through the ReaderError
// interface; the kinds and texts here are what the user ends up reading.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "errors/caused_error.h"
#include "errors/reader_error.h"

namespace tarnio::gtfs::read {

enum class ReaderErrorKind {
    unknown_id,                  // a reference that names no record
    duplicate_id,                // two records of one file share their identifier
    neither_file_nor_directory,  // the feed path is neither
    not_regular_file,            // a file of a feed folder is a FIFO, device or socket
    invalid_time,                // a value that is not H:MM:SS
    invalid_colour,              // a value that is not RRGGBB
    io,                          // the operating system refused a read
    named_io,                    // likewise, on one named file
    csv,                         // a file whose rows do not parse or convert
    missing_file,                // a required file is not in the feed
    archive,                     // the ZIP archive itself is unreadable
};

class FeedReaderError final : public ReaderError {
public:
    static FeedReaderError unknown_id(std::string id);
    static FeedReaderError duplicate_id(std::string id, std::string file);
    static FeedReaderError neither_file_nor_directory(std::string path);
    static FeedReaderError not_regular_file(std::string path);
    static FeedReaderError invalid_time(std::string value);
    static FeedReaderError invalid_colour(std::string value);
    static FeedReaderError io(std::string os_error);
    static FeedReaderError named_io(std::string file, std::string os_error);
    // csv_error is the CSV reader's own description of the failure.
    static FeedReaderError csv(std::string file, std::string csv_error);
    static FeedReaderError missing_file(std::string file);
    static FeedReaderError archive(std::string archive_error);

    ReaderErrorKind kind() const noexcept { return kind_; }

    std::string display() const override;
    const CausedError* cause() const override { return cause_ ? &*cause_ : nullptr; }
    std::optional<std::string_view> missing_file() const override;
    std::string debug() const override;

    friend bool operator==(const FeedReaderError& a, const FeedReaderError& b) {
        return a.kind_ == b.kind_ && a.subject_ == b.subject_ && a.file_ == b.file_ && a.cause_text() == b.cause_text();
    }

private:
    std::optional<std::string> cause_text() const {
        return cause_ ? std::optional<std::string>(cause_->display()) : std::nullopt;
    }

    FeedReaderError(ReaderErrorKind kind, std::string subject, std::optional<std::string> cause);

    ReaderErrorKind kind_;
    std::string subject_;
    std::string file_;  // the file of a duplicate identifier
    std::optional<TextCause> cause_;
};

// The shared form ingestion errors hold.
std::shared_ptr<const ReaderError> shared(FeedReaderError error);

}  // namespace tarnio::gtfs::read
