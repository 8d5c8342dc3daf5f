#pragma once
// The canonical path key that settles equal arrivals.
//
// When two paths reach a stop at the same second in the same round, every
// router must keep the same one, or RAPTOR and TBTR would report different
// journeys for one query. A path key is the departure at the origin plus
// the path's steps, newest first; the later departure wins, then the
// smaller step list.
#include <compare>
#include <cstdint>
#include <span>

#include "timetable/ids.h"

namespace tarnio {

// One step of a path key. Tokens order by kind first (a ride before a walk,
// a walk before an access step), then by their fields in the order the
// factories take them, all unsigned. Every kind stores its fields in the
// same four slots so that one defaulted comparison gives that order.
class PathToken {
public:
    enum class Kind : std::uint8_t { Ride = 0, Walk = 1, Access = 2 };

    static constexpr PathToken ride(std::uint32_t trip, std::uint32_t day_offset, std::uint16_t board_position,
                                    std::uint16_t alight_position) noexcept {
        return PathToken(Kind::Ride, trip, day_offset, board_position, alight_position);
    }
    static constexpr PathToken walk(StopIdx from, StopIdx to, std::uint32_t seconds) noexcept {
        return PathToken(Kind::Walk, from.value(), to.value(), seconds, 0);
    }
    static constexpr PathToken access(StopIdx stop, std::uint32_t walk) noexcept {
        return PathToken(Kind::Access, stop.value(), walk, 0, 0);
    }

    constexpr Kind kind() const noexcept { return kind_; }
    // The fields in comparison order: ride (trip, day offset, board position,
    // alight position); walk (from, to, seconds, 0); access (stop, walk, 0, 0).
    constexpr std::uint32_t field(int index) const noexcept { return fields_[index]; }

    friend constexpr auto operator<=>(const PathToken&, const PathToken&) noexcept = default;

private:
    constexpr PathToken(Kind kind, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) noexcept
        : kind_(kind), fields_{a, b, c, d} {}

    Kind kind_;
    std::uint32_t fields_[4];
};

namespace path_key {

// True when the challenger's path replaces the incumbent's: a greater
// origin key wins; with equal keys the first differing token decides (the
// smaller wins); when one list is a prefix of the other the shorter
// challenger wins; full equality keeps the incumbent.
bool challenger_wins(std::uint32_t challenger_key, std::span<const PathToken> challenger_tokens,
                     std::uint32_t incumbent_key, std::span<const PathToken> incumbent_tokens) noexcept;

}  // namespace path_key
}  // namespace tarnio
