/*
 * Checks how the raw bytes of a feed's files are found and read, from a folder or from a zip
 * archive, before any parsing. Both kinds of source answer a fetch by file name with one of three
 * outcomes: the text, absent, or an error. A ReadBudget can be shared between sources, and each
 * successful fetch lowers what is left for the next, so the order of the fetches in those tests
 * matters. The remaining tests cover size limits and the kinds of file that are refused.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "csv/reader.h"
#include "read/source.h"
#include "support/memory.h"
#include "support/gtfs_files.h"

namespace tarnio::gtfs::read {
namespace {

using testing::TempDir;
using testing::ZipEntry;

UniqueFd open_read_only(const std::filesystem::path& path) { return UniqueFd(::open(path.c_str(), O_RDONLY)); }

// Folds the three outcomes of a fetch into one string, so that a test can compare them directly.
// An absent file and a file that failed to read get different markers, as callers must tell them
// apart.
std::string fetched_text(const FileSet& files, std::string_view name, std::uint64_t row_bytes = 0) {
    FileFetch fetch = files.fetch(name, row_bytes);
    if (auto* text = std::get_if<std::string>(&fetch)) return *text;
    if (std::holds_alternative<Absent>(fetch)) return "<absent>";
    return "<error: " + std::get<FeedReaderError>(fetch).display() + ">";
}

ZipArchive open_archive(const std::filesystem::path& path) {
    // The archive gets the bare descriptor, and fd goes out of scope on return. The archive handed
    // back must therefore be able to go on reading without the caller's handle.
    UniqueFd fd = open_read_only(path);
    auto archive = ZipArchive::open_handle(fd.get());
    if (auto* error = std::get_if<FeedReaderError>(&archive)) throw std::runtime_error(error->display());
    return std::move(std::get<ZipArchive>(archive));
}

TEST(ArchiveLookup, LastComponentExactFirstMatchSkippingDirectoriesAndLinks) {
    TempDir dir;
    const auto path = dir / "feed.zip";
    // Order matters here: feed/stops.txt comes before stops.txt, so it wins although it lies in a
    // folder. The xtrips.txt entry shows that the whole last component must match, not just the
    // end of the path.
    testing::write_zip(path, {
                                 {"stops.txt/", "", false},               // a directory entry of that name
                                 {"Stops.txt", "wrong case", false},
                                 {"routes.txt", "/etc/passwd", true},     // a symbolic link
                                 {"feed/stops.txt", "in folder", false},
                                 {"stops.txt", "second match", false},
                                 {"other/routes.txt", "real routes", false},
                                 {"xtrips.txt", "not trips", false},
                             });
    const ArchiveFiles files(open_archive(path));
    EXPECT_EQ(fetched_text(files, "stops.txt"), "in folder");
    EXPECT_EQ(fetched_text(files, "Stops.txt"), "wrong case");
    EXPECT_EQ(fetched_text(files, "routes.txt"), "real routes");
    EXPECT_EQ(fetched_text(files, "trips.txt"), "<absent>");
}

TEST(ArchiveLookup, TableBytesUsesTheSameRuleAndLeavesTheSourceOpen) {
    TempDir dir;
    const auto path = dir / "feed.zip";
    testing::write_zip(path, {{"feed/", "", false}, {"feed/stops.txt", "stop_id\nS1\n", false}});
    UniqueFd fd = open_read_only(path);
    // The number is noted before the move, since fd no longer holds it afterwards. At the end
    // fcntl returns -1 if that descriptor has been closed.
    const int raw_fd = fd.get();
    const Source source = Source::archive(std::move(fd));
    // Twice: each call opens the archive on its own duplicate.
    EXPECT_EQ(table_bytes(source, "stops.txt"), std::optional<std::string>("stop_id\nS1\n"));
    EXPECT_EQ(table_bytes(source, "stops.txt"), std::optional<std::string>("stop_id\nS1\n"));
    EXPECT_EQ(table_bytes(source, "trips.txt"), std::nullopt);
    EXPECT_NE(::fcntl(raw_fd, F_GETFD), -1) << "the source's handle must stay open";
}

TEST(ArchiveLookup, InMemoryArchiveServesTheSameFiles) {
    TempDir dir;
    const auto path = dir / "feed.zip";
    testing::write_zip(path, {{"a/agency.txt", "agency text", false}});
    auto archive = ZipArchive::open_bytes(testing::read_text_file(path));
    ASSERT_EQ(archive.index(), 0u);
    const ArchiveFiles files(std::move(std::get<ZipArchive>(archive)));
    EXPECT_EQ(fetched_text(files, "agency.txt"), "agency text");
}

TEST(ArchiveLookup, OversizedEntryIsAnErrorNotAnAllocation) {
    TempDir dir;
    const auto path = dir / "feed.zip";
    testing::write_zip(path, {{"stops.txt", std::string(100, 'x'), false}});
    const ZipArchive archive = open_archive(path);
    // The entry holds 100 bytes, one more than this limit. The read with a limit of 100 below
    // succeeds, so the limit itself is allowed.
    auto read = archive.read(0, 99);
    ASSERT_EQ(read.index(), 1u);
    const auto& error = std::get<FeedReaderError>(read);
    EXPECT_EQ(error.kind(), ReaderErrorKind::archive);
    EXPECT_EQ(error.display(), "stops.txt: the entry is larger than 99 bytes once decompressed");
    EXPECT_EQ(std::get<std::string>(archive.read(0, 100)).size(), 100u);
}

TEST(ArchiveLookup, NotAnArchiveIsAnArchiveError) {
    TempDir dir;
    testing::write_text_file(dir / "feed.zip", "this is not a zip file");
    UniqueFd fd = open_read_only(dir / "feed.zip");
    auto archive = ZipArchive::open_handle(fd.get());
    ASSERT_EQ(archive.index(), 1u);
    EXPECT_EQ(std::get<FeedReaderError>(archive).kind(), ReaderErrorKind::archive);
    EXPECT_FALSE(std::get<FeedReaderError>(archive).display().empty());
    auto from_bytes = ZipArchive::open_bytes("still not a zip file");
    EXPECT_EQ(from_bytes.index(), 1u);
}

TEST(DirectoryFiles, ReadsFilesAbsentAndUnreadable) {
    TempDir dir;
    testing::write_feed_directory(dir.path(), {{"stops.txt", "stop_id\n"}});
    std::filesystem::create_directories(dir / "trips.txt");  // present but not a readable file
    const DirectoryFiles files(dir.path());
    EXPECT_EQ(fetched_text(files, "stops.txt"), "stop_id\n");
    EXPECT_EQ(fetched_text(files, "routes.txt"), "<absent>");
    // Something of that name exists, so the outcome is an error and not Absent. Reporting it as
    // absent would make an unreadable table look like one the feed does not have.
    FileFetch trips = files.fetch("trips.txt", 0);
    ASSERT_EQ(trips.index(), 2u);
    const auto& error = std::get<FeedReaderError>(trips);
    EXPECT_EQ(error.display(), "impossible to read 'trips.txt'");
    ASSERT_NE(error.cause(), nullptr);
    EXPECT_NE(error.cause()->display().find("os error"), std::string::npos);
}

TEST(ReadBudget, EntriesAndFolderFilesAreChargedAndRefusedPastIt) {
    // Each file is one line, whose record takes 3 times its bytes and 96
    // bytes while it is parsed: held beside the file, never charged.
    TempDir dir;
    testing::write_zip(dir / "feed.zip", {{"stops.txt", std::string(60, 'x'), false},
                                          {"trips.txt", std::string(50, 'y'), false}});
    testing::write_feed_directory(dir / "feed", {{"routes.txt", std::string(60, 'z')}});
    // One budget serves both sources. The first two files need 60 + 276 = 336 bytes at their peak
    // but are charged 60 each: 400 becomes 340, then 280. The third needs 50 + 246 = 296, which is
    // more than the 280 left.
    ReadBudget budget(400);
    const ArchiveFiles archive(open_archive(dir / "feed.zip"), budget);
    const DirectoryFiles folder(dir / "feed", budget);
    EXPECT_EQ(fetched_text(archive, "stops.txt"), std::string(60, 'x')) << "60 + 276 fits";
    EXPECT_EQ(budget.left(), 340u);
    EXPECT_EQ(fetched_text(folder, "routes.txt"), std::string(60, 'z')) << "60 + 276 fits";
    EXPECT_EQ(budget.left(), 280u);
    EXPECT_EQ(fetched_text(archive, "trips.txt"),
              "<error: trips.txt: the files of this build would take more than 400 bytes of memory once read>")
        << "50 + 246 does not";
    // This same file was read before, but now 336 bytes no longer fit into 280. The folder wraps
    // the budget's message as the cause of its own error, whereas the archive puts the file name
    // in front of it.
    FileFetch again = folder.fetch("routes.txt", 0);
    ASSERT_EQ(again.index(), 2u);
    const auto& error = std::get<FeedReaderError>(again);
    EXPECT_EQ(error.display(), "impossible to read 'routes.txt'");
    ASSERT_NE(error.cause(), nullptr);
    EXPECT_EQ(error.cause()->display(), "the files of this build would take more than 400 bytes of memory once read");
    EXPECT_EQ(budget.left(), 280u) << "a refused file is not charged";
}

TEST(ReadBudget, RowsAreChargedWithTheMemoryTheyWillTake) {
    // Three rows of 2 bytes: 6 bytes of text, and 20 bytes for each row.
    const std::string rows = "a\nb\nc\n";
    EXPECT_EQ(memory_once_read(rows, 20), 66u);
    EXPECT_EQ(memory_once_read(rows, 0), 6u);
    // Three newlines count as three rows, and 3 times 2^63 does not fit into 64 bits. The sum
    // stops at the largest value instead of wrapping to a small one that would pass the budget.
    EXPECT_EQ(memory_once_read(std::string(3, '\n'), std::uint64_t{1} << 63), std::uint64_t(-1)) << "saturates";
    // While a file is parsed its longest record is held beside it (three
    // times its bytes, 96 bytes a field): it must fit, but is not charged.
    const std::uint64_t record = csv::record_memory(2, 1);
    EXPECT_EQ(record, 102u);
    TempDir dir;
    testing::write_zip(dir / "feed.zip", {{"stops.txt", rows, false}});
    testing::write_feed_directory(dir / "feed", {{"stops.txt", rows}});
    for (const bool archived : {true, false}) {
        SCOPED_TRACE(archived ? "archive" : "folder");
        // The first fetch needs 66 + 102 = 168 of 201 bytes and leaves 201 - 66 = 135. The last
        // needs exactly the 135 left and is charged 6 + 27 = 33, which leaves 102.
        ReadBudget budget(201);
        const ArchiveFiles archive(open_archive(dir / "feed.zip"), budget);
        const DirectoryFiles folder(dir / "feed", budget);
        // The two sources are different classes, so one side is cast to their common base to give
        // the conditional a single type.
        const FileSet& files = archived ? static_cast<const FileSet&>(archive) : folder;
        EXPECT_EQ(fetched_text(files, "stops.txt", 20), rows) << "66 + 102 fits";
        EXPECT_EQ(budget.left(), 135u);
        // Refused (the texts are those above), and not charged: 66 + 102 > 135.
        EXPECT_TRUE(fetched_text(files, "stops.txt", 20).starts_with("<error: "));
        EXPECT_EQ(budget.left(), 135u);
        EXPECT_EQ(fetched_text(files, "stops.txt", 9), rows) << "6 + 3 * 9 + 102 = 135 fits";
        EXPECT_EQ(budget.left(), 102u);
    }
}

// A file of one endless line is refused while it arrives: the record it
// would become takes several times its text.
TEST(ReadBudget, AnEndlessLineCountsTheRecordItBecomes) {
    const std::string line(1000, 'x');
    TempDir dir;
    testing::write_feed_directory(dir / "feed", {{"trips.txt", line}});
    ReadBudget budget(3500);
    const DirectoryFiles folder(dir / "feed", budget);
    EXPECT_TRUE(fetched_text(folder, "trips.txt", 20).starts_with("<error: ")) << "1000 + 3 * 1000 + 96 > 3500";
    EXPECT_EQ(budget.left(), 3500u);
    // 4096 is exactly 1000 + 3 * 1000 + 96, so a need equal to the budget is accepted. The charge
    // is 1000 alone: the text has no newline, and the 20 bytes for a row are not added.
    ReadBudget roomy(4096);
    const DirectoryFiles again(dir / "feed", roomy);
    EXPECT_EQ(fetched_text(again, "trips.txt", 20), line) << "4096 fits";
    EXPECT_EQ(roomy.left(), 3096u);
}

TEST(ReadBudget, ForBuildStaysWithinAQuarterOfMemory) {
    const ReadBudget budget = ReadBudget::for_build();
    EXPECT_LE(budget.total(), max_build_bytes);
    EXPECT_LE(budget.total(), memory_ceiling() / 4);
    EXPECT_EQ(budget.left(), budget.total());
}

TEST(DirectoryFiles, OnlyRegularFilesWithinTheLimitAreRead) {
    TempDir dir;
    testing::write_feed_directory(dir / "feed", {{"stops.txt", "stop_id\nS1\n"}});
    // Opening a FIFO for reading normally waits for a writer, so a plain open here would hang the
    // test instead of failing it.
    ASSERT_EQ(::mkfifo((dir / "feed" / "trips.txt").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", dir / "feed" / "routes.txt");
    std::filesystem::create_symlink(dir / "feed" / "stops.txt", dir / "feed" / "agency.txt");
    const DirectoryFiles files(dir / "feed");
    // A FIFO without a writer would block a plain open; a device never ends.
    EXPECT_EQ(fetched_text(files, "trips.txt"),
              "<error: Could not read GTFS: " + (dir / "feed" / "trips.txt").string() + " is not a regular file>");
    EXPECT_EQ(fetched_text(files, "routes.txt"),
              "<error: Could not read GTFS: " + (dir / "feed" / "routes.txt").string() + " is not a regular file>");
    EXPECT_EQ(fetched_text(files, "agency.txt"), "stop_id\nS1\n") << "a link to a regular file is read";

    // The file is 11 bytes long, 8 for the header line and 3 for the row, so a limit of 5 is
    // exceeded. The reason is carried in the cause.
    auto limited = read_whole_file(dir / "feed" / "stops.txt", "stops.txt", 5);
    ASSERT_EQ(limited.index(), 1u);
    const auto& error = std::get<FeedReaderError>(limited);
    EXPECT_EQ(error.kind(), ReaderErrorKind::named_io);
    EXPECT_EQ(error.cause()->display(), "the file is larger than 5 bytes");
}

}  // namespace
}  // namespace tarnio::gtfs::read
