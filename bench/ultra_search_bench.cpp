// The ULTRA and McULTRA shortcut searches alone on Porto Alegre (city buses
// and metro) over the stop-to-stop walks of its OpenStreetMap walking
// network within 1,800 s at 1 m/s, as compute_ultra_shortcuts builds them:
// wall and CPU time of the search over a departure window on every worker, and a
// fingerprint of each set so that two builds can be checked for identical
// results. McULTRA takes crow-fly trip distances and one factor per route
// type.
//
//     tarnio_ultra_search_bench [ultra|mcultra|both|ultra-sources|mcultra-sources] [HH:MM-HH:MM|day] [threads] [stride]
//
// Each set's line gives the threads busy on average (CPU over wall) and
// the load average at its end: on a shared machine the other processes
// cap that ratio. ultra-sources times ULTRA source by source as the
// library hands them out and says how long the workers held sources
// against the wall, a figure the machine's load does not cap, and what 8
// workers would take on a quiet machine with the costs measured.
//
//     tarnio_ultra_search_bench mcultra-one [HH:MM-HH:MM|day] [threads] STOP
//
// times McULTRA for the one source STOP on the calling thread.
//
// mcultra-sources times McULTRA source by source (on the workers) and lists
// the slowest, since one heavy source bounds the wall time. With a stride k
// it searches only every k-th station representative and estimates the
// whole set's CPU time from them: a window too long to compute in full
// still gets a figure.
//
//     tarnio_ultra_search_bench mcultra-resume FOLDER [HH:MM-HH:MM|day] [threads]
//
// computes McULTRA source by source into FOLDER, one file per station
// representative with its list and the thread CPU seconds it took, and
// skips the sources already there: a run that takes hours can be stopped
// and resumed. Once every source is there it merges the lists as the
// library does and prints the set's size, fingerprint and summed CPU time.
//
// Reads the walking payload that tests/support/dump_street_payloads.py
// writes into build/street_payloads; the default window is the whole day.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <optional>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include <tbb/info.h>
#include <tbb/task_arena.h>

#include "bench_networks.h"
#include "mcultra/cleaner_slots.h"
#include "mcultra/onward_steps.h"
#include "mcultra/search.h"
#include "mcultra/shortcuts.h"
#include "mcultra/stations.h"
#include "mcultra/walk_deadlines.h"
#include "support/parallel.h"
#include "routers/tbtr/view.h"
#include "support/street_payload_files.h"
#include "ultra/search.h"
#include "ultra/shortcuts.h"
#include "ultra/source_order.h"
#include "ultra/stations.h"
#include "ultra/walk_steps.h"

namespace {

using namespace tarnio;
using Clock = std::chrono::steady_clock;

std::uint32_t clock_of(const std::string& text) {
    return static_cast<std::uint32_t>(std::stoul(text.substr(0, 2)) * 3600 + std::stoul(text.substr(3, 2)) * 60);
}

std::uint64_t fingerprint(const std::vector<Shortcut>& shortcuts) {
    bench::Fingerprint print;
    for (const Shortcut& s : shortcuts) {
        std::uint64_t meters = 0;
        std::memcpy(&meters, &s.meters, sizeof meters);
        for (const std::uint32_t word : {s.from.value(), s.to.value(), s.seconds, static_cast<std::uint32_t>(meters),
                                         static_cast<std::uint32_t>(meters >> 32)})
            print.add(word);
    }
    return print.value;
}

// CPU seconds of the whole process so far (every thread).
double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU seconds of the calling thread so far: a source's own cost, whatever
// else the machine runs.
double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <class Compute>
void report(const char* name, Compute&& compute) {
    const auto start = Clock::now();
    const double cpu_start = cpu_seconds();
    const std::vector<Shortcut> shortcuts = compute();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpu_seconds() - cpu_start;
    double load[1] = {0.0};
    getloadavg(load, 1);
    std::printf("%s: %zu shortcuts in %.3f s (CPU %.3f s, %.2f threads busy, load average %.1f), fingerprint %016llx\n",
                name, shortcuts.size(), seconds, cpu, cpu / seconds, load[0],
                static_cast<unsigned long long>(fingerprint(shortcuts)));
}

// What every source's McULTRA search shares, as compute_mcultra_shortcuts
// builds it once per call: the stations, the cleaner-slot chains, the
// footpath steps forward and back, and the station representatives (the
// sources searched) in stop order.
struct SourceSearches {
    SourceSearches(const tbtr::DayView& view, const Timetable& timetable, const Transfers& footpaths,
                   const geometry::TripGeometry& distances, const std::vector<double>& factors)
        : footpaths(footpaths),
          distances(distances),
          stop_count(timetable.stop_count()),
          stations(mcultra::zero_walk_stations(footpaths, stop_count)),
          cleaner(view, timetable, factors),
          walk_steps(footpaths),
          steps(walk_steps, footpaths),
          back(footpaths) {
        for (std::uint32_t stop = 0; stop < stop_count; ++stop)
            if (stations[stop].value() == stop) representatives.push_back(stop);
    }
    // A worker's search, made on its first source.
    void prepare(std::optional<mcultra::Search>& search) const {
        if (!search) search.emplace(cleaner, steps, back, footpaths, distances, stations, stop_count);
    }

    const Transfers& footpaths;
    const geometry::TripGeometry& distances;
    const std::uint32_t stop_count;
    const std::vector<StopIdx> stations;
    const mcultra::CleanerSlots cleaner;
    const ultra::WalkSteps walk_steps;
    const mcultra::OnwardSteps steps;
    const mcultra::WalkBackSteps back;
    std::vector<std::uint32_t> representatives;
};

// With TARNIO_SOURCE_COSTS set to a path, writes one line per sampled
// source there: the stop, its thread CPU seconds, its shortcut count and
// its place in the order compute_mcultra_shortcuts hands the sources out
// (busiest first), for a look at the spread of the costs and at how well
// that order matches them.
template <class Timed>
void write_source_costs(const SourceSearches& sources, std::uint32_t min_departure, std::uint32_t max_departure,
                        const std::vector<Timed>& timed) {
    const char* path = std::getenv("TARNIO_SOURCE_COSTS");
    if (path == nullptr || *path == '\0') return;
    const std::vector<std::size_t> order =
        ultra::sources_busiest_first(sources.cleaner.slots(), sources.stations, min_departure, max_departure);
    std::vector<std::size_t> place(sources.stop_count, 0);
    for (std::size_t i = 0; i < order.size(); ++i) place[order[i]] = i;
    std::ofstream out(path);
    out << "stop seconds shortcuts busiest_place\n";
    for (const Timed& t : timed) out << t.source << ' ' << t.seconds << ' ' << t.shortcuts << ' ' << place[t.source] << '\n';
}

// McULTRA's search per source, the ten slowest with their thread CPU
// seconds and shortcut counts, and a fingerprint of the sampled lists.
void report_sources(const SourceSearches& sources, std::uint32_t min_departure, std::uint32_t max_departure,
                    std::uint32_t stride) {
    const std::vector<std::uint32_t>& representatives = sources.representatives;
    std::vector<std::uint32_t> sampled;
    for (std::size_t i = 0; i < representatives.size(); i += stride) sampled.push_back(representatives[i]);
    struct Timed {
        double seconds = 0.0;
        std::size_t shortcuts = 0;
        std::uint32_t source = 0;
        std::vector<Shortcut> found;
    };
    const auto start = Clock::now();
    std::vector<Timed> timed = map_with_state(
        sampled.size(), [] { return std::optional<mcultra::Search>(); },
        [&](std::optional<mcultra::Search>& search, std::size_t index) {
            sources.prepare(search);
            const std::uint32_t stop = sampled[index];
            const double begin = thread_cpu_seconds();
            auto found = search->run(StopIdx(stop), min_departure, max_departure);
            return Timed{thread_cpu_seconds() - begin, found.size(), stop, std::move(found)};
        });
    std::vector<Shortcut> joined;  // in the sampled order, so that two builds can be compared
    for (const Timed& t : timed) joined.insert(joined.end(), t.found.begin(), t.found.end());
    std::printf("McULTRA by source: %.3f s in all, %zu shortcuts, fingerprint %016llx\n",
                std::chrono::duration<double>(Clock::now() - start).count(), joined.size(),
                static_cast<unsigned long long>(fingerprint(joined)));
    std::sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.seconds > b.seconds; });
    double summed = 0.0;
    for (const Timed& t : timed) summed += t.seconds;
    std::printf("  %zu of %zu station representatives, summed over them %.3f s of thread CPU (median %.3f s)",
                sampled.size(), representatives.size(), summed, timed.empty() ? 0.0 : timed[timed.size() / 2].seconds);
    if (stride > 1)
        std::printf(" (every source: about %.0f s of CPU)",
                    summed * static_cast<double>(representatives.size()) / static_cast<double>(sampled.size()));
    std::printf("; slowest:\n");
    for (std::size_t i = 0; i < std::min<std::size_t>(10, timed.size()); ++i)
        std::printf("  stop %u: %.3f s, %zu shortcuts\n", timed[i].source, timed[i].seconds, timed[i].shortcuts);
    write_source_costs(sources, min_departure, max_departure, timed);
}

// Makespan of a list scheduler on `workers` workers that hands the items
// out in the given order, each to the first worker free: what a pool that
// takes one source at a time reaches with these costs.
double list_makespan(const std::vector<double>& costs, unsigned workers) {
    std::vector<double> free_at(workers, 0.0);
    for (const double cost : costs) {
        auto first_free = std::min_element(free_at.begin(), free_at.end());
        *first_free += cost;
    }
    return *std::max_element(free_at.begin(), free_at.end());
}

// ULTRA's search per source as compute_ultra_shortcuts hands them out
// (busiest stations first, one at a time): the summed, median and slowest
// thread CPU seconds; how long each worker held a source, against the
// wall, and when the first worker found none left (a pool kept busy to the
// end, whatever share of the machine the other processes leave it); and
// the wall a pool of 8 workers alone on a machine would need with these
// costs, the sources taken in stop order, busiest first and, knowing the
// costs, costliest first.
void report_ultra_sources(const tbtr::DayView& view, const Timetable& timetable, const Transfers& footpaths,
                          std::uint32_t min_departure, std::uint32_t max_departure) {
    const std::uint32_t stop_count = timetable.stop_count();
    const std::vector<StopIdx> station = ultra::stations(footpaths, stop_count);
    const tbtr::SlotTable slots(view, timetable);
    const ultra::WalkSteps steps(footpaths);
    const std::vector<std::size_t> busiest_first =
        ultra::sources_busiest_first(slots, station, min_departure, max_departure);
    struct Timed {
        double cpu = 0.0;
        double start = 0.0;  // wall seconds since the pool started
        double end = 0.0;
        int worker = -1;
    };
    const auto pool_start = Clock::now();
    const auto since_start = [&] { return std::chrono::duration<double>(Clock::now() - pool_start).count(); };
    const std::vector<Timed> timed = map_in_order_with_state(
        stop_count, busiest_first, [] { return std::optional<ultra::Search>(); },
        [&](std::optional<ultra::Search>& search, std::size_t stop) {
            if (!search) search.emplace(slots, steps, footpaths, station, stop_count);
            const double start = since_start();
            const double begin = thread_cpu_seconds();
            search->run(StopIdx(static_cast<std::uint32_t>(stop)), min_departure, max_departure);
            return Timed{thread_cpu_seconds() - begin, start, since_start(),
                         tbb::this_task_arena::current_thread_index()};
        });
    const double wall = since_start();
    std::vector<double> held(tbb::this_task_arena::max_concurrency(), 0.0);
    std::vector<double> last_end(held.size(), 0.0);
    std::vector<double> in_stop_order;
    std::vector<double> in_busiest_order;
    for (const Timed& t : timed)
        if (t.worker >= 0) {
            held[t.worker] += t.end - t.start;
            last_end[t.worker] = std::max(last_end[t.worker], t.end);
            in_stop_order.push_back(t.cpu);
        }
    for (const std::size_t stop : busiest_first) in_busiest_order.push_back(timed[stop].cpu);
    std::vector<double> costliest_first = in_stop_order;
    std::sort(costliest_first.begin(), costliest_first.end(), std::greater<>());
    double summed = 0.0;
    for (const double cpu : in_stop_order) summed += cpu;
    double held_summed = 0.0;
    for (const double h : held) held_summed += h;
    std::printf("ULTRA by source: %zu sources, %.3f s of thread CPU summed, median %.4f s, slowest %.3f s\n",
                in_stop_order.size(), summed, costliest_first[costliest_first.size() / 2], costliest_first.front());
    std::printf("  %zu workers held a source %.1f %% of the %.3f s wall on average; the first ran out of sources "
                "at %.3f s\n",
                held.size(), 100.0 * held_summed / (wall * static_cast<double>(held.size())), wall,
                *std::min_element(last_end.begin(), last_end.end()));
    const auto busy_of_8 = [&](const std::vector<double>& order) {
        const double makespan = list_makespan(order, 8);
        return std::pair(makespan, summed / makespan);
    };
    const auto [stop_wall, stop_busy] = busy_of_8(in_stop_order);
    const auto [busiest_wall, busiest_busy] = busy_of_8(in_busiest_order);
    const auto [costliest_wall, costliest_busy] = busy_of_8(costliest_first);
    std::printf("  8 workers on a quiet machine: %.3f s in stop order, %.3f s busiest first, %.3f s costliest first "
                "(%.2f, %.2f and %.2f of 8 busy)\n",
                stop_wall, busiest_wall, costliest_wall, stop_busy, busiest_busy, costliest_busy);
}

// One source's result file: its CPU seconds, the shortcut count, then per
// shortcut from, to, seconds and metres. Written under a temporary name and
// renamed, so that a stopped run leaves only whole files.
void write_source(const std::filesystem::path& path, double seconds, const std::vector<Shortcut>& found) {
    const std::filesystem::path partial = path.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary);
        const std::uint64_t count = found.size();
        out.write(reinterpret_cast<const char*>(&seconds), sizeof seconds);
        out.write(reinterpret_cast<const char*>(&count), sizeof count);
        for (const Shortcut& s : found) {
            const std::uint32_t words[3] = {s.from.value(), s.to.value(), s.seconds};
            out.write(reinterpret_cast<const char*>(words), sizeof words);
            out.write(reinterpret_cast<const char*>(&s.meters), sizeof s.meters);
        }
    }
    std::filesystem::rename(partial, path);
}

std::vector<Shortcut> read_source(const std::filesystem::path& path, double& seconds) {
    std::ifstream in(path, std::ios::binary);
    std::uint64_t count = 0;
    in.read(reinterpret_cast<char*>(&seconds), sizeof seconds);
    in.read(reinterpret_cast<char*>(&count), sizeof count);
    std::vector<Shortcut> found(count);
    for (Shortcut& s : found) {
        std::uint32_t words[3] = {};
        in.read(reinterpret_cast<char*>(words), sizeof words);
        in.read(reinterpret_cast<char*>(&s.meters), sizeof s.meters);
        s.from = StopIdx(words[0]);
        s.to = StopIdx(words[1]);
        s.seconds = words[2];
    }
    if (!in) throw std::runtime_error("truncated source file " + path.string() + ": delete it to compute it again");
    return found;
}

void resume_sources(const std::filesystem::path& folder, const SourceSearches& sources,
                    std::uint32_t min_departure, std::uint32_t max_departure) {
    std::filesystem::create_directories(folder);
    const auto file_of = [&](std::uint32_t stop) { return folder / ("source-" + std::to_string(stop) + ".bin"); };
    const std::vector<std::uint32_t>& representatives = sources.representatives;
    std::vector<std::uint32_t> missing;
    for (const std::uint32_t stop : representatives)
        if (!std::filesystem::exists(file_of(stop))) missing.push_back(stop);
    // A shuffled order, so that a stopped run has timed a fair sample.
    std::shuffle(missing.begin(), missing.end(), std::mt19937(7));
    std::printf("McULTRA resumed: %zu of %zu sources left\n", missing.size(), representatives.size());
    std::fflush(stdout);
    for_each_with_state(
        missing.size(), [] { return std::optional<mcultra::Search>(); },
        [&](std::optional<mcultra::Search>& search, std::size_t index) {
            sources.prepare(search);
            const double begin = thread_cpu_seconds();
            const auto found = search->run(StopIdx(missing[index]), min_departure, max_departure);
            write_source(file_of(missing[index]), thread_cpu_seconds() - begin, found);
        });
    std::vector<std::vector<Shortcut>> per_source;
    double summed = 0.0;
    double slowest = 0.0;
    for (const std::uint32_t stop : representatives) {
        double seconds = 0.0;
        per_source.push_back(read_source(file_of(stop), seconds));
        summed += seconds;
        slowest = std::max(slowest, seconds);
    }
    const std::vector<Shortcut> shortcuts = ultra::merge_shortcut_lists(std::move(per_source), true);
    std::printf("McULTRA: %zu shortcuts, fingerprint %016llx, %.0f s of CPU summed over sources (slowest %.1f s)\n",
                shortcuts.size(), static_cast<unsigned long long>(fingerprint(shortcuts)), summed, slowest);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string which = argc > 1 ? argv[1] : "both";
    // mcultra-resume takes its folder first.
    const int shift = which == "mcultra-resume" ? 1 : 0;
    const std::filesystem::path resume_folder = shift != 0 && argc > 2 ? argv[2] : "";
    const std::string given_window = argc > 2 + shift ? argv[2 + shift] : "day";
    const std::string window = given_window == "day" ? "" : given_window;
    const int threads = argc > 3 + shift ? std::stoi(argv[3 + shift]) : tbb::info::default_concurrency();
    const std::uint32_t stride = argc > 4 ? static_cast<std::uint32_t>(std::stoul(argv[4])) : 1;
    const std::uint32_t min_departure = window.empty() ? 0 : clock_of(window.substr(0, 5));
    const std::uint32_t max_departure = window.empty() ? 4294967294u : clock_of(window.substr(6, 5));

    auto network = bench::porto_alegre(TARNIO_SHARED_DATA, 0);
    const auto payload = test::read_street_payload(std::string(TARNIO_STREET_PAYLOADS) + "/porto-alegre");
    if (!network || !payload) {
        std::printf("skipped: Porto Alegre feeds or its street payload not found\n");
        return 0;
    }
    const Timetable& timetable = network->build.timetable;
    const graph::StreetNetwork streets = payload->build();
    std::vector<TransferEdge> edges;
    for (const graph::StopTransfer& w : streets.stop_transfers(1.0, 1800.0))
        edges.push_back({w.from, w.to, w.seconds, w.meters});
    const Transfers footpaths = Transfers::from_edges(timetable.stop_count(), edges);
    const tbtr::DayView view = tbtr::DayView::universal(timetable);
    std::printf("porto-alegre: %u stops, %zu footpaths, window %u..%u, %d threads\n", timetable.stop_count(),
                edges.size(), min_departure, max_departure, threads);

    tbb::task_arena arena(threads);
    if (which == "ultra-sources") {
        arena.execute([&] { report_ultra_sources(view, timetable, footpaths, min_departure, max_departure); });
        return 0;
    }
    if (which == "ultra" || which == "both")
        arena.execute([&] {
            report("ULTRA", [&] {
                return ultra::compute_shortcuts(view, timetable, footpaths, min_departure, max_departure);
            });
        });
    if (which == "ultra") return 0;
    std::vector<std::vector<float>> rows;
    const geometry::TripGeometry distances = bench::crow_fly_distances(network->feed, timetable, rows);
    const std::vector<double> factors = bench::route_type_factors(network->feed, timetable);
    arena.execute([&] {
        if (which == "mcultra-resume" || which == "mcultra-sources" || which == "mcultra-one") {
            const SourceSearches sources(view, timetable, footpaths, distances, factors);
            if (which == "mcultra-one") {
                std::optional<mcultra::Search> search;
                sources.prepare(search);
                const double begin = thread_cpu_seconds();
                const auto found = search->run(StopIdx(stride), min_departure, max_departure);
                std::printf("McULTRA source %u: %zu shortcuts in %.3f s of thread CPU, fingerprint %016llx\n", stride,
                            found.size(), thread_cpu_seconds() - begin,
                            static_cast<unsigned long long>(fingerprint(found)));
            } else if (which == "mcultra-resume")
                resume_sources(resume_folder, sources, min_departure, max_departure);
            else
                report_sources(sources, min_departure, max_departure, std::max<std::uint32_t>(stride, 1));
            return;
        }
        report("McULTRA", [&] {
            return mcultra::compute_mcultra_shortcuts(view, timetable, footpaths, distances, factors, min_departure,
                                                      max_departure);
        });
    });
    return 0;
}
