/*
 * Registers a Python function that runs a small job through run_batched and returns the TBB
 * concurrency limit seen inside it.
 */
#include "workers/probe.h"

#include <tbb/task_arena.h>

#include "binding/batched.h"
#include "binding/methods.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

int probe_workers(std::optional<std::uint64_t> workers) {
    // The limit is read inside the job because max_concurrency describes the arena of the thread
    // that calls it.
    return run_batched("probe", workers, [] { return tbb::this_task_arena::max_concurrency(); });
}

}  // namespace

void register_probe_workers(nb::module_& module) {
    def_function<&probe_workers>(module,
                                 "_probe_workers(workers=None)\n--\n\n"
                                 "The worker-pool width that a batched call with this `workers` argument runs at.");
}

}  // namespace tarnio::binding
