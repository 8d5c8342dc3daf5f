#pragma once
// The samples of a departure window: one search every 60 seconds, each
// kept as the best arrival at every stop. Every router's samples have this
// type, so the percentile steps read them alike.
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

// The sample departures of [departure, departure + window), one every 60
// seconds (one for a window of 0), latest first; departures past
// 4294967295 are left out.
std::vector<std::uint32_t> sample_departures(std::uint32_t departure, std::uint32_t window);

}  // namespace tarnio::drivers
