/*
 * Wraps POSIX file calls for the artifact code: owned descriptors, reads and writes that carry on
 * after interruptions, and a staged file that replaces its destination by rename. A save creates
 * the staged file, sends bytes through the buffered writer, flushes, syncs, copies the mode and
 * renames. Until that rename succeeds, destroying the staged file also deletes it, which is how a
 * failed save cleans up. Most failures surface as ValueError with the system's text.
 */
#include "runtime/artifact/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "runtime/artifact/container.h"

namespace tarnio::artifact {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this test, self-assignment would close the descriptor and then take the closed
    // number back.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

ValueError not_a_regular_file(const std::string& path) {
    return ValueError(fmt::format("'{}' is not a regular file", path));
}

}  // namespace

FileDescriptor open_for_reading(const std::string& path) {
    // Without blocking: a FIFO with no writer would otherwise hang the open.
    FileDescriptor fd;
    for (;;) {
        const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (opened >= 0) {
            fd = FileDescriptor(opened);
            break;
        }
        if (errno != EINTR) throw io_error(errno);
    }
    // A device or FIFO may never end (/dev/zero): only regular files are read.
    struct stat info {};
    // The check is made on the open descriptor, so the file examined is the very one that will be
    // read, even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0) throw io_error(errno);
    if (!S_ISREG(info.st_mode)) throw not_a_regular_file(path);
    return fd;
}

void require_regular_destination(const std::string& path) {
    struct stat info {};
    // A path that cannot be examined passes, which lets a first save create its destination. Links
    // are followed, so a link to a regular file passes too.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) throw not_a_regular_file(path);
}

// May return fewer bytes than asked, so callers loop. For a non-empty buffer, 0 means the end of
// the file.
std::size_t read_some(int fd, std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) throw io_error(errno);
    }
}

bool read_exact(int fd, std::span<std::uint8_t> buffer) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::size_t n = read_some(fd, buffer.subspan(done));
        if (n == 0) return false;
        done += n;
    }
    return true;
}

bool read_exact_at(int fd, std::span<std::uint8_t> buffer, std::uint64_t position) {
    std::size_t done = 0;
    while (done < buffer.size()) {
        // Reading by position leaves the descriptor's own offset alone, so callers sharing a
        // descriptor do not disturb one another.
        const ssize_t n = ::pread(fd, buffer.data() + done, buffer.size() - done, static_cast<off_t>(position + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw io_error(errno);
        if (n == 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void write_fully(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw io_error(errno);
        }
        // A write may accept only part of the bytes; the loop continues with the rest.
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

namespace {

// The longest file name the destination's directory allows.
std::size_t name_limit(const std::string& directory) {
    const long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    // A result of -1 means either no fixed limit or an error; 255 is used for both.
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

// The destination's directory ("." or "/" included) and its file name.
std::pair<std::string, std::string> split_path(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    // For example, "/a" gives "/" and "a", while "dir/a" gives "dir" and "a".
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// "<destination>.tmp-<pid>-<sequence>", the destination's name shortened
// when the whole staged name would pass the file system's name limit.
std::string staged_name(const std::string& destination, std::uint64_t sequence) {
    const std::string suffix = fmt::format(".tmp-{}-{}", static_cast<long long>(::getpid()), sequence);
    const auto [directory, name] = split_path(destination);
    const std::size_t limit = name_limit(directory);
    if (name.size() + suffix.size() <= limit) return destination + suffix;
    const std::size_t kept = limit > suffix.size() ? limit - suffix.size() : 0;
    // Only the file name is shortened, so the staged file stays in the destination's directory,
    // where a rename need not cross file systems. With a limit of 255, a 9-byte suffix and a
    // 250-byte name, 246 bytes of the name are kept.
    return destination.substr(0, destination.size() - name.size() + std::min(kept, name.size())) + suffix;
}

// A staged name left behind by a save killed in an earlier process with the
// same id (common in containers) is passed over rather than failing.
constexpr int STAGED_NAME_ATTEMPTS = 1000;

}  // namespace

StagedFile::StagedFile(const std::string& destination) {
    for (int attempt = 0;;) {
        path_ = staged_name(destination, SAVE_SEQUENCE.fetch_add(1, std::memory_order_seq_cst));
        // O_EXCL makes the open fail if the name exists, so another save's file is never opened or
        // truncated. Each pass draws a fresh sequence number.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = FileDescriptor(fd);
            return;
        }
        if (errno == EINTR) continue;
        // Only a taken name counts as an attempt; other errors are thrown at once, and an
        // interrupted open is retried above without counting.
        if (errno != EEXIST || ++attempt == STAGED_NAME_ATTEMPTS) throw io_error(errno);
    }
}

StagedFile::~StagedFile() {
    fd_ = FileDescriptor();
    // After a successful rename the staged name is no longer this object's to delete.
    if (!renamed_) ::unlink(path_.c_str());
}

void StagedFile::sync() {
#ifdef F_FULLFSYNC
    // On macOS fsync may leave data in the drive's own cache; this request asks the drive to write
    // it out as well.
    for (;;) {
        if (::fcntl(fd_.get(), F_FULLFSYNC) == 0) return;
        if (errno != EINTR) break;  // not supported here: fall back to fsync
    }
#endif
    for (;;) {
        if (::fsync(fd_.get()) == 0) return;
        if (errno != EINTR) throw io_error(errno);
    }
}

void StagedFile::copy_mode_of(const std::string& destination) {
    struct stat info {};
    if (::stat(destination.c_str(), &info) != 0) return;  // no destination yet
    for (;;) {
        // The mask keeps the permission, set-id and sticky bits and drops the file type.
        if (::fchmod(fd_.get(), info.st_mode & 07777) == 0) return;
        if (errno != EINTR) throw io_error(errno);
    }
}

void StagedFile::rename_over(const std::string& destination) {
    if (::rename(path_.c_str(), destination.c_str()) != 0) throw io_error(errno);
    // Set only after success, so a failed rename still leaves the destructor to remove the staged
    // file.
    renamed_ = true;
}

void BufferedWriter::write(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= buffer_.size()) {
        // Large input skips the buffer, but the bytes buffered earlier must go out first to keep
        // the order.
        flush();
        write_fully(fd_, bytes);
        return;
    }
    // Once flushed, the buffer has room for the input, which is known here to be smaller than it.
    if (used_ + bytes.size() > buffer_.size()) flush();
    std::copy(bytes.begin(), bytes.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(used_));
    used_ += bytes.size();
}

void BufferedWriter::write_zeros(std::uint64_t count) {
    static constexpr std::array<std::uint8_t, 8192> ZEROS{};
    while (count > 0) {
        // A count of 20000 is written as 8192, 8192 and 3616 zeros.
        const std::size_t n = count < ZEROS.size() ? static_cast<std::size_t>(count) : ZEROS.size();
        write(std::span(ZEROS.data(), n));
        count -= n;
    }
}

void BufferedWriter::flush() {
    write_fully(fd_, std::span(buffer_.data(), used_));
    used_ = 0;
}

// Failures are ignored, because the rename has already taken effect and the caller could not undo
// it.
void sync_directory_of(const std::string& path) noexcept {
    const int fd = ::open(split_path(path).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    while (::fsync(fd) != 0 && errno == EINTR) {
    }
    ::close(fd);
}

}  // namespace tarnio::artifact
