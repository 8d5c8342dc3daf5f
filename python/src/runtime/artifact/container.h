#pragma once
// The artifact file container shared by both saved object kinds: a small
// header with a two-entry section directory, the record section and the
// STREETS section (aligned to 65536 bytes so a memory map can use the
// street arrays in place), each with a CRC-32 in the directory.
//
// Writes are staged: a new file beside the destination is written, synced
// and renamed over it, so a reader never sees a partly written artifact and
// a crash leaves either the old or the new file.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/artifact/file_io.h"
#include "runtime/network/transport_network.h"
#include "streets/street_network.h"
#include "support/cancellation.h"
#include "support/errors.h"

namespace tarnio::artifact {

inline constexpr std::string_view NETWORK_MAGIC = "ROZEZIRE";
inline constexpr std::uint32_t NETWORK_FORMAT = 20;
inline constexpr std::string_view STREET_MAGIC = "RAZAREDI";
inline constexpr std::uint32_t STREET_FORMAT = 4;
inline constexpr std::uint64_t STREETS_ALIGNMENT = 65536;
inline constexpr std::uint16_t RECORD_SECTION = 1;
inline constexpr std::uint16_t STREETS_SECTION = 2;

// Numbers the staged files of every save in this process.
extern std::atomic<std::uint64_t> SAVE_SEQUENCE;

// The library version text every writer records.
std::string_view library_version();

// Bytes before the record section for a writer-version text of L bytes.
constexpr std::uint64_t header_size(std::uint64_t version_length) { return 62 + version_length; }

struct SectionEntries {
    std::uint64_t record_offset = 0;
    std::uint64_t record_length = 0;
    std::uint64_t streets_offset = 0;
    std::uint64_t streets_length = 0;
    std::uint32_t record_crc = 0;
    std::uint32_t streets_crc = 0;
    bool operator==(const SectionEntries&) const = default;
};

// The standard CRC-32 (zlib, IEEE 802.3); 0 for no bytes.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);
// Continues a CRC-32 over more bytes.
std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// The piece of a large section between two looks at the stop flag.
inline constexpr std::size_t SECTION_PIECE = std::size_t{8} << 20;

// use(piece) for each piece of a section in order, stopping between
// pieces when cancelled (a null flag never stops).
template <class Use>
void in_pieces(std::span<const std::uint8_t> bytes, const std::atomic<bool>* cancel, Use&& use) {
    for (std::size_t done = 0; done < bytes.size(); done += SECTION_PIECE) {
        stop_if_raised(cancel);
        use(bytes.subspan(done, std::min(SECTION_PIECE, bytes.size() - done)));
    }
}

// A section's CRC-32, crc32 in pieces, stopping between them when cancelled.
std::uint32_t section_crc(std::span<const std::uint8_t> bytes, const std::atomic<bool>* cancel);

// "'{path}' is corrupted ({reason}); rebuild the network from its inputs and save it again".
ValueError corrupted(std::string_view path, std::string_view reason);
// An operating-system error as "{description} (os error {number})".
ValueError io_error(int error_number);

// The record section decoded by decode(); whatever its decoder refuses (an
// end of data, a value out of range, parts that do not hold together) is
// the corruption error with the decoder's text as the reason.
template <class Decode>
auto decoded_record(std::string_view path, Decode&& decode) {
    try {
        return std::forward<Decode>(decode)();
    } catch (const ValueError& error) {
        throw corrupted(path, error.what());
    }
}

// Checks the header in the first bytes of a file (the whole file or a
// prefix of it; file_size is the whole file's) and returns its sections.
SectionEntries parse_header(std::string_view path, std::span<const std::uint8_t> bytes, std::uint64_t file_size,
                            std::string_view magic, std::uint32_t format);

// Refuses a file (its bytes from the start, the sections included) whose
// record section, or with verify_streets its STREETS section, does not
// carry the CRC of its directory entry: the corruption error "checksum
// mismatch". Sections of hundreds of megabytes take a while: it stops
// between pieces once this thread's stop flag is raised.
void check_section_crcs(std::string_view path, std::span<const std::uint8_t> file, const SectionEntries& entries,
                        bool verify_streets);

// The header bytes a writer puts before the record section.
std::vector<std::uint8_t> header_bytes(std::string_view magic, std::uint32_t format, const SectionEntries& entries);

// Where the STREETS section of a file with this record length starts.
std::uint64_t streets_offset_for(std::uint64_t record_length, std::uint64_t streets_length);

// Writes a complete artifact to path by a staged write; ValueError with the
// operating system's text on failure, the destination then untouched and no
// staged file left behind. A destination that exists and is not a regular
// file is refused before anything is written.
void write_container(const std::string& path, std::string_view magic, std::uint32_t format,
                     std::span<const std::uint8_t> record, std::span<const std::uint8_t> streets);

// The canonical absolute form of a path (links resolved), invalid UTF-8
// replaced; the path as given when it cannot be resolved.
std::string canonical_source_path(const std::string& path);

// An artifact file from its start to the end of its STREETS section, read
// only after its header and directory pass parse_header (whose errors it
// raises); whatever follows the sections is not read. ValueError with the
// operating system's text when the file cannot be read, MemoryError when
// the sections cannot be held.
std::vector<std::uint8_t> read_artifact_file(const std::string& path, std::string_view magic, std::uint32_t format);

// What identifies the contents of a file without reading them: a file
// replaced by rename has another inode, one rewritten in place another size
// or modification time.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified_seconds = 0;
    std::int64_t modified_nanoseconds = 0;
    bool operator==(const FileIdentity&) const = default;
};

// A read-only map of a whole artifact file; street graphs built over it
// keep it alive through their shared handle. The file stays open so that
// its identity can be compared with the one it had when mapped.
class MappedArtifact final : public graph::Backing, public network::MappedFile {
public:
    MappedArtifact(void* address, std::size_t length, FileDescriptor file, FileIdentity identity,
                   std::string path) noexcept;
    MappedArtifact(const MappedArtifact&) = delete;
    MappedArtifact& operator=(const MappedArtifact&) = delete;
    ~MappedArtifact() override;

    std::span<const std::byte> bytes() const override {
        return {static_cast<const std::byte*>(address_), length_};
    }
    std::span<const std::uint8_t> data() const noexcept {
        return {static_cast<const std::uint8_t*>(address_), length_};
    }
    // One fstat. A file that only grew or was touched (same inode, at least
    // the mapped length) is read once to confirm that its sections still
    // carry the bytes the load saw; anything else is refused.
    void check_unchanged() const override;

private:
    bool still_holds_loaded_sections() const;

    void* address_;
    std::size_t length_;
    FileDescriptor file_;
    std::string path_;
    std::optional<SectionEntries> sections_;  // as mapped; none when the header did not parse
    mutable std::mutex mutex_;
    mutable FileIdentity identity_;
};

// The map, or the reason the file cannot be mapped (the mapping switch, or
// the open or map error's text).
std::variant<std::shared_ptr<const MappedArtifact>, std::string> map_artifact(const std::string& path);

// Whether DIRARU_ZADAVID_OVUD allows mapping: unset, not UTF-8, empty or "0".
bool mapping_allowed();

}  // namespace tarnio::artifact
