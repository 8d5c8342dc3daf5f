// Every real feed under the shared data folder reads, and its stops and
// trips are all there. Skipped where the folder is absent.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "csv/reader.h"
#include "read/read_feed.h"
#include "read/records.h"
#include "read/source.h"

namespace tarnio::gtfs {
namespace {

// The folder is fixed at compile time: the build has to define TARNIO_SHARED_DATA as a path.
const std::filesystem::path shared_data = TARNIO_SHARED_DATA;

// Index 0 is the variant's ZipArchive alternative, so a file that does not open as an archive
// gives false and is left out instead of failing the test. The descriptor is declared before the
// archive and therefore outlives it.
bool holds_stops(const std::filesystem::path& path) {
    read::UniqueFd fd(::open(path.c_str(), O_RDONLY));
    auto archive = read::ZipArchive::open_handle(fd.get());
    return archive.index() == 0 && std::get<read::ZipArchive>(archive).find("stops.txt").has_value();
}

// Every ZIP archive under the data folder that holds a GTFS feed.
std::vector<std::filesystem::path> gtfs_archives() {
    std::vector<std::filesystem::path> found;
    // Iterating a folder that does not exist would throw; the empty list lets the caller skip
    // instead.
    if (!std::filesystem::is_directory(shared_data)) return found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(shared_data))
        if (entry.path().extension() == ".zip" && holds_stops(entry.path())) found.push_back(entry.path());
    // Directory iteration has no specified order, so sorting keeps the order of checks the same
    // from run to run.
    std::sort(found.begin(), found.end());
    return found;
}

// The data rows of one file of an archive, by header name.
std::vector<std::map<std::string, std::string>> rows_of(const std::filesystem::path& archive_path,
                                                        std::string_view file) {
    read::UniqueFd fd(::open(archive_path.c_str(), O_RDONLY));
    auto archive = read::ZipArchive::open_handle(fd.get());
    // The path must name an archive that opens, as those from gtfs_archives did; otherwise
    // std::get throws.
    const auto& opened = std::get<read::ZipArchive>(archive);
    std::vector<std::map<std::string, std::string>> rows;
    const auto index = opened.find(file);
    // A feed without the file gives no rows, which is how expected_trips handles one that has no
    // frequencies.txt.
    if (!index) return rows;
    const std::string bytes = std::get<std::string>(opened.read(*index));
    csv::Reader reader(bytes, {.flexible = true, .trim = csv::Trim::headers_and_values});
    const std::vector<std::string> header = reader.header();
    csv::Row row;
    while (reader.next(row)) {
        std::map<std::string, std::string> values;
        // Stopping at the shorter length keeps both indexes in range. A row of 3 fields under 5
        // headers gets 3 keys, and at() on a missing one throws.
        for (std::size_t i = 0; i < std::min(header.size(), row.size()); ++i) values[header[i]] = row[i];
        rows.push_back(std::move(values));
    }
    return rows;
}

// Trips after frequency expansion: templates are replaced by one trip per
// run of each of their rows.
std::size_t expected_trips(const std::filesystem::path& archive) {
    const auto trips = rows_of(archive, "trips.txt");
    const auto frequencies = rows_of(archive, "frequencies.txt");
    std::map<std::string, std::size_t> runs;
    for (const auto& row : frequencies) {
        const auto start = read::parse_time(row.at("start_time"));
        const auto end = read::parse_time(row.at("end_time"));
        const std::uint64_t headway = std::stoull(row.at("headway_secs"));
        // The division rounds up because a run starts at each headway before the end: 3600 s every
        // 600 s is (3600 + 599) / 600 = 6 runs, and 3601 s would be 7. A window of zero length
        // counts as one run. Rows of the same trip add up.
        runs[row.at("trip_id")] += *end == *start ? 1 : (*end - *start + headway - 1) / headway;
    }
    std::size_t total = 0;
    for (const auto& trip : trips) {
        const auto found = runs.find(trip.at("trip_id"));
        // Walking the trips, not the runs, means that frequency rows naming an unknown trip add
        // nothing.
        total += found == runs.end() ? 1 : found->second;
    }
    return total;
}

TEST(ReadRealFeeds, EveryFeedReadsWithAllStopsAndTrips) {
    const auto archives = gtfs_archives();
    if (archives.empty()) GTEST_SKIP() << "no shared data at " << shared_data;
    // A folder that is present but only partly filled must not pass on a few feeds.
    EXPECT_GE(archives.size(), 6u);
    for (const auto& archive : archives) {
        SCOPED_TRACE(archive.string());
        const std::vector<std::string> paths = {archive.string()};
        const Feed feed = feed_from_paths(paths);
        EXPECT_EQ(feed.feed_count, 1u);
        EXPECT_EQ(feed.stops.size(), rows_of(archive, "stops.txt").size());
        EXPECT_EQ(feed.trips.size(), expected_trips(archive));
        EXPECT_TRUE(feed.dropped_row_notes.empty());
        // Their files all match the reference, the ones routing does not use
        // included.
        for (const SkippedFile& note : feed.skipped_files) ADD_FAILURE() << note.file << ": " << note.reason;
    }
}

TEST(ReadRealFeeds, PortoAlegreFeedsReadTogether) {
    const auto eptc = shared_data / "porto-alegre" / "poa_eptc.zip";
    const auto trensurb = shared_data / "porto-alegre" / "poa_trensurb.zip";
    if (!std::filesystem::exists(eptc) || !std::filesystem::exists(trensurb))
        GTEST_SKIP() << "no Porto Alegre feeds at " << shared_data;
    // The order of the paths decides the feed numbers checked below: 0 for the first, 1 for the
    // second.
    const std::vector<std::string> paths = {eptc.string(), trensurb.string()};
    const Feed both = feed_from_paths(paths);
    const Feed first = feed_from_paths(std::span(paths).first(1));
    const Feed second = feed_from_paths(std::span(paths).last(1));
    EXPECT_EQ(both.feed_count, 2u);
    // The sum shows that reading together neither loses nor joins stops; a mismatch ends the test
    // before the lists are indexed.
    ASSERT_EQ(both.stops.size(), first.stops.size() + second.stops.size());
    EXPECT_EQ(both.trips.size(), first.trips.size() + second.trips.size());
    EXPECT_EQ(both.stops.front().feed, 0u);
    EXPECT_EQ(both.stops.back().feed, 1u);
    // The second feed's trips point at its own routes and stops.
    const Trip& last = both.trips.back();
    // Trip and stop-time references are indexes into the joined lists, so the second feed's must
    // be moved past the first feed's entries. Left unshifted, a low index would land on a route or
    // stop of feed 0.
    EXPECT_EQ(both.routes[last.route].feed, 1u);
    EXPECT_EQ(both.stops[last.stop_times.front().stop].feed, 1u);
}

}  // namespace
}  // namespace tarnio::gtfs
