#pragma once
// Argument kinds of the street payloads: an edge row (from, to, length).
#include <nanobind/nanobind.h>

#include "binding/arguments.h"
#include "streets/street_types.h"

namespace tarnio::binding {

template <>
struct Converter<graph::EdgeInput> {
    static graph::EdgeInput convert(nanobind::handle item) {
        const TupleFields fields(item, 3);
        return {to_u32(fields[0]), to_u32(fields[1]), to_f64(fields[2])};
    }
};

}  // namespace tarnio::binding
