#include "routers/reverse/tag_floors.h"

#include <algorithm>
#include <numeric>

#include "support/cancellation.h"
#include "support/errors.h"

namespace tarnio::reverse::search {

namespace {

// Floors a tagged search keeps at most: 512 MiB of them, as many as the
// rule for winners keeps latest times for over eight rounds (eight
// million stops times tags). Without floors the search keeps several
// times as many labels, in more memory than this.
constexpr std::uint64_t MOST_TAG_FLOORS = std::uint64_t{1} << 27;
// Tags whose floors are laid out together: a cache line of them.
constexpr std::uint32_t BLOCK = 16;

}  // namespace

bool TagFloors::fit(std::uint32_t rounds, std::uint32_t stops, std::uint64_t tags) noexcept {
    if (rounds < 2 || tags == 0) return true;
    const std::uint64_t per_tag = std::uint64_t{rounds - 1} * stops * 2;
    return per_tag == 0 || tags <= MOST_TAG_FLOORS / per_tag;
}

void TagFloors::compute(const Timetable& timetable, const tbtr::DayTimetable& day, const Request& request,
                        std::span<const std::uint32_t> tags, std::uint32_t tag_count, const WinnerReads& reads,
                        FloorSources sources, std::uint32_t first_deadline) {
    const std::uint32_t rounds = std::uint32_t{request.max_transfers} + 2;
    require(fit(rounds, timetable.stop_count(), tag_count), "tag floors beyond their bound");
    require(tags.size() >= request.egress.size(), "fewer tags than targets");
    stop_count_ = timetable.stop_count();
    tags_ = tag_count;
    // Every floor is written below, block by block.
    floors_.resize(std::size_t{rounds - 1} * stop_count_ * 2 * tags_);
    // The entries of each tag, in table order.
    by_tag_.resize(request.egress.size());
    std::iota(by_tag_.begin(), by_tag_.end(), 0u);
    std::stable_sort(by_tag_.begin(), by_tag_.end(), [&](std::uint32_t a, std::uint32_t b) { return tags[a] < tags[b]; });
    alone_ = request;
    const std::size_t per_tag = std::size_t{rounds} * stop_count_;
    const std::atomic<bool>* const stop = current_stop_flag();
    std::size_t next = 0;  // the first entry of a tag not yet computed, in by_tag_
    for (std::uint32_t first = 0; first < tags_; first += BLOCK) {
        // Tags without targets keep no labels: their floors stay unreached.
        block_.assign(BLOCK * 2 * per_tag, UNREACHED);
        for (; next < by_tag_.size() && tags[by_tag_[next]] < first + BLOCK;) {
            const std::uint32_t tag = tags[by_tag_[next]];
            require(tag < tags_, "tag outside the search's targets");
            alone_.egress.clear();
            for (; next < by_tag_.size() && tags[by_tag_[next]] == tag; ++next)
                alone_.egress.push_back(request.egress[by_tag_[next]]);
            stop_if_raised(stop);
            one_tag_.compute(timetable, day, alone_, reads, sources, first_deadline);
            for (const bool by_ride : {true, false}) {
                const std::span<const std::uint32_t> floors = one_tag_.floors(by_ride);
                require(floors.size() == per_tag, "floors of another shape");
                std::copy(floors.begin(), floors.end(),
                          block_.begin() + static_cast<std::ptrdiff_t>(((tag - first) * 2 + (by_ride ? 0 : 1)) * per_tag));
            }
        }
        place_block(first);
    }
}

void TagFloors::place_block(std::uint32_t first) {
    const std::uint32_t width = std::min(BLOCK, tags_ - first);
    const std::size_t per_tag = block_.size() / (BLOCK * 2);
    const std::uint32_t rounds = static_cast<std::uint32_t>(per_tag / stop_count_);
    for (std::uint32_t round = 1; round < rounds; ++round) {
        for (std::uint32_t s = 0; s < stop_count_; ++s) {
            const std::size_t from = std::size_t{round} * stop_count_ + s;
            for (const bool by_ride : {true, false}) {
                std::uint32_t* const to = floors_.data() + row(round, by_ride, StopIdx(s)) + first;
                const std::uint32_t* const of_tags = block_.data() + (by_ride ? 0 : per_tag) + from;
                for (std::uint32_t b = 0; b < width; ++b) to[b] = of_tags[std::size_t{b} * 2 * per_tag];
            }
        }
    }
}

}  // namespace tarnio::reverse::search
