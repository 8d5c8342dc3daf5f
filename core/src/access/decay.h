#pragma once
// The decay functions that weight an opportunity by the cost of reaching
// it. A cost v counts under a budget G when the kind's test holds; its
// weight then multiplies the destination's opportunity values.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tarnio::access {

enum class DecayKind : std::uint8_t {
    Step = 0,          // 1 up to the budget
    Linear = 1,        // a ramp of `width` centred on the budget
    LinearCutoff = 2,  // from 1 at cost 0 down to 0 at the budget
    Exponential = 3,   // halves every `half_life`, cut off at the budget
    Logistic = 4,      // 0.5 at the budget (scale `scale`), cut off beyond it
};

struct Decay {
    DecayKind kind = DecayKind::Step;
    double param = 0.0;  // width, half_life or scale; unused by Step and LinearCutoff

    // -ln 2 as a double: the exponential weight halves every half_life.
    static constexpr double NEGATIVE_LN_2 = -0.6931471805599453;

    // Whether cost v counts under budget G at all.
    bool counts(double v, double budget) const noexcept {
        if (kind == DecayKind::Linear) return v <= 0.5 * param + budget;
        return v <= budget;
    }

    // The exponential weight of cost v; it does not depend on the budget.
    double exponential_weight(double v) const noexcept { return std::exp((v * NEGATIVE_LN_2) / param); }

    // The weight of a counted cost v under budget G, for every kind but
    // Exponential (whose weight is computed once per destination).
    double weight(double v, double budget) const noexcept {
        switch (kind) {
            case DecayKind::Step: return 1.0;
            case DecayKind::Linear: return std::min(1.0, std::max(0.0, (budget - v) / param + 0.5));
            case DecayKind::LinearCutoff: return std::min(1.0, std::max(0.0, 1.0 - v / budget));
            case DecayKind::Exponential: return exponential_weight(v);
            case DecayKind::Logistic: return 1.0 / (std::exp((v - budget) / param) + 1.0);
        }
        return 0.0;
    }
};

}  // namespace tarnio::access
