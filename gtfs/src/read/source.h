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

// The largest decompressed entry we read: a bound on memory, far above any
// real GTFS file.
inline constexpr std::uint64_t max_entry_bytes = std::uint64_t{4} << 30;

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

    // The entry that stands for a GTFS file: the first, in archive order,
    // that is neither a directory nor a symbolic link and whose name's last
    // "/"-separated component equals `file_name` byte for byte.
    std::optional<std::size_t> find(std::string_view file_name) const;

private:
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

// The files of one feed, looked up by GTFS file name.
class FileSet {
public:
    virtual ~FileSet() = default;
    virtual FileFetch fetch(std::string_view file_name) const = 0;

protected:
    FileSet() = default;
};

class DirectoryFiles final : public FileSet {
public:
    explicit DirectoryFiles(std::filesystem::path directory) : directory_(std::move(directory)) {}
    FileFetch fetch(std::string_view file_name) const override;

private:
    std::filesystem::path directory_;
};

class ArchiveFiles final : public FileSet {
public:
    explicit ArchiveFiles(ZipArchive archive) : archive_(std::move(archive)) {}
    FileFetch fetch(std::string_view file_name) const override;

private:
    ZipArchive archive_;
};

// The whole content of one file of the source, or nothing when it is
// missing or cannot be read. The archive is opened anew for each call.
std::optional<std::string> table_bytes(const Source& source, std::string_view file_name);

// Reads a regular file whole; the error is the operating system's text.
std::variant<std::string, std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace tarnio::gtfs::read
