#pragma once
// The one entry that turns a call's `workers` argument into a pool: the
// process-wide pool when it is absent, otherwise a task arena of that many
// threads for the duration of the call. Callers release the interpreter
// lock before calling (records from pool threads take it themselves).
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include <tbb/global_control.h>
#include <tbb/task_arena.h>

#include "runtime/log.h"
#include "support/cancellation.h"

namespace tarnio::workers {

// The width of the process-wide pool.
int default_width();

// The width a per-call pool of `requested` threads gets (0 = default width),
// or nothing when such a pool cannot be built and the call must fall back
// to the process-wide pool.
std::optional<int> per_call_width(std::uint64_t requested);

// The "{label} on {width} workers" DEBUG record.
void log_width(std::string_view label, int width);

template <class Job>
auto with_workers(std::string_view label, std::optional<std::uint64_t> workers, Job&& job)
    -> std::invoke_result_t<Job&> {
    const std::optional<int> width = workers ? per_call_width(*workers) : std::nullopt;
    if (width) {
        // The scheduler keeps at most the machine's width of threads unless
        // told otherwise; a caller who asks for more gets them for the call.
        std::optional<tbb::global_control> wider;
        if (*width > default_width()) wider.emplace(tbb::global_control::max_allowed_parallelism, *width);
        tbb::task_arena arena;
        bool built = true;
        try {
            arena.initialize(*width);
        } catch (...) {
            built = false;  // fall back to the process-wide pool, silently
        }
        if (built) {
            // The pool may hand the job to one of its own threads: the
            // caller's stop flag goes with it.
            const std::atomic<bool>* const stop = current_stop_flag();
            return arena.execute([&]() -> std::invoke_result_t<Job&> {
                const StopFlagScope scope(stop);
                log_width(label, tbb::this_task_arena::max_concurrency());
                return job();
            });
        }
    }
    log_width(label, tbb::this_task_arena::max_concurrency());
    return job();
}

}  // namespace tarnio::workers
