#pragma once
// How the network block's street legs reach Python: drawn lines as bytes
// or None, legs as (seconds, network_m, connector_m, wkb or None) tuples,
// and their street searches run without the interpreter lock.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <nanobind/nanobind.h>

#include "binding/batched.h"
#include "runtime/network/multimodal_legs.h"

namespace tarnio::binding {

inline nanobind::object optional_bytes(const std::optional<std::vector<std::uint8_t>>& wkb) {
    return wkb ? nanobind::object(nanobind::bytes(wkb->data(), wkb->size())) : nanobind::none();
}

inline nanobind::object leg_tuple(const std::optional<network::LegParts>& leg) {
    if (!leg) return nanobind::none();
    return nanobind::make_tuple(leg->seconds, leg->network_m, leg->connector_m, optional_bytes(leg->wkb));
}

// The AroundSearch of the network's street searches.
inline void release_around(const std::function<void()>& search) { without_gil(search); }

}  // namespace tarnio::binding
