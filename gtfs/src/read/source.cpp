#include "read/source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <zip.h>

#include "csv/reader.h"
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

// Where a read stopped short of the file's end.
enum class Refusal { none, text_too_large, memory_too_large };

// Gathers a file's text chunk by chunk, refusing it as soon as the text
// passes the largest file read whole or its memory once read passes what
// the build has left.
class TextIntake {
public:
    TextIntake(std::uint64_t text_limit, std::uint64_t memory_limit, std::uint64_t row_bytes) noexcept
        : text_limit_(text_limit), memory_limit_(memory_limit), row_bytes_(row_bytes) {}

    // Checks a size announced before reading (a file's or an entry's).
    Refusal announce(std::uint64_t size) const noexcept {
        if (size > text_limit_) return Refusal::text_too_large;
        if (size > memory_limit_) return Refusal::memory_too_large;
        return Refusal::none;
    }
    // Sizes the text's buffer from the announced size, which passed announce().
    void reserve(std::uint64_t size) { text_.reserve(static_cast<std::size_t>(size)); }

    Refusal append(std::string_view chunk) {
        if (text_.size() + chunk.size() > text_limit_) return Refusal::text_too_large;
        memory_ = saturating_add(memory_, memory_once_read(chunk, row_bytes_));
        follow_lines(chunk);
        // The longest record is held, while it is parsed, beside the rest.
        if (saturating_add(memory_, largest_record_) > memory_limit_) return Refusal::memory_too_large;
        text_.append(chunk);
        return Refusal::none;
    }

    std::uint64_t memory() const noexcept { return memory_; }
    std::string take() noexcept { return std::move(text_); }

private:
    // Follows the line being read (its bytes and commas, whether or not it
    // has ended) into the largest record's memory: a file of one endless
    // line takes several times its text while that line is parsed.
    void follow_lines(std::string_view chunk) noexcept {
        for (const char c : chunk) {
            ++line_bytes_;
            if (c == ',') ++line_commas_;
            if (c == '\n' || c == '\r') {
                largest_record_ = std::max(largest_record_, csv::record_memory(line_bytes_, line_commas_ + 1));
                line_bytes_ = 0;
                line_commas_ = 0;
            }
        }
        largest_record_ = std::max(largest_record_, csv::record_memory(line_bytes_, line_commas_ + 1));
    }

    std::uint64_t text_limit_;
    std::uint64_t memory_limit_;
    std::uint64_t row_bytes_;
    std::uint64_t memory_ = 0;
    std::uint64_t line_bytes_ = 0;
    std::uint64_t line_commas_ = 0;
    std::uint64_t largest_record_ = 0;
    std::string text_;
};

constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();

// A whole text, or the error that stopped it; its memory once read.
struct TextRead {
    std::variant<std::string, FeedReaderError> text;
    std::uint64_t memory = 0;
};

// Reads a file whole when it is a regular file (links followed) within
// the intake's limits; refused(refusal) is the error past one of them.
template <class Refused>
TextRead read_regular_file(const std::filesystem::path& path, std::string_view file_name, TextIntake intake,
                           Refused&& refused) {
    const auto os_failure = [&] {
        return TextRead{FeedReaderError::named_io(std::string(file_name), os_error_text(errno))};
    };
    // Not blocking on open: a FIFO with no writer would wait forever.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) return os_failure();
    struct stat status;
    if (::fstat(fd.get(), &status) != 0) return os_failure();
    const bool regular = S_ISREG(status.st_mode);
    // A directory fails on read with the operating system's own text.
    if (!regular && !S_ISDIR(status.st_mode)) return TextRead{FeedReaderError::not_regular_file(path.string())};
    if (regular) {
        const auto size = static_cast<std::uint64_t>(status.st_size);
        if (const Refusal refusal = intake.announce(size); refusal != Refusal::none) return TextRead{refused(refusal)};
        intake.reserve(size);
    }
    char chunk[64 * 1024];
    while (true) {
        const ssize_t got = ::read(fd.get(), chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            return os_failure();
        }
        if (got == 0) break;
        // The file may grow while it is read.
        const Refusal refusal = intake.append(std::string_view(chunk, static_cast<std::size_t>(got)));
        if (refusal != Refusal::none) return TextRead{refused(refusal)};
    }
    const std::uint64_t memory = intake.memory();
    return TextRead{intake.take(), memory};
}

// The read's text, with its memory charged to the budget when it succeeded.
std::variant<std::string, FeedReaderError> charged(TextRead read, ReadBudget& budget) {
    if (std::holds_alternative<std::string>(read.text)) budget.charge(read.memory);
    return std::move(read.text);
}

std::string build_memory_text(const ReadBudget& budget) {
    return fmt::format("the files of this build would take more than {} bytes of memory once read", budget.total());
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

std::uint64_t memory_once_read(std::string_view text, std::uint64_t row_bytes) noexcept {
    if (row_bytes == 0) return text.size();
    const auto rows = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    return saturating_add(text.size(), saturating_mul(rows, row_bytes));
}

struct ZipArchive::Inflated {
    TextRead read;
    // Why reading stopped short of the entry's end, if it did.
    Refusal refusal = Refusal::none;
};

std::variant<std::string, FeedReaderError> ZipArchive::read(std::size_t index, std::uint64_t limit) const {
    return std::move(inflate(index, limit, unlimited, 0).read.text);
}

std::variant<std::string, FeedReaderError> ZipArchive::read(std::size_t index, ReadBudget& budget,
                                                             std::uint64_t row_bytes) const {
    Inflated inflated = inflate(index, max_entry_bytes, budget.left(), row_bytes);
    // The budget's refusal names the budget rather than the entry's size.
    if (inflated.refusal == Refusal::memory_too_large)
        return FeedReaderError::archive(fmt::format("{}: {}", entry_name(index), build_memory_text(budget)));
    return charged(std::move(inflated.read), budget);
}

ZipArchive::Inflated ZipArchive::inflate(std::size_t index, std::uint64_t text_limit, std::uint64_t memory_limit,
                                         std::uint64_t row_bytes) const {
    const std::string name(entry_name(index));
    const auto failed = [&](std::string detail) {
        return Inflated{TextRead{FeedReaderError::archive(fmt::format("{}: {}", name, detail))}};
    };
    const auto refused = [&](Refusal refusal) {
        Inflated inflated = failed(fmt::format("the entry is larger than {} bytes once decompressed", text_limit));
        inflated.refusal = refusal;
        return inflated;
    };
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_.get(), index, 0, &stat) != 0) return failed(archive_error_text(archive_.get()));
    TextIntake intake(text_limit, memory_limit, row_bytes);
    // The size the directory claims is checked before anything is inflated
    // and sizes the one buffer the entry is inflated into (the parser reads
    // it in place); it is not trusted otherwise: reading stops at the limits
    // whatever the directory claims.
    if ((stat.valid & ZIP_STAT_SIZE) != 0) {
        if (const Refusal refusal = intake.announce(stat.size); refusal != Refusal::none) return refused(refusal);
        intake.reserve(stat.size);
    }
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive_.get(), index, 0));
    if (!file) return failed(archive_error_text(archive_.get()));
    char chunk[64 * 1024];
    while (true) {
        const zip_int64_t got = zip_fread(file.get(), chunk, sizeof chunk);
        if (got < 0) return failed(zip_error_strerror(zip_file_get_error(file.get())));
        if (got == 0) break;
        const Refusal refusal = intake.append(std::string_view(chunk, static_cast<std::size_t>(got)));
        if (refusal != Refusal::none) return refused(refusal);
    }
    const std::uint64_t memory = intake.memory();
    return Inflated{TextRead{intake.take(), memory}};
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
    return read_regular_file(path, file_name, TextIntake(limit, unlimited, 0), [&](Refusal) {
               return FeedReaderError::named_io(std::string(file_name),
                                                fmt::format("the file is larger than {} bytes", limit));
           }).text;
}

FileFetch DirectoryFiles::fetch(std::string_view file_name, std::uint64_t row_bytes) const {
    const std::filesystem::path path = directory_ / std::string(file_name);
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return Absent{};
    ReadBudget& budget = *budget_;
    const auto refused = [&](Refusal refusal) {
        const std::string detail = refusal == Refusal::memory_too_large
                                       ? build_memory_text(budget)
                                       : fmt::format("the file is larger than {} bytes", max_entry_bytes);
        return FeedReaderError::named_io(std::string(file_name), detail);
    };
    return as_fetch(charged(
        read_regular_file(path, file_name, TextIntake(max_entry_bytes, budget.left(), row_bytes), refused), budget));
}

FileFetch ArchiveFiles::fetch(std::string_view file_name, std::uint64_t row_bytes) const {
    const auto index = archive_.find(file_name);
    if (!index) return Absent{};
    return as_fetch(archive_.read(*index, *budget_, row_bytes));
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
