/*
 * Folds one search's stop arrivals into a travel time per point, taking the earliest arrival over
 * the point's links.
 */
#include "routers/drivers/point_fold.h"

#include "support/errors.h"

namespace tarnio::drivers {

void fold_point_arrivals(std::span<const std::uint32_t> arrivals, std::uint32_t departure,
                         std::span<const std::vector<StopWalk>> points, std::span<std::uint32_t> out) {
    require(out.size() == points.size(), "point row of another width");
    for (std::size_t p = 0; p < points.size(); ++p) {
        std::uint64_t best = UNREACHED;
        for (const StopWalk& link : points[p]) {
            require(link.stop.value() < arrivals.size(), "point link outside the timetable");
            const std::uint32_t arrival = arrivals[link.stop.value()];
            if (arrival == UNREACHED) continue;
            // Summed in 64 bits so that a late arrival plus a walk cannot wrap into an early one.
            // With departure 28800, links giving 29400 + 300 and 29500 + 100 leave 29600 as best,
            // written as 800.
            const std::uint64_t sum = std::uint64_t{arrival} + link.seconds;
            if (sum < best) best = sum;
        }
        // An arrival is never earlier than its departure.
        out[p] = best == UNREACHED ? UNREACHED : static_cast<std::uint32_t>(best) - departure;
    }
}

}  // namespace tarnio::drivers
