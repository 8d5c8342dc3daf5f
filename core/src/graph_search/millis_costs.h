#pragma once
// The millisecond metric of compiled street profiles: a u32 cost per arc,
// FORBIDDEN (the largest u32) where the profile may not go, u64 times that
// saturate at UNREACHED instead of wrapping, and an exact budget.
#include <cstdint>
#include <limits>
#include <span>

namespace tarnio::graph_search {

inline constexpr std::uint64_t UNREACHED_MILLIS = std::numeric_limits<std::uint64_t>::max();
inline constexpr std::uint32_t FORBIDDEN_COST = std::numeric_limits<std::uint32_t>::max();

constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) noexcept {
    return a > UNREACHED_MILLIS - b ? UNREACHED_MILLIS : a + b;
}

// Seeds are any record with a vertex and its starting millis.
template <class SeedRecord>
class MillisCosts {
public:
    using Cost = std::uint64_t;
    using Seed = SeedRecord;
    static constexpr Cost UNREACHED = UNREACHED_MILLIS;

    explicit MillisCosts(std::span<const std::uint32_t> arc_costs) noexcept : arc_costs_(arc_costs) {}

    static Cost seed_cost(const Seed& seed) noexcept { return seed.millis; }
    static Cost bound(Cost limit) noexcept { return limit; }
    static std::uint64_t key(Cost cost) noexcept { return cost; }
    static Cost cost_of_key(std::uint64_t key) noexcept { return key; }

    bool permits(std::uint32_t arc) const noexcept { return arc_costs_[arc] != FORBIDDEN_COST; }
    Cost extend(Cost at, std::uint32_t arc) const noexcept { return saturating_add(at, arc_costs_[arc]); }
    // Whether the arc costs nothing (such an arc never takes over a
    // predecessor on a tie).
    bool is_free(std::uint32_t arc) const noexcept { return arc_costs_[arc] == 0; }
    std::uint32_t cost(std::uint32_t arc) const noexcept { return arc_costs_[arc]; }

private:
    std::span<const std::uint32_t> arc_costs_;
};

}  // namespace tarnio::graph_search
