#include "runtime/artifact/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "runtime/artifact/container.h"

namespace tarnio::artifact {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

FileDescriptor open_for_reading(const std::string& path) {
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) return FileDescriptor(fd);
        if (errno != EINTR) throw io_error(errno);
    }
}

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

void write_fully(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw io_error(errno);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
}

StagedFile::StagedFile(std::string path) : path_(std::move(path)) {
    for (;;) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = FileDescriptor(fd);
            return;
        }
        if (errno != EINTR) throw io_error(errno);
    }
}

StagedFile::~StagedFile() {
    fd_ = FileDescriptor();
    if (!renamed_) ::unlink(path_.c_str());
}

void StagedFile::sync() {
#ifdef F_FULLFSYNC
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
        if (::fchmod(fd_.get(), info.st_mode & 07777) == 0) return;
        if (errno != EINTR) throw io_error(errno);
    }
}

void StagedFile::rename_over(const std::string& destination) {
    if (::rename(path_.c_str(), destination.c_str()) != 0) throw io_error(errno);
    renamed_ = true;
}

void BufferedWriter::write(std::span<const std::uint8_t> bytes) {
    if (bytes.size() >= buffer_.size()) {
        flush();
        write_fully(fd_, bytes);
        return;
    }
    if (used_ + bytes.size() > buffer_.size()) flush();
    std::copy(bytes.begin(), bytes.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(used_));
    used_ += bytes.size();
}

void BufferedWriter::write_zeros(std::uint64_t count) {
    static constexpr std::array<std::uint8_t, 8192> ZEROS{};
    while (count > 0) {
        const std::size_t n = count < ZEROS.size() ? static_cast<std::size_t>(count) : ZEROS.size();
        write(std::span(ZEROS.data(), n));
        count -= n;
    }
}

void BufferedWriter::flush() {
    write_fully(fd_, std::span(buffer_.data(), used_));
    used_ = 0;
}

void sync_directory_of(const std::string& path) noexcept {
    const std::size_t slash = path.rfind('/');
    const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    while (::fsync(fd) != 0 && errno == EINTR) {
    }
    ::close(fd);
}

}  // namespace tarnio::artifact
