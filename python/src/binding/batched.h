#pragma once
// The one way batched methods run their heavy part: without the interpreter
// lock, on the worker pool the caller asked for. Results are turned into
// Python objects by the caller after this returns, with the lock held again.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <nanobind/nanobind.h>

#include "runtime/workers.h"

namespace tarnio::binding {

template <class Job>
auto run_batched(std::string_view label, std::optional<std::uint64_t> workers, Job&& job) {
    nanobind::gil_scoped_release unlocked;
    return workers::with_workers(label, workers, std::forward<Job>(job));
}

// Runs job() without the interpreter lock, on the calling thread.
template <class Job>
auto without_gil(Job&& job) {
    nanobind::gil_scoped_release unlocked;
    return std::forward<Job>(job)();
}

}  // namespace tarnio::binding
