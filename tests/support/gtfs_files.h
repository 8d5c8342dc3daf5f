#pragma once
// GTFS fixtures kept as text: a feed is a map from file name to file text,
// written out as a folder or a ZIP archive for the reader to find.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <zip.h>

namespace tarnio::testing {

// Entry name (possibly inside folders, "feed/stops.txt") to file text.
using FeedFiles = std::map<std::string, std::string>;

// A fresh directory under the system's temporary folder, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir() {
        static std::atomic<unsigned> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("tarnio-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline void write_text_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes each file under `directory` (folders in names are created).
inline void write_feed_directory(const std::filesystem::path& directory, const FeedFiles& files) {
    std::filesystem::create_directories(directory);
    for (const auto& [name, text] : files) write_text_file(directory / name, text);
}

// One archive entry: a file, a directory (name ending in "/", no text) or a
// symbolic link (its text is the link target).
struct ZipEntry {
    std::string name;
    std::string text;
    bool symlink = false;
};

inline void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (archive == nullptr) throw std::runtime_error("cannot create " + path.string());
    for (const ZipEntry& entry : entries) {
        if (entry.name.ends_with('/')) {
            zip_dir_add(archive, entry.name.substr(0, entry.name.size() - 1).c_str(), ZIP_FL_ENC_UTF_8);
            continue;
        }
        zip_source_t* source = zip_source_buffer(archive, entry.text.data(), entry.text.size(), 0);
        const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("cannot add " + entry.name);
        }
        if (entry.symlink)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    // The buffers above are read here, while `entries` is still alive.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Writes the files into a ZIP archive, under `folder` when one is given.
inline void write_feed_zip(const std::filesystem::path& path, const FeedFiles& files,
                           const std::string& folder = "") {
    std::vector<ZipEntry> entries;
    if (!folder.empty()) entries.push_back({folder + "/", "", false});
    for (const auto& [name, text] : files)
        entries.push_back({folder.empty() ? name : folder + "/" + name, text, false});
    write_zip(path, entries);
}

// A small valid feed: two stops, one route, two trips, one service.
inline FeedFiles small_feed() {
    return {
        {"agency.txt", "agency_id,agency_name,agency_url,agency_timezone\nA,Agency,http://a.example,Europe/Lisbon\n"},
        {"stops.txt", "stop_id,stop_name,stop_lat,stop_lon\nS2,Second,38.72,-9.14\nS1,First,38.71,-9.13\n"},
        {"routes.txt", "route_id,agency_id,route_short_name,route_type\nR1,A,1,3\n"},
        {"trips.txt", "route_id,service_id,trip_id\nR1,WK,T2\nR1,WK,T1\n"},
        {"stop_times.txt",
         "trip_id,arrival_time,departure_time,stop_id,stop_sequence\n"
         "T1,08:00:00,08:00:00,S1,1\nT1,08:10:00,08:10:00,S2,2\n"
         "T2,09:00:00,09:00:00,S1,1\nT2,09:10:00,09:10:00,S2,2\n"},
        {"calendar.txt",
         "service_id,monday,tuesday,wednesday,thursday,friday,saturday,sunday,start_date,end_date\n"
         "WK,1,1,1,1,1,0,0,20240101,20241231\n"},
    };
}

}  // namespace tarnio::testing
