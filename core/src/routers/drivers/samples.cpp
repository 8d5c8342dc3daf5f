#include "routers/drivers/samples.h"

#include <limits>

namespace tarnio::drivers {

std::vector<SampleView> sample_views(std::span<const WindowSample> samples) {
    std::vector<SampleView> views;
    views.reserve(samples.size());
    for (const WindowSample& sample : samples) views.push_back({sample.departure, sample.arrivals});
    return views;
}

std::vector<std::uint32_t> sample_departures(std::uint32_t departure, std::uint32_t window) {
    const std::uint32_t count = window == 0 ? 1 : (window - 1) / SAMPLE_SPACING + 1;
    std::vector<std::uint32_t> departures;
    departures.reserve(count);
    for (std::uint32_t k = count; k-- > 0;) {
        const std::uint64_t at = std::uint64_t{departure} + std::uint64_t{SAMPLE_SPACING} * k;
        if (at > std::numeric_limits<std::uint32_t>::max()) continue;
        departures.push_back(static_cast<std::uint32_t>(at));
    }
    return departures;
}

}  // namespace tarnio::drivers
