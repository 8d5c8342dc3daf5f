#pragma once
// The grams of a journey's rides one by one, and their total as the
// multicriteria routers price a journey: each ride's grams added to the
// total so far, oldest ride first, and the sum rounded to 6 decimals
// (emissions::round6, halves away from zero) after every ride.
//
// That total is not the plain sum of the rides rounded once. Near half a
// microgram the two fall on either side of it: 0.0297255 + 0.936711 sums to
// 0.9664364999999999 and rounds down, while the same rides priced one by
// one come to 0.966437, as a single ride of 0.9664365 g does. Nor does the
// order of the rides leave it alone, so a walk back from the target, which
// meets the rides newest first, keeps their grams until it is done.
#include <array>
#include <cstddef>
#include <vector>

#include "emissions/grams.h"

namespace tarnio::costs {

class RideGrams {
public:
    // Books the grams of the next ride back, newest first.
    void add(double grams) {
        if (count_ < INLINE)
            inline_[count_] = grams;
        else
            spilled_.push_back(grams);
        ++count_;
    }

    // The rides' grams priced oldest ride first, rounded after each; 0.0
    // without rides.
    double priced_total() const noexcept {
        double total = 0.0;
        for (std::size_t k = count_; k-- > 0;) total = emissions::round6(at(k) + total);
        return total;
    }

private:
    // Journeys of up to 8 rides (the default 7 transfers) keep their grams
    // here, without allocating.
    static constexpr std::size_t INLINE = 8;

    double at(std::size_t k) const noexcept { return k < INLINE ? inline_[k] : spilled_[k - INLINE]; }

    std::array<double, INLINE> inline_{};
    std::vector<double> spilled_;
    std::size_t count_ = 0;
};

}  // namespace tarnio::costs
