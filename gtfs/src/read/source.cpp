#include "read/source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <zip.h>

#include "support/memory.h"

namespace tarnio::gtfs::read {
namespace {

std::string libzip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

std::string libzip_error_text(zip_error_t* error) {
    std::string text = zip_error_strerror(error);
    zip_error_fini(error);
    return text;
}

std::string archive_error_text(zip* archive) { return zip_error_strerror(zip_get_error(archive)); }

struct ZipFileCloser {
    void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};

// The read, with its bytes charged to the budget when it succeeded.
std::variant<std::string, FeedReaderError> charged(std::variant<std::string, FeedReaderError> read,
                                                   ReadBudget& budget) {
    if (const auto* bytes = std::get_if<std::string>(&read)) budget.charge(bytes->size());
    return read;
}

// Reads a file whole when it is a regular file (links followed) of at most
// `limit` bytes; too_large() is the error past it.
template <class TooLarge>
std::variant<std::string, FeedReaderError> read_regular_file(const std::filesystem::path& path,
                                                             std::string_view file_name, std::uint64_t limit,
                                                             TooLarge&& too_large) {
    const auto os_failure = [&] { return FeedReaderError::named_io(std::string(file_name), os_error_text(errno)); };
    // Not blocking on open: a FIFO with no writer would wait forever.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return os_failure();
    struct stat status;
    if (::fstat(fd.get(), &status) != 0) return os_failure();
    const bool regular = S_ISREG(status.st_mode);
    // A directory fails on read with the operating system's own text.
    if (!regular && !S_ISDIR(status.st_mode)) return FeedReaderError::not_regular_file(path.string());
    if (regular && static_cast<std::uint64_t>(status.st_size) > limit) return too_large();
    std::string bytes;
    if (regular && status.st_size > 0) bytes.reserve(static_cast<std::size_t>(status.st_size));
    char chunk[64 * 1024];
    while (true) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return os_failure();
        }
        if (got == 0) break;
        // The file may grow while it is read.
        if (bytes.size() + static_cast<std::uint64_t>(got) > limit) return too_large();
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

FileFetch as_fetch(std::variant<std::string, FeedReaderError> read) {
    if (auto* error = std::get_if<FeedReaderError>(&read)) return std::move(*error);
    return std::move(std::get<std::string>(read));
}

}  // namespace

ReadBudget ReadBudget::for_build() noexcept {
    return ReadBudget(std::min(max_build_bytes, memory_ceiling() / 4));
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

std::string os_error_text(int error_number) {
    return fmt::format("{} (os error {})", std::strerror(error_number), error_number);
}

std::variant<UniqueFd, std::string> duplicate_handle(int fd) {
    const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) return os_error_text(errno);
    return UniqueFd(duplicate);
}

void ZipArchive::Closer::operator()(zip* archive) const noexcept { zip_discard(archive); }

std::variant<ZipArchive, FeedReaderError> ZipArchive::open_handle(int fd) {
    auto duplicate = duplicate_handle(fd);
    if (auto* error = std::get_if<std::string>(&duplicate)) return FeedReaderError::io(std::move(*error));
    UniqueFd& handle = std::get<UniqueFd>(duplicate);
    // libzip reads from wherever the shared file offset was left.
    if (::lseek(handle.get(), 0, SEEK_SET) < 0) return FeedReaderError::io(os_error_text(errno));
    int code = 0;
    zip* archive = zip_fdopen(handle.get(), ZIP_RDONLY, &code);
    if (archive == nullptr) return FeedReaderError::archive(libzip_error_text(code));
    handle.release();  // zip_fdopen owns the descriptor once it succeeded
    return ZipArchive(std::unique_ptr<zip, Closer>(archive), nullptr);
}

std::variant<ZipArchive, FeedReaderError> ZipArchive::open_bytes(std::string bytes) {
    auto kept = std::make_shared<const std::string>(std::move(bytes));
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(kept->data(), kept->size(), 0, &error);
    if (source == nullptr) return FeedReaderError::archive(libzip_error_text(&error));
    zip* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) {
        zip_source_free(source);  // the archive owns its source only once opened
        return FeedReaderError::archive(libzip_error_text(&error));
    }
    zip_error_fini(&error);
    return ZipArchive(std::unique_ptr<zip, Closer>(archive), std::move(kept));
}

std::size_t ZipArchive::entry_count() const {
    const zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
    return count < 0 ? 0 : static_cast<std::size_t>(count);
}

std::string_view ZipArchive::entry_name(std::size_t index) const {
    const char* name = zip_get_name(archive_.get(), index, 0);
    return name == nullptr ? std::string_view() : std::string_view(name);
}

bool ZipArchive::is_directory(std::size_t index) const {
    const std::string_view name = entry_name(index);
    return name.ends_with('/') || name.ends_with('\\');
}

bool ZipArchive::is_symlink(std::size_t index) const {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_.get(), index, 0, &system, &attributes) != 0) return false;
    return system == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

std::variant<std::string, FeedReaderError> ZipArchive::read(std::size_t index, std::uint64_t limit) const {
    const std::string name(entry_name(index));
    return read_within(index, limit, [&] {
        return FeedReaderError::archive(
            fmt::format("{}: the entry is larger than {} bytes once decompressed", name, limit));
    });
}

std::variant<std::string, FeedReaderError> ZipArchive::read(std::size_t index, ReadBudget& budget) const {
    if (budget.left() >= max_entry_bytes) return charged(read(index, max_entry_bytes), budget);
    const std::string name(entry_name(index));
    return charged(read_within(index, budget.left(),
                               [&] {
                                   return FeedReaderError::archive(fmt::format(
                                       "{}: the files of this build take more than {} bytes once decompressed",
                                       name, budget.total()));
                               }),
                   budget);
}

template <class TooLarge>
std::variant<std::string, FeedReaderError> ZipArchive::read_within(std::size_t index, std::uint64_t limit,
                                                                   TooLarge&& too_large) const {
    const std::string name(entry_name(index));
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_.get(), index, 0, &stat) != 0)
        return FeedReaderError::archive(fmt::format("{}: {}", name, archive_error_text(archive_.get())));
    // The size the directory claims is checked before anything is inflated
    // and sizes the one buffer the entry is inflated into (the parser reads
    // it in place); it is not trusted otherwise: reading stops at the limit
    // whatever the directory claims.
    if ((stat.valid & ZIP_STAT_SIZE) != 0 && stat.size > limit) return too_large();

    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive_.get(), index, 0));
    if (!file) return FeedReaderError::archive(fmt::format("{}: {}", name, archive_error_text(archive_.get())));
    std::string bytes;
    if ((stat.valid & ZIP_STAT_SIZE) != 0) bytes.reserve(stat.size);
    char chunk[64 * 1024];
    while (true) {
        const zip_int64_t got = zip_fread(file.get(), chunk, sizeof chunk);
        if (got < 0)
            return FeedReaderError::archive(fmt::format("{}: {}", name, zip_error_strerror(zip_file_get_error(file.get()))));
        if (got == 0) break;
        if (bytes.size() + static_cast<std::uint64_t>(got) > limit) return too_large();
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

std::optional<std::size_t> ZipArchive::find(std::string_view file_name) const {
    const std::size_t count = entry_count();
    for (std::size_t index = 0; index < count; ++index) {
        if (is_directory(index) || is_symlink(index)) continue;
        const std::string_view name = entry_name(index);
        const std::size_t slash = name.rfind('/');
        const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
        if (last == file_name) return index;
    }
    return std::nullopt;
}

std::variant<std::string, FeedReaderError> read_whole_file(const std::filesystem::path& path,
                                                           std::string_view file_name, std::uint64_t limit) {
    return read_regular_file(path, file_name, limit, [&] {
        return FeedReaderError::named_io(std::string(file_name),
                                         fmt::format("the file is larger than {} bytes", limit));
    });
}

FileFetch DirectoryFiles::fetch(std::string_view file_name) const {
    const std::filesystem::path path = directory_ / std::string(file_name);
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return Absent{};
    ReadBudget& budget = *budget_;
    if (budget.left() >= max_entry_bytes) return as_fetch(charged(read_whole_file(path, file_name), budget));
    return as_fetch(charged(read_regular_file(path, file_name, budget.left(),
                                     [&] {
                                         return FeedReaderError::named_io(
                                             std::string(file_name),
                                             fmt::format("the files of this build take more than {} bytes",
                                                         budget.total()));
                                     }),
                            budget));
}

FileFetch ArchiveFiles::fetch(std::string_view file_name) const {
    const auto index = archive_.find(file_name);
    if (!index) return Absent{};
    return as_fetch(archive_.read(*index, *budget_));
}

std::optional<std::string> table_bytes(const Source& source, std::string_view file_name) {
    if (source.is_directory()) {
        auto bytes = read_whole_file(source.directory_path() / std::string(file_name), file_name);
        if (bytes.index() == 1) return std::nullopt;
        return std::move(std::get<0>(bytes));
    }
    auto archive = ZipArchive::open_handle(source.archive_handle());
    if (archive.index() == 1) return std::nullopt;
    const ZipArchive& opened = std::get<ZipArchive>(archive);
    const auto index = opened.find(file_name);
    if (!index) return std::nullopt;
    auto bytes = opened.read(*index);
    if (bytes.index() == 1) return std::nullopt;
    return std::move(std::get<std::string>(bytes));
}

}  // namespace tarnio::gtfs::read
