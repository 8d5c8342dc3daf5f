/*
 * Turns window samples into travel time percentiles, per stop or per coordinate point. Both folds
 * gather one travel time per sample into a scratch buffer, then hand it to percentile_values_into,
 * which sorts it and picks entries through percentile_index. Stop times are bounded by a walking
 * floor such as access_floor builds; point times have no such bound. Unreached times are the
 * largest value, so they fill the upper percentiles first.
 */
#include "routers/drivers/percentiles.h"

#include <algorithm>
#include <cmath>

#include "routers/time_sums.h"
#include "support/errors.h"
#include "support/saturate.h"

namespace tarnio::drivers {

std::vector<std::uint32_t> access_floor(std::size_t stop_count, std::span<const StopWalk> access) {
    std::vector<std::uint32_t> floor(stop_count, UNREACHED);
    for (const StopWalk& entry : access) {
        require(entry.stop.index() < stop_count, "access stop outside the stop count");
        // A stop listed more than once keeps its shortest walk.
        std::uint32_t& least = floor[entry.stop.index()];
        least = std::min(least, entry.seconds);
    }
    return floor;
}

std::size_t percentile_index(double percentile, std::size_t count) {
    require(count > 0, "percentile of no values");
    // Adding 0.5 before the floor rounds to the nearest index, halves upward: the 50th percentile
    // of 4 values lands on 1.5 + 0.5 = 2, the 25th of 5 values on 1.5, floored to 1.
    const double position = std::floor(percentile / 100.0 * static_cast<double>(count - 1) + 0.5);
    // A plain cast of a negative, NaN or too large double is undefined; the
    // saturating conversion sends them to 0 and to the largest index.
    const std::uint64_t index = saturating_u64(position);
    return static_cast<std::size_t>(std::min<std::uint64_t>(index, count - 1));
}

void percentile_values_into(std::span<std::uint32_t> times, std::span<const double> percentiles,
                            std::span<std::uint32_t> out) {
    require(out.size() == percentiles.size(), "percentile output of another width");
    // Reorders the caller's buffer, so its entries no longer line up with the samples afterwards.
    // For 600, UNREACHED and 300, the 50th percentile reads index 1, which is 600, and the 90th
    // reads index 2, which is UNREACHED.
    std::sort(times.begin(), times.end());
    for (std::size_t p = 0; p < percentiles.size(); ++p) out[p] = times[percentile_index(percentiles[p], times.size())];
}

void stop_percentiles_into(std::span<const SampleView> samples, std::span<const std::uint32_t> floor,
                           std::span<const double> percentiles, std::span<std::uint32_t> out) {
    const std::size_t stop_count = floor.size();
    const std::size_t width = percentiles.size();
    require(out.size() == stop_count * width, "percentile row of another width");
    for (const SampleView& sample : samples)
        require(sample.arrivals.size() == stop_count, "window sample of another stop count");
    std::vector<std::uint32_t> times(samples.size());
    for (std::size_t stop = 0; stop < stop_count; ++stop) {
        for (std::size_t j = 0; j < samples.size(); ++j) {
            const std::uint32_t arrival = samples[j].arrivals[stop];
            // An unreached stop falls back to the walk alone, which is itself UNREACHED for a stop
            // without access. An arrival 900 seconds after departure counts as 900 under a floor
            // of 1200, but as 600 under a floor of 600.
            times[j] = arrival == UNREACHED
                           ? floor[stop]
                           : std::min(floor[stop], floored_difference(arrival, samples[j].departure));
        }
        percentile_values_into(times, percentiles, out.subspan(stop * width, width));
    }
}

void propagate_point_percentiles_into(std::span<const SampleView> samples, std::size_t stop_count,
                                      std::span<const std::vector<StopWalk>> points,
                                      std::span<const double> percentiles, std::span<std::uint32_t> out) {
    const std::size_t width = percentiles.size();
    require(out.size() == points.size() * width, "percentile row of another width");
    // Stop-major arrivals, so that a point's links read one short run each.
    const std::size_t sample_count = samples.size();
    std::vector<std::uint32_t> by_stop(stop_count * sample_count, UNREACHED);
    for (std::size_t j = 0; j < sample_count; ++j) {
        const auto& arrivals = samples[j].arrivals;
        // A sample with fewer arrivals than stop_count leaves the remaining stops unreached;
        // arrivals past stop_count are ignored.
        for (std::size_t stop = 0; stop < std::min(stop_count, arrivals.size()); ++stop)
            by_stop[stop * sample_count + j] = arrivals[stop];
    }
    std::vector<std::uint32_t> times(sample_count);
    for (std::size_t p = 0; p < points.size(); ++p) {
        const auto& links = points[p];
        for (const StopWalk& link : links) require(link.stop.index() < stop_count, "link stop outside the stop count");
        for (std::size_t j = 0; j < sample_count; ++j) {
            std::uint32_t best = UNREACHED;
            for (const StopWalk& link : links) {
                const std::uint32_t at_stop = by_stop[link.stop.index() * sample_count + j];
                if (at_stop == UNREACHED) continue;
                // Comparing arrivals is enough, because all links of one sample share its
                // departure; a sum without a value is no candidate.
                if (const auto arrival = arrival_sum(at_stop, link.seconds)) best = std::min(best, *arrival);
            }
            times[j] = best == UNREACHED ? UNREACHED : floored_difference(best, samples[j].departure);
        }
        percentile_values_into(times, percentiles, out.subspan(p * width, width));
    }
}

std::vector<std::uint32_t> propagate_point_percentiles(std::span<const SampleView> samples, std::size_t stop_count,
                                                       std::span<const std::vector<StopWalk>> points,
                                                       std::span<const double> percentiles) {
    std::vector<std::uint32_t> out(points.size() * percentiles.size());
    propagate_point_percentiles_into(samples, stop_count, points, percentiles, out);
    return out;
}

}  // namespace tarnio::drivers
