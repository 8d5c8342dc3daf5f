/*
 * Tracks which candidates can still emit their walk and answers, by grams, how late the last of
 * them arrives. After the adds, open() groups the candidates by walk and ranks them by falling
 * grams under a max tree of arrivals. From then on leave and lose only take candidates out, so the
 * answer for given grams never rises.
 */
#include "mcultra/open_candidates.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarnio::mcultra {
namespace {

// NaN grams compare with nothing, so a candidate holding them can be beaten
// by any label: it ranks as +infinity.
double rank_grams(double grams) { return std::isnan(grams) ? std::numeric_limits<double>::infinity() : grams; }

}  // namespace

// The ranks and the tree keep their old contents until open() rebuilds them, so beatable_until
// must wait for it.
void OpenCandidates::clear() {
    candidates_.clear();
    walks_.clear();
    live_walks_ = 0;
    open_count_ = 0;
}

std::uint32_t OpenCandidates::add(std::uint64_t pair, StopIdx stop, double emissions, std::uint32_t arrival) {
    candidates_.push_back({pair, stop, emissions, arrival});
    return static_cast<std::uint32_t>(candidates_.size() - 1);
}

void OpenCandidates::open() {
    const std::uint32_t count = static_cast<std::uint32_t>(candidates_.size());
    members_.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) members_[i] = i;
    // Puts the members of a walk side by side, which close() needs to find them from first_member
    // on.
    std::sort(members_.begin(), members_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return candidates_[a].pair != candidates_[b].pair ? candidates_[a].pair < candidates_[b].pair : a < b;
    });
    for (std::uint32_t i = 0; i < count; ++i) {
        Candidate& member = candidates_[members_[i]];
        if (i == 0 || candidates_[members_[i - 1]].pair != member.pair) walks_.push_back({i, 0});
        member.walk = static_cast<std::uint32_t>(walks_.size() - 1);
        ++walks_.back().queued;
    }
    live_walks_ = walks_.size();
    open_count_ = count;

    by_grams_.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) by_grams_[i] = i;
    // Equal grams may land in either order, as a query's prefix takes in all of them or none.
    std::sort(by_grams_.begin(), by_grams_.end(), [&](std::uint32_t a, std::uint32_t b) {
        return rank_grams(candidates_[a].emissions) > rank_grams(candidates_[b].emissions);
    });
    ranked_grams_.resize(count);
    // Five candidates get 8 leaves: ranks 0 to 4 sit at nodes 8 to 12, and nodes 13 to 15 stay 0,
    // which never wins a maximum.
    leaves_ = 1;
    while (leaves_ < count) leaves_ *= 2;
    latest_.assign(2 * leaves_, 0);
    for (std::uint32_t r = 0; r < count; ++r) {
        Candidate& candidate = candidates_[by_grams_[r]];
        candidate.rank = r;
        ranked_grams_[r] = rank_grams(candidate.emissions);
        // The sum is 64 bits wide, so the largest arrival does not wrap to the 0 that marks a
        // closed candidate.
        latest_[leaves_ + r] = std::uint64_t{candidate.arrival} + 1;
    }
    for (std::size_t node = leaves_ - 1; node > 0; --node)
        latest_[node] = std::max(latest_[2 * node], latest_[2 * node + 1]);
}

void OpenCandidates::set_latest(std::uint32_t rank, std::uint64_t value) {
    std::size_t node = leaves_ + rank;
    latest_[node] = value;
    // Reads both children again at each level, because the value may have fallen below the
    // sibling's.
    for (node /= 2; node > 0; node /= 2) latest_[node] = std::max(latest_[2 * node], latest_[2 * node + 1]);
}

void OpenCandidates::close(std::uint32_t candidate) {
    Walk& walk = walks_[candidates_[candidate].walk];
    walk.closed = true;
    --live_walks_;
    for (std::uint32_t i = walk.first_member;
         i < members_.size() && candidates_[members_[i]].walk == candidates_[candidate].walk; ++i) {
        const Candidate& member = candidates_[members_[i]];
        // These were zeroed and uncounted when they left or were lost; callers set the flag before
        // closing, so no member is subtracted twice.
        if (member.left || member.lost) continue;
        set_latest(member.rank, 0);
        --open_count_;
    }
}

void OpenCandidates::leave(std::uint32_t candidate, bool emitted) {
    Candidate& left = candidates_[candidate];
    left.left = true;
    Walk& walk = walks_[left.walk];
    // Already off the counts, through close() or lose(); the left flag is still set above, since
    // has_left must hold for it too.
    if (walk.closed || left.lost) return;
    set_latest(left.rank, 0);
    --open_count_;
    --walk.queued;
    if (emitted || walk.queued == 0) close(candidate);
}

void OpenCandidates::lose(std::uint32_t candidate) {
    Candidate& lost = candidates_[candidate];
    if (lost.left || lost.lost) return;
    lost.lost = true;
    Walk& walk = walks_[lost.walk];
    if (walk.closed) return;
    set_latest(lost.rank, 0);
    --open_count_;
    if (--walk.queued == 0) close(candidate);
}

std::uint64_t OpenCandidates::beatable_until(double emissions) const {
    // The candidates whose grams the label does not exceed: a prefix of the
    // ranks (all of them for NaN, which exceeds nothing).
    const std::size_t prefix =
        std::isnan(emissions)
            ? ranked_grams_.size()
            : static_cast<std::size_t>(std::partition_point(ranked_grams_.begin(), ranked_grams_.end(),
                                                            [&](double grams) { return grams >= emissions; }) -
                                       ranked_grams_.begin());
    std::uint64_t latest = 0;
    // Climbs from both ends of the half-open leaf range, taking a node where its parent would
    // reach outside. With 8 leaves and a prefix of 5 it reads node 12 (rank 4) and node 2 (ranks 0
    // to 3); an empty prefix gives 0.
    for (std::size_t low = leaves_, high = leaves_ + prefix; low < high; low /= 2, high /= 2) {
        if (low & 1) latest = std::max(latest, latest_[low++]);
        if (high & 1) latest = std::max(latest, latest_[--high]);
    }
    return latest;
}

}  // namespace tarnio::mcultra
