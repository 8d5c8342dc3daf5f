/*
 * Marks the lanes of a day view whose trips all carry the same distances, bit for bit. Each lane's
 * slots are a contiguous range in the offset array, and a slot leads to its trip and from there to
 * the distances. The lane's first trip is compared with each later one until one differs.
 */
#include "routers/mcraptor/lane_distances.h"

#include <algorithm>
#include <bit>
#include <span>

namespace tarnio::mcraptor {

namespace {

// Comparing bits instead of values makes 0.0 and -0.0 differ and lets a NaN equal itself. Lists of
// different length are unequal.
bool same_distances(std::span<const float> a, std::span<const float> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](float x, float y) {
        return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y);
    });
}

}  // namespace

std::vector<std::uint8_t> lanes_with_shared_distances(const tbtr::DayView& view,
                                                      const geometry::TripGeometry& geometry) {
    const auto slot_trip = view.slot_trip();
    const auto lane_slots = view.lane_slot_offsets();
    std::vector<std::uint8_t> shared(view.lane_count(), 1);
    for (std::uint32_t lane = 0; lane < view.lane_count(); ++lane) {
        // A lane with fewer than two trips keeps its initial 1; for an empty lane, reading the
        // first slot would take another lane's trip or run past the end.
        if (lane_slots[lane + 1] - lane_slots[lane] < 2) continue;
        const std::span<const float> first = geometry.distances_of(slot_trip[lane_slots[lane]]);
        for (std::uint32_t slot = lane_slots[lane] + 1; slot < lane_slots[lane + 1]; ++slot)
            if (!same_distances(first, geometry.distances_of(slot_trip[slot]))) {
                shared[lane] = 0;
                break;
            }
    }
    return shared;
}

}  // namespace tarnio::mcraptor
