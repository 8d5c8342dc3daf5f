#pragma once
// Per departure, the earliest position each trip slot was boarded at, so
// that a search riding a trip again rides only the part not ridden yet.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "routers/tbtr/slots.h"

namespace tarnio::ultra {

class RiddenSlots {
public:
    explicit RiddenSlots(std::uint32_t slot_count) : epoch_of_(slot_count, 0), boarded_at_(slot_count, 0) {}

    // Forgets every ride; once per departure.
    void next_departure() {
        if (epoch_ == std::numeric_limits<std::uint32_t>::max()) {
            std::fill(epoch_of_.begin(), epoch_of_.end(), 0);
            epoch_ = 0;
        }
        ++epoch_;
    }

    // Records a boarding of `slot` at `position` and returns the end (one
    // past the last position) of the part of its ride not ridden yet in
    // this departure: `stop_count` on a first boarding, the earlier
    // boarding position plus one after it, and at most `position` + 1 (an
    // empty part) from a later one.
    std::uint32_t board(tbtr::ViewTrip slot, StopPosition position, std::uint32_t stop_count) noexcept {
        const std::size_t i = slot.index();
        if (epoch_of_[i] != epoch_) {
            epoch_of_[i] = epoch_;
            boarded_at_[i] = position;
            return stop_count;
        }
        const StopPosition before = boarded_at_[i];
        boarded_at_[i] = std::min(before, position);
        return std::min<std::uint32_t>(stop_count, std::uint32_t{before} + 1);
    }

private:
    std::uint32_t epoch_ = 0;
    std::vector<std::uint32_t> epoch_of_;
    std::vector<StopPosition> boarded_at_;
};

}  // namespace tarnio::ultra
