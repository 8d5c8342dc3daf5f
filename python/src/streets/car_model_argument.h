#pragma once
// The car delay model argument of the street queries and of park-and-ride:
// (group values, class groups, fast value, slow value, first factor,
// second factor), or None. Class groups go through the u8 converter.
#include <optional>

#include <nanobind/nanobind.h>

#include "binding/arguments.h"
#include "runtime/streets/car_model.h"

namespace tarnio::binding {

template <>
struct Converter<std::optional<streets::CarModelInput>> {
    static std::optional<streets::CarModelInput> convert(nanobind::handle value) {
        if (value.is_none()) return std::nullopt;
        const TupleFields f(value, 6);
        return streets::CarModelInput{to_list<double>(f[0], to_f64), to_list<std::uint8_t>(f[1], to_u8),
                                      to_f64(f[2]), to_f64(f[3]), to_f64(f[4]), to_f64(f[5])};
    }
};

}  // namespace tarnio::binding
