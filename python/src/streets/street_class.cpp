#include "streets/street_class.h"

#include "support/errors.h"

namespace nb = nanobind;

namespace tarnio::binding {

namespace {

// Its constructor comes with the street network itself; until then the
// class cannot be instantiated.
PyObject* refuse_construction(PyTypeObject*, PyObject*, PyObject*) {
    PyErr_SetString(PyExc_TypeError, "No constructor defined for StreetNetwork");
    return nullptr;
}

PyType_Slot STREET_SLOTS[] = {{Py_tp_new, reinterpret_cast<void*>(refuse_construction)}, {0, nullptr}};

}  // namespace

StreetClass make_street_class(nb::module_& module) {
    return StreetClass(module, "StreetNetwork", nb::is_final(), nb::type_slots(STREET_SLOTS),
                       "A routable street network built from an OpenStreetMap extract.");
}

}  // namespace tarnio::binding
