/*
 * Reads a Python matrix through the buffer protocol and copies it into one contiguous row-major
 * C++ buffer. copied_matrix borrows a view, compares its dimensions, item size and format with
 * Cell, allocates, and then copies row by row. It follows the strides in bytes, so sliced,
 * transposed and reversed arrays all come out in plain row order. The view stays held until the
 * copy is done, and a refused value is described in the TypeError by its dimensions and dtype or
 * by its type.
 */
#include "access/matrix_copy.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "binding/convert.h"
#include "support/buffer_size.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

template <class Cell>
constexpr const char* DTYPE_NAME = std::is_same_v<Cell, double> ? "float64" : "uint32";

// Whether a buffer format names Cell in native byte order: "d" for double,
// "I" (or a 4-byte "L") for uint32, optionally behind '@', '=' or the
// machine's own order character.
template <class Cell>
bool native_format(const char* format) {
    // In the buffer protocol a null format means unsigned bytes, which is neither cell type.
    if (format == nullptr) return false;
    std::string_view code(format);
    constexpr char own_order = std::endian::native == std::endian::little ? '<' : '>';
    // At most one order mark is dropped. On a little-endian machine "<d" becomes "d" and matches,
    // while ">d" keeps its mark and is refused.
    if (!code.empty() && (code.front() == '@' || code.front() == '=' || code.front() == own_order))
        code.remove_prefix(1);
    if constexpr (std::is_same_v<Cell, double>) {
        return code == "d";
    } else {
        // An unsigned long has 4 bytes on Windows but 8 on 64-bit Linux, so "L" counts as uint32
        // only on some platforms.
        return code == "I" || (code == "L" && sizeof(unsigned long) == sizeof(std::uint32_t));
    }
}

// str(value), or nothing when that fails.
std::optional<std::string> text_of(nb::handle value) {
    PyObject* text = PyObject_Str(value.ptr());
    if (text == nullptr) {
        // The text only adds detail to another error, so its own failure must not stay pending.
        PyErr_Clear();
        return std::nullopt;
    }
    const nb::str owned = nb::steal<nb::str>(text);
    return std::string(owned.c_str());
}

// What the refused value is: an array's dimensions and dtype, else its type.
std::string described(nb::handle value) {
    if (nb::hasattr(value, "ndim") && nb::hasattr(value, "dtype")) {
        const auto ndim = text_of(value.attr("ndim"));
        const auto dtype = text_of(value.attr("dtype"));
        if (ndim && dtype) return "a " + *ndim + "-dimensional array of dtype " + *dtype;
    }
    return "'" + type_name_of(value) + "'";
}

// A buffer view released when it goes out of scope.
class BufferView {
public:
    explicit BufferView(nb::handle value) {
        // held_ records whether there is a view to release; after a failed request the destructor
        // must leave view_ alone.
        held_ = PyObject_GetBuffer(value.ptr(), &view_, PyBUF_RECORDS_RO) == 0;
        if (!held_) PyErr_Clear();
    }
    ~BufferView() {
        if (held_) PyBuffer_Release(&view_);
    }
    // A copy would release the same view twice.
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;

    const Py_buffer* get() const { return held_ ? &view_ : nullptr; }

private:
    Py_buffer view_{};
    bool held_ = false;
};

}  // namespace

template <class Cell>
MatrixCopy<Cell> copied_matrix(nb::handle value) {
    const BufferView buffer(value);
    const Py_buffer* view = buffer.get();
    // The null test comes first because the other tests read through the view.
    if (view == nullptr || view->ndim != 2 || view->itemsize != sizeof(Cell) || !native_format<Cell>(view->format))
        throw TypeError(std::string("expected a 2-dimensional ") + DTYPE_NAME<Cell> +
                        " array in native byte order, not " + described(value));
    MatrixCopy<Cell> copy;
    copy.origins = static_cast<std::size_t>(view->shape[0]);
    copy.destinations = static_cast<std::size_t>(view->shape[1]);
    constexpr std::string_view WHAT = "a copy of the matrix of origins × destinations";
    const std::size_t cells = checked_buffer_size(copy.origins, copy.destinations, sizeof(Cell), WHAT);
    copy.cells = sized_allocation(cells * sizeof(Cell), buffer_shape_text(WHAT, copy.origins, copy.destinations),
                                  [&] { return std::make_unique_for_overwrite<Cell[]>(cells); });
    // Byte strides, any sign, not necessarily a multiple of the cell size.
    const auto* base = static_cast<const unsigned char*>(view->buf);
    Cell* out = copy.cells.get();
    for (std::size_t o = 0; o < copy.origins; ++o) {
        // The stride is signed: for three reversed rows of four doubles it is -32, so row 2 starts
        // 64 bytes before base.
        const unsigned char* cell = base + static_cast<Py_ssize_t>(o) * view->strides[0];
        // Cells that lie side by side let the whole row be copied at once.
        if (view->strides[1] == static_cast<Py_ssize_t>(sizeof(Cell))) {
            std::memcpy(out, cell, copy.destinations * sizeof(Cell));
            out += copy.destinations;
            continue;
        }
        // Transposing a 3 × 4 float64 array gives strides 8 and 32, so a row's cells lie 32 bytes
        // apart. memcpy is used because a cell may be unaligned.
        for (std::size_t d = 0; d < copy.destinations; ++d, cell += view->strides[1]) std::memcpy(out++, cell, sizeof(Cell));
    }
    return copy;
}

// The template body is visible only here, so another cell type needs its own line, and DTYPE_NAME
// and native_format must learn it.
template MatrixCopy<std::uint32_t> copied_matrix<std::uint32_t>(nb::handle);
template MatrixCopy<double> copied_matrix<double>(nb::handle);

}  // namespace tarnio::binding
