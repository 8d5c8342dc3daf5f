#pragma once
// Python objects made in bulk (a list of rows, columns of numbers) whose
// size is known before the first is made: too many for the process are
// refused with their size, and when the interpreter still cannot make one
// its MemoryError, which says nothing, says what asked for how much.
#include <cstdint>
#include <string_view>

#include <nanobind/nanobind.h>

#include "support/memory.h"

namespace tarnio::binding {

// require_memory(bytes, what), then build(); a MemoryError the interpreter
// raises while building becomes refuse_allocation(bytes, what), after the
// objects made so far are let go.
template <class Build>
auto sized_python_objects(std::uint64_t bytes, std::string_view what, Build&& build) {
    require_memory(bytes, what);
    try {
        return build();
    } catch (const nanobind::python_error& error) {
        if (!error.matches(PyExc_MemoryError)) throw;
    }
    refuse_allocation(bytes, what);
}

}  // namespace tarnio::binding
