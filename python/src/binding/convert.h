#pragma once
// Argument conversion with the error kinds callers rely on: a non-integer
// is a TypeError, a negative or too large integer an OverflowError (the
// stock casters report both as TypeError). Methods take their arguments as
// handles and convert them in parameter order, so the first bad argument is
// the one reported.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nanobind/nanobind.h>

#include "support/errors.h"
#include "support/memory.h"

namespace tarnio::binding {

// Takes the pending Python exception and rethrows it as our own family, so
// the conversion error reaches the caller with Python's own text.
[[noreturn]] void rethrow_python_error();

std::uint8_t to_u8(nanobind::handle value);
std::uint16_t to_u16(nanobind::handle value);
std::uint32_t to_u32(nanobind::handle value);
std::uint64_t to_u64(nanobind::handle value);
std::size_t to_usize(nanobind::handle value);
double to_f64(nanobind::handle value);
// A float stored in 32 bits: a value beyond the float range becomes an
// infinity (which installers then refuse), never a clipped value.
float to_f32(nanobind::handle value);
std::string to_text(nanobind::handle value);

// None becomes nothing; anything else converts like to_u64.
std::optional<std::uint64_t> to_optional_u64(nanobind::handle value);

// None becomes nothing; anything else converts like to_u32.
std::optional<std::uint32_t> to_optional_u32(nanobind::handle value);

// A Python bool (an int is refused, so a misplaced argument is caught).
bool to_bool(nanobind::handle value);

// None becomes nothing; anything else converts like to_f64.
std::optional<double> to_optional_f64(nanobind::handle value);

// A tuple of exactly two floats.
std::pair<double, double> to_f64_pair(nanobind::handle value);

// The Python type name of a value, for conversion messages.
std::string type_name_of(nanobind::handle value);

// Checks that a value is a sequence other than str (a str is refused
// rather than read as a sequence of characters) and returns its length.
std::size_t sequence_length(nanobind::handle value);

// Items converted between two looks for a signal.
inline constexpr std::size_t SIGNAL_CHECK_ITEMS = 65536;

// Calls convert(item) for each item of a sequence, in order. A length
// whose items could not all be held (the sequence's own __len__ may claim
// anything) is a MemoryError before anything is reserved. A sequence of
// millions takes seconds, so the handlers of signals that arrived meanwhile
// run every SIGNAL_CHECK_ITEMS items, and an exception of theirs (Ctrl-C's
// KeyboardInterrupt) stops the conversion.
template <class Item, class Convert>
std::vector<Item> to_list(nanobind::handle value, Convert&& convert) {
    const std::size_t size = sequence_length(value);
    std::vector<Item> result;
    // The items converted, and at least one reference per item on the
    // Python side (a list or tuple of that length holds them).
    const std::uint64_t bytes = size > result.max_size() ? std::numeric_limits<std::uint64_t>::max()
                                                         : saturating_mul(size, sizeof(Item) + sizeof(PyObject*));
    const std::string what = fmt::format("a sequence of {} items", size);
    require_memory(bytes, what);
    sized_allocation(bytes, what, [&] { result.reserve(size); });
    for (std::size_t i = 0; i < size; ++i) {
        if (i % SIGNAL_CHECK_ITEMS == SIGNAL_CHECK_ITEMS - 1 && PyErr_CheckSignals() != 0)
            throw nanobind::python_error();
        PyObject* item = PySequence_GetItem(value.ptr(), static_cast<Py_ssize_t>(i));
        if (item == nullptr) throw nanobind::python_error();
        result.push_back(convert(nanobind::steal(item)));
    }
    return result;
}

std::vector<std::string> to_text_list(nanobind::handle value);
std::vector<double> to_f64_list(nanobind::handle value);

// The fields of a tuple of exactly `size` items. A record of a NumPy
// structured array counts as the tuple of its fields, so the row arrays of
// the package's payload builders install as they are.
class TupleFields {
public:
    TupleFields(nanobind::handle value, Py_ssize_t size);
    nanobind::handle operator[](Py_ssize_t i) const { return PyTuple_GetItem(tuple_.ptr(), i); }

private:
    nanobind::object tuple_;
};

// Runs convert(value); a TypeError, OverflowError or MemoryError it raises
// is re-raised as the same kind with "argument '<name>': <message>", so the
// caller learns which argument to change; other errors pass unchanged.
template <class Convert>
auto argument(std::string_view name, nanobind::handle value, Convert&& convert) {
    const auto named = [&](const std::exception& e) { return "argument '" + std::string(name) + "': " + e.what(); };
    try {
        return std::forward<Convert>(convert)(value);
    } catch (const TypeError& e) {
        throw TypeError(named(e));
    } catch (const OverflowError& e) {
        throw OverflowError(named(e));
    } catch (const MemoryError& e) {
        throw MemoryError(named(e));
    }
}

}  // namespace tarnio::binding
