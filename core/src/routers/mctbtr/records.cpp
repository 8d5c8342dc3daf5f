/*
 * Keeps destination labels Pareto-optimal on departure, arrival and key, and condenses such a list
 * into a staircase of never-rising keys over rising arrivals that a binary search can query.
 */
#include "routers/mctbtr/records.h"

#include <algorithm>
#include <cmath>

namespace tarnio::mctbtr {

namespace scan {

void offer(std::vector<Arrived>& labels, const Arrived& label) {
    for (const Arrived& e : labels)
        if (e.departure >= label.departure && e.arrival <= label.arrival && e.key <= label.key &&
            (e.departure != label.departure || e.arrival != label.arrival || e.key != label.key ||
             e.grams <= label.grams))
            return;
    // An exact tie that gets this far has fewer grams than the kept label, so this test needs no
    // grams.
    std::erase_if(labels, [&](const Arrived& e) {
        return e.departure <= label.departure && label.arrival <= e.arrival && label.key <= e.key;
    });
    labels.push_back(label);
}

}  // namespace scan

void PruneEnvelope::build(std::span<const scan::Arrived> labels) {
    clear();
    scratch_.clear();
    for (const scan::Arrived& label : labels) scratch_.emplace_back(label.arrival, label.key);
    std::sort(scratch_.begin(), scratch_.end());
    // Labels (20,7), (10,5), (20,3) give arrivals 10, 20 with keys 5, 3: the running minimum
    // carries earlier keys forward.
    for (const auto& [arrival, key] : scratch_) {
        const std::int64_t least = keys_.empty() ? key : std::min(keys_.back(), key);
        if (!arrivals_.empty() && arrivals_.back() == arrival) {
            keys_.back() = least;
        } else {
            arrivals_.push_back(arrival);
            keys_.push_back(least);
        }
    }
}

bool PruneEnvelope::prunes(std::uint32_t arrival, std::int64_t key) const noexcept {
    const auto after = std::upper_bound(arrivals_.begin(), arrivals_.end(), arrival);
    // No label arrives by then, so there is no key to beat.
    if (after == arrivals_.begin()) return false;
    return keys_[static_cast<std::size_t>(after - arrivals_.begin()) - 1] <= key;
}

}  // namespace tarnio::mctbtr
