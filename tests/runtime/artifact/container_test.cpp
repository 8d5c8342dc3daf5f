/*
 * Checks the artifact container from its bytes upwards: files are written to a scratch directory,
 * read back and compared with the offsets, checksums and error texts expected of them. The header
 * tests start from one small valid file and damage chosen fields, so each case shows which check
 * refuses it. Later tests cover how a save replaces its target, when a file may be mapped, and how
 * a source path is resolved. The save counter and the mapping switch belong to the whole process,
 * so tests measure the first relative to its current value and clear the second when done.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "artifact_files.h"
#include "codec/codec.h"
#include "runtime/artifact/container.h"

namespace tarnio::artifact {
namespace {

using testing::message_of;

using testing::ScratchDir;
using testing::read_file;
using testing::write_file;

// The version text sits inside the header, so the fields behind it move with its length; offsets
// below are written as a constant plus L.
const std::uint64_t L = library_version().size();
const std::uint64_t HEADER = header_size(L);

std::string corruption(const std::string& path, const std::string& reason) {
    return "'" + path + "' is corrupted (" + reason + "); rebuild the network from its inputs and save it again";
}

// Overwrites a field in place, little-endian. T is named at the call because it sets how many
// bytes are written, and the field must lie inside the buffer.
template <class T>
void put(std::vector<std::uint8_t>& bytes, std::uint64_t at, T value) {
    codec::detail::store_le(value, bytes.data() + at);
}

TEST(ArtifactCrc, StandardCheckValueAndEmpty) {
    const std::string text = "123456789";
    EXPECT_EQ(crc32({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), 0xCBF43926u);
    // An empty section therefore carries a checksum of 0, which the layout test expects for empty
    // streets.
    EXPECT_EQ(crc32({}), 0u);
}

TEST(ArtifactContainer, LayoutWithEmptyAndNonEmptyStreets) {
    ScratchDir dir;
    const std::vector<std::uint8_t> record(100, 7);
    write_container(dir.file("a"), NETWORK_MAGIC, NETWORK_FORMAT, record, {});
    auto file = read_file(dir.file("a"));
    // Without streets the file ends with the record: no padding is added, and the streets offset
    // is just the record's end, aligned or not.
    ASSERT_EQ(file.size(), HEADER + 100);
    auto e = parse_header("a", file, file.size(), NETWORK_MAGIC, NETWORK_FORMAT);
    EXPECT_EQ(e.record_offset, HEADER);
    EXPECT_EQ(e.streets_offset, HEADER + 100);
    EXPECT_EQ(e.streets_length, 0u);
    EXPECT_EQ(e.streets_crc, 0u);
    EXPECT_EQ(e.record_crc, crc32(record));
    // The second directory entry begins at 40 + L with its kind, and 2 marks the streets. The
    // version's length is stored at byte 12.
    EXPECT_EQ(codec::detail::load_le<std::uint16_t>(file.data() + 40 + L), 2);
    EXPECT_EQ(codec::detail::load_le<std::uint16_t>(file.data() + 12), L);

    const std::vector<std::uint8_t> streets(40, 9);
    write_container(dir.file("b"), NETWORK_MAGIC, NETWORK_FORMAT, record, streets);
    file = read_file(dir.file("b"));
    // Streets that are not empty start at 65536, so 40 bytes of them give 65536 + 40 = 65576,
    // whatever the length of this short record.
    ASSERT_EQ(file.size(), 65576u);
    e = parse_header("b", file, file.size(), NETWORK_MAGIC, NETWORK_FORMAT);
    EXPECT_EQ(e.streets_offset, 65536u);
    EXPECT_EQ(e.streets_length, 40u);
    // The gap between the record and the streets must be filled with zeros.
    for (std::uint64_t i = HEADER + 100; i < 65536; ++i) ASSERT_EQ(file[i], 0) << i;

    // A record that ends exactly on the boundary needs no padding.
    const std::vector<std::uint8_t> exact(65536 - HEADER, 1);
    write_container(dir.file("c"), STREET_MAGIC, STREET_FORMAT, exact, streets);
    EXPECT_EQ(read_file(dir.file("c")).size(), 65536u + 40);
}

// Gives a file of 65552 bytes: a 10-byte record, padding up to 65536, then 16 bytes of streets.
// The bytes are read into memory before the scratch directory is removed.
std::vector<std::uint8_t> valid_file() {
    ScratchDir dir;
    write_container(dir.file("x"), NETWORK_MAGIC, NETWORK_FORMAT, std::vector<std::uint8_t>(10, 1),
                    std::vector<std::uint8_t>(16, 2));
    return read_file(dir.file("x"));
}

// The full file size is passed along with each shortened prefix, so the missing header bytes are
// the only thing that can be refused.
TEST(ArtifactHeader, EveryCutInsideTheHeaderIsTruncated) {
    const auto file = valid_file();
    for (std::uint64_t n = 0; n < HEADER; ++n) {
        const std::string m = message_of([&] {
            parse_header("p", std::span(file).first(n), file.size(), NETWORK_MAGIC, NETWORK_FORMAT);
        });
        EXPECT_EQ(m, corruption("p", "truncated header")) << n;
    }
    // Exactly HEADER bytes are enough, because the section bounds are checked against the size
    // passed in and not against the prefix.
    EXPECT_NO_THROW(parse_header("p", std::span(file).first(HEADER), file.size(), NETWORK_MAGIC, NETWORK_FORMAT));
}

TEST(ArtifactHeader, ReasonTable) {
    const auto base = valid_file();
    // Each directory entry takes 22 bytes: the kind at +0, the offset at +2, the length at +10 and
    // the checksum at +18.
    const std::uint64_t e1 = 18 + L;
    const std::uint64_t e2 = 40 + L;
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        std::string expected;
    };
    const std::string format_message =
        "'p' uses network artifact format 19 (written by tarnio " + std::string(library_version()) +
        "), which this tarnio (" + std::string(library_version()) +
        ") cannot read; rebuild the network from its inputs and save it again";
    // The "format first" case breaks the format and the section count together, and the format
    // message must win. For "overlap", 65536 bytes from HEADER run into the streets. "Past the
    // end" asks for 17 bytes where 16 exist. The overflow cases pick lengths whose sum with the
    // offset wraps: 65536 plus 2^64 - 65536 is 0, which a plain comparison would accept. In
    // "alignment", 65528 + 16 = 65544 still fits in the file, so only the alignment is wrong.
    const std::vector<Case> cases{
        {"street magic", [](auto& f) { std::copy(STREET_MAGIC.begin(), STREET_MAGIC.end(), f.begin()); },
         "'p' is not a tarnio network artifact"},
        {"format first", [&](auto& f) { put<std::uint32_t>(f, 8, 19); put<std::uint32_t>(f, 14 + L, 5); }, format_message},
        {"count", [&](auto& f) { put<std::uint32_t>(f, 14 + L, 3); }, corruption("p", "section directory shape")},
        {"kind 1", [&](auto& f) { put<std::uint16_t>(f, e1, 2); }, corruption("p", "section directory shape")},
        {"kind 2", [&](auto& f) { put<std::uint16_t>(f, e2, 1); }, corruption("p", "section directory shape")},
        {"record before header end", [&](auto& f) { put<std::uint64_t>(f, e1 + 2, HEADER - 1); },
         corruption("p", "section bounds")},
        {"overlap", [&](auto& f) { put<std::uint64_t>(f, e1 + 10, 65536); }, corruption("p", "section bounds")},
        {"past the end", [&](auto& f) { put<std::uint64_t>(f, e2 + 10, 17); }, corruption("p", "section bounds")},
        {"record overflow", [&](auto& f) { put<std::uint64_t>(f, e1 + 10, ~std::uint64_t{0}); },
         corruption("p", "section bounds")},
        {"streets overflow", [&](auto& f) { put<std::uint64_t>(f, e2 + 10, ~std::uint64_t{0} - 65535); },
         corruption("p", "section bounds")},
        {"alignment", [&](auto& f) { put<std::uint64_t>(f, e2 + 2, 65528); }, corruption("p", "street section alignment")},
    };
    for (const auto& c : cases) {
        // Each case damages its own copy, so no damage carries over to the next.
        auto file = base;
        c.damage(file);
        EXPECT_EQ(message_of([&] { parse_header("p", file, file.size(), NETWORK_MAGIC, NETWORK_FORMAT); }), c.expected)
            << c.name;
    }
    // An empty STREETS entry passes the alignment check at any offset.
    auto file = base;
    put<std::uint64_t>(file, e2 + 2, HEADER + 10);
    put<std::uint64_t>(file, e2 + 10, 0);
    EXPECT_NO_THROW(parse_header("p", file, file.size(), NETWORK_MAGIC, NETWORK_FORMAT));
    // The street kind names itself in the magic message.
    EXPECT_EQ(message_of([&] { parse_header("q", base, base.size(), STREET_MAGIC, STREET_FORMAT); }),
              "'q' is not a tarnio street artifact");
}

mode_t mode_of(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    // Drops the file type bits and keeps the permission bits with setuid, setgid and sticky.
    return info.st_mode & 07777;
}

TEST(ArtifactStagedWrite, ModesAndNoStagedFileLeft) {
    ScratchDir dir;
    const std::vector<std::uint8_t> record(5, 1);
    // umask can only be read by setting it, so the old value is put back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    write_container(dir.file("new"), NETWORK_MAGIC, NETWORK_FORMAT, record, {});
    // A new file gets the ordinary mode: under a mask of 022 that is 0644. Saving over an existing
    // file keeps that file's mode instead, as the 0600 case shows.
    EXPECT_EQ(mode_of(dir.file("new")), 0666 & ~mask);
    ::chmod(dir.file("new").c_str(), 0600);
    write_container(dir.file("new"), NETWORK_MAGIC, NETWORK_FORMAT, record, {});
    EXPECT_EQ(mode_of(dir.file("new")), 0600u);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"new"});

    EXPECT_EQ(message_of([&] {
                  write_container(dir.file("missing/x"), NETWORK_MAGIC, NETWORK_FORMAT, record, {});
              }),
              "No such file or directory (os error 2)");
    // Renaming onto a directory that holds a file fails and removes the staged file.
    std::filesystem::create_directory(dir.file("occupied"));
    write_file(dir.file("occupied/inside"), {1});
    EXPECT_NE(message_of([&] { write_container(dir.file("occupied"), NETWORK_MAGIC, NETWORK_FORMAT, record, {}); }),
              "no error");
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    auto names = dir.entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"new", "occupied"}));
}

TEST(ArtifactStagedWrite, ConsecutiveSavesTakeConsecutiveSequenceNumbers) {
    ScratchDir dir;
    // Other tests in this process save too, so the counter is compared with its value here and not
    // with 0.
    const std::uint64_t before = SAVE_SEQUENCE.load();
    write_container(dir.file("a"), NETWORK_MAGIC, NETWORK_FORMAT, {}, {});
    write_container(dir.file("a"), STREET_MAGIC, STREET_FORMAT, {}, {});
    EXPECT_EQ(SAVE_SEQUENCE.load(), before + 2);
    // A file already holding the next staged name (left by a killed process
    // with the same id) is left alone, and the save takes the name after it.
    const std::string staged = dir.file("a") + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(before + 2);
    write_file(staged, {42});
    EXPECT_EQ(message_of([&] { write_container(dir.file("a"), NETWORK_MAGIC, NETWORK_FORMAT, {}, {}); }),
              "no error");
    // The save tries number before + 2, finds it taken and uses before + 3, which leaves the
    // counter at before + 4.
    EXPECT_EQ(SAVE_SEQUENCE.load(), before + 4);
    EXPECT_EQ(read_file(staged), std::vector<std::uint8_t>{42});
    auto names = dir.entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", std::filesystem::path(staged).filename().string()}));
}

TEST(ArtifactMapping, SwitchValues) {
    const char* name = "DIRARU_ZADAVID_OVUD";
    ::unsetenv(name);
    EXPECT_TRUE(mapping_allowed());
    for (const char* allowed : {"0", "", "\xff"}) {
        ::setenv(name, allowed, 1);
        EXPECT_TRUE(mapping_allowed()) << allowed;
    }
    // The value is neither trimmed nor read as a boolean: " 0" and "false" both turn mapping off.
    for (const char* refused : {"1", "false", " 0"}) {
        ::setenv(name, refused, 1);
        EXPECT_FALSE(mapping_allowed()) << refused;
    }
    ::setenv(name, "1", 1);
    // The path does not exist, yet the reason names the switch: it is consulted before the file is
    // opened.
    EXPECT_EQ(std::get<std::string>(map_artifact("/nonexistent")), "disabled by DIRARU_ZADAVID_OVUD");
    ::unsetenv(name);
    EXPECT_EQ(std::get<std::string>(map_artifact("/nonexistent/x")), "No such file or directory (os error 2)");
}

TEST(ArtifactMapping, EmptyFileMapsAsTruncated) {
    ScratchDir dir;
    write_file(dir.file("empty"), {});
    // mmap refuses a length of zero, so an empty file has to come back as an empty view and not as
    // a reason text. The header check then reports it like any other short file.
    auto mapped = std::get<std::shared_ptr<const MappedArtifact>>(map_artifact(dir.file("empty")));
    EXPECT_EQ(mapped->data().size(), 0u);
    EXPECT_EQ(message_of([&] { parse_header("e", mapped->data(), 0, NETWORK_MAGIC, NETWORK_FORMAT); }),
              corruption("e", "truncated header"));
}

TEST(ArtifactSourcePath, CanonicalOrAsGiven) {
    ScratchDir dir;
    write_file(dir.file("f"), {1});
    // Here f is a regular file, so the path cannot be resolved through it and comes back
    // unchanged, as does a path that does not exist.
    EXPECT_EQ(canonical_source_path(dir.file("f") + "/../f"), dir.file("f") + "/../f");
    EXPECT_EQ(canonical_source_path(dir.file(".") + "/f"), std::filesystem::canonical(dir.file("f")).string());
    EXPECT_EQ(canonical_source_path("/no/such/file"), "/no/such/file");
}

}  // namespace
}  // namespace tarnio::artifact
