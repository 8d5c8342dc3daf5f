/*
 * Turns a departure window into the departures to search, and sizes results and scratch from the
 * same sample_count, so the memory check covers at least as many samples as are run.
 */
#include "routers/drivers/samples.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <tbb/task_arena.h>

#include "support/memory.h"

namespace tarnio::drivers {

std::vector<SampleView> sample_views(std::span<const WindowSample> samples) {
    std::vector<SampleView> views;
    views.reserve(samples.size());
    // The view borrows the sample's arrivals, so the samples must outlive the views with their
    // vectors unchanged.
    for (const WindowSample& sample : samples) views.push_back({sample.departure, sample.arrivals});
    return views;
}

std::uint32_t sample_count(std::uint32_t window) {
    // The window's end is exclusive: 60 gives 59 / 60 + 1 = 1 sample, 61 gives 2. Zero is split
    // off because window - 1 would wrap.
    return window == 0 ? 1 : (window - 1) / SAMPLE_SPACING + 1;
}

std::uint64_t window_task_bytes(std::uint32_t window, std::size_t stop_count, bool to_points) {
    constexpr std::uint64_t value = sizeof(std::uint32_t);
    const std::uint64_t samples = sample_count(window);
    const std::uint64_t row = saturating_mul(stop_count, value);
    const std::uint64_t per_sample = saturating_add(sizeof(WindowSample) + sizeof(SampleView) + 2 * value, row);
    std::uint64_t bytes = saturating_add(saturating_mul(samples, per_sample), row);
    if (to_points) bytes = saturating_add(bytes, saturating_mul(samples, row));
    return bytes;
}

void require_window_memory(std::size_t rows, std::size_t width, std::uint32_t window, std::size_t stop_count,
                           bool to_points) {
    const std::uint64_t output = saturating_mul(saturating_mul(rows, width), sizeof(std::uint32_t));
    // Scratch is counted for the smaller of rows and worker slots, since no more tasks can run at
    // once.
    const std::uint64_t tasks =
        std::min<std::uint64_t>(rows, static_cast<std::uint64_t>(tbb::this_task_arena::max_concurrency()));
    require_memory(saturating_add(output, saturating_mul(tasks, window_task_bytes(window, stop_count, to_points))),
                   fmt::format("a window of {} s sampled over {} stops for {} origins ({} result columns each)", window,
                               stop_count, rows, width));
}

std::vector<std::uint32_t> sample_departures(std::uint32_t departure, std::uint32_t window) {
    const std::uint32_t count = sample_count(window);
    std::vector<std::uint32_t> departures;
    departures.reserve(count);
    // Testing before the decrement lets k reach 0 without wrapping: departure 28800 and window 120
    // give 28860, then 28800.
    for (std::uint32_t k = count; k-- > 0;) {
        const std::uint64_t at = std::uint64_t{departure} + std::uint64_t{SAMPLE_SPACING} * k;
        if (at > std::numeric_limits<std::uint32_t>::max()) continue;
        departures.push_back(static_cast<std::uint32_t>(at));
    }
    return departures;
}

}  // namespace tarnio::drivers
