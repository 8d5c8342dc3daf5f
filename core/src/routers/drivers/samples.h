#pragma once
// The samples of a departure window: one search every 60 seconds, each
// kept as the best arrival at every stop. Every router's samples have this
// type, so the percentile steps read them alike.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnio::drivers {

// Departure samples of a window lie this many seconds apart.
inline constexpr std::uint32_t SAMPLE_SPACING = 60;

// The best arrival at every stop (4294967295 unreached) with at most
// max_transfers + 1 rides, from a search at `departure`.
struct WindowSample {
    std::uint32_t departure = 0;
    std::vector<std::uint32_t> arrivals;
    friend bool operator==(const WindowSample&, const WindowSample&) = default;
};

// A sample as the percentile steps read it, whichever router produced it.
struct SampleView {
    std::uint32_t departure = 0;
    std::span<const std::uint32_t> arrivals;
};

std::vector<SampleView> sample_views(std::span<const WindowSample> samples);

// The number of samples of a window: one every 60 seconds, one for 0.
std::uint32_t sample_count(std::uint32_t window);

// What one worker task holds for one request of a window matrix, in bytes:
// the sample departures and rows, their views, the access floor, one cell's
// times, and for points the stop-major copy of the rows. It depends on the
// window and the stop count alone, never on the number of requests.
std::uint64_t window_task_bytes(std::uint32_t window, std::size_t stop_count, bool to_points);

// Before any search of a window matrix: std::bad_alloc (MemoryError in
// Python) when its rows (rows × width values) and the scratch of every
// worker task that can run at once do not fit in the memory the process
// can get. Sized in 64 bits, so no product wraps.
void require_window_memory(std::size_t rows, std::size_t width, std::uint32_t window, std::size_t stop_count,
                           bool to_points);

// The sample departures of [departure, departure + window), one every 60
// seconds (one for a window of 0), latest first; departures past
// 4294967295 are left out.
std::vector<std::uint32_t> sample_departures(std::uint32_t departure, std::uint32_t window);

}  // namespace tarnio::drivers
