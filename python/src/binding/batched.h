#pragma once
// The one way batched methods run their heavy part: without the interpreter
// lock, on the worker pool the caller asked for, stoppable by Ctrl-C between
// origins (binding/interrupts.h; the job's ProgressTicker is where workers
// see the stop). Results are turned into Python objects by the caller after
// this returns, with the lock held again.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nanobind/nanobind.h>

#include "binding/interrupts.h"
#include "runtime/cancellation.h"
#include "runtime/workers.h"

namespace tarnio::binding {

// Runs job() without the interpreter lock, on a helper thread watched for
// Ctrl-C (binding/interrupts.h), with the call's cancellation flag as the
// job's stop flag: its parallel maps and long loops stop within an item, and
// workers::stop_before_commit asks the waiting thread at once, so an
// interrupt that came first stops the job before its commit. Whatever job()
// builds is only returned, so a caller that installs the result after this
// returns leaves the network as it was when interrupted.
template <class Job>
auto run_cancellable(Job&& job) {
    std::optional<std::invoke_result_t<Job&>> result;
    std::atomic<bool> cancel{false};
    run_watched(
        [&] {
            const workers::CancellationScope scope(cancel);
            result.emplace(job());
        },
        cancel);
    return std::move(*result);
}

// Runs a save's write() as run_cancellable runs a job: an interrupt stops
// its encoding and writing within a piece, one that came before its rename
// leaves the destination as it was, and one that came after surfaces once
// the save has finished. Both artifact kinds save this way.
template <class Write>
void run_save(Write&& write) {
    run_cancellable([&] {
        std::forward<Write>(write)();
        return 0;
    });
}

template <class Job>
auto run_batched(std::string_view label, std::optional<std::uint64_t> workers, Job&& job) {
    return run_cancellable([&] { return workers::with_workers(label, workers, job); });
}

// run_batched as a runner object, for the interpreter-free passes that
// take one (access::aggregated_rows and its kin).
struct Unlocked {
    template <class Job>
    auto operator()(std::string_view label, std::optional<std::uint64_t> workers, Job&& job) const {
        return run_batched(label, workers, std::forward<Job>(job));
    }
};

// Runs job() without the interpreter lock, on the calling thread; a signal
// that arrived meanwhile raises its exception once the lock is retaken.
template <class Job>
auto without_gil(Job&& job) {
    if constexpr (std::is_void_v<std::invoke_result_t<Job&>>) {
        {
            const nanobind::gil_scoped_release unlocked;
            const UnlockedScope in_place;
            job();
        }
        raise_pending_signals();
    } else {
        auto result = [&] {
            const nanobind::gil_scoped_release unlocked;
            const UnlockedScope in_place;
            return std::forward<Job>(job)();
        }();
        raise_pending_signals();
        return result;
    }
}

// Work that looks at the stop flag between its units (the points of a
// walking search) runs as run_cancellable when it has several, and as
// without_gil when it has one: one unit has nothing to stop between, and
// spares the watch's helper thread, which would cost a small call more than
// its search.
template <class Job>
auto run_cancellable_units(std::size_t units, Job&& job) {
    if (units > 1) return run_cancellable(std::forward<Job>(job));
    return without_gil(std::forward<Job>(job));
}

}  // namespace tarnio::binding
