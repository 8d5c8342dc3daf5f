/*
 * Settles a tie between two paths by origin key first, then by comparing the token lists
 * lexicographically from their newest step.
 */
#include "routers/path_key/path_key.h"

#include <algorithm>

namespace tarnio::path_key {

bool challenger_wins(std::uint32_t challenger_key, std::span<const PathToken> challenger_tokens,
                     std::uint32_t incumbent_key, std::span<const PathToken> incumbent_tokens) noexcept {
    if (challenger_key != incumbent_key) return challenger_key > incumbent_key;
    const auto [challenger_end, incumbent_end] = std::mismatch(challenger_tokens.begin(), challenger_tokens.end(),
                                                               incumbent_tokens.begin(), incumbent_tokens.end());
    // Both ends inside their lists means a real difference; otherwise one list is a prefix, and 2
    // tokens beat 3.
    if (challenger_end != challenger_tokens.end() && incumbent_end != incumbent_tokens.end())
        return *challenger_end < *incumbent_end;
    return challenger_tokens.size() < incumbent_tokens.size();
}

}  // namespace tarnio::path_key
