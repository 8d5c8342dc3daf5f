/*
 * Keeps a set of destination arrivals in which a newcomer is refused if an entry already beats it
 * and otherwise removes the entries it beats. The read-only pruning test applies much the same
 * comparison to a candidate that is not inserted, so a search can drop it early. Arrivals are
 * compared with their slack added, and sums saturate instead of wrapping.
 */
#include "routers/mcraptor/destinations.h"

#include <algorithm>

namespace tarnio::mcraptor::search {

namespace {

bool dominates(const Arrived& entry, const Arrived& candidate, std::uint32_t tolerance) noexcept {
    if (entry.departure < candidate.departure || entry.key > candidate.key) return false;
    const std::uint32_t entry_effective = entry.effective();
    const std::uint32_t candidate_effective = candidate.effective();
    const bool tie = entry.departure == candidate.departure && entry.key == candidate.key &&
                     entry_effective == candidate_effective;
    // With a positive tolerance the sum below would normally fail for an exact tie, so ties are
    // settled here by grams alone. A NaN on either side makes this false, and the candidate is not
    // refused.
    if (tie) return entry.grams <= candidate.grams;
    // With tolerance 60, an entry at 1000 refuses a candidate at 1060 but not one at 1059.
    return saturating_sum(entry_effective, tolerance) <= candidate_effective;
}

bool beaten_by(const Arrived& candidate, const Arrived& entry, std::uint32_t tolerance) noexcept {
    const std::uint32_t candidate_effective = candidate.effective();
    const std::uint32_t entry_effective = entry.effective();
    const bool later_and_no_worse = candidate.departure >= entry.departure && candidate.key <= entry.key &&
                                    saturating_sum(candidate_effective, tolerance) <= entry_effective;
    const bool costlier_twin = entry.departure == candidate.departure && entry_effective == candidate_effective &&
                               entry.key == candidate.key && entry.grams > candidate.grams;
    return later_and_no_worse || costlier_twin;
}

}  // namespace

bool DestinationBag::insert(const Arrived& candidate, std::uint32_t tolerance) {
    for (const Arrived& entry : entries_)
        if (dominates(entry, candidate, tolerance)) return false;
    // Runs only once no entry dominates the candidate, so a refused candidate leaves the set
    // untouched.
    std::erase_if(entries_, [&](const Arrived& entry) { return beaten_by(candidate, entry, tolerance); });
    entries_.push_back(candidate);
    return true;
}

bool DestinationBag::prunes(std::uint32_t departure, std::int64_t key, double grams, std::uint32_t effective,
                            std::uint32_t tolerance) const noexcept {
    for (const Arrived& entry : entries_) {
        if (entry.departure < departure || entry.key > key) continue;
        const std::uint32_t entry_effective = entry.effective();
        if (saturating_sum(entry_effective, tolerance) > effective) continue;
        // Matters when the tolerance is zero or the sum saturates, since an exact tie gets past
        // the test above only then. Equal or NaN grams still prune.
        const bool costlier_twin =
            entry.key == key && entry.departure == departure && entry_effective == effective && entry.grams > grams;
        if (!costlier_twin) return true;
    }
    return false;
}

}  // namespace tarnio::mcraptor::search
