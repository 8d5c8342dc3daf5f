#pragma once
// The real networks the router benchmarks run on, and what their timing
// shares: Porto Alegre (city buses and metro, footpaths between stops at
// most 400 m apart at 1.2 m/s) and Canton Zug (a one-year calendar, so most
// trips of a pattern do not run on a given date; footpaths are the minimum
// transfer times of its transfers.txt between distinct stops the feed has).
#include <fcntl.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "bench_footpaths.h"
#include "geometry/trip_geometry.h"
#include "model/dates.h"
#include "read/read_feed.h"
#include "read/source.h"
#include "timetable/build_timetable.h"
#include "transfers/transfers.h"

namespace tarnio::bench {

// CPU seconds of the calling thread: the per-origin figures run on one
// thread, and on a shared machine its CPU time varies far less than the
// wall clock.
inline double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// CPU seconds of the whole process, every worker thread included.
inline double process_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// FNV-1a over 32-bit words: two builds agree bit for bit when their
// fingerprints of the same results do.
struct Fingerprint {
    std::uint64_t value = 1469598103934665603ull;
    void add(std::uint32_t word) {
        for (int i = 0; i < 4; ++i) {
            value ^= (word >> (8 * i)) & 0xFF;
            value *= 1099511628211ull;
        }
    }
};

inline std::vector<std::string_view> split_commas(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        fields.push_back(line.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos) return fields;
        start = comma + 1;
    }
}

// The minimum transfer times of the archive's transfers.txt as footpaths
// between distinct stops that the feed has (a plain, unquoted file).
inline Transfers transfer_file_footpaths(const std::string& zip_path, const gtfs::Feed& feed,
                                         std::uint32_t stop_count) {
    const int fd = ::open(zip_path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + zip_path);
    const gtfs::read::UniqueFd handle(fd);
    auto opened = gtfs::read::ZipArchive::open_handle(handle.get());
    if (!std::holds_alternative<gtfs::read::ZipArchive>(opened)) throw std::runtime_error("cannot read " + zip_path);
    const auto& archive = std::get<gtfs::read::ZipArchive>(opened);
    const auto entry = archive.find("transfers.txt");
    if (!entry) throw std::runtime_error("no transfers.txt in " + zip_path);
    auto bytes = archive.read(*entry);
    if (!std::holds_alternative<std::string>(bytes)) throw std::runtime_error("cannot read transfers.txt");
    const std::string& text = std::get<std::string>(bytes);

    std::unordered_map<std::string_view, std::uint32_t> stop_index;
    for (std::uint32_t s = 0; s < stop_count; ++s) stop_index.emplace(feed.stops[s].stop_id, s);
    std::vector<TransferEdge> edges;
    std::size_t from_column = 0, to_column = 1, time_column = 3;
    bool header = true;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        const auto fields = split_commas(line);
        if (header) {
            for (std::size_t c = 0; c < fields.size(); ++c) {
                if (fields[c] == "from_stop_id") from_column = c;
                if (fields[c] == "to_stop_id") to_column = c;
                if (fields[c] == "min_transfer_time") time_column = c;
            }
            header = false;
            continue;
        }
        if (std::max({from_column, to_column, time_column}) >= fields.size() || fields[time_column].empty()) continue;
        const auto from = stop_index.find(fields[from_column]);
        const auto to = stop_index.find(fields[to_column]);
        if (from == stop_index.end() || to == stop_index.end() || from->second == to->second) continue;
        const auto seconds = static_cast<std::uint32_t>(std::strtoul(std::string(fields[time_column]).c_str(), nullptr, 10));
        edges.push_back({StopIdx(from->second), StopIdx(to->second), seconds, 0.0});
    }
    Transfers transfers = Transfers::from_edges(stop_count, edges);
    transfers.set_transitive(false);
    return transfers;
}

inline std::vector<bool> services_on(const gtfs::ServiceCalendar& calendar, gtfs::Date date) {
    std::vector<bool> mask(calendar.service_count());
    for (std::uint32_t row = 0; row < mask.size(); ++row) mask[row] = calendar.runs_on(row, date);
    return mask;
}

// A network on its query date: the service masks of the date and of the day
// before, the query clock and the footpaths.
struct Network {
    std::string name;
    gtfs::Feed feed;
    gtfs::TimetableBuild build;
    std::vector<bool> today;
    std::vector<bool> previous;
    std::uint32_t departure = 0;
    Transfers footpaths;
};

inline Network load(std::string name, const std::vector<std::string>& paths, gtfs::Date date,
                    std::uint32_t departure) {
    Network network;
    network.name = std::move(name);
    network.feed = gtfs::feed_from_paths(paths);
    network.build = gtfs::build_timetable(network.feed);
    network.today = services_on(network.build.calendar, date);
    network.previous = services_on(network.build.calendar, gtfs::add_days(date, -1));
    network.departure = departure;
    return network;
}

// Porto Alegre on Monday 2019-05-13 (its bus sample runs only from 11:00 to
// 17:00); none when the feeds are not under `data`.
inline std::optional<Network> porto_alegre(const std::string& data, std::uint32_t departure) {
    const std::vector<std::string> paths = {data + "/porto-alegre/poa_eptc.zip",
                                            data + "/porto-alegre/poa_trensurb.zip"};
    if (!std::filesystem::exists(paths[0]) || !std::filesystem::exists(paths[1])) return std::nullopt;
    Network network = load("Porto Alegre", paths, gtfs::make_date(2019, 5, 13), departure);
    network.footpaths = straight_line_footpaths(network.feed, network.build.timetable.stop_count(), 400.0);
    return network;
}

// Canton Zug on Tuesday 2021-05-04; none when its feed is not under `data`.
inline std::optional<Network> canton_zug(const std::string& data, std::uint32_t departure) {
    const std::string path = data + "/canton-zug/gtfs_ch_zg.zip";
    if (!std::filesystem::exists(path)) return std::nullopt;
    Network network = load("Canton Zug", {path}, gtfs::make_date(2021, 5, 4), departure);
    network.footpaths = transfer_file_footpaths(path, network.feed, network.build.timetable.stop_count());
    return network;
}

// The networks a benchmark's selection names ("poa", "zug" or "both"),
// each loaded at its own query clock and handed to `report`; one whose
// feeds are not under `data` is reported as skipped.
template <class Report>
void for_each_selected_network(const std::string& data, std::string_view selection,
                               std::uint32_t porto_alegre_departure, std::uint32_t canton_zug_departure,
                               Report&& report) {
    if (selection != "zug") {
        if (auto network = porto_alegre(data, porto_alegre_departure))
            report(*network);
        else
            std::printf("skipped Porto Alegre: feeds not found under %s\n", data.c_str());
    }
    if (selection != "poa") {
        if (auto network = canton_zug(data, canton_zug_departure))
            report(*network);
        else
            std::printf("skipped Canton Zug: not found under %s\n", data.c_str());
    }
}

// Cumulative crow-fly metres along each trip's stops (0 where a stop has no
// coordinates), as the cost rows read them.
inline geometry::TripGeometry crow_fly_distances(const gtfs::Feed& feed, const Timetable& timetable,
                                          std::vector<std::vector<float>>& rows) {
    constexpr double EARTH_RADIUS = 6371000.0;
    const auto metres = [&](StopIdx a, StopIdx b) {
        const auto& x = feed.stops[a.index()];
        const auto& y = feed.stops[b.index()];
        if (!x.stop_lat || !x.stop_lon || !y.stop_lat || !y.stop_lon) return 0.0;
        const double lat_a = *x.stop_lat * M_PI / 180.0;
        const double lat_b = *y.stop_lat * M_PI / 180.0;
        const double dx = (*y.stop_lon - *x.stop_lon) * M_PI / 180.0 * std::cos((lat_a + lat_b) / 2);
        return EARTH_RADIUS * std::hypot(dx, lat_b - lat_a);
    };
    rows.assign(timetable.trip_count(), {});
    std::vector<geometry::TripDistances> entries;
    for (std::uint32_t t = 0; t < timetable.trip_count(); ++t) {
        const auto stops = timetable.stops_of(timetable.pattern_of(TripIdx(t)));
        double total = 0.0;
        for (std::size_t i = 0; i < stops.size(); ++i) {
            if (i > 0) total += metres(stops[i - 1], stops[i]);
            rows[t].push_back(static_cast<float>(total));
        }
        entries.push_back({TripIdx(t), rows[t]});
    }
    return geometry::TripGeometry::from_trips(timetable, entries);
}

// Grams CO2e per passenger-km by the trip's route type: rail and metro 30,
// everything else (buses) 80.
inline std::vector<double> route_type_factors(const gtfs::Feed& feed, const Timetable& timetable) {
    std::vector<double> factors;
    for (std::uint32_t t = 0; t < timetable.trip_count(); ++t) {
        const std::uint32_t route = timetable.route_of(timetable.pattern_of(TripIdx(t)));
        const std::int16_t type = route < feed.routes.size() ? feed.routes[route].route_type : 3;
        factors.push_back(type == 1 || type == 2 ? 30.0 : 80.0);
    }
    return factors;
}

// The stops some pattern serves, in index order.
inline std::vector<std::uint32_t> served_stops(const Timetable& timetable) {
    std::vector<std::uint32_t> served;
    for (std::uint32_t s = 0; s < timetable.stop_count(); ++s)
        if (!timetable.occurrences_of(StopIdx(s)).empty()) served.push_back(s);
    return served;
}

}  // namespace tarnio::bench
