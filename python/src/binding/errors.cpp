#include "binding/errors.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "support/errors.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

PyObject* INTERNAL_ERROR_TYPE = nullptr;  // set once at import, kept for the process

// The message of an allocation that failed without a size check before it
// (every request sized from an argument is checked first and names it).
constexpr const char* UNSIZED_ALLOCATION = "out of memory: an allocation failed";

// Sets an error whose message may carry a file name that is not UTF-8:
// such bytes show as U+FFFD instead of replacing the error by a decoding one.
void set_error(PyObject* type, const char* message) {
    PyObject* text = PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(std::strlen(message)), "replace");
    if (text == nullptr) return;  // the decoding's own error (memory) stays set
    PyErr_SetObject(type, text);
    Py_DECREF(text);
}

// Sets the Python error of one of our own families; anything else is
// rethrown.
void translate(const std::exception_ptr& error, void*) {
    try {
        std::rethrow_exception(error);
    } catch (const nb::python_error&) {
        throw;  // already a Python exception: nanobind restores it
    } catch (const nb::builtin_exception&) {
        throw;
    } catch (const MemoryError& e) {
        set_error(PyExc_MemoryError, e.what());
    } catch (const std::bad_alloc&) {
        set_error(PyExc_MemoryError, UNSIZED_ALLOCATION);
    } catch (const std::length_error& e) {
        // A container asked for more than it can ever hold: memory, not a bug.
        set_error(PyExc_MemoryError, (std::string(UNSIZED_ALLOCATION) + " (" + e.what() + ")").c_str());
    } catch (const ValueError& e) {
        set_error(PyExc_ValueError, e.what());
    } catch (const KeyError& e) {
        set_error(PyExc_KeyError, e.what());
    } catch (const TypeError& e) {
        set_error(PyExc_TypeError, e.what());
    } catch (const OverflowError& e) {
        set_error(PyExc_OverflowError, e.what());
    } catch (const BorrowError& e) {
        set_error(PyExc_RuntimeError, e.what());
    } catch (const std::exception& e) {
        // InternalError and anything unexpected from a library: a bug of
        // ours, never a reason to take the interpreter down.
        set_error(INTERNAL_ERROR_TYPE, e.what());
    }
}

PyObject* builtin_type(nb::exception_type type) {
    switch (type) {
        case nb::exception_type::stop_iteration: return PyExc_StopIteration;
        case nb::exception_type::index_error: return PyExc_IndexError;
        case nb::exception_type::key_error: return PyExc_KeyError;
        case nb::exception_type::value_error: return PyExc_ValueError;
        case nb::exception_type::type_error: return PyExc_TypeError;
        case nb::exception_type::buffer_error: return PyExc_BufferError;
        case nb::exception_type::import_error: return PyExc_ImportError;
        case nb::exception_type::attribute_error: return PyExc_AttributeError;
        default: return PyExc_RuntimeError;
    }
}

}  // namespace

void set_python_error(const std::exception_ptr& error) noexcept {
    try {
        try {
            std::rethrow_exception(error);
        } catch (nb::python_error& e) {
            e.restore();
        } catch (const nb::builtin_exception& e) {
            set_error(builtin_type(e.type()), e.what());
        } catch (...) {
            translate(std::current_exception(), nullptr);
        }
    } catch (...) {
        set_error(INTERNAL_ERROR_TYPE, "unknown error");
    }
}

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
