/*
 * Lays the footpaths out for fast walking: edges sorted by seconds within each stop, with metres,
 * covered counts and compact or wide steps in parallel arrays. One position means the same edge in
 * each of them, so all are filled from the same sorted list. The covered counts are found by
 * comparing, for every edge p -> x, the two-step walks through x with the direct edges of p.
 */
#include "ultra/walk_steps.h"

#include <algorithm>
#include <limits>

namespace tarnio::ultra {
namespace {

constexpr std::uint32_t NOT_DIRECT = std::numeric_limits<std::uint32_t>::max();
// Largest value a 16-bit step field can hold.
constexpr std::uint32_t COMPACT_LIMIT = std::numeric_limits<std::uint16_t>::max();

// Per stop, the fastest edge to it from the stop whose edges are being
// compared; entries are written only through set() and cleared through the
// same list.
class DirectSeconds {
public:
    explicit DirectSeconds(std::uint32_t stop_count) : seconds_(stop_count, NOT_DIRECT) {}

    void set(std::span<const Transfer> edges) {
        for (const Transfer& t : edges) {
            // Parallel edges to one target keep the smallest time, whatever their order.
            std::uint32_t& entry = seconds_[t.target.index()];
            entry = std::min(entry, t.seconds);
        }
    }
    // Must be given the list that set() was given. Resetting just those targets costs the length
    // of the list instead of one write per stop.
    void clear(std::span<const Transfer> edges) {
        for (const Transfer& t : edges) seconds_[t.target.index()] = NOT_DIRECT;
    }
    std::uint32_t operator[](StopIdx stop) const noexcept { return seconds_[stop.index()]; }

private:
    std::vector<std::uint32_t> seconds_;
};

// Each stop's edges by seconds, stably.
std::vector<Transfer> sorted_by_seconds(const Transfers& footpaths) {
    const auto offsets = footpaths.offsets();
    std::vector<Transfer> edges(footpaths.transfers().begin(), footpaths.transfers().end());
    for (std::size_t stop = 0; stop + 1 < offsets.size(); ++stop)
        std::stable_sort(edges.begin() + offsets[stop], edges.begin() + offsets[stop + 1],
                         [](const Transfer& a, const Transfer& b) { return a.seconds < b.seconds; });
    return edges;
}

// The covered run at the front of every edge's target list.
std::vector<std::uint32_t> covered_runs(std::span<const std::uint32_t> offsets, std::span<const Transfer> edges) {
    const auto stop_count = static_cast<std::uint32_t>(offsets.size() - 1);
    const auto list = [&](std::uint32_t stop) {
        return edges.subspan(offsets[stop], offsets[stop + 1] - offsets[stop]);
    };
    std::vector<std::uint32_t> covered(edges.size(), 0);
    DirectSeconds direct(stop_count);
    for (std::uint32_t p = 0; p < stop_count; ++p) {
        direct.set(list(p));
        for (std::uint32_t e = offsets[p]; e < offsets[p + 1]; ++e) {
            // Held in 64 bits so that adding the second step cannot wrap around and make a slow
            // detour look fast.
            const std::uint64_t first_step = edges[e].seconds;
            const std::span<const Transfer> onward = list(edges[e].target.value());
            std::uint32_t run = 0;
            while (run < onward.size()) {
                const Transfer& t = onward[run];
                const std::uint32_t via_p = direct[t.target];
                const bool back = t.target.value() == p;
                // With p -> x of 60 seconds and x -> z of 30, a direct p -> z of 90 covers the
                // edge and one of 91 ends the run. The way back to p needs no direct edge.
                if (!back && (via_p == NOT_DIRECT || via_p > first_step + t.seconds)) break;
                ++run;
            }
            // Edges after the first uncovered one are not counted, even if p would cover them.
            covered[e] = run;
        }
        direct.clear(list(p));
    }
    return covered;
}

bool fits_compact(const Transfers& footpaths) {
    // Stops number from 0, so a count of 65535 makes 65534 the largest target.
    if (footpaths.stop_count() > COMPACT_LIMIT) return false;
    return std::all_of(footpaths.transfers().begin(), footpaths.transfers().end(),
                       [](const Transfer& t) { return t.seconds <= COMPACT_LIMIT; });
}

}  // namespace

// The offsets stay valid after sorting because edges move only within their own stop's range.
WalkSteps::WalkSteps(const Transfers& footpaths) : offsets_(footpaths.offsets().begin(), footpaths.offsets().end()) {
    const std::vector<Transfer> edges = sorted_by_seconds(footpaths);
    covered_ = covered_runs(offsets_, edges);
    meters_.reserve(edges.size());
    for (const Transfer& t : edges) meters_.push_back(t.meters);
    compact_form_ = fits_compact(footpaths);
    if (compact_form_) {
        compact_.reserve(edges.size());
        for (const Transfer& t : edges)
            compact_.push_back(
                {static_cast<std::uint16_t>(t.target.value()), static_cast<std::uint16_t>(t.seconds)});
    } else {
        wide_.reserve(edges.size());
        for (const Transfer& t : edges) wide_.push_back({t.target.value(), t.seconds});
    }
}

StopIdx WalkSteps::source_of(std::uint32_t position) const noexcept {
    // Taking the last offset not above `position` passes over stops without edges. With offsets 0,
    // 2, 2, 5, position 2 finds the 5 at index 3 and so names stop 2, not the empty stop 1.
    const auto after = std::upper_bound(offsets_.begin(), offsets_.end(), position);
    return StopIdx(static_cast<std::uint32_t>(after - offsets_.begin() - 1));
}

}  // namespace tarnio::ultra
