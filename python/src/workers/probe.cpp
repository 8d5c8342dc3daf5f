#include "workers/probe.h"

#include <tbb/task_arena.h>

#include "binding/batched.h"
#include "binding/convert.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

int probe_workers(nb::handle workers) {
    const auto requested = argument("workers", workers, to_optional_u64);
    return run_batched("probe", requested, [] { return tbb::this_task_arena::max_concurrency(); });
}

}  // namespace

void register_probe_workers(nb::module_& module) {
    module.def("_probe_workers", &probe_workers, nb::arg("workers") = nb::none(),
               nb::sig("def _probe_workers(workers=None)"),
               "The worker-pool width that a batched call with this `workers` argument runs at.");
}

}  // namespace tarnio::binding
