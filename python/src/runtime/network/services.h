#pragma once
// The shared inputs of a query's requests: which services run on the date
// and the day before, what the caller excludes, and per-route penalties.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "routers/router/request.h"
#include "runtime/network/transport_network.h"

namespace tarnio::network {

// One flag per service-calendar row: whether it runs on the date
// ("YYYY-MM-DD"; "invalid date '<text>': <reason>" otherwise).
std::vector<bool> active_services(const TransportNetwork& network, std::string_view date);
// The same for the day before ("date '<date>' has no previous day" at the
// earliest date).
std::vector<bool> active_services_previous(const TransportNetwork& network, std::string_view date);

// Masks of the excluded routes (public route ids), trips (public trip ids)
// and stops; unknown route and trip ids are ignored, unknown stops raise
// KeyError. Nothing when no mask entry is set.
std::shared_ptr<const Exclusions> exclusion_masks(const TransportNetwork& network,
                                                  const std::vector<std::string>& routes,
                                                  const std::vector<std::string>& trips,
                                                  const std::vector<std::string>& stops);

// Per feed route: 4294967295 when banned, else its penalty clamped to
// 4294967294, else 0. Empty when both lists are empty.
std::vector<std::uint32_t> route_penalty_mask(const TransportNetwork& network,
                                              const std::vector<std::string>& banned_routes,
                                              const std::vector<std::pair<std::string, std::uint64_t>>& penalties);

}  // namespace tarnio::network
