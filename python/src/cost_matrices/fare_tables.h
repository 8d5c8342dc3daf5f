#pragma once
// The caller's fare-tables dictionary read into the fare model. The rule
// form is a dictionary without "stop_zone", the zone form one with it; the
// keys the chosen form does not read are ignored. Parsed afresh on every
// call that prices journeys, with the interpreter lock held.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nanobind/nanobind.h>

#include "binding/arguments.h"
#include "fares/fare_tables.h"

namespace tarnio::binding {

// A `fares` argument: a dict, nothing else (the dict is borrowed from the
// caller for the call).
struct FaresDict {
    nanobind::handle dict;
};

template <>
struct Converter<FaresDict> {
    static FaresDict convert(nanobind::handle value);
};
template <>
struct Converter<std::optional<FaresDict>> {
    static std::optional<FaresDict> convert(nanobind::handle value);
};

namespace fare_tables {

// The value kinds a key of the dictionary is read as.
using Bools = std::vector<bool>;
using Floats = std::vector<double>;
using U32s = std::vector<std::uint32_t>;

// Reads `key` of the dictionary as a T (one of the five kinds above or a
// double or a std::uint32_t): ValueError 'fare tables are missing "<key>"'
// when absent, the conversion's TypeError or OverflowError when the value
// does not fit. Lists take any sequence but a str, NumPy arrays element by
// element; the booleans take Python and NumPy bools but not 0 and 1.
template <class T>
T item(FaresDict fares, const char* key);

// The value of `key` as it is, or the missing-key ValueError.
nanobind::handle lookup(FaresDict fares, const char* key);

}  // namespace fare_tables

namespace cost_matrices {

// The fare tables of the dictionary for a network of this many routes and
// stops, or the first error met (the checks and their order are those of
// the dictionary's documentation).
fares::FareTables fare_tables(FaresDict fares, std::uint64_t route_count, std::uint32_t stop_count);

// The same for an optional argument.
std::optional<fares::FareTables> optional_fare_tables(const std::optional<FaresDict>& fares,
                                                      std::uint64_t route_count, std::uint32_t stop_count);

}  // namespace cost_matrices
}  // namespace tarnio::binding
