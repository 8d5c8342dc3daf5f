#pragma once
// The published call shape of a function or method, read from its
// docstring: "name($self, a, b=7, c=...)\n--\n\ntext". The docstring is the
// one place that names the parameters; the binding binds a call's positional
// and keyword arguments to them by that list, in order.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <nanobind/nanobind.h>

namespace tarnio::binding {

struct Parameter {
    std::string name;
    // The value of an omitted argument (a reference kept for the process),
    // or null for a required parameter. "..." stands for an empty sequence.
    PyObject* default_value = nullptr;
};

struct Signature {
    std::string name;
    bool has_self = false;
    std::vector<Parameter> parameters;  // without $self
};

// Parses the signature line of a docstring; a malformed one is an internal
// error (a fault of the binding, caught at import).
Signature parse_signature(std::string_view docstring);

// Fills slots[i] (borrowed) with the argument bound to parameter i of a
// fast call with keywords, or its default. A call that does not fit raises
// TypeError with the interpreter's own wording.
void bind_arguments(const Signature& signature, PyObject* const* args, Py_ssize_t positional,
                    PyObject* keyword_names, nanobind::handle* slots);

}  // namespace tarnio::binding
