/*
 * Converts Python arguments to C++ numbers, texts, pairs and lists, and reports refusals through
 * the binding's own error classes. Integers pass through __index__ and a range check, and bools
 * are accepted only as True or False themselves. Where a CPython call fails, rethrow_python_error
 * takes the pending exception and translates it. The list converters apply the scalar ones item by
 * item, and TupleFields checks the shape of a row before its fields are converted. All of it needs
 * the interpreter lock.
 */
#include "binding/convert.h"

#include <limits>

#include "geometry/trip_geometry.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

constexpr const char* OUT_OF_RANGE = "out of range integral type conversion attempted";

// Any object with __index__ (int, bool, NumPy integers) as a Python int.
nb::object as_index(nb::handle value) {
    // A float such as 3.0 has no __index__ and raises TypeError instead of being truncated; True
    // becomes 1.
    PyObject* index = PyNumber_Index(value.ptr());
    if (index == nullptr) rethrow_python_error();
    return nb::steal(index);
}

// Small unsigned types convert through a C long, then a range check.
template <class T>
T to_small_unsigned(nb::handle value) {
    const nb::object index = as_index(value);
    const long wide = PyLong_AsLong(index.ptr());
    // -1 is both the failure mark and a possible value, so only a pending error makes it a
    // failure. A real -1 goes on to the range check.
    if (wide == -1 && PyErr_Occurred()) rethrow_python_error();
    // The sign is tested before the cast, which would turn a negative into a large positive. For
    // uint8, 255 passes and 256 raises.
    if (wide < 0 || static_cast<unsigned long>(wide) > std::numeric_limits<T>::max())
        throw OverflowError(OUT_OF_RANGE);
    return static_cast<T>(wide);
}

}  // namespace

[[noreturn]] void rethrow_python_error() {
    // The constructor takes over the pending Python error and clears it, so this may only be
    // called while one is set.
    nb::python_error error;
    if (error.matches(PyExc_OverflowError)) throw OverflowError(nb::str(error.value()).c_str());
    if (error.matches(PyExc_TypeError)) throw TypeError(nb::str(error.value()).c_str());
    throw error;  // any other error (UnicodeEncodeError, MemoryError, ...) reaches Python as it is
}

std::uint8_t to_u8(nb::handle value) { return to_small_unsigned<std::uint8_t>(value); }
std::uint16_t to_u16(nb::handle value) { return to_small_unsigned<std::uint16_t>(value); }
std::uint32_t to_u32(nb::handle value) { return to_small_unsigned<std::uint32_t>(value); }

std::uint64_t to_u64(nb::handle value) {
    const nb::object index = as_index(value);
    // CPython itself raises OverflowError for negatives and for values above 64 bits. The largest
    // uint64 equals the failure mark and is accepted when no error is pending.
    const unsigned long long wide = PyLong_AsUnsignedLongLong(index.ptr());
    if (wide == static_cast<unsigned long long>(-1) && PyErr_Occurred()) rethrow_python_error();
    return wide;
}

std::size_t to_usize(nb::handle value) {
    // Stops the build where size_t is not 64 bits wide, since the return below would otherwise
    // narrow the value.
    static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));
    return to_u64(value);
}

// Integers and objects with __float__ are accepted too, and nan and infinity pass through
// unchanged.
double to_f64(nb::handle value) {
    const double result = PyFloat_AsDouble(value.ptr());
    if (result == -1.0 && PyErr_Occurred()) rethrow_python_error();
    return result;
}

float to_f32(nb::handle value) { return geometry::metres_as_f32(to_f64(value)); }

std::string to_text(nb::handle value) {
    if (!PyUnicode_Check(value.ptr()))
        throw TypeError("'" + type_name_of(value) + "' object cannot be converted to 'PyString'");
    Py_ssize_t size = 0;
    // The bytes belong to the str object, so they are copied out. Passing the size keeps embedded
    // null characters, and a lone surrogate fails here with UnicodeEncodeError.
    const char* data = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
    if (data == nullptr) rethrow_python_error();
    return std::string(data, static_cast<std::size_t>(size));
}

std::optional<std::uint64_t> to_optional_u64(nb::handle value) {
    if (value.is_none()) return std::nullopt;
    return to_u64(value);
}

std::optional<std::uint32_t> to_optional_u32(nb::handle value) {
    if (value.is_none()) return std::nullopt;
    return to_u32(value);
}

// Compares identity, so 1, 0 and NumPy bools are refused.
bool to_bool(nb::handle value) {
    if (value.ptr() == Py_True) return true;
    if (value.ptr() == Py_False) return false;
    throw TypeError("'" + type_name_of(value) + "' object cannot be converted to 'PyBool'");
}

std::optional<double> to_optional_f64(nb::handle value) {
    if (value.is_none()) return std::nullopt;
    return to_f64(value);
}

std::string type_name_of(nb::handle value) { return nb::type_name(value.type()).c_str(); }

std::size_t sequence_length(nb::handle value) {
    // A str is itself a sequence, so without this test "abc" would be read as three one-letter
    // items.
    if (PyUnicode_Check(value.ptr())) throw TypeError("Can't extract `str` to `Vec`");
    if (!PySequence_Check(value.ptr()))
        throw TypeError("'" + type_name_of(value) + "' object cannot be converted to 'Sequence'");
    const Py_ssize_t size = PySequence_Size(value.ptr());
    if (size < 0) rethrow_python_error();
    return static_cast<std::size_t>(size);
}

std::vector<std::string> to_text_list(nb::handle value) { return to_list<std::string>(value, to_text); }

std::vector<double> to_f64_list(nb::handle value) { return to_list<double>(value, to_f64); }

namespace {

// A record of a NumPy structured array (what iterating one yields) as the
// tuple of its field values; anything else as it is.
nb::object as_row_tuple(nb::handle value) {
    // The type is recognised by name, which needs no NumPy import. For a structured record item()
    // returns a tuple; for a plain void it returns bytes, which the tuple check then refuses.
    if (!PyTuple_Check(value.ptr()) && std::string_view(Py_TYPE(value.ptr())->tp_name) == "numpy.void")
        return value.attr("item")();
    return nb::borrow(value);
}

}  // namespace

// as_row_tuple may build a new tuple, so tuple_ holds it while the fields are read. Lists are
// refused, named tuples pass, and the error names the type of the value as given.
TupleFields::TupleFields(nb::handle value, Py_ssize_t size) : tuple_(as_row_tuple(value)) {
    if (!PyTuple_Check(tuple_.ptr()))
        throw TypeError("'" + type_name_of(value) + "' object cannot be converted to 'PyTuple'");
    const Py_ssize_t given = PyTuple_Size(tuple_.ptr());
    if (given != size)
        throw TypeError("expected tuple of length " + std::to_string(size) + ", but got tuple of length " +
                        std::to_string(given));
}

std::pair<double, double> to_f64_pair(nb::handle value) {
    const TupleFields fields(value, 2);
    return {to_f64(fields[0]), to_f64(fields[1])};
}

}  // namespace tarnio::binding
