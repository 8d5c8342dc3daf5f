/*
 * Builds fixed-width tables of the cheapest destinations for many origins. The two checks turn
 * caller input into a rank count and a cost limit, and the templated pass then fills one row per
 * origin from a ranked list. Origins share the result buffers, but each writes just its own run of
 * slots, so the writes need no lock.
 */
#include "runtime/access/nearest_rows.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>

#include "access/nearest.h"
#include "support/errors.h"
#include "support/parallel.h"
#include "support/text.h"

namespace tarnio::access {

std::size_t checked_ranks(std::uint64_t k, std::uint64_t destinations) {
    if (k == 0) throw ValueError("k must be at least 1");
    return static_cast<std::size_t>(std::min(k, destinations));
}

double checked_horizon(std::optional<double> max_cost) {
    if (!max_cost) return std::numeric_limits<double>::infinity();
    if (!std::isfinite(*max_cost) || !(*max_cost > 0.0))
        throw ValueError("max_cost must be a positive finite number, not " + debug_float(*max_cost));
    return *max_cost;
}

template <class Cell>
NearestRows ranked_rows(const OriginRows<Cell>& rows, std::size_t ranks, double horizon) {
    NearestRows result;
    result.origins = rows.origins;
    result.ranks = ranks;
    const std::size_t size = checked_buffer_size(rows.origins, ranks, sizeof(std::int64_t), "the ranks of origins × k");
    result.indices.assign(size, -1);
    result.costs.assign(size, std::numeric_limits<double>::quiet_NaN());
    for_each_with_state(
        rows.origins, [ranks] { return std::vector<Ranked>(ranks); },
        [&](std::vector<Ranked>& list, std::size_t o) {
            // With 3 ranks, origin 2 owns slots 6 to 8; if filled is 2, slot 8 keeps its -1 and
            // NaN padding.
            const std::size_t filled = nearest(rows.row(o), ranks, horizon, std::span<Ranked>(list));
            for (std::size_t r = 0; r < filled; ++r) {
                result.indices[o * ranks + r] = static_cast<std::int64_t>(list[r].destination);
                result.costs[o * ranks + r] = list[r].cost;
            }
        });
    return result;
}

// The template body lives in this source file, so a further cell type needs its own instantiation
// here to link.
template NearestRows ranked_rows<std::uint32_t>(const OriginRows<std::uint32_t>&, std::size_t, double);
template NearestRows ranked_rows<double>(const OriginRows<double>&, std::size_t, double);

}  // namespace tarnio::access
