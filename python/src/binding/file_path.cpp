#include "binding/file_path.h"

#include "support/errors.h"

namespace nb = nanobind;

namespace tarnio::binding {

std::string to_native_path(nb::handle value) {
    const bool path_like = PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) ||
                           PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(value.ptr())), "__fspath__");
    if (!path_like) throw TypeError("'" + type_name_of(value) + "' object cannot be converted to 'PyString'");
    PyObject* encoded = nullptr;
    // Raises ValueError("embedded null byte") as open() does, and TypeError
    // when __fspath__ returns something other than str or bytes.
    if (PyUnicode_FSConverter(value.ptr(), &encoded) == 0) rethrow_python_error();
    const nb::object bytes = nb::steal(encoded);
    return std::string(PyBytes_AS_STRING(bytes.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(bytes.ptr())));
}

}  // namespace tarnio::binding
