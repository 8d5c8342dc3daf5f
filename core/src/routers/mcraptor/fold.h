#pragma once
// The least-emissions fold of one origin of a cost matrix: per destination
// slot, the label with the fewest grams so far and, among equal grams, the
// shortest travel (costs::least_cost_beats, grams as priced ride by ride);
// the first such label keeps a full tie, and a NaN never replaces a kept
// label. A search feeds it every access label it admits and every label it
// marks for the next round.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "routers/mcraptor/bag.h"
#include "routers/mcraptor/targets.h"

namespace tarnio::mcraptor::search {

// The best label of one slot; `set` false: no journey yet.
struct FoldBest {
    bool set = false;
    double grams = 0.0;
    std::uint32_t travel = 0;  // seconds from the departure to the destination
    std::uint32_t label = 0;   // arena index
    double egress_metres = 0.0;
    friend bool operator==(const FoldBest&, const FoldBest&) = default;
};

struct MatrixFold {
    std::optional<std::uint32_t> budget;  // longest travel folded, seconds
    TargetMode mode = TargetMode::Stops;  // Stops or Egress
    std::span<const std::uint32_t> slot_of_stop;
    std::span<const std::vector<SlotEgress>> egress_by_stop;
    std::vector<FoldBest> bests;  // one per slot

    // Stop mode: the label's stop is a destination with travel = arrival -
    // departure. Egress mode (ride and walk labels only): every slot the
    // stop walks to, with the egress seconds added to the travel.
    void fold(const bag::Label& label, std::uint32_t index);

private:
    void offer(FoldBest& best, double grams, std::uint32_t travel, std::uint32_t index, double metres) const noexcept;
};

}  // namespace tarnio::mcraptor::search
