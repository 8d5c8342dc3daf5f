/*
 * Decides whether a new label enters a stop's bag and which stored entries it pushes out. An
 * insertion first scans for entries that dominate the candidate and keeps the same entries if it
 * finds one; only after that are beaten entries erased and the candidate added. The order matters
 * because the removal tests can drop a tied entry without comparing grams, relying on the scan to
 * have turned away candidates that tie without being cheaper.
 */
#include "routers/mcraptor/bag.h"

#include <algorithm>
#include <utility>

#include "routers/time_sums.h"

namespace tarnio::mcraptor::bag {

namespace {

// A necessary condition for dominance in both modes; slack and grams are left to the callers.
bool no_worse_on_all(const Entry& entry, const Candidate& candidate) noexcept {
    return entry.key <= candidate.key && entry.round <= candidate.round && entry.arrival <= candidate.arrival;
}

// What an exact-mode admission removes: every entry the candidate is no
// worse than in key, rides and arrival. Grams and the entry's slack are not
// looked at: a full tie with fewer grams would have rejected the candidate.
bool beaten_exact(const Candidate& candidate, const Entry& entry) noexcept {
    return candidate.key <= entry.key && candidate.round <= entry.round && candidate.arrival <= entry.arrival;
}

}  // namespace

// Past the tie test, the entry's slack counts against it: arrival 100 with slack 30 does not
// dominate a candidate arriving at 120, since 130 is later. With slack 0 the last test already
// follows from the first.
bool dominates_exact(const Entry& entry, const Candidate& candidate) noexcept {
    if (!no_worse_on_all(entry, candidate)) return false;
    const bool full_tie = entry.arrival == candidate.arrival && entry.slack == 0 && entry.key == candidate.key &&
                          entry.round == candidate.round;
    if (full_tie) return entry.grams <= candidate.grams;
    return saturating_sum(entry.arrival, entry.slack) <= candidate.arrival;
}

// With a tolerance of 60, an entry whose arrival plus slack is 1000 leaves a candidate at 1059
// alone and dominates one at 1060. A full tie skips the tolerance, otherwise exact duplicates
// would pile up.
bool dominates_relaxed(const Entry& entry, const Candidate& candidate, std::uint32_t tolerance) noexcept {
    if (!no_worse_on_all(entry, candidate)) return false;
    const bool full_tie = entry.round == candidate.round && entry.key == candidate.key &&
                          entry.arrival == candidate.arrival && entry.slack == candidate.slack;
    if (full_tie) return entry.grams <= candidate.grams;
    return saturating_sum(saturating_sum(entry.arrival, entry.slack), tolerance) <=
           saturating_sum(candidate.arrival, candidate.slack);
}

// Flag and record start at 0, so the caller has to mark the entry after its admission.
void Bag::append(const Candidate& candidate) {
    entries_.push_back({candidate.key, candidate.grams, candidate.arrival, candidate.slack, candidate.round, 0, 0});
}

template <bool Probed>
bool Bag::insert_exact(const Candidate& candidate, BagProbe* probe) {
    const std::size_t length = entries_.size();
    for (std::size_t slot = 0; slot < length; ++slot) {
        if (!dominates_exact(entries_[slot], candidate)) continue;
        if (slot != 0) std::swap(entries_[0], entries_[slot]);
        if constexpr (Probed) *probe = {static_cast<std::uint32_t>(slot + 1), 0, static_cast<std::uint32_t>(length)};
        return false;
    }
    // A full tie with fewer grams gets past the scan, and this pass then removes the costlier
    // entry, so the candidate replaces it.
    std::erase_if(entries_, [&](const Entry& entry) { return beaten_exact(candidate, entry); });
    append({candidate.arrival, 0, candidate.key, candidate.round, candidate.grams});
    // The new entry goes to slot 0, where the caller finds it through front(); the former first
    // entry moves to the end.
    if (entries_.size() > 1) std::swap(entries_.front(), entries_.back());
    if constexpr (Probed) {
        const auto n = static_cast<std::uint32_t>(length);
        *probe = {n, n, n};
    }
    return true;
}

bool Bag::insert(std::uint32_t arrival, std::int64_t key, std::uint8_t round, double grams) {
    return insert_exact<false>({arrival, 0, key, round, grams}, nullptr);
}

bool Bag::insert_probed(std::uint32_t arrival, std::int64_t key, std::uint8_t round, BagProbe& probe,
                        double grams) {
    return insert_exact<true>({arrival, 0, key, round, grams}, &probe);
}

// Expects the dominance scan to have passed. With a tolerance above 0, a tied entry is not beaten
// by the arrival test, as the candidate's reach lies beyond it, so the twin test removes it when
// it has more grams.
std::uint32_t Bag::remove_relaxed(const Candidate& candidate, std::uint32_t tolerance) {
    const auto examined = static_cast<std::uint32_t>(entries_.size());
    const std::uint32_t reach = saturating_sum(saturating_sum(candidate.arrival, candidate.slack), tolerance);
    std::erase_if(entries_, [&](const Entry& entry) {
        const bool beaten = beaten_exact(candidate, entry) && reach <= saturating_sum(entry.arrival, entry.slack);
        const bool costlier_twin = entry.arrival == candidate.arrival && entry.key == candidate.key &&
                                   entry.slack == candidate.slack && entry.round == candidate.round &&
                                   entry.grams > candidate.grams;
        return beaten || costlier_twin;
    });
    return examined;
}

template <bool Probed>
bool Bag::insert_slack(const Candidate& candidate, std::uint32_t tolerance, BagProbe* probe) {
    const std::size_t length = entries_.size();
    for (std::size_t slot = 0; slot < length; ++slot) {
        if (!dominates_relaxed(entries_[slot], candidate, tolerance)) continue;
        if constexpr (Probed) *probe = {static_cast<std::uint32_t>(slot + 1), 0, static_cast<std::uint32_t>(length)};
        return false;
    }
    const std::uint32_t retained = remove_relaxed(candidate, tolerance);
    append(candidate);
    if constexpr (Probed) *probe = {static_cast<std::uint32_t>(length), retained, static_cast<std::uint32_t>(length)};
    return true;
}

// After an admission the entry is at front() when `plain` is set and at back() otherwise.
bool Bag::insert_label(bool plain, std::uint32_t arrival, std::uint32_t slack, std::int64_t key,
                       std::uint8_t round, double grams, std::uint32_t tolerance) {
    if (plain) return insert(arrival, key, round, grams);
    return insert_slack<false>({arrival, slack, key, round, grams}, tolerance, nullptr);
}

bool Bag::insert_label_probed(bool plain, std::uint32_t arrival, std::uint32_t slack, std::int64_t key,
                              std::uint8_t round, double grams, std::uint32_t tolerance, BagProbe& probe) {
    if (plain) return insert_probed(arrival, key, round, probe, grams);
    return insert_slack<true>({arrival, slack, key, round, grams}, tolerance, &probe);
}

// For `plain` to remove the same entries as the exact insertion, slack and tolerance must be 0,
// because the removal and the stored entry use both as given.
TransitResult Bag::insert_transit(bool plain, std::uint32_t arrival, std::uint32_t slack, std::int64_t key,
                                  std::uint8_t round, double grams, std::uint32_t tolerance) {
    const Candidate candidate{arrival, slack, key, round, grams};
    bool flagged_dominator = false;
    for (const Entry& entry : entries_) {
        const bool dominates =
            plain ? dominates_exact(entry, candidate) : dominates_relaxed(entry, candidate, tolerance);
        if (!dominates) continue;
        // A flagged dominator does not end the scan, since an unflagged one further on still turns
        // the result into Rejected.
        if (entry.flag == 0) return TransitResult::Rejected;
        flagged_dominator = true;
    }
    if (flagged_dominator) return TransitResult::FlaggedOnly;
    // Removal ignores the flag, so a beaten metered entry goes as well.
    remove_relaxed(candidate, tolerance);
    append(candidate);
    return TransitResult::Admitted;
}

}  // namespace tarnio::mcraptor::bag
