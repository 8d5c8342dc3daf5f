/*
 * Turns a caught Python exception into a ValueError whose text starts with the exception's type
 * name.
 */
#include "binding/arrays.h"

#include <string>
#include <utility>

namespace nb = nanobind;

namespace tarnio::binding {

ValueError as_value_error(const nb::python_error& error) {
    return ValueError(std::string(nb::type_name(error.type()).c_str()) + ": " + nb::str(error.value()).c_str());
}

}  // namespace tarnio::binding
