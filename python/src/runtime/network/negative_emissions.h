#pragma once
// Emission inputs a caller hands in (trip factors, street-mode and
// transfer factors, the grams of street choices) are never negative: grams
// only grow along a journey, which every router's pruning and every
// frontier relies on, so a negative value would make more travel cleaner
// and a negative infinity unbeatable. They are refused before any search,
// all with one wording. NaN fails the comparison and keeps its meaning (no
// factor, or the grams of a choice priced without one); -0.0 is zero.
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace tarnio::network {

enum class EmissionInput { Factor, Grams };

// ValueError "{owner} has an emission factor of '{value}'; emission factors
// must not be negative (NaN means no factor)", or for grams "{owner} has
// grams of '{value}'; grams must not be negative (NaN means no factor)".
[[noreturn]] void refuse_negative(EmissionInput kind, std::string_view owner, double value);

// Refuses `value` when it is below zero; the owner's name (the argument
// and the position that hold the value) is formatted only then.
template <class... Args>
void refuse_if_negative(EmissionInput kind, double value, fmt::format_string<Args...> owner, Args&&... args) {
    if (value < 0.0) refuse_negative(kind, fmt::format(owner, std::forward<Args>(args)...), value);
}

}  // namespace tarnio::network
