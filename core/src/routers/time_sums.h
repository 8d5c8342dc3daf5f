#pragma once
// The two ways router times add up. Router times are u32 seconds, and the
// value 4294967295 means "unreached", so a sum must never wrap:
//
// - arrival_sum: a time plus a walk or a wait that yields a new arrival.
//   A sum past 32 bits, or one landing exactly on the unreached marker,
//   is no arrival at all and the caller drops it.
// - saturating_sum: a total that stays meaningful when it is large (a cost,
//   a bound); it stops at 4294967295 instead of wrapping.
//
// floored_difference turns a previous-day clock into the query day's clock.
#include <cstdint>
#include <limits>
#include <optional>

namespace tarnio {

namespace time_sums_detail {
inline constexpr std::uint64_t NOT_A_TIME = std::numeric_limits<std::uint32_t>::max();
}

constexpr std::optional<std::uint32_t> arrival_sum(std::uint32_t time, std::uint32_t duration) noexcept {
    const std::uint64_t sum = std::uint64_t{time} + duration;
    if (sum >= time_sums_detail::NOT_A_TIME) return std::nullopt;
    return static_cast<std::uint32_t>(sum);
}

constexpr std::uint32_t saturating_sum(std::uint32_t a, std::uint32_t b) noexcept {
    const std::uint64_t sum = std::uint64_t{a} + b;
    return sum >= time_sums_detail::NOT_A_TIME ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(sum);
}

// Previous-day trips run on a clock 86400 seconds ahead of the query day's.
inline constexpr std::uint32_t PREVIOUS_DAY_OFFSET = 86400;

// a - b, or 0 when b exceeds a.
constexpr std::uint32_t floored_difference(std::uint32_t a, std::uint32_t b) noexcept {
    return a > b ? a - b : 0;
}

}  // namespace tarnio
