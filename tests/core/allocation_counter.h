#pragma once
// Counts the allocations the current thread makes while `run` runs. The
// core test binary replaces the global allocation functions to do so (see
// allocation_counter.cpp); other threads and other times are not counted.
#include <cstddef>
#include <functional>

namespace tarnio::test {

std::size_t allocations_of(const std::function<void()>& run);

}  // namespace tarnio::test
