#pragma once
// Equality of two bit masks (std::vector<bool>) a word at a time: the
// generic comparison steps bit by bit, too slow for a check made before
// every search.
#include <cstddef>
#include <vector>

namespace tarnio {

inline bool same_bits(const std::vector<bool>& a, const std::vector<bool>& b) noexcept {
    if (a.size() != b.size()) return false;
#if defined(__GLIBCXX__)
    // libstdc++ keeps the bits in whole words from the first iterator's
    // word on; only the last word's bits past the size are unspecified.
    constexpr std::size_t word_bits = sizeof(*a.begin()._M_p) * 8;
    const std::size_t full_words = a.size() / word_bits;
    const auto* a_words = a.begin()._M_p;
    const auto* b_words = b.begin()._M_p;
    for (std::size_t w = 0; w < full_words; ++w)
        if (a_words[w] != b_words[w]) return false;
    for (std::size_t i = full_words * word_bits; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
#else
    return a == b;
#endif
}

}  // namespace tarnio
