#pragma once
// Bit-exact comparison of street search results, for 1-versus-8-worker and
// round-trip tests.
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "streets/street_network.h"

namespace tarnio::test {

inline bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

inline bool same_stops(const std::vector<streets::WalkedStop>& a, const std::vector<streets::WalkedStop>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].stop != b[i].stop || a[i].seconds != b[i].seconds || !same_bits(a[i].meters, b[i].meters))
            return false;
    }
    return true;
}

inline bool same_linked(const std::vector<graph::LinkedStops>& a, const std::vector<graph::LinkedStops>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].has_value() != b[i].has_value()) return false;
        if (a[i] && !same_stops(*a[i], *b[i])) return false;
    }
    return true;
}

// Two linkings of one point by different strategies: the same stops, metres
// within 1e-9 relative; a stop listed by one side only must lie at the
// budget boundary (the two sums may round to either side of it).
inline void expect_equivalent(const graph::LinkedStops& a, const graph::LinkedStops& b, double budget) {
    ASSERT_EQ(a.has_value(), b.has_value());
    if (!a) return;
    std::size_t i = 0, j = 0;
    while (i < a->size() || j < b->size()) {
        if (i < a->size() && j < b->size() && (*a)[i].stop == (*b)[j].stop) {
            EXPECT_NEAR((*a)[i].meters, (*b)[j].meters, 1e-9 * std::max(1.0, (*a)[i].meters));
            ++i, ++j;
        } else if (j == b->size() || (i < a->size() && (*a)[i].stop < (*b)[j].stop)) {
            EXPECT_NEAR((*a)[i].meters, budget, 1e-6);
            ++i;
        } else {
            EXPECT_NEAR((*b)[j].meters, budget, 1e-6);
            ++j;
        }
    }
}

}  // namespace tarnio::test
