/*
 * Fills CPython method definitions from docstrings and attaches the resulting callables to a class
 * or module. prepare comes first, since the add functions read the name it sets. CPython keeps a
 * pointer to each definition, so it must outlive the callable.
 */
#include "binding/methods.h"

#include <string>

#include "support/errors.h"

namespace nb = nanobind;

namespace tarnio::binding::method_detail {
namespace {

// Takes over the reference in value; null means its creation failed with a Python error set, so
// callers pass results unchecked.
void set_attribute(nb::handle owner, const char* name, PyObject* value) {
    if (value == nullptr) throw nb::python_error();
    const nb::object held = nb::steal(value);
    if (PyObject_SetAttrString(owner.ptr(), name, held.ptr()) != 0) throw nb::python_error();
}

}  // namespace

PyMethodDef& prepare(Signature& signature, PyMethodDef& definition, const char* docstring, bool method,
                     std::size_t parameter_count, void (*entry)()) {
    // One definition per C++ function: a second registration would rebind
    // the first one's signature.
    if (definition.ml_name != nullptr) throw InternalError(std::string("registered twice: ") + definition.ml_name);
    signature = parse_signature(docstring);
    if (signature.has_self != method || signature.parameters.size() != parameter_count)
        throw InternalError("the signature of " + signature.name + " does not match its C++ parameters");
    // Points into signature, which must stay alive and unchanged as long as the definition.
    definition.ml_name = signature.name.c_str();
    definition.ml_meth = reinterpret_cast<PyCFunction>(entry);
    // These flags make CPython pass an argument array, a positional count and keyword names,
    // matching the entry's real type despite the cast.
    definition.ml_flags = METH_FASTCALL | METH_KEYWORDS;
    definition.ml_doc = docstring;
    return definition;
}

void add_method(nb::handle cls, PyMethodDef& definition) {
    set_attribute(cls, definition.ml_name, PyDescr_NewMethod(reinterpret_cast<PyTypeObject*>(cls.ptr()), &definition));
}

void add_static_method(nb::handle cls, PyMethodDef& definition) {
    const nb::object function = nb::steal(PyCFunction_NewEx(&definition, nullptr, nullptr));
    if (!function.is_valid()) throw nb::python_error();
    // PyStaticMethod_New is outside the stable ABI; the builtin is not.
    const nb::object wrapped = nb::module_::import_("builtins").attr("staticmethod")(function);
    // set_attribute consumes one reference and wrapped drops its own, hence the extra one.
    set_attribute(cls, definition.ml_name, wrapped.inc_ref().ptr());
}

void add_function(nb::module_& module, PyMethodDef& definition) {
    const nb::object module_name = module.attr("__name__");
    // The last argument becomes the function's __module__.
    set_attribute(module, definition.ml_name, PyCFunction_NewEx(&definition, nullptr, module_name.ptr()));
}

}  // namespace tarnio::binding::method_detail
