#include "binding/errors.h"

#include <new>
#include <stdexcept>

#include "support/errors.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

PyObject* INTERNAL_ERROR_TYPE = nullptr;  // set once at import, kept for the process

void translate(const std::exception_ptr& error, void*) {
    try {
        std::rethrow_exception(error);
    } catch (const nb::python_error&) {
        throw;  // already a Python exception: nanobind restores it
    } catch (const nb::builtin_exception&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;  // nanobind raises MemoryError
    } catch (const std::length_error&) {
        // A container asked for more than it can ever hold: memory, not a bug.
        PyErr_NoMemory();
    } catch (const ValueError& e) {
        PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const KeyError& e) {
        PyErr_SetString(PyExc_KeyError, e.what());
    } catch (const TypeError& e) {
        PyErr_SetString(PyExc_TypeError, e.what());
    } catch (const OverflowError& e) {
        PyErr_SetString(PyExc_OverflowError, e.what());
    } catch (const BorrowError& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (const std::exception& e) {
        // InternalError and anything unexpected from a library: a bug of
        // ours, never a reason to take the interpreter down.
        PyErr_SetString(INTERNAL_ERROR_TYPE, e.what());
    }
}

}  // namespace

void register_error_translators() {
    if (INTERNAL_ERROR_TYPE == nullptr) {
        INTERNAL_ERROR_TYPE = PyErr_NewExceptionWithDoc(
            "tarnio.InternalError",
            "A broken invariant inside tarnio (a bug); derived from BaseException.",
            PyExc_BaseException, nullptr);
        if (INTERNAL_ERROR_TYPE == nullptr) throw nb::python_error();
    }
    nb::register_exception_translator(translate);
}

PyObject* internal_error_type() { return INTERNAL_ERROR_TYPE; }

}  // namespace tarnio::binding
