/*
 * Measures what the process may hold and turns requests beyond it into MemoryErrors with readable
 * sizes. The ceiling is read from the system on each call, and arithmetic saturates so that an
 * overflowing size still compares as too large. GrowthGuard takes half the ceiling once, at
 * construction, then weighs each finished unit against it under a mutex.
 */
#include "support/memory.h"

#include <sys/resource.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <limits>
#include <utility>
#include <iterator>

#include <fmt/format.h>
#include <tbb/task_arena.h>

#include "support/errors.h"

namespace tarnio {
namespace {

constexpr std::uint64_t unbounded = std::numeric_limits<std::uint64_t>::max();

std::uint64_t physical_memory() noexcept {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 for a value it cannot tell; unbounded then drops out of the minimum in
    // memory_ceiling.
    if (pages <= 0 || page_size <= 0) return unbounded;
    return saturating_mul(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(page_size));
}

std::uint64_t soft_limit(int resource) noexcept {
    struct rlimit limit;
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return unbounded;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

}  // namespace

std::uint64_t memory_ceiling() noexcept {
    return std::min({physical_memory(), soft_limit(RLIMIT_AS), soft_limit(RLIMIT_DATA)});
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t product = 0;
    return __builtin_mul_overflow(a, b, &product) ? unbounded : product;
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    std::uint64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? unbounded : sum;
}

std::string byte_size_text(std::uint64_t bytes) {
    constexpr const char* UNITS[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024) return fmt::format("{} bytes", bytes);
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // The second condition stops at EiB, the last entry, so the index stays inside UNITS. 1536
    // bytes leave the loop at once as "1.5 KiB".
    while (value >= 1024.0 && unit + 1 < std::size(UNITS)) {
        value /= 1024.0;
        ++unit;
    }
    return fmt::format("{:.1f} {}", value, UNITS[unit]);
}

namespace {

// The largest u64 marks a size that overflowed, so no exact figure is printed for it.
std::string requested_size_text(std::uint64_t bytes) {
    return bytes == std::numeric_limits<std::uint64_t>::max() ? std::string("over 16 EiB") : byte_size_text(bytes);
}

}  // namespace

void require_memory(std::uint64_t bytes, std::string_view what) {
    const std::uint64_t ceiling = memory_ceiling();
    if (bytes <= ceiling) return;
    throw MemoryError(fmt::format("{} needs {}, more than the {} this process can hold", what,
                                  requested_size_text(bytes), byte_size_text(ceiling)));
}

void refuse_allocation(std::uint64_t bytes, std::string_view what) {
    throw MemoryError(fmt::format("{} needs {}, more than this process could still get of the {} it can hold", what,
                                  requested_size_text(bytes), byte_size_text(memory_ceiling())));
}

void return_freed_memory() noexcept {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

GrowthGuard::GrowthGuard(std::uint64_t units, std::string_view unit_word, std::string what, std::uint64_t working)
    : units_(units),
      unit_word_(unit_word),
      what_(std::move(what)),
      working_(working),
      workers_(std::min(units, static_cast<std::uint64_t>(std::max(1, tbb::this_task_arena::max_concurrency())))),
      limit_(memory_ceiling() / 2) {}

void GrowthGuard::add(std::uint64_t bytes) { add(bytes, 0); }

void GrowthGuard::add(std::uint64_t bytes, std::uint64_t search_bytes) {
    const std::lock_guard lock(mutex_);
    // Checked before counting, so the totals stay as they were at the first refusal.
    if (refusal_) throw MemoryError(*refusal_);
    held_ = saturating_add(held_, bytes);
    largest_search_ = std::max(largest_search_, search_bytes);
    ++done_;
    // Assumes the worst case, every worker holding a search as large as the largest so far at the
    // same moment.
    const std::uint64_t working = saturating_add(working_, saturating_mul(workers_, largest_search_));
    constexpr std::uint64_t SHARE_BEFORE_PROJECTING = 16;
    // With 1000 units projection starts at the 63rd (63 × 16 = 1008); earlier averages rest on too
    // few units.
    const bool projecting = saturating_mul(done_, SHARE_BEFORE_PROJECTING) >= units_;
    // The average is rounded up: 10 bytes after 3 of 4 units project to 4 × 4 = 16. Once all units
    // are done the exact total is used, so rounding cannot refuse a finished result. done_ is at
    // least 1 here.
    const std::uint64_t projected = saturating_add(
        working, done_ >= units_ ? held_ : saturating_mul(held_ / done_ + (held_ % done_ != 0), units_));
    const std::uint64_t holding = saturating_add(working, held_);
    // What is already held counts from the first unit, the projection only once it is trusted.
    if (holding <= limit_ && (!projecting || projected <= limit_)) return;
    refusal_ = fmt::format(
        "{} holds {} after {} of {} {}, on course for about {}: more than the {} a result can take in this "
        "process ({} in all)",
        what_, byte_size_text(holding), done_, units_, unit_word_, byte_size_text(std::max(projected, holding)),
        byte_size_text(limit_), byte_size_text(2 * limit_));
    throw MemoryError(*refusal_);
}

std::uint64_t GrowthGuard::held() const {
    const std::lock_guard lock(mutex_);
    return held_;
}

}  // namespace tarnio
