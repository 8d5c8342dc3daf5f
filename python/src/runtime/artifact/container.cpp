/*
 * Lays out, writes, reads and maps the container that holds a record section and a streets section
 * behind a checksummed directory. Writing computes offsets and checksums first, streams everything
 * into a staged file and then renames it into place. Loading goes through parse_header, whose
 * bounds checks the later slicing, reading and checksum code relies on. A mapped artifact keeps
 * its descriptor and parsed directory, so that a later change on disk can be told apart from a
 * harmless touch or an append. The byte offsets in parse_header and the write order in
 * header_bytes describe the same layout and must change together.
 */
#include "runtime/artifact/container.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "codec/codec.h"
#include "runtime/artifact/file_io.h"
#include "runtime/cancellation.h"
#include "support/memory.h"
#include "support/text.h"

#ifndef TARNIO_VERSION
#define TARNIO_VERSION "0.0.0"
#endif

namespace tarnio::artifact {

std::atomic<std::uint64_t> SAVE_SEQUENCE{0};

std::string_view library_version() { return TARNIO_VERSION; }

// Passing the previous result back in as crc gives the same checksum as one pass over the joined
// bytes, so callers may split a section anywhere. An empty span returns crc unchanged.
std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> bytes) {
    // zlib takes lengths as uInt: feed large sections in pieces.
    constexpr std::size_t PIECE = std::size_t{1} << 30;
    uLong value = crc;
    while (!bytes.empty()) {
        const std::size_t n = bytes.size() < PIECE ? bytes.size() : PIECE;
        value = ::crc32(value, bytes.data(), static_cast<uInt>(n));
        bytes = bytes.subspan(n);
    }
    return static_cast<std::uint32_t>(value);
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) { return crc32_update(0, bytes); }

std::uint32_t section_crc(std::span<const std::uint8_t> bytes, const std::atomic<bool>* cancel) {
    std::uint32_t crc = 0;
    in_pieces(bytes, cancel, [&crc](std::span<const std::uint8_t> piece) { crc = crc32_update(crc, piece); });
    return crc;
}

ValueError corrupted(std::string_view path, std::string_view reason) {
    return ValueError(fmt::format(
        "'{}' is corrupted ({}); rebuild the network from its inputs and save it again", path, reason));
}

ValueError io_error(int error_number) {
    return ValueError(fmt::format("{} (os error {})", std::strerror(error_number), error_number));
}

namespace {

// Reads little-endian fields of a header that may stop anywhere.
class HeaderReader {
public:
    HeaderReader(std::string_view path, std::span<const std::uint8_t> bytes) : path_(path), bytes_(bytes) {}

    template <class T>
    T at(std::uint64_t offset) const {
        // The offset is compared first so that the subtraction cannot wrap. For example, a
        // four-byte field at offset 18 of a 20-byte header has 2 bytes left and is refused.
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T)) throw corrupted(path_, "truncated header");
        return codec::detail::load_le<T>(bytes_.data() + offset);
    }

private:
    std::string_view path_;
    std::span<const std::uint8_t> bytes_;
};

// Tests the sum without forming it, since an unsigned addition would wrap silently.
bool add_overflows(std::uint64_t a, std::uint64_t b) { return a > std::numeric_limits<std::uint64_t>::max() - b; }

}  // namespace

// The checks run from general to specific: magic, format, directory shape, then bounds. A file of
// another format is thus reported with its writer's version before its directory is interpreted by
// this layout's rules.
SectionEntries parse_header(std::string_view path, std::span<const std::uint8_t> bytes, std::uint64_t file_size,
                            std::string_view magic, std::uint32_t format) {
    // Used for the wording of messages only; a magic other than the street one is called a
    // network.
    const std::string_view kind = magic == STREET_MAGIC ? "street" : "network";
    const HeaderReader reader(path, bytes);
    if (bytes.size() < 8) throw corrupted(path, "truncated header");
    // Compares exactly 8 bytes, so the magic passed in must be at least that long; the size check
    // above covers the file's side.
    if (std::memcmp(bytes.data(), magic.data(), 8) != 0)
        throw ValueError(fmt::format("'{}' is not a tarnio {} artifact", path, kind));
    const auto found_format = reader.at<std::uint32_t>(8);
    const auto version_length = reader.at<std::uint16_t>(12);
    // The version text starts at byte 14, after 8 bytes of magic, 4 of format and 2 of length. It
    // must be wholly present before it is viewed below.
    if (bytes.size() < 14 + std::size_t{version_length}) throw corrupted(path, "truncated header");
    const std::string writer =
        lossy_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()) + 14, version_length));
    if (found_format != format) {
        throw ValueError(fmt::format(
            "'{}' uses {} artifact format {} (written by tarnio {}), which this tarnio ({}) cannot read; rebuild "
            "the network from its inputs and save it again",
            path, kind, found_format, writer, library_version()));
    }
    const std::uint64_t l = version_length;
    if (reader.at<std::uint32_t>(14 + l) != 2) throw corrupted(path, "section directory shape");
    // Each directory entry takes 22 bytes: a 2-byte kind, two 8-byte numbers and a 4-byte
    // checksum. With a 5-byte version the count sits at 19, the entries at 23 and 45, and the
    // directory ends at 67, which is header_size(5).
    const std::uint64_t first = 18 + l;
    const std::uint64_t second = 40 + l;
    const auto kind1 = reader.at<std::uint16_t>(first);
    SectionEntries e;
    e.record_offset = reader.at<std::uint64_t>(first + 2);
    e.record_length = reader.at<std::uint64_t>(first + 10);
    e.record_crc = reader.at<std::uint32_t>(first + 18);
    const auto kind2 = reader.at<std::uint16_t>(second);
    e.streets_offset = reader.at<std::uint64_t>(second + 2);
    e.streets_length = reader.at<std::uint64_t>(second + 10);
    e.streets_crc = reader.at<std::uint32_t>(second + 18);
    if (kind1 != RECORD_SECTION || kind2 != STREETS_SECTION) throw corrupted(path, "section directory shape");
    // The overflow tests come first because the sums further along the condition would otherwise
    // wrap and could pass. The sections must follow the header in order without overlapping; gaps
    // between them and bytes after them are accepted.
    if (add_overflows(e.record_offset, e.record_length) || add_overflows(e.streets_offset, e.streets_length) ||
        e.record_offset < header_size(l) || e.record_offset + e.record_length > e.streets_offset ||
        e.streets_offset + e.streets_length > file_size)
        throw corrupted(path, "section bounds");
    // An empty streets section is exempt, because streets_offset_for places it directly after the
    // record without padding.
    if (e.streets_length != 0 && e.streets_offset % STREETS_ALIGNMENT != 0)
        throw corrupted(path, "street section alignment");
    return e;
}

void check_section_crcs(std::string_view path, std::span<const std::uint8_t> file, const SectionEntries& e,
                        bool verify_streets) {
    const std::atomic<bool>* cancel = workers::current_cancellation();
    // The entries must already have been checked against these bytes, as subspan does not test its
    // bounds. Without verify_streets the streets bytes are not touched, which spares reading a
    // large section.
    if (section_crc(file.subspan(e.record_offset, e.record_length), cancel) != e.record_crc ||
        (verify_streets && section_crc(file.subspan(e.streets_offset, e.streets_length), cancel) != e.streets_crc))
        throw corrupted(path, "checksum mismatch");
}

// Fields go out in the order and widths that parse_header reads back by offset. The total comes to
// header_size of the version length, which is also where write_container places the record.
std::vector<std::uint8_t> header_bytes(std::string_view magic, std::uint32_t format, const SectionEntries& e) {
    const std::string_view version = library_version();
    codec::ByteBuffer buffer;
    buffer.reserve(header_size(version.size()));
    codec::Encoder out(buffer);
    out.write_bytes({reinterpret_cast<const std::uint8_t*>(magic.data()), magic.size()});
    out.write_u32(format);
    out.write_u16(static_cast<std::uint16_t>(version.size()));
    out.write_bytes({reinterpret_cast<const std::uint8_t*>(version.data()), version.size()});
    out.write_u32(2);
    out.write_u16(RECORD_SECTION);
    out.write_u64(e.record_offset);
    out.write_u64(e.record_length);
    out.write_u32(e.record_crc);
    out.write_u16(STREETS_SECTION);
    out.write_u64(e.streets_offset);
    out.write_u64(e.streets_length);
    out.write_u32(e.streets_crc);
    return std::move(buffer).take();
}

std::uint64_t streets_offset_for(std::uint64_t record_length, std::uint64_t streets_length) {
    const std::uint64_t end = header_size(library_version().size()) + record_length;
    if (streets_length == 0) return end;
    // Rounds up to the next multiple, leaving an exact multiple alone. With a 5-byte version and a
    // 100-byte record, end is 167 and the streets start at 65536.
    return (end + STREETS_ALIGNMENT - 1) / STREETS_ALIGNMENT * STREETS_ALIGNMENT;
}


void write_container(const std::string& path, std::string_view magic, std::uint32_t format,
                     std::span<const std::uint8_t> record, std::span<const std::uint8_t> streets) {
    // Refused before the checksums, so an unusable destination costs no pass over the sections.
    require_regular_destination(path);
    // The sections may be large: their checksums and writes stop between
    // pieces when cancelled.
    const std::atomic<bool>* cancel = workers::current_cancellation();
    // The directory precedes the sections in the file, so their offsets and checksums must be
    // known before the first byte is written; the file is then written front to back without
    // seeking.
    SectionEntries e;
    e.record_offset = header_size(library_version().size());
    e.record_length = record.size();
    e.record_crc = section_crc(record, cancel);
    e.streets_offset = streets_offset_for(record.size(), streets.size());
    e.streets_length = streets.size();
    e.streets_crc = section_crc(streets, cancel);
    const std::vector<std::uint8_t> header = header_bytes(magic, format, e);
    // Cannot go below zero, since streets_offset_for starts from the same record end and only
    // rounds up. In the case of a 5-byte version and a 100-byte record it is 65536 - 167 = 65369.
    const std::uint64_t padding = e.streets_offset - (e.record_offset + e.record_length);

    StagedFile file(path);
    BufferedWriter writer(file.descriptor());
    writer.write(header);
    writer.write(record);
    writer.write_zeros(padding);
    in_pieces(streets, cancel, [&writer](std::span<const std::uint8_t> piece) { writer.write(piece); });
    // The sync below reaches only bytes already handed to the descriptor, so the buffer has to be
    // emptied first.
    writer.flush();
    workers::stop_if_cancelled(cancel);
    // The contents are synced before the rename; otherwise a crash could leave the destination's
    // name on a file whose data never reached the disk.
    file.sync();
    // The rename puts a new file in place of the old one, so the old permissions would be lost
    // unless copied here.
    file.copy_mode_of(path);
    // The commit: interrupted before it, the staged file goes and the
    // destination stays as it was.
    workers::stop_before_commit();
    file.rename_over(path);
    // Makes the rename itself durable. It comes after the commit and reports no failure, so the
    // save still counts as done.
    sync_directory_of(path);
}

std::string canonical_source_path(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return path;
    std::string text = lossy_utf8(resolved);
    // Given a null buffer, realpath allocates the result with malloc, so it is released with free.
    std::free(resolved);
    return text;
}

namespace {

// The first bytes of a file, as many as the largest header can take (or
// the whole file when it is shorter).
std::vector<std::uint8_t> header_prefix(int fd, std::uint64_t file_size) {
    // The version length is a 16-bit field, so the largest header is 62 + 65535 = 65597 bytes.
    const std::uint64_t largest_header = header_size(std::numeric_limits<std::uint16_t>::max());
    std::vector<std::uint8_t> prefix(static_cast<std::size_t>(std::min(file_size, largest_header)));
    std::size_t filled = 0;
    while (filled < prefix.size()) {
        const std::size_t n = read_some(fd, std::span(prefix).subspan(filled));
        if (n == 0) break;
        filled += n;
    }
    // If the file ended before its reported size, the prefix shrinks to what was read, and
    // parse_header then judges only real bytes.
    prefix.resize(filled);
    return prefix;
}

}  // namespace

std::vector<std::uint8_t> read_artifact_file(const std::string& path, std::string_view magic, std::uint32_t format) {
    const FileDescriptor fd = open_for_reading(path);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) throw io_error(errno);
    const auto file_size = static_cast<std::uint64_t>(info.st_size);
    // The header and directory first, then the sections and nothing after
    // them: bytes may follow the STREETS section, and however many there
    // are, they are never read.
    const SectionEntries e = parse_header(path, header_prefix(fd.get(), file_size), file_size, magic, format);
    // This sum cannot wrap or pass file_size, because parse_header has already refused such
    // entries.
    const std::uint64_t sections_end = e.streets_offset + e.streets_length;
    require_memory(sections_end, fmt::format("loading the {} bytes of the sections of '{}'", sections_end, path));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(static_cast<std::size_t>(sections_end));
    // Reading the prefix moved the file position. Starting again from zero puts the header in the
    // result too, so the directory's offsets index it directly.
    if (::lseek(fd.get(), 0, SEEK_SET) != 0) throw io_error(errno);
    std::array<std::uint8_t, 1 << 16> chunk{};
    const std::atomic<bool>* cancel = workers::current_cancellation();
    while (bytes.size() < sections_end) {
        workers::stop_if_cancelled(cancel);
        // The last request is cut to what remains: for 100000 bytes the loop asks for 65536 and
        // then 34464, which keeps trailing bytes out.
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), sections_end - bytes.size()));
        const std::size_t n = read_some(fd.get(), std::span(chunk).first(wanted));
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return bytes;
}

MappedArtifact::~MappedArtifact() {
    // An empty file was given a null address and no map, so there is nothing to release.
    if (address_ != nullptr && length_ != 0) ::munmap(address_, length_);
}

namespace {

FileIdentity identity_of(const struct stat& info) {
    return FileIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                        static_cast<std::int64_t>(info.st_size), static_cast<std::int64_t>(info.st_mtim.tv_sec),
                        static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

}  // namespace

// Takes over both the mapping and the descriptor. Being noexcept, it must not let a parse failure
// escape; sections_ then stays empty, and still_holds_loaded_sections answers false for that
// reason.
MappedArtifact::MappedArtifact(void* address, std::size_t length, FileDescriptor file, FileIdentity identity,
                               std::string path) noexcept
    : address_(address), length_(length), file_(std::move(file)), path_(std::move(path)), identity_(identity) {
    try {
        sections_ = parse_header(path_, data(), length_, NETWORK_MAGIC, NETWORK_FORMAT);
    } catch (const std::exception&) {
        // The load reports the header's fault; a change to such a file is refused.
    }
}

void MappedArtifact::check_unchanged() const {
    struct stat info {};
    // Examines the open descriptor, not the path, so a new file renamed over the path does not
    // count as a change to the mapped one.
    const bool examined = ::fstat(file_.get(), &info) == 0;
    // Guards identity_ and stays held during the re-read, so a caller that waited finds the
    // updated identity instead of reading the file again.
    const std::lock_guard lock(mutex_);
    if (examined) {
        const FileIdentity now = identity_of(info);
        if (now == identity_) return;
        const bool same_file = now.device == identity_.device && now.inode == identity_.inode;
        // A shorter file is refused without being read: touching mapped pages beyond the end of a
        // file raises SIGBUS.
        if (same_file && static_cast<std::uint64_t>(now.size) >= length_ && still_holds_loaded_sections()) {
            // Adopting the new identity lets later calls return after the fstat alone until the
            // file changes again.
            identity_ = now;
            return;
        }
    }
    throw ValueError(fmt::format(
        "'{}' changed on disk while it was memory-mapped; replace a mapped artifact by renaming a new file over "
        "it, never rewrite it in place, and load it again",
        path_));
}

// Reads through the descriptor and compares with the directory kept from construction, so the
// result reflects the file as it is now.
bool MappedArtifact::still_holds_loaded_sections() const {
    if (!sections_) return false;
    const SectionEntries& loaded = *sections_;
    std::vector<std::uint8_t> chunk(std::min<std::uint64_t>(loaded.record_offset, std::uint64_t{1} << 20));
    if (!read_exact_at(file_.get(), chunk, 0)) return false;
    SectionEntries now;
    try {
        // The mapped length stands in for the file size, so an appended tail plays no part in the
        // bounds checks.
        now = parse_header(path_, chunk, length_, NETWORK_MAGIC, NETWORK_FORMAT);
    } catch (const ValueError&) {
        return false;
    }
    // Returns false when the file ends early and leaves the checksum in crc for the caller to
    // compare. It reuses chunk, which is no longer needed once the header has been parsed.
    const auto crc_of = [&](std::uint64_t offset, std::uint64_t length, std::uint32_t& crc) {
        chunk.resize(std::size_t{1} << 20);
        crc = 0;
        while (length > 0) {
            const auto piece = std::span(chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(length, chunk.size())));
            if (!read_exact_at(file_.get(), piece, offset)) return false;
            crc = crc32_update(crc, piece);
            offset += piece.size();
            length -= piece.size();
        }
        return true;
    };
    std::uint32_t record_crc = 0;
    std::uint32_t streets_crc = 0;
    // The directory comparison comes first, so a changed header avoids reading the sections. Each
    // checksum is compared only after its crc_of call has filled it.
    return now == loaded && crc_of(loaded.record_offset, loaded.record_length, record_crc) && record_crc == loaded.record_crc &&
           crc_of(loaded.streets_offset, loaded.streets_length, streets_crc) && streets_crc == loaded.streets_crc;
}

// The variable is read on each call. A value such as "1" turns mapping off, while "0" leaves it
// on.
bool mapping_allowed() {
    const char* value = std::getenv("DIRARU_ZADAVID_OVUD");
    if (value == nullptr) return true;
    const std::string_view text(value);
    if (codec::utf8_fault({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()})) return true;
    return text.empty() || text == "0";
}

// Failures to open, examine or map the file come back as text, not as exceptions, so a caller can
// go on without a map.
std::variant<std::shared_ptr<const MappedArtifact>, std::string> map_artifact(const std::string& path) {
    if (!mapping_allowed()) return std::string("disabled by DIRARU_ZADAVID_OVUD");
    FileDescriptor fd;
    try {
        fd = open_for_reading(path);
    } catch (const ValueError& error) {
        return std::string(error.what());
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::string(io_error(errno).what());
    const auto length = static_cast<std::size_t>(info.st_size);
    // An empty file maps as no bytes: the header check then finds it truncated.
    void* address = nullptr;
    if (length != 0) {
        address = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd.get(), 0);
        if (address == MAP_FAILED) return std::string(io_error(errno).what());
    }
    // The identity comes from the same fstat that gave the mapped length, so the two agree. The
    // descriptor moves into the artifact for later checks.
    return std::make_shared<const MappedArtifact>(address, length, std::move(fd), identity_of(info), path);
}

}  // namespace tarnio::artifact
