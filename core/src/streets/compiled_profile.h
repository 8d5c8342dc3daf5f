#pragma once
// A street profile compiled for one graph: one u32 millisecond cost per
// adjacency slot (FORBIDDEN_ARC where the profile may not go), and for a car
// with a delay model the split of each cost into travel time and the
// junction delays at both ends, so that a search adds one integer per arc
// and prices partial arcs at snapped points without recomputing anything.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "streets/profile_definition.h"
#include "support/once_cell.h"

namespace tarnio::graph {

class StreetNetwork;

inline constexpr std::uint32_t FORBIDDEN_ARC = 4294967295u;

// Per slot: travel time, delay at the head vertex, delay at the tail vertex.
// They add up to the slot's cost; all 0 on a forbidden slot.
struct CarPartials {
    std::vector<std::uint32_t> travel_part;
    std::vector<std::uint32_t> end_junction;
    std::vector<std::uint32_t> start_junction;
};

class CompiledStreetProfile {
public:
    CompiledStreetProfile(StreetProfileDefinition definition, std::vector<std::uint32_t> costs,
                          std::optional<CarPartials> car_partials);
    CompiledStreetProfile(CompiledStreetProfile&&) noexcept = default;
    CompiledStreetProfile& operator=(CompiledStreetProfile&&) noexcept = default;

    const StreetProfileDefinition& definition() const noexcept { return definition_; }
    std::span<const std::uint32_t> costs() const noexcept { return costs_; }
    const std::optional<CarPartials>& car_partials() const noexcept { return car_partials_; }

    // The A* speed bound in m/s, computed by make() on first use only.
    template <class Make>
    double speed_bound(Make&& make) const {
        return speed_bound_.get_or_init(std::forward<Make>(make));
    }
    bool has_speed_bound() const noexcept { return speed_bound_.is_set(); }

    // Per edge of the graph, whether it lies on a street island for this
    // profile, computed by make() on first use only.
    template <class Make>
    const std::vector<bool>& island_edges(Make&& make) const {
        return island_edges_.get_or_init(std::forward<Make>(make));
    }

    // A deep copy; the speed bound and the island flags come along once
    // they are computed.
    CompiledStreetProfile clone() const;

    // Milliseconds from the arc's tail to a point `portion` of the way along.
    std::uint64_t arriving_partial(std::uint32_t slot, double portion) const noexcept {
        return partial(slot, portion, true);
    }
    // Milliseconds from a point to the arc's head, covering `portion` of it.
    std::uint64_t departing_partial(std::uint32_t slot, double portion) const noexcept {
        return partial(slot, portion, false);
    }

    // The profile with every permitted slot's cost (and car parts) scaled up
    // by its edge's multiplier (indexed by edge id); a slot whose product
    // reaches FORBIDDEN_ARC is no longer taken; ProfileError 7 when a
    // product is NaN or negative.
    CompiledStreetProfile weighted(std::span<const double> edge_multipliers,
                                   std::span<const std::uint32_t> slot_edges) const;

private:
    // A stretch of `portion` of the arc starting at its tail (arriving) or
    // ending at its head (departing).
    std::uint64_t partial(std::uint32_t slot, double portion, bool from_tail) const noexcept;

    StreetProfileDefinition definition_;
    std::vector<std::uint32_t> costs_;
    std::optional<CarPartials> car_partials_;
    OnceCell<double> speed_bound_;
    OnceCell<std::vector<bool>> island_edges_;
};

// Validates the definition and compiles it against the graph's slots; a
// slot that would cost FORBIDDEN_ARC ms or more is not taken. Throws
// ProfileError.
CompiledStreetProfile compile_profile(const StreetNetwork& network, const StreetProfileDefinition& definition);

}  // namespace tarnio::graph
