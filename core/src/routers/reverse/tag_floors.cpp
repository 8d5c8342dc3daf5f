#include "routers/reverse/tag_floors.h"

#include <algorithm>
#include <numeric>

#include "support/cancellation.h"
#include "support/errors.h"

namespace tarnio::reverse::search {

namespace {

// Floors a tagged search keeps at most: 256 MiB of them.
constexpr std::uint64_t MOST_TAG_FLOORS = std::uint64_t{1} << 26;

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
    floors_.assign(std::size_t{rounds - 1} * stop_count_ * 2 * tags_, UNREACHED);
    // The entries of each tag, in table order.
    by_tag_.resize(request.egress.size());
    std::iota(by_tag_.begin(), by_tag_.end(), 0u);
    std::stable_sort(by_tag_.begin(), by_tag_.end(), [&](std::uint32_t a, std::uint32_t b) { return tags[a] < tags[b]; });
    alone_ = request;
    const std::atomic<bool>* const stop = current_stop_flag();
    for (std::size_t first = 0; first < by_tag_.size();) {
        const std::uint32_t tag = tags[by_tag_[first]];
        require(tag < tags_, "tag outside the search's targets");
        alone_.egress.clear();
        std::size_t last = first;
        for (; last < by_tag_.size() && tags[by_tag_[last]] == tag; ++last)
            alone_.egress.push_back(request.egress[by_tag_[last]]);
        first = last;
        stop_if_raised(stop);
        one_tag_.compute(timetable, day, alone_, reads, sources, first_deadline);
        for (std::uint32_t round = 1; round < rounds; ++round) {
            for (std::uint32_t s = 0; s < stop_count_; ++s) {
                const StopIdx at(s);
                floors_[row(round, true, at) + tag] = one_tag_.floor(round, true, at);
                floors_[row(round, false, at) + tag] = one_tag_.floor(round, false, at);
            }
        }
    }
}

}  // namespace tarnio::reverse::search
