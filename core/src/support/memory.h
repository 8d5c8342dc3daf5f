#pragma once
// Sizing requests against the memory the process can actually get, before
// anything is allocated. A request past it fails as std::bad_alloc (a
// MemoryError in Python) at once and in the same way whichever allocator is
// linked: a sanitizer's allocator aborts on huge requests instead of
// throwing, and an optimistic allocator may hand out memory that later runs
// out page by page.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/errors.h"

namespace tarnio {

// The most bytes the process can hold at once: the machine's physical
// memory, lowered by the address-space and data-size limits when set.
std::uint64_t memory_ceiling() noexcept;

// a × b, saturating at the largest u64 instead of wrapping.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) noexcept;

// a + b, saturating at the largest u64.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept;

// A byte count for messages: "512 bytes", "3.5 MiB", "16.0 TiB".
std::string byte_size_text(std::uint64_t bytes);

// MemoryError when `bytes` exceed memory_ceiling(): "<what> needs <size>,
// more than the <ceiling> this process can hold". `what` names the
// argument or input and its size, so the caller can see what to shrink.
void require_memory(std::uint64_t bytes, std::string_view what);

// MemoryError for a request of `bytes` that require_memory let through but
// that could not be allocated, because what the process already holds left
// too little: "<what> needs <size>, more than this process could still get
// of the <ceiling> it can hold".
[[noreturn]] void refuse_allocation(std::uint64_t bytes, std::string_view what);

// Runs allocate(), which asks for about `bytes` for `what`, a request
// require_memory has passed: when it fails all the same, the caller still
// learns what asked for how much (refuse_allocation). A MemoryError of its
// own passes unchanged. Costs nothing unless the allocation fails.
template <class Allocate>
decltype(auto) sized_allocation(std::uint64_t bytes, std::string_view what, Allocate&& allocate) {
    try {
        return allocate();
    } catch (const MemoryError&) {
        throw;
    } catch (const std::bad_alloc&) {
        refuse_allocation(bytes, what);
    }
}

// A result that grows as a parallel job goes, unit by unit (an origin's
// rows, whose size is known only once they are computed): a MemoryError as
// soon as it cannot fit, rather than when the machine runs out. It cannot
// fit once what it holds, or its projection over all units from those done
// so far (after at least a sixteenth of them), passes half the memory the
// process can hold; the other half is for the copy or the Python objects
// the result becomes. Safe to call from many threads: units are counted one
// at a time, and once the guard has refused, every later add refuses with
// the same text, so the error a parallel job ends with does not depend on
// which worker raised it.
//
// What is counted is what the call holds at its peak, not only the result:
// a unit adds the bytes its part takes at the call's peak (a part that is
// later copied into gathered columns counts twice, since the memory it
// leaves is not handed back to the address space), and `working` bytes
// the call holds beside the result all along (the searches' scratch, a
// block the rows pass through) are held from the start.
class GrowthGuard {
public:
    // `units` counts the units of work, `unit_word` names them in the
    // plural ("origins"), `what` names the result and its size, e.g. "the
    // cost rows of 1000 origins × 1000 destinations".
    GrowthGuard(std::uint64_t units, std::string_view unit_word, std::string what, std::uint64_t working = 0);

    // Counts one finished unit that added `bytes` to the call's peak.
    void add(std::uint64_t bytes);
    // The same for a unit whose search held `search_bytes` while it ran:
    // every worker of the arena the guard was made in (as many as there
    // are units at most) may hold a search as large as the largest seen so
    // far, beside the result.
    void add(std::uint64_t bytes, std::uint64_t search_bytes);

    std::uint64_t held() const;
    // The most bytes the call may hold before the guard refuses it.
    std::uint64_t limit() const noexcept { return limit_; }

private:
    std::uint64_t units_;
    std::string_view unit_word_;
    std::string what_;
    std::uint64_t working_;
    std::uint64_t workers_;
    std::uint64_t limit_;
    mutable std::mutex mutex_;
    std::uint64_t held_ = 0;
    std::uint64_t done_ = 0;
    std::uint64_t largest_search_ = 0;
    std::optional<std::string> refusal_;
};

// Hands back to the system the whole pages that freed blocks leave inside
// the allocator's heaps: glibc keeps them resident otherwise, so a result
// gathered column by column from parts freed as it goes would still hold
// every part. Cheap next to the copies it is called between.
void return_freed_memory() noexcept;

// One column of a result built in parts (structs of columns), in the
// parts' order: each part's buffer is released as soon as it is copied and
// the pages it leaves are handed back before the caller allocates the next
// column, so the parts and the result together hold every column once and
// one column twice at most.
template <class Parts, class Part, class T>
std::vector<T> gathered_column(Parts& parts, std::vector<T> Part::*column, std::size_t rows) {
    std::vector<T> all;
    all.reserve(rows);
    for (Part& part : parts) {
        std::vector<T>& values = part.*column;
        all.insert(all.end(), values.begin(), values.end());
        std::vector<T>().swap(values);
    }
    return_freed_memory();
    return all;
}

// The bytes the buffer of `values` holds.
template <class T>
std::size_t held_bytes(const std::vector<T>& values) noexcept {
    return values.capacity() * sizeof(T);
}

}  // namespace tarnio
