#pragma once
// A dense 32-bit index of one kind. Each kind is its own type, so an index
// of one kind cannot be passed where another is expected; the raw value is
// reached explicitly through value() (or index() for subscripting). The
// wrapper is a plain 32-bit value with inline accessors, so it costs nothing
// over the raw integer; the hot arrays still hold raw integers.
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
