#pragma once
// Where the files of one feed come from: a directory, or a ZIP archive held
// open through a file handle (or given as bytes in memory). Every handle
// and archive here closes itself.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "read/reader_error.h"

struct zip;

namespace tarnio::gtfs::read {

// An owned POSIX file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    // Gives up ownership without closing.
    int release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

// A duplicate of the handle (its own descriptor on the same open file), or
// the operating system's error text.
std::variant<UniqueFd, std::string> duplicate_handle(int fd);

// The text of an errno value, as the operating system words it.
std::string os_error_text(int error_number);

// The largest decompressed entry or folder file we read: a bound on
// memory, far above any real GTFS file.
inline constexpr std::uint64_t max_entry_bytes = std::uint64_t{4} << 30;

// The most memory all files of one build (every feed, folder or archive)
// may take once read: their text while it is converted, and the rows it
// becomes (see memory_once_read). The budget is also kept to a quarter of
// the memory the process can get: a few MB of archive can never ask for
// more than it has.
inline constexpr std::uint64_t max_build_bytes = std::uint64_t{4} << 30;

// The memory a file's text takes once read: the text itself, and for each
// line feed the `row_bytes` of the row it ends. Rows take several times
// their text, so counting them as the text arrives refuses a file that
// could not be held before it has been inflated whole.
std::uint64_t memory_once_read(std::string_view text, std::uint64_t row_bytes) noexcept;

// What is left of a build's read budget, in bytes of memory. Files are
// charged as they are read; a file that would pass it is refused, naming
// the file, as soon as the part read so far does.
class ReadBudget {
public:
    explicit ReadBudget(std::uint64_t bytes) noexcept : total_(bytes), left_(bytes) {}
    // min(max_build_bytes, a quarter of the memory the process can get).
    static ReadBudget for_build() noexcept;

    std::uint64_t total() const noexcept { return total_; }
    std::uint64_t left() const noexcept { return left_; }
    void charge(std::uint64_t bytes) noexcept { left_ -= bytes < left_ ? bytes : left_; }

private:
    std::uint64_t total_;
    std::uint64_t left_;
};

// A ZIP archive opened for reading.
class ZipArchive {
public:
    // Opens the archive on a duplicate of `fd`, which stays open and owned by
    // the caller. Fails with the io kind (duplicating) or the archive kind.
    static std::variant<ZipArchive, FeedReaderError> open_handle(int fd);
    // Opens an archive held in memory; the archive keeps the bytes.
    static std::variant<ZipArchive, FeedReaderError> open_bytes(std::string bytes);

    std::size_t entry_count() const;
    std::string_view entry_name(std::size_t index) const;
    // A directory entry: its name ends in "/" or "\".
    bool is_directory(std::size_t index) const;
    bool is_symlink(std::size_t index) const;
    // The entry decompressed, or the archive kind for an entry that cannot be
    // read or is larger than `limit` bytes.
    std::variant<std::string, FeedReaderError> read(std::size_t index,
                                                    std::uint64_t limit = max_entry_bytes) const;
    // The same within what is left of `budget`, which is charged with the
    // entry's memory once read (`row_bytes` per row); past it, the archive
    // kind naming the entry and the budget.
    std::variant<std::string, FeedReaderError> read(std::size_t index, ReadBudget& budget,
                                                    std::uint64_t row_bytes) const;

    // The entry that stands for a GTFS file: the first, in archive order,
    // that is neither a directory nor a symbolic link and whose name's last
    // "/"-separated component equals `file_name` byte for byte.
    std::optional<std::size_t> find(std::string_view file_name) const;

private:
    struct Inflated;
    // Inflates the entry within `text_limit` bytes of text and
    // `memory_limit` bytes of memory once read.
    Inflated inflate(std::size_t index, std::uint64_t text_limit, std::uint64_t memory_limit,
                     std::uint64_t row_bytes) const;

    struct Closer {
        void operator()(zip* archive) const noexcept;
    };

    ZipArchive(std::unique_ptr<zip, Closer> archive, std::shared_ptr<const std::string> bytes)
        : bytes_(std::move(bytes)), archive_(std::move(archive)) {}

    // Declared first so that it outlives the archive reading from it.
    std::shared_ptr<const std::string> bytes_;
    std::unique_ptr<zip, Closer> archive_;
};

// Where one feed is read from, kept while the feed is read so that single
// tables can be fetched again: a directory, or an open archive file.
class Source {
public:
    static Source directory(std::filesystem::path path) { return Source(std::move(path)); }
    static Source archive(UniqueFd handle) { return Source(std::move(handle)); }

    bool is_directory() const noexcept { return std::holds_alternative<std::filesystem::path>(where_); }
    // Only for a directory source.
    const std::filesystem::path& directory_path() const { return std::get<std::filesystem::path>(where_); }
    // Only for an archive source; the handle stays owned by the source.
    int archive_handle() const { return std::get<UniqueFd>(where_).get(); }

private:
    explicit Source(std::filesystem::path path) : where_(std::move(path)) {}
    explicit Source(UniqueFd handle) : where_(std::move(handle)) {}

    std::variant<std::filesystem::path, UniqueFd> where_;
};

// A file of a feed: absent, its bytes, or why it could not be read.
struct Absent {
    bool operator==(const Absent&) const = default;
};
using FileFetch = std::variant<Absent, std::string, FeedReaderError>;

// The files of one feed, looked up by GTFS file name. A file is charged
// with its memory once read, `row_bytes` for each of its rows.
class FileSet {
public:
    virtual ~FileSet() = default;
    virtual FileFetch fetch(std::string_view file_name, std::uint64_t row_bytes) const = 0;

protected:
    FileSet() = default;
};

// Files of a folder, symbolic links followed. Only regular files are read
// (a FIFO would block, a device never end), within the entry limit and the
// budget.
class DirectoryFiles final : public FileSet {
public:
    DirectoryFiles(std::filesystem::path directory, ReadBudget& budget)
        : directory_(std::move(directory)), budget_(&budget) {}
    // With a budget of its own (max_build_bytes).
    explicit DirectoryFiles(std::filesystem::path directory)
        : directory_(std::move(directory)), own_budget_(max_build_bytes), budget_(&own_budget_) {}
    DirectoryFiles(const DirectoryFiles&) = delete;
    DirectoryFiles& operator=(const DirectoryFiles&) = delete;
    FileFetch fetch(std::string_view file_name, std::uint64_t row_bytes) const override;

private:
    std::filesystem::path directory_;
    ReadBudget own_budget_{0};
    ReadBudget* budget_;
};

class ArchiveFiles final : public FileSet {
public:
    ArchiveFiles(ZipArchive archive, ReadBudget& budget) : archive_(std::move(archive)), budget_(&budget) {}
    // With a budget of its own (max_build_bytes).
    explicit ArchiveFiles(ZipArchive archive)
        : archive_(std::move(archive)), own_budget_(max_build_bytes), budget_(&own_budget_) {}
    ArchiveFiles(const ArchiveFiles&) = delete;
    ArchiveFiles& operator=(const ArchiveFiles&) = delete;
    FileFetch fetch(std::string_view file_name, std::uint64_t row_bytes) const override;

private:
    ZipArchive archive_;
    ReadBudget own_budget_{0};
    ReadBudget* budget_;
};

// The whole content of one file of the source, or nothing when it is
// missing or cannot be read. The archive is opened anew for each call.
std::optional<std::string> table_bytes(const Source& source, std::string_view file_name);

// Reads a file whole when it is a regular file (links followed) of at most
// `limit` bytes. Errors: named_io with the operating system's text (a
// directory among them), not_regular_file, or named_io when it is larger.
// `file_name` names the file in the errors.
std::variant<std::string, FeedReaderError> read_whole_file(const std::filesystem::path& path,
                                                           std::string_view file_name,
                                                           std::uint64_t limit = max_entry_bytes);

}  // namespace tarnio::gtfs::read
