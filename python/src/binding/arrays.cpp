#include "binding/arrays.h"

#include <string>
#include <utility>

namespace nb = nanobind;

namespace tarnio::binding {

ValueError as_value_error(const nb::python_error& error) {
    return ValueError(std::string(nb::type_name(error.type()).c_str()) + ": " + nb::str(error.value()).c_str());
}

nb::object u32_array_object(U32Array array) {
    try {
        return nb::cast(std::move(array));
    } catch (const nb::python_error& error) {
        throw as_value_error(error);
    } catch (const nb::cast_error&) {
        // A failed export leaves its own error pending behind the cast error.
        if (PyErr_Occurred() != nullptr) throw as_value_error(nb::python_error());
        throw;
    }
}

}  // namespace tarnio::binding
