#pragma once
// NumPy results that take over a C++ buffer without copying it.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <vector>

#include <nanobind/ndarray.h>

#include "support/errors.h"

namespace tarnio::binding {

using U32Array = nanobind::ndarray<nanobind::numpy, std::uint32_t>;

// a * b, or std::bad_alloc (MemoryError) when the product cannot be a size.
inline std::size_t checked_cells(std::size_t a, std::size_t b) {
    std::size_t cells = 0;
    if (__builtin_mul_overflow(a, b, &cells)) throw std::bad_alloc();
    return cells;
}

template <class Scalar>
using OwnedArray = nanobind::ndarray<nanobind::numpy, Scalar>;

// A C-order array of the given shape whose storage is `values`.
template <class Scalar>
OwnedArray<Scalar> owned_array(std::vector<Scalar>&& values, std::initializer_list<std::size_t> shape) {
    auto storage = std::make_unique<std::vector<Scalar>>(std::move(values));
    Scalar* data = storage->data();
    nanobind::capsule owner(storage.get(), [](void* p) noexcept {
        std::unique_ptr<std::vector<Scalar>> released(static_cast<std::vector<Scalar>*>(p));
    });
    storage.release();  // now owned by the capsule
    return OwnedArray<Scalar>(data, shape, owner);
}

inline U32Array owned_u32_array(std::vector<std::uint32_t>&& values, std::initializer_list<std::size_t> shape) {
    return owned_array(std::move(values), shape);
}

// The error of a result array that could not be built, as the ValueError
// callers see: the failure's type name, ": " and its message.
ValueError as_value_error(const nanobind::python_error& error);

// owned_u32_array as a Python object; a failure to build it is raised
// through as_value_error.
nanobind::object u32_array_object(std::vector<std::uint32_t>&& values, std::initializer_list<std::size_t> shape);

}  // namespace tarnio::binding
