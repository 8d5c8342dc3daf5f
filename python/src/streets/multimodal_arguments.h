#pragma once
// Argument kinds of the multimodal street payload that both network
// classes take: the per-coordinate elevations, their provenance tuple and
// the car attribute arrays, each None or its value.
#include <cstdint>
#include <optional>
#include <vector>

#include <nanobind/nanobind.h>

#include "binding/arguments.h"
#include "streets/elevation_meta.h"
#include "streets/street_network.h"

namespace tarnio::binding {

// One elevation per input coordinate, or None.
template <>
struct Converter<std::optional<std::vector<float>>> {
    static std::optional<std::vector<float>> convert(nanobind::handle value) {
        if (value.is_none()) return std::nullopt;
        return to_list<float>(value, to_f32);
    }
};
// (source, sampling_interval, nodata_policy, coverage, inferred_edges), or None.
template <>
struct Converter<std::optional<streets::ElevationMeta>> {
    static std::optional<streets::ElevationMeta> convert(nanobind::handle value) {
        if (value.is_none()) return std::nullopt;
        const TupleFields f(value, 5);
        return streets::ElevationMeta{to_text(f[0]), to_f64(f[1]), to_text(f[2]), to_f64(f[3]), to_u32(f[4])};
    }
};
// (speeds_forward, speeds_reverse, junctions_forward, junctions_reverse), or None.
template <>
struct Converter<std::optional<graph::MultimodalCarInput>> {
    static std::optional<graph::MultimodalCarInput> convert(nanobind::handle value) {
        if (value.is_none()) return std::nullopt;
        const TupleFields f(value, 4);
        return graph::MultimodalCarInput{to_list<float>(f[0], to_f32), to_list<float>(f[1], to_f32),
                                         to_list<std::uint8_t>(f[2], to_u8), to_list<std::uint8_t>(f[3], to_u8)};
    }
};

}  // namespace tarnio::binding
