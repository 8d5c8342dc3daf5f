#pragma once
// The metre metric: f64 metres per arc, read from a per-arc list (a street
// graph's slot metres, a hierarchy's upward weights). A search bounded by B
// metres keeps every cost of at most B + 1e-9; heap keys are the metres' bit
// patterns, which order like the numbers for non-negative values once -0 has
// been turned into +0.
#include <bit>
#include <cstdint>
#include <limits>
#include <span>

namespace tarnio::graph_search {

inline constexpr double UNREACHED_METERS = std::numeric_limits<double>::infinity();
// A cost is within a budget of B metres when it is at most B + this.
inline constexpr double METER_TOLERANCE = 0.000000001;

inline std::uint64_t heap_key(double meters) noexcept { return std::bit_cast<std::uint64_t>(meters + 0.0); }

// A search seed: a vertex with its starting metres.
struct Seed {
    std::uint32_t vertex = 0;
    double meters = 0.0;
};

class MeterCosts {
public:
    using Cost = double;
    using Seed = graph_search::Seed;
    static constexpr Cost UNREACHED = UNREACHED_METERS;

    explicit MeterCosts(std::span<const double> arc_meters) noexcept : arc_meters_(arc_meters) {}

    static Cost seed_cost(const Seed& seed) noexcept { return seed.meters; }
    static Cost bound(Cost limit) noexcept { return limit + METER_TOLERANCE; }
    static std::uint64_t key(Cost cost) noexcept { return heap_key(cost); }
    static Cost cost_of_key(std::uint64_t key) noexcept { return std::bit_cast<double>(key); }

    // Every arc may be walked.
    static constexpr bool permits(std::uint32_t) noexcept { return true; }
    // The cost at the arc's head when its tail is reached at `at`.
    Cost extend(Cost at, std::uint32_t arc) const noexcept { return arc_meters_[arc] + at; }

private:
    std::span<const double> arc_meters_;
};

// Metres per arc, over only the arcs a per-arc cost list permits (a compiled
// profile's slots that are not FORBIDDEN_COST).
class PermittedMeterCosts : public MeterCosts {
public:
    PermittedMeterCosts(std::span<const double> arc_meters, std::span<const std::uint32_t> arc_costs) noexcept
        : MeterCosts(arc_meters), arc_costs_(arc_costs) {}

    bool permits(std::uint32_t arc) const noexcept { return arc_costs_[arc] != std::numeric_limits<std::uint32_t>::max(); }

private:
    std::span<const std::uint32_t> arc_costs_;
};

}  // namespace tarnio::graph_search
