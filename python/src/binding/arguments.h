#pragma once
// The conversion of one argument, chosen by the C++ parameter type of the
// bound function. A method's parameter types say how its arguments convert;
// the names come from its docstring (binding/signature.h). A binding file
// with its own argument kind (a row tuple, an array view) specialises
// Converter for that type before it declares its methods.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nanobind/nanobind.h>

#include "binding/convert.h"

namespace tarnio::binding {

template <class T>
struct Converter;  // specialised per argument type

template <>
struct Converter<nanobind::handle> {
    static nanobind::handle convert(nanobind::handle value) { return value; }
};
template <>
struct Converter<std::string> {
    static std::string convert(nanobind::handle value) { return to_text(value); }
};
template <>
struct Converter<double> {
    static double convert(nanobind::handle value) { return to_f64(value); }
};
template <>
struct Converter<float> {
    static float convert(nanobind::handle value) { return to_f32(value); }
};
template <>
struct Converter<std::uint8_t> {
    static std::uint8_t convert(nanobind::handle value) { return to_u8(value); }
};
template <>
struct Converter<std::uint16_t> {
    static std::uint16_t convert(nanobind::handle value) { return to_u16(value); }
};
template <>
struct Converter<std::uint32_t> {
    static std::uint32_t convert(nanobind::handle value) { return to_u32(value); }
};
template <>
struct Converter<std::uint64_t> {
    static std::uint64_t convert(nanobind::handle value) { return to_u64(value); }
};
template <>
struct Converter<std::optional<std::uint64_t>> {
    static std::optional<std::uint64_t> convert(nanobind::handle value) { return to_optional_u64(value); }
};
template <>
struct Converter<std::optional<std::uint32_t>> {
    static std::optional<std::uint32_t> convert(nanobind::handle value) { return to_optional_u32(value); }
};
template <>
struct Converter<bool> {
    static bool convert(nanobind::handle value) { return to_bool(value); }
};
template <>
struct Converter<std::optional<double>> {
    static std::optional<double> convert(nanobind::handle value) { return to_optional_f64(value); }
};
// None or a bool (an int is not taken for a bool).
template <>
struct Converter<std::optional<bool>> {
    static std::optional<bool> convert(nanobind::handle value) {
        if (value.is_none()) return std::nullopt;
        if (PyBool_Check(value.ptr())) return value.ptr() == Py_True;
        throw TypeError("'" + type_name_of(value) + "' object cannot be converted to 'PyBool'");
    }
};
// None or a sequence of texts such as stop ids (a str is refused).
template <>
struct Converter<std::optional<std::vector<std::string>>> {
    static std::optional<std::vector<std::string>> convert(nanobind::handle value) {
        if (value.is_none()) return std::nullopt;
        return to_text_list(value);
    }
};
// A (latitude, longitude) point: a tuple of two floats.
template <>
struct Converter<std::pair<double, double>> {
    static std::pair<double, double> convert(nanobind::handle value) { return to_f64_pair(value); }
};
// A 2-tuple whose items convert like First and Second: a per-trip table
// row (trip_id, value) as emission factors come, a (stop id, seconds) row,
// a (route position, board time) boarding.
template <class First, class Second>
struct Converter<std::pair<First, Second>> {
    static std::pair<First, Second> convert(nanobind::handle value) {
        const TupleFields fields(value, 2);
        return {Converter<First>::convert(fields[0]), Converter<Second>::convert(fields[1])};
    }
};
// A sequence (not a str) whose items convert like Item.
template <class Item>
struct Converter<std::vector<Item>> {
    static std::vector<Item> convert(nanobind::handle value) { return to_list<Item>(value, Converter<Item>::convert); }
};

}  // namespace tarnio::binding
