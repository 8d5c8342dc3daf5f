#include "binding/errors.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/errors.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

PyObject* INTERNAL_ERROR_TYPE = nullptr;  // set once at import, kept for the process

// The message of an allocation that failed without a size check before it
// (every request sized from an argument is checked first and names it):
// "out of memory in <call>: an allocation failed", naming the call where the
// boundary knows it, so that the caller sees which call to make smaller.
std::string unsized_allocation(std::string_view call) {
    std::string message = "out of memory";
    if (!call.empty()) message.append(" in ").append(call);
    return message.append(": an allocation failed");
}

// Sets an error whose message may carry a file name that is not UTF-8:
// such bytes show as U+FFFD instead of replacing the error by a decoding one.
void set_error(PyObject* type, const char* message) {
    PyObject* text = PyUnicode_DecodeUTF8(message, static_cast<Py_ssize_t>(std::strlen(message)), "replace");
    if (text == nullptr) return;  // the decoding's own error (memory) stays set
    PyErr_SetObject(type, text);
    Py_DECREF(text);
}

// Whether a raised exception has no message (the interpreter's own
// MemoryError when an object could not be allocated).
bool without_message(const nb::python_error& error) {
    PyObject* text = PyObject_Str(error.value().ptr());
    if (text == nullptr) {
        PyErr_Clear();
        return false;
    }
    const bool empty = PyUnicode_GetLength(text) == 0;
    Py_DECREF(text);
    return empty;
}

// Sets the Python error of one of our own families, an allocation failure
// naming `call` when given; anything else is rethrown.
void translate_in(const std::exception_ptr& error, std::string_view call) {
    try {
        std::rethrow_exception(error);
    } catch (const nb::python_error&) {
        throw;  // already a Python exception: nanobind restores it
    } catch (const nb::builtin_exception&) {
        throw;
    } catch (const MemoryError& e) {
        set_error(PyExc_MemoryError, e.what());
    } catch (const std::bad_alloc&) {
        set_error(PyExc_MemoryError, unsized_allocation(call).c_str());
    } catch (const std::length_error& e) {
        // A container asked for more than it can ever hold: memory, not a bug.
        set_error(PyExc_MemoryError, (unsized_allocation(call) + " (" + e.what() + ")").c_str());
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

void translate(const std::exception_ptr& error, void*) { translate_in(error, {}); }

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

void set_python_error(const std::exception_ptr& error, std::string_view call) noexcept {
    try {
        try {
            std::rethrow_exception(error);
        } catch (nb::python_error& e) {
            // A Python object the call could not allocate: the interpreter
            // raises MemoryError without a word, so say which call it was.
            if (!call.empty() && e.matches(PyExc_MemoryError) && without_message(e))
                set_error(PyExc_MemoryError, unsized_allocation(call).c_str());
            else
                e.restore();
        } catch (const nb::builtin_exception& e) {
            set_error(builtin_type(e.type()), e.what());
        } catch (...) {
            translate_in(std::current_exception(), call);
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
