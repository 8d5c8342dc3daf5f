#pragma once
// The steps the many-to-many drivers share with the other router families:
// the reusable search slot of a worker task, the access walking floor, the
// samples of a departure window, the percentile rule and its propagation
// to coordinate points, and the departures an arrive-by row must search.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "routers/raptor/costs.h"
#include "routers/raptor/search.h"
#include "routers/router/request.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio::raptor::matrices {

// Departure samples of a window lie this many seconds apart.
inline constexpr std::uint32_t SAMPLE_SPACING = 60;

// The best arrival at every stop (4294967295 unreached) with at most
// max_transfers + 1 rides, from a search at `departure`.
struct WindowSample {
    std::uint32_t departure = 0;
    std::vector<std::uint32_t> arrivals;
    friend bool operator==(const WindowSample&, const WindowSample&) = default;
};

// A sample as the percentile steps read it, whichever router produced it
// (the TBTR engine's samples are of the same type).
struct SampleView {
    std::uint32_t departure = 0;
    std::span<const std::uint32_t> arrivals;
};

std::vector<SampleView> sample_views(std::span<const WindowSample> samples);

// A worker task's search, built on first use and reset in place for later
// requests of the same shape.
using SearchSlot = std::optional<search::Search>;

// Points the slot at the request: a new search when the slot is empty or
// was built for another number of rounds, otherwise an in-place reset.
search::Search& prepare_slot(SearchSlot& slot, const Timetable& timetable, const Transfers& transfers,
                             const Request& request);

// Per stop the least access walk of the list; 4294967295 for stops that are
// not access stops. InternalError for an access stop outside the count.
std::vector<std::uint32_t> access_floor(std::size_t stop_count, std::span<const StopWalk> access);

// One search every 60 seconds over [departure, departure + window) (one
// sample for a window of 0), run latest first on the slot's search without
// resets, so that arrivals of later samples stay open to earlier ones (the
// traveller waits). Samples past 4294967295 are skipped. Ascending.
std::vector<WindowSample> window_samples(SearchSlot& slot, const Timetable& timetable, const Transfers& transfers,
                                         const Request& request, std::uint32_t window);

// Every state's departure, distinct and descending.
std::vector<std::uint32_t> candidate_departures(std::span<const std::vector<costs::ArriveByState>> states);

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
// its links (stop, walking seconds to the point), bounded by the walk-only
// time over the floor: points × percentiles values, point-major.
void propagate_point_percentiles_into(std::span<const SampleView> samples, std::span<const std::uint32_t> floor,
                                      std::size_t stop_count, std::span<const std::vector<StopWalk>> points,
                                      std::span<const double> percentiles, std::span<std::uint32_t> out);
std::vector<std::uint32_t> propagate_point_percentiles(std::span<const SampleView> samples,
                                                       std::span<const std::uint32_t> floor, std::size_t stop_count,
                                                       std::span<const std::vector<StopWalk>> points,
                                                       std::span<const double> percentiles);

}  // namespace tarnio::raptor::matrices
