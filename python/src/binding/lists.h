#pragma once
// Results that leave as plain Python lists rather than NumPy arrays.
#include <cstdint>
#include <vector>

#include <nanobind/nanobind.h>

namespace tarnio::binding {

// A list of Python ints, in order.
nanobind::list int_list(const std::vector<std::uint32_t>& values);

}  // namespace tarnio::binding
