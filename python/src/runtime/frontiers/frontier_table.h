#pragma once
// A frontier table built while its origins are searched: each origin's
// journeys become rows on the worker that searched it, cell by cell, and
// are dropped as soon as their cell is done. The rows go into fixed-size
// pages of that origin's own, so that a growing origin never holds a
// doubled buffer, and the pages are gathered into the table's columns, in
// origin order, once every origin is in. The call thus holds about the
// table's 33 bytes a row (plus one column while it is gathered), not every
// origin's journeys (some 600 bytes a row on a city network).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "runtime/frontiers/frontier_columns.h"
#include "support/memory.h"

namespace tarnio::frontiers {

// The bytes a row takes in the columns.
constexpr std::uint64_t TABLE_ROW_BYTES = 6 * sizeof(std::uint32_t) + sizeof(double) + sizeof(std::uint8_t);

// The bytes a row holds at the call's peak, the gathering: its page and
// its place in the gathered columns. A page's memory, once copied and
// freed, returns to the allocator but not always to the address space
// (the allocator keeps most pages inside heaps that shrink only from
// their top), so under an address-space limit both count.
constexpr std::uint64_t TABLE_PEAK_ROW_BYTES = 2 * TABLE_ROW_BYTES;

class TableBlocks {
public:
    // A table of `origins` × `destinations` cells; the origins are the
    // units of the memory watch, which counts a page in the making per
    // worker from the start.
    TableBlocks(std::size_t origins, std::size_t destinations);

    // Appends one cell of `origin`'s rows; the calls of one origin come
    // from one worker at a time.
    void push_cell(std::size_t origin, std::uint32_t to, std::vector<FrontierRow> rows);

    // Trims a finished origin's last page and counts its rows, and the
    // `search_bytes` its search held (each worker may hold one as large):
    // a MemoryError once the call's peak, as far as it can be projected
    // from the origins done so far, will not fit, saying how large it was
    // heading.
    void origin_done(std::size_t origin, std::uint64_t search_bytes);

    // Every page's rows in origin order, the pages released column by
    // column as they are copied.
    FrontierColumns gather() &&;

private:
    std::vector<std::vector<FrontierColumns>> pages_;  // per origin
    GrowthGuard guard_;
};

}  // namespace tarnio::frontiers
