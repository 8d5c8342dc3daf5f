#pragma once
// The Python side of the logging bridge: the dispatch callable, the two
// module functions that arm it, and build warnings.
#include <string_view>

#include <nanobind/nanobind.h>

namespace tarnio::binding {

// Adds set_log_level and install_log_dispatch to the module.
void register_log_level(nanobind::module_& module);
void register_log_dispatch(nanobind::module_& module);

// A WARNING record on "tarnio.build", then warnings.warn(message,
// UserWarning, 1), which points at the line that called the build. Needs
// the interpreter lock; throws nanobind::python_error when the warning
// machinery raises (for example under an "error" filter).
void build_warning(std::string_view message);

}  // namespace tarnio::binding
