#pragma once
// The decay functions that weight an opportunity by the cost of reaching
// it. A cost v counts under a budget G when the kind's test holds; its
// weight then multiplies the destination's opportunity values.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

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
    template <DecayKind Kind>
    bool counts_as(double v, double budget) const noexcept {
        if constexpr (Kind == DecayKind::Linear) return v <= 0.5 * param + budget;
        return v <= budget;
    }

    // The exponential weight of cost v; it does not depend on the budget.
    double exponential_weight(double v) const noexcept { return std::exp((v * NEGATIVE_LN_2) / param); }

    // The weight of a counted cost v under budget G.
    template <DecayKind Kind>
    double weight_as(double v, double budget) const noexcept {
        if constexpr (Kind == DecayKind::Step) return 1.0;
        if constexpr (Kind == DecayKind::Linear) return std::min(1.0, std::max(0.0, (budget - v) / param + 0.5));
        if constexpr (Kind == DecayKind::LinearCutoff) return std::min(1.0, std::max(0.0, 1.0 - v / budget));
        if constexpr (Kind == DecayKind::Exponential) return exponential_weight(v);
        if constexpr (Kind == DecayKind::Logistic) return 1.0 / (std::exp((v - budget) / param) + 1.0);
    }

    // Calls body(std::integral_constant<DecayKind, kind>) for this decay's
    // kind, so that loops over costs run with the kind fixed.
    template <class Body>
    decltype(auto) with_kind(Body&& body) const {
        switch (kind) {
            case DecayKind::Step: return body(std::integral_constant<DecayKind, DecayKind::Step>{});
            case DecayKind::Linear: return body(std::integral_constant<DecayKind, DecayKind::Linear>{});
            case DecayKind::LinearCutoff: return body(std::integral_constant<DecayKind, DecayKind::LinearCutoff>{});
            case DecayKind::Exponential: return body(std::integral_constant<DecayKind, DecayKind::Exponential>{});
            case DecayKind::Logistic: return body(std::integral_constant<DecayKind, DecayKind::Logistic>{});
        }
        return body(std::integral_constant<DecayKind, DecayKind::Step>{});
    }
};

}  // namespace tarnio::access
