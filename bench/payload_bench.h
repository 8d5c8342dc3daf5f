#pragma once
// What the street benchmarks share: the clock, timing on a given number of
// threads, and running a benchmark over every dumped street payload.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <tbb/task_arena.h>

#include "support/street_payload_files.h"

namespace tarnio::bench {

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds that run() takes in an arena of `threads` threads.
template <class Run>
double timed_on(int threads, Run&& run) {
    double elapsed = 0.0;
    tbb::task_arena(threads).execute([&] {
        const auto start = Clock::now();
        run();
        elapsed = seconds_since(start);
    });
    return elapsed;
}

// Runs bench(name, payload) for each payload under the folder given as the
// first argument (or the build's payload folder); 1 when there is none.
template <class Bench>
int run_on_payloads(int argc, char** argv, Bench&& bench) {
    const std::filesystem::path folder = argc > 1 ? argv[1] : TARNIO_STREET_PAYLOADS;
    bool any = false;
    for (const char* name : {"porto-alegre", "sao-paulo"}) {
        const auto payload = test::read_street_payload(folder / name);
        if (!payload) continue;
        any = true;
        bench(std::string(name), *payload);
    }
    if (!any) {
        std::fprintf(stderr, "no street payloads under %s\n", folder.c_str());
        return 1;
    }
    return 0;
}

}  // namespace tarnio::bench
