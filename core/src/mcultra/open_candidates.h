#pragma once
// The candidates of the second rides while the final walks run: which of
// their walks can still be emitted, and, for a label about to be walked
// on, the latest arrival of a candidate it could still beat.
//
// A candidate is open while it has not left the queue, may still be held
// when it does, and its walk has not been emitted. It can no longer be held
// once a label has pushed it out of its bag: that label beats it (a tied
// candidate would have been rejected), a bag only improves, so no candidate
// of its arrival and grams can enter the bag again. A label beats a candidate only if it arrives no later and
// emits no more, and walking only delays it, so a label arriving after
// every open candidate with at least its grams can change no open
// candidate's fate; nor can the labels it would beat, which arrive no
// earlier with no fewer grams. Candidates only close, so such a label and
// all walks from it may be dropped.
#include <cstdint>
#include <vector>

#include "timetable/ids.h"

namespace tarnio::mcultra {

class OpenCandidates {
public:
    // Starts a departure's final walks with no candidates.
    void clear();
    // Registers the next candidate (indices count from 0) with its walk's
    // (from, to) key, its grams and its arrival.
    std::uint32_t add(std::uint64_t pair, StopIdx stop, double emissions, std::uint32_t arrival);
    // Groups the candidates by walk; call once after the last add.
    void open();

    std::size_t size() const noexcept { return candidates_.size(); }
    // Walks not yet emitted that an open candidate still carries.
    std::size_t live_walks() const noexcept { return live_walks_; }
    // Candidates not out of the queue whose walk is not emitted.
    std::size_t open_count() const noexcept { return open_count_; }
    // Calls visit(stop, emissions, arrival) for each open candidate.
    template <class Visit>
    void for_each_open(Visit&& visit) const {
        for (const Candidate& candidate : candidates_)
            if (!candidate.left && !candidate.lost && !walks_[candidate.walk].closed)
                visit(candidate.stop, candidate.emissions, candidate.arrival);
    }
    bool has_left(std::uint32_t candidate) const noexcept { return candidates_[candidate].left; }
    bool is_lost(std::uint32_t candidate) const noexcept { return candidates_[candidate].lost; }
    bool walk_closed(std::uint32_t candidate) const noexcept { return walks_[candidates_[candidate].walk].closed; }
    // The candidate left the queue, emitting its walk or not.
    void leave(std::uint32_t candidate, bool emitted);
    // The candidate can no longer be held (its walk is not emitted by it).
    void lose(std::uint32_t candidate);

    // One past the latest arrival of an open candidate whose grams a label
    // with `emissions` does not exceed (0 when there is none): a walked
    // label arriving at or after it beats no open candidate.
    std::uint64_t beatable_until(double emissions) const;

private:
    struct Candidate {
        std::uint64_t pair;
        StopIdx stop;
        double emissions;
        std::uint32_t arrival;
        std::uint32_t walk = 0;  // index into walks_
        std::uint32_t rank = 0;  // position by falling grams
        bool left = false;
        bool lost = false;  // pushed out of its bag: cannot be held
    };
    struct Walk {
        std::uint32_t first_member;  // into members_
        std::uint32_t queued;        // members still in the queue that may be held
        bool closed = false;         // emitted, or no member can emit it
    };

    void close(std::uint32_t candidate);
    void set_latest(std::uint32_t rank, std::uint64_t value);

    std::vector<Candidate> candidates_;
    std::vector<Walk> walks_;
    std::vector<std::uint32_t> members_;   // candidates grouped by walk
    std::vector<std::uint32_t> by_grams_;  // candidates by rank
    std::vector<double> ranked_grams_;     // grams by rank (falling; NaN first, as +infinity)
    std::vector<std::uint64_t> latest_;    // max tree over ranks of arrival + 1 (0: closed)
    std::size_t leaves_ = 1;
    std::size_t live_walks_ = 0;
    std::size_t open_count_ = 0;
};

}  // namespace tarnio::mcultra
