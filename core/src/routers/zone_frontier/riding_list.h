#pragma once
// RidingList: the ridings of one pattern scan, in the order they joined, grouped by the
// run they ride (a trip in one day slot) so that a candidate meets only the
// ridings of its own run. A riding that a later one beats leaves a gap
// rather than moving the others, so the survivors always stand in the
// order in which they joined; the gaps are closed once they outnumber the
// survivors. Storage is kept from scan to scan.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnio::zone_frontier {

template <class Riding>
class RidingList {
public:
    // Empties the list for the scan of a pattern whose trips are
    // first_trip .. first_trip + trip_count - 1.
    void reset(std::uint32_t first_trip, std::size_t trip_count) {
        for (const std::uint32_t run : touched_runs_) {
            runs_[run].clear();
            touched_[run] = 0;
        }
        touched_runs_.clear();
        ridings_.clear();
        alive_.clear();
        gaps_ = 0;
        first_trip_ = first_trip;
        if (runs_.size() < 2 * trip_count) {
            runs_.resize(2 * trip_count);
            touched_.resize(2 * trip_count, 0);
        }
    }

    // The candidate joins unless beats(riding, candidate) holds for a riding
    // of its run; the ridings of its run that it beats leave.
    template <class Beats>
    void admit(const Riding& candidate, Beats&& beats) {
        const std::uint32_t run = run_of(candidate);
        std::vector<std::uint32_t>& members = runs_[run];
        for (const std::uint32_t held : members)
            if (beats(ridings_[held], candidate)) return;
        std::size_t kept = 0;
        for (const std::uint32_t held : members) {
            if (beats(candidate, ridings_[held])) {
                alive_[held] = 0;
                ++gaps_;
            } else {
                members[kept++] = held;
            }
        }
        members.resize(kept);
        if (touched_[run] == 0) {
            touched_[run] = 1;
            touched_runs_.push_back(run);
        }
        members.push_back(static_cast<std::uint32_t>(ridings_.size()));
        ridings_.push_back(candidate);
        alive_.push_back(1);
        if (gaps_ > ridings_.size() / 2) close_gaps();
    }

    // visit(riding) for every riding, in joining order.
    template <class Visit>
    void for_each(Visit&& visit) const {
        for (std::size_t i = 0; i < ridings_.size(); ++i)
            if (alive_[i] != 0) visit(ridings_[i]);
    }

private:
    std::uint32_t run_of(const Riding& riding) const noexcept {
        return (riding.trip.value() - first_trip_) * 2 + (riding.day_offset != 0 ? 1 : 0);
    }

    void close_gaps() {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < ridings_.size(); ++i) {
            if (alive_[i] == 0) continue;
            ridings_[kept++] = ridings_[i];
        }
        ridings_.resize(kept);
        alive_.assign(kept, 1);
        gaps_ = 0;
        for (const std::uint32_t run : touched_runs_) runs_[run].clear();
        for (std::size_t i = 0; i < kept; ++i) runs_[run_of(ridings_[i])].push_back(static_cast<std::uint32_t>(i));
    }

    std::vector<Riding> ridings_;
    std::vector<std::uint8_t> alive_;
    std::vector<std::vector<std::uint32_t>> runs_;  // per run, its ridings' places in joining order
    std::vector<std::uint8_t> touched_;             // per run: received a riding since the reset
    std::vector<std::uint32_t> touched_runs_;       // those runs
    std::size_t gaps_ = 0;
    std::uint32_t first_trip_ = 0;
};

// RunLedger: the ridings every run has carried over all the rounds and
// passes of a search, each with the position it boarded at. A riding that
// one of them beats and that boards no earlier along the pattern adds
// nothing: the one held rode the same trip past every stop this one would
// alight at, on no more rides and as good a ticket, and what it landed
// there (or what beat it) is held in the bags already.
template <class Riding>
class RunLedger {
public:
    explicit RunLedger(std::size_t trip_count) : runs_(2 * trip_count) {}

    // True when beats(held, candidate) holds for a held riding of its run
    // that boarded no later; otherwise the candidate is recorded, and the
    // held ridings it beats from no later a position leave. The newest are
    // tried first.
    template <class Beats>
    bool covers(const Riding& candidate, Beats&& beats) {
        std::vector<Riding>& held = runs_[run_of(candidate)];
        for (auto riding = held.rbegin(); riding != held.rend(); ++riding)
            if (riding->board_pos <= candidate.board_pos && beats(*riding, candidate)) return true;
        std::erase_if(held, [&](const Riding& riding) {
            return candidate.board_pos <= riding.board_pos && beats(candidate, riding);
        });
        held.push_back(candidate);
        return false;
    }

private:
    static std::size_t run_of(const Riding& riding) noexcept {
        return std::size_t{riding.trip.value()} * 2 + (riding.day_offset != 0 ? 1 : 0);
    }

    std::vector<std::vector<Riding>> runs_;  // per run, the ridings held, oldest first
};

}  // namespace tarnio::zone_frontier
