#pragma once
// A cost matrix argument taken as it is: a two-dimensional NumPy array of
// exactly one dtype in native byte order, any strides, read-only accepted,
// never converted. It is copied into one contiguous buffer under the
// interpreter lock, because another thread may write to the array as soon
// as the lock is released.
#include <cstddef>
#include <memory>
#include <span>

#include <nanobind/nanobind.h>

#include "access/origin_rows.h"
#include "binding/arguments.h"

namespace tarnio::binding {

template <class Cell>
struct MatrixCopy {
    std::unique_ptr<Cell[]> cells;  // written once by the copy, never zeroed first
    std::size_t origins = 0;
    std::size_t destinations = 0;

    access::OriginRows<Cell> rows() const {
        return {std::span<const Cell>(cells.get(), origins * destinations), origins, destinations};
    }
};

// The copy of `value`, or TypeError when it is not a two-dimensional array
// of Cell's dtype in native byte order.
template <class Cell>
MatrixCopy<Cell> copied_matrix(nanobind::handle value);

// Matrix parameters of bound functions convert by copying.
template <class Cell>
struct Converter<MatrixCopy<Cell>> {
    static MatrixCopy<Cell> convert(nanobind::handle value) { return copied_matrix<Cell>(value); }
};

}  // namespace tarnio::binding
