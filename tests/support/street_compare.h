#pragma once
// Bit-exact comparison of street search results, for 1-versus-8-worker and
// round-trip tests.
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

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

}  // namespace tarnio::test
