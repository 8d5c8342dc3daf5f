#pragma once
// The transfer_mode argument of the street-policy methods: None, or the
// (mode, budget) binding of a computed mode-transfer set, or with the
// Pareto queries (mode, budget, grams per ride metre).
#include <optional>
#include <string_view>
#include <utility>

#include <nanobind/nanobind.h>

#include "binding/arguments.h"
#include "runtime/network/street_policies.h"

namespace tarnio::binding {

// None or (mode, budget).
struct TimeTransferMode {
    std::optional<network::TransferMode> mode;
};
// None or (mode, budget, grams per ride metre).
struct PricedTransferMode {
    std::optional<network::TransferMode> mode;
};

// The (mode, budget) that TransportNetwork::policy_transfers looks up.
inline std::optional<std::pair<std::string_view, double>> transfer_binding(
    const std::optional<network::TransferMode>& mode) {
    if (!mode) return std::nullopt;
    return std::pair<std::string_view, double>(mode->mode, mode->budget);
}

template <>
struct Converter<TimeTransferMode> {
    static TimeTransferMode convert(nanobind::handle value) {
        if (value.is_none()) return {};
        const TupleFields fields(value, 2);
        return {network::TransferMode{to_text(fields[0]), to_f64(fields[1]), 0.0}};
    }
};
template <>
struct Converter<PricedTransferMode> {
    static PricedTransferMode convert(nanobind::handle value) {
        if (value.is_none()) return {};
        const TupleFields fields(value, 3);
        return {network::TransferMode{to_text(fields[0]), to_f64(fields[1]), to_f64(fields[2])}};
    }
};

}  // namespace tarnio::binding
