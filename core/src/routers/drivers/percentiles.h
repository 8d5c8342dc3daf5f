#pragma once
// The percentile steps of the window matrices, shared by every router: the
// access walking floor, the percentile rule and its propagation from stops
// to coordinate points. They read window samples, so any router's samples
// give the same cells.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "routers/drivers/samples.h"
#include "routers/router/request.h"

namespace tarnio::drivers {

// Per stop the least access walk of the list; 4294967295 for stops that are
// not access stops. InternalError for an access stop outside the count.
std::vector<std::uint32_t> access_floor(std::size_t stop_count, std::span<const StopWalk> access);

// The index of a percentile among `count` sorted values: floor(p / 100 ×
// (count − 1) + 0.5), negative and NaN values giving 0, the last index at
// most. `count` must not be 0.
std::size_t percentile_index(double percentile, std::size_t count);

// Sorts the travel times of one cell (4294967295 last) and writes one value
// per percentile, in the given order, into `out`.
void percentile_values_into(std::span<std::uint32_t> times, std::span<const double> percentiles,
                            std::span<std::uint32_t> out);

// Per stop, the percentiles of its travel times over the samples, each
// bounded by the stop's access walk: stop count × percentiles values,
// stop-major, written into `out`.
void stop_percentiles_into(std::span<const SampleView> samples, std::span<const std::uint32_t> floor,
                           std::span<const double> percentiles, std::span<std::uint32_t> out);

// Per point, the percentiles of its travel times over the samples through
// its links (stop, walking seconds to the point): points × percentiles
// values, point-major. Only the samples' arrivals count: from a point they
// all ride (Request::access_arrives unset), and a walk to a stop and on to
// the point is none of them (the direct walk between the points stands
// for walking).
void propagate_point_percentiles_into(std::span<const SampleView> samples, std::size_t stop_count,
                                      std::span<const std::vector<StopWalk>> points,
                                      std::span<const double> percentiles, std::span<std::uint32_t> out);
std::vector<std::uint32_t> propagate_point_percentiles(std::span<const SampleView> samples, std::size_t stop_count,
                                                       std::span<const std::vector<StopWalk>> points,
                                                       std::span<const double> percentiles);

}  // namespace tarnio::drivers
