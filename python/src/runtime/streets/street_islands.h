#pragma once
// Street islands: connected pieces of a street graph detached from its
// largest piece. A point that snaps onto one reaches little beyond it, so
// the point queries count such points to warn about them. Interpreter-free.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "streets/compiled_profile.h"
#include "streets/street_network.h"

namespace tarnio::streets {

// Per edge of the graph, whether it lies outside the largest connected
// piece (the piece with the most edges, the one holding the lowest vertex
// on a tie), edges taken both ways whatever their access.
std::vector<bool> island_edges(const graph::StreetNetwork& network);

// The same over the edges the profile may use in at least one direction,
// each taken both ways: a piece that only another mode's edges join to the
// rest is an island for this profile. An edge the profile may not use is no
// island (nothing snaps onto it under the profile). Computed on the
// profile's first call and kept with it.
const std::vector<bool>& island_edges(const graph::StreetNetwork& network,
                                      const graph::CompiledStreetProfile& profile);

// How many of the snaps lie on an island edge (unsnapped points count
// nothing).
std::size_t snaps_on_islands(const std::vector<bool>& islands, std::span<const std::optional<Snap>> snaps);

}  // namespace tarnio::streets
