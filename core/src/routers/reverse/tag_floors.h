#pragma once
// Floors under the labels of a tagged backward search whose fold reads only
// the winners of some stops: labels of different tags never compete, so
// each tag's labels evolve as in a search for that tag's targets alone, and
// that search's floors (WinnerFloors) bound them. Laid out by round, stop
// and tag, so that the offers at one stop, many targets' at once, find
// their floors close together.
#include <cstdint>
#include <span>
#include <vector>

#include "routers/reverse/winner_floors.h"
#include "routers/router/request.h"
#include "routers/tbtr/day_timetable.h"
#include "timetable/ids.h"
#include "timetable/timetable.h"

namespace tarnio::reverse::search {

class TagFloors {
public:
    // Whether the floors of `tags` tags over `rounds` rounds and `stops`
    // stops stay within the table's bound (two 4-byte floors per round from
    // 1 on, stop and tag; 512 MiB in all).
    static bool fit(std::uint32_t rounds, std::uint32_t stops, std::uint64_t tags) noexcept;

    // Per tag in [0, tag_count), the floors of the request with the egress
    // entries of that tag alone as targets (tags[i] is entry i's tag), as
    // WinnerFloors::compute takes them. Looks at the stop flag of the
    // call before each tag.
    void compute(const Timetable& timetable, const tbtr::DayTimetable& day, const Request& request,
                 std::span<const std::uint32_t> tags, std::uint32_t tag_count, const WinnerReads& reads,
                 FloorSources sources, std::uint32_t first_deadline);

    std::uint32_t tag_count() const noexcept { return tags_; }
    // The floor of a boarding label (by_ride) or a walk label of `tag` at
    // `stop` in round `round` >= 1, as WinnerFloors::floor.
    std::uint32_t floor(std::uint32_t round, bool by_ride, StopIdx stop, std::uint32_t tag) const noexcept {
        return floors_[row(round, by_ride, stop) + tag];
    }
    // The boarding floors at `stop` in round `round` >= 1, by tag.
    std::span<const std::uint32_t> ride_floors(std::uint32_t round, StopIdx stop) const noexcept {
        return {floors_.data() + row(round, true, stop), tags_};
    }

private:
    std::size_t row(std::uint32_t round, bool by_ride, StopIdx stop) const noexcept {
        return ((std::size_t{round - 1} * stop_count_ + stop.index()) * 2 + (by_ride ? 0 : 1)) * tags_;
    }

    std::uint32_t stop_count_ = 0;
    std::uint32_t tags_ = 0;
    // [round - 1][stop][boarding, walk][tag]
    std::vector<std::uint32_t> floors_;
    // Lays the floors of tags [first, first + BLOCK) out in the table.
    void place_block(std::uint32_t first);

    // One tag's floors, and its request, reused from tag to tag.
    WinnerFloors one_tag_;
    Request alone_;
    std::vector<std::uint32_t> by_tag_;  // entry indices ordered by tag
    // The floors of a block of tags, tag by tag as WinnerFloors holds them
    // ([tag - first][boarding, walk][round][stop]), before they are laid
    // out: each line of the table is then written once.
    std::vector<std::uint32_t> block_;
};

}  // namespace tarnio::reverse::search
