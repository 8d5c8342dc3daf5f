#pragma once
// The least-emissions fold of one origin of a cost matrix: per destination
// slot, the label with the least grams so far and, among equal grams, the
// shortest travel, grams compared by the least-cost key of the plain sum
// of the label's rides (costs::label_beats: the label grams decide where
// they settle it); the first such label keeps a full tie, and a NaN never
// replaces a kept label. A search feeds it every access label it admits
// and every label it marks for the next round.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "emissions/least_cost_key.h"
#include "routers/cost_row/least_cost.h"
#include "routers/mcraptor/bag.h"
#include "routers/mcraptor/targets.h"
#include "routers/time_sums.h"

namespace tarnio::mcraptor::search {

// The best label of one slot; `set` false: no journey yet.
struct FoldBest {
    bool set = false;
    double grams = 0.0;
    std::uint32_t travel = 0;  // seconds from the departure to the destination
    std::uint32_t label = 0;   // arena index
    double egress_metres = 0.0;
    double key = 0.0;    // the least-cost key of the label's plain sum, once `keyed`
    bool keyed = false;  // priced only when a near tie asks for it
    friend bool operator==(const FoldBest&, const FoldBest&) = default;
};

struct MatrixFold {
    std::optional<std::uint32_t> budget;  // longest travel folded, seconds
    TargetMode mode = TargetMode::Stops;  // Stops or Egress
    std::span<const std::uint32_t> slot_of_stop;
    std::span<const std::vector<SlotEgress>> egress_by_stop;
    std::vector<FoldBest> bests;  // one per slot
    std::uint32_t rides = 256;    // the most rides a folded label has

    // Stop mode: the label's stop is a destination with travel = arrival -
    // departure. Egress mode (ride and walk labels only): every slot the
    // stop walks to, with the egress seconds added to the travel.
    // `plain_grams(index)` is the plain sum of the grams of the rides of
    // the label at arena `index`, newest first, as a cost row sums them.
    template <class PlainGrams>
    void fold(const bag::Label& label, std::uint32_t index, const PlainGrams& plain_grams) {
        const std::uint32_t travel = label.arrival - label.departure;
        std::optional<double> key;
        const auto offered_key = [&] {
            if (!key) key = emissions::least_cost_key(plain_grams(index));
            return *key;
        };
        const auto offer = [&](FoldBest& best, std::uint32_t slot_travel, double metres) {
            if (budget && slot_travel > *budget) return;
            if (best.set) {
                const auto kept_key = [&] {
                    if (!best.keyed) best.key = emissions::least_cost_key(plain_grams(best.label));
                    best.keyed = true;
                    return best.key;
                };
                if (!costs::label_beats(label.grams, slot_travel, offered_key, best.grams, best.travel, kept_key,
                                        rides))
                    return;
            }
            best = {true, label.grams, slot_travel, index, metres, key.value_or(0.0), key.has_value()};
        };
        if (mode == TargetMode::Stops) {
            const std::uint32_t slot = slot_of_stop[label.stop];
            if (slot != 0) offer(bests[slot - 1], travel, 0.0);
            return;
        }
        if (label.kind == bag::Label::Kind::Access) return;
        for (const SlotEgress& walk : egress_by_stop[label.stop])
            offer(bests[walk.slot], saturating_sum(travel, walk.seconds), walk.metres);
    }
};

}  // namespace tarnio::mcraptor::search
