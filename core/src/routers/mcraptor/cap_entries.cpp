/*
 * Decides which entries of a destination set survive when a caller asks for a limited number. Each
 * entry is first tested against the whole set, then the dominated ones are measured against the
 * undominated ones, and a sort puts the survivors in front for truncation. The tests are pairwise,
 * so the work grows with the square of the set size.
 */
#include "routers/mcraptor/cap_entries.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "emissions/grams.h"

namespace tarnio::mcraptor::products {

namespace {

bool strictly_dominates(const search::Arrived& y, const search::Arrived& x) noexcept {
    const std::uint32_t ye = y.effective();
    const std::uint32_t xe = x.effective();
    if (y.departure < x.departure || ye > xe || y.key > x.key) return false;
    // One criterion must be better, so an entry never dominates itself or an equal one, and
    // duplicates do not cost one another their strictness.
    return y.departure > x.departure || ye < xe || y.key < x.key;
}

struct Ranked {
    search::Arrived entry;
    bool strict = false;
    std::uint32_t gap = 0;
};

}  // namespace

std::vector<search::Arrived> cap_entries(std::span<const search::Arrived> entries, std::size_t limit) {
    std::vector<Ranked> ranked;
    ranked.reserve(entries.size());
    for (const search::Arrived& x : entries)
        ranked.push_back({x, std::none_of(entries.begin(), entries.end(),
                                          [&](const search::Arrived& y) { return strictly_dominates(y, x); })});
    std::size_t strict_count = 0;
    for (Ranked& x : ranked) {
        if (x.strict) {
            ++strict_count;
            continue;
        }
        // Dominance is transitive, so a strict entry dominates every other.
        x.gap = std::numeric_limits<std::uint32_t>::max();
        // The subtraction cannot wrap: a dominating entry's effective arrival is never later than
        // this one's.
        for (const Ranked& y : ranked)
            if (y.strict && strictly_dominates(y.entry, x.entry))
                x.gap = std::min(x.gap, x.entry.effective() - y.entry.effective());
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.strict != b.strict) return a.strict;
        if (a.gap != b.gap) return a.gap < b.gap;
        if (a.entry.key != b.entry.key) return a.entry.key < b.entry.key;
        return emissions::total_order_key(a.entry.grams) < emissions::total_order_key(b.entry.grams);
    });
    // With 5 entries of which 3 are strict, limit 2 keeps 3, limit 4 keeps 4 and limit 10 keeps 5.
    ranked.resize(std::min(ranked.size(), std::max(limit, strict_count)));
    std::vector<search::Arrived> kept;
    kept.reserve(ranked.size());
    for (const Ranked& x : ranked) kept.push_back(x.entry);
    return kept;
}

}  // namespace tarnio::mcraptor::products
