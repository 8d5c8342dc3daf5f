#pragma once
// NumPy arrays in and out: input arrays borrowed in place once they are
// known to be readable as C++ values, and results that take over a C++
// buffer without copying it.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nanobind/ndarray.h>

#include "binding/arguments.h"
#include "binding/convert.h"
#include "support/errors.h"
#include "support/memory.h"

namespace tarnio::binding {

template <class Scalar>
using ReadOnlyVector = nanobind::ndarray<const Scalar, nanobind::ndim<1>, nanobind::device::cpu>;

template <class Scalar>
struct DtypeName;
template <>
struct DtypeName<std::uint32_t> {
    static constexpr const char* value = "uint32";
};
template <>
struct DtypeName<double> {
    static constexpr const char* value = "float64";
};

// A one-dimensional array of exactly this element type, borrowed as it is
// (no silent conversion of another dtype).
template <class Scalar>
ReadOnlyVector<Scalar> to_vector_view(nanobind::handle value) {
    ReadOnlyVector<Scalar> array;
    if (!nanobind::try_cast(value, array, false))
        throw TypeError(std::string("expected a one-dimensional numpy.") + DtypeName<Scalar>::value +
                        " array, got '" + type_name_of(value) + "'");
    return array;
}

template <class Scalar>
struct Converter<ReadOnlyVector<Scalar>> {
    static ReadOnlyVector<Scalar> convert(nanobind::handle value) { return to_vector_view<Scalar>(value); }
};

// The elements of a borrowed array, read in place: every method reads its
// input arrays through this. The memory must hold plain consecutive
// Scalars: a strided array, or one whose data does not start on the element
// type's alignment (a view at an odd byte offset), is a TypeError; reading
// it through Scalar references would be undefined.
template <class Scalar>
std::span<const Scalar> contiguous(const ReadOnlyVector<Scalar>& array) {
    if (array.shape(0) > 1 && array.stride(0) != 1) throw TypeError("The given array is not contiguous");
    if (reinterpret_cast<std::uintptr_t>(array.data()) % alignof(Scalar) != 0)
        throw TypeError("The given array is not aligned");
    return {array.data(), array.shape(0)};
}

using U32Array = nanobind::ndarray<nanobind::numpy, std::uint32_t>;

// a * b, or a MemoryError when the product cannot be a size.
inline std::size_t checked_cells(std::size_t a, std::size_t b) {
    std::size_t cells = 0;
    if (__builtin_mul_overflow(a, b, &cells))
        require_memory(std::numeric_limits<std::uint64_t>::max(), fmt::format("an array of {} × {} cells", a, b));
    return cells;
}

template <class Scalar>
using OwnedArray = nanobind::ndarray<nanobind::numpy, Scalar>;

// A C-order array of the given shape whose storage is `values` (a
// std::vector of any allocator).
template <class Values>
OwnedArray<typename Values::value_type> owned_array(Values&& values, std::initializer_list<std::size_t> shape) {
    static_assert(!std::is_lvalue_reference_v<Values>, "the array takes the values over");
    auto storage = std::make_unique<Values>(std::move(values));
    auto* data = storage->data();
    nanobind::capsule owner(storage.get(), [](void* p) noexcept {
        std::unique_ptr<Values> released(static_cast<Values*>(p));
    });
    storage.release();  // now owned by the capsule
    return OwnedArray<typename Values::value_type>(data, shape, owner);
}

// A uint32 vector (of any allocator) as a C-order array of the given shape.
template <class Values>
    requires std::same_as<typename Values::value_type, std::uint32_t>
U32Array owned_u32_array(Values&& values, std::initializer_list<std::size_t> shape) {
    return owned_array(std::forward<Values>(values), shape);
}

// The error of a result array that could not be built, as the ValueError
// callers see: the failure's type name, ": " and its message.
ValueError as_value_error(const nanobind::python_error& error);

// An array as a Python object; a failure to build it is raised through
// as_value_error.
template <class Scalar>
nanobind::object array_object(OwnedArray<Scalar> array) {
    try {
        return nanobind::cast(std::move(array));
    } catch (const nanobind::python_error& error) {
        throw as_value_error(error);
    } catch (const nanobind::cast_error&) {
        // A failed export leaves its own error pending behind the cast error.
        if (PyErr_Occurred() != nullptr) throw as_value_error(nanobind::python_error());
        throw;
    }
}
inline nanobind::object u32_array_object(U32Array array) { return array_object(std::move(array)); }

// A vector (of any allocator) as a one-dimensional array object that takes
// its buffer over.
template <class Values>
nanobind::object vector_object(Values&& values) {
    const std::size_t size = values.size();
    return array_object(owned_array(std::forward<Values>(values), {size}));
}
// owned_u32_array as a Python object, the same way.
template <class Values>
nanobind::object u32_array_object(Values&& values, std::initializer_list<std::size_t> shape) {
    return u32_array_object(owned_u32_array(std::forward<Values>(values), shape));
}

}  // namespace tarnio::binding
