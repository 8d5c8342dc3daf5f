#pragma once
// The steps the multicriteria products share: the bucket check, arrival
// cutoffs from the per-departure bounds, the filter that drops journeys
// too much slower than the fastest of their departure, and turning
// destination entries into sorted journeys.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "journey/journey.h"
#include "routers/mcraptor/search.h"
#include "routers/router/request.h"

namespace tarnio::mcraptor::products {

// InternalError "the emissions bucket must be positive" unless the bucket
// is positive and finite (subnormals pass).
void require_bucket(double bucket);

// The position of `departure` in the descending list; InternalError (with
// `missing` as its message) when it is not there.
std::size_t departure_position(std::span<const std::uint32_t> departures, std::uint32_t departure,
                               const char* missing = "every entry comes from a pass departure");

// Per departure, the earliest arrival at the destination the bounds allow:
// the least bound plus egress walk over the request's egress; UNREACHED
// without egress.
std::vector<std::uint32_t> fastest_arrivals(const std::vector<std::vector<std::uint32_t>>& bounds,
                                            const Request& request);

// Per stop: no cutoff (UNREACHED) where the bound is unreached, else the
// later of bound + max_slower and `fastest` (saturating).
void fill_arrival_cutoffs(std::span<const std::uint32_t> bounds, std::uint32_t max_slower, std::uint32_t fastest,
                          std::vector<std::uint32_t>& cutoffs);

// The entries that arrive no later than the fastest arrival of their
// departure plus max_slower; fastest[i] belongs to departures[i].
std::vector<search::Arrived> within_max_slower(std::span<const search::Arrived> entries,
                                               std::span<const std::uint32_t> departures,
                                               std::span<const std::uint32_t> fastest, std::uint32_t max_slower);

// Sorts stably by departure, arrival and rides.
void sort_journeys(std::vector<Journey>& journeys);

// The journeys of the entries, sorted stably by departure, arrival and
// rides.
std::vector<Journey> sorted_journeys(const search::Search& search, std::span<const search::Arrived> entries);

}  // namespace tarnio::mcraptor::products
