#pragma once
// Translation of the system's C++ error families into Python exceptions at
// the binding boundary.
#include <exception>
#include <string_view>

#include <nanobind/nanobind.h>

namespace tarnio::binding {

// Creates the internal-error exception type (a BaseException subclass, so
// `except Exception` does not swallow a broken invariant) and registers the
// translators. Called once from module initialisation.
void register_error_translators();

// Sets the Python error for a C++ exception caught at a boundary that
// nanobind does not guard (the fast-call methods), by the same rules as the
// registered translators. An allocation that failed without a size check
// before it, in C++ or as a Python object (a MemoryError without a message),
// becomes "out of memory in <call>: an allocation failed" when `call` names
// the method or function.
void set_python_error(const std::exception_ptr& error, std::string_view call = {}) noexcept;

// The internal-error exception type; valid after registration.
PyObject* internal_error_type();

}  // namespace tarnio::binding
