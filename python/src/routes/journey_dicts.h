#pragma once
// Journey dictionaries: the one shape every query that returns whole
// journeys gives them, with one leg dictionary per leg, keys in a fixed
// order per leg kind.
#include <cstdint>
#include <optional>
#include <span>

#include <nanobind/nanobind.h>

#include "runtime/network/transport_network.h"
#include "runtime/carriage/carriage_journeys.h"
#include "runtime/routes/journey_records.h"

namespace tarnio::binding {

nanobind::dict journey_dict(const routes::JourneyRecord& journey);

// A carriage journey: the journey keys, then its access, transit, transfer,
// park and egress legs, each kind with its own keys in a fixed order.
nanobind::dict carriage_journey_dict(const carriage_calls::CarriageJourneyRecord& journey);

// A routed journey as its dictionary (journey_records.h says what the
// walk maps, points and footpath set contribute).
nanobind::dict journey_to_dict(const network::TransportNetwork& network, const Journey& journey,
                               const points::WalkMaps* walk_maps, const routes::RoutePoints* points,
                               bool geometries, const Transfers& transfers);

// {public stop id: seconds} over the stops with a value, in stop order.
nanobind::dict stop_times_dict(const network::TransportNetwork& network,
                               std::span<const std::optional<std::uint32_t>> times);

// {public stop id: arrival - departure} over the stops with an arrival.
nanobind::dict arrivals_dict(const network::TransportNetwork& network,
                             std::span<const std::optional<std::uint32_t>> arrivals, std::uint32_t departure);

}  // namespace tarnio::binding
