#pragma once
// File primitives of the artifact writer and readers: every call retried
// while the system reports an interruption, every failure a ValueError with
// the operating system's text.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace tarnio::artifact {

// An open file descriptor, closed when dropped.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const noexcept { return fd_; }
    int release() noexcept {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// A regular file opened for reading; anything else (a FIFO, a device, a
// directory) is a ValueError "'<path>' is not a regular file".
FileDescriptor open_for_reading(const std::string& path);
// The same ValueError when the path (links followed) names something that
// exists and is not a regular file: a save would rename its file over a
// FIFO, a device or a link to one. A path that does not exist passes.
void require_regular_destination(const std::string& path);
// Reads up to buffer.size() bytes; 0 at the end of the file.
std::size_t read_some(int fd, std::span<std::uint8_t> buffer);
// Fills the buffer; false when the file ends first.
bool read_exact(int fd, std::span<std::uint8_t> buffer);
// Fills the buffer from a position, leaving the file offset alone; false
// when the file ends first.
bool read_exact_at(int fd, std::span<std::uint8_t> buffer, std::uint64_t position);

// A file created new (never an existing one) beside a destination, under a
// name of its own; removed again unless it was renamed over the destination.
class StagedFile {
public:
    explicit StagedFile(const std::string& destination);
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    int descriptor() const noexcept { return fd_.get(); }
    // Forces the contents to stable storage.
    void sync();
    // Takes the permission bits of the destination when it exists.
    void copy_mode_of(const std::string& destination);
    void rename_over(const std::string& destination);

private:
    std::string path_;
    FileDescriptor fd_;
    bool renamed_ = false;
};

// Collects small writes into 8 KiB before they reach the file.
class BufferedWriter {
public:
    explicit BufferedWriter(int fd) noexcept : fd_(fd) {}
    void write(std::span<const std::uint8_t> bytes);
    void write_zeros(std::uint64_t count);
    void flush();

private:
    int fd_;
    std::array<std::uint8_t, 8192> buffer_{};
    std::size_t used_ = 0;
};

// Writes every byte, retrying interruptions and short writes.
void write_fully(int fd, std::span<const std::uint8_t> bytes);

// Best effort: makes a rename inside the path's directory durable.
void sync_directory_of(const std::string& path) noexcept;

}  // namespace tarnio::artifact
