#pragma once
// Dense 32-bit indices into the timetable. Each kind is its own type, so a
// trip index cannot be passed where a stop index is expected; the raw value
// is reached explicitly through value() (or index() for subscripting).
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

#include <fmt/format.h>

namespace tarnio {

template <class Tag>
class StrongIndex {
public:
    constexpr StrongIndex() noexcept = default;
    constexpr explicit StrongIndex(std::uint32_t value) noexcept : value_(value) {}

    constexpr std::uint32_t value() const noexcept { return value_; }
    constexpr std::size_t index() const noexcept { return value_; }

    friend constexpr auto operator<=>(StrongIndex, StrongIndex) noexcept = default;

private:
    std::uint32_t value_ = 0;
};

using StopIdx = StrongIndex<struct StopIdxTag>;
using PatternIdx = StrongIndex<struct PatternIdxTag>;
using TripIdx = StrongIndex<struct TripIdxTag>;

// A stop's position within its pattern, counted from 0.
using StopPosition = std::uint16_t;
// Marks "no position" in the searches, which is why a pattern holds at most
// MAX_PATTERN_STOPS stops.
inline constexpr StopPosition NO_POSITION = 65535;
inline constexpr std::size_t MAX_PATTERN_STOPS = 65535;

}  // namespace tarnio

template <class Tag>
struct std::hash<tarnio::StrongIndex<Tag>> {
    std::size_t operator()(tarnio::StrongIndex<Tag> index) const noexcept {
        return std::hash<std::uint32_t>{}(index.value());
    }
};

template <class Tag>
struct fmt::formatter<tarnio::StrongIndex<Tag>> : fmt::formatter<std::uint32_t> {
    auto format(tarnio::StrongIndex<Tag> index, fmt::format_context& context) const {
        return fmt::formatter<std::uint32_t>::format(index.value(), context);
    }
};
