#pragma once
// FNV-1a over 64-bit words, low byte first: the digest a test records from
// one version of a search and holds later versions to, where no naive
// reference rebuilds everything the search leaves behind.
#include <cstdint>

namespace tarnio::test {

struct FnvDigest {
    std::uint64_t value = 1469598103934665603ULL;

    void add(std::uint64_t x) {
        for (int byte = 0; byte < 8; ++byte) {
            value ^= (x >> (8 * byte)) & 0xFF;
            value *= 1099511628211ULL;
        }
    }
};

}  // namespace tarnio::test
