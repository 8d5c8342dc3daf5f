#pragma once
// Which trips a label of a one-trip bag need not ride in the second rides,
// because another label of the bag rides them and beats its rides there.
//
// For each label i of the bag at a lane and position: the first slot from
// which some other label j boards every trip i boards and its ride on it
// beats i's ride on it at every stop. Such a j has:
// - grams g_j <= g_i, so at every stop of a shared trip its two-trip label
//   arrives with i's and carries no more grams: the ride adds the same
//   kilometres times the same factor to both, and the sum and its rounding
//   never fall as the grams before them rise;
// - at a full tie, a label that prevails: j's ride a witness, or both
//   rides candidates and j's offered first (j before i in the bag);
// - an earliest trip e_j at or after e_i: the trips i boards at or after
//   e_j are cleaner than every trip from e_i on before them, so j, which
//   needs them cleaner only than the trips from e_j on, boards them too.
// i then skips the trips from the smallest such e_j on. Why that changes
// nothing. Each two-trip bag keeps, after a run of offers, exactly the
// offers that no earlier offer dominates and no later one pushes out (an
// offer pushed out or rejected is beaten by something still held or by an
// earlier offer, dominance being transitive, full ties and the first-wins
// rule at ties of one kind included). An offer beaten in this sense by
// another offer that is still made is therefore never kept and never
// decides another offer's fate: whatever it would beat, its beater beats.
// The skips chain (j may skip the trip for k) but never in a circle (the
// grams of one bag's labels are distinct, so they fall along the chain),
// and the last label of a chain rides. The stops the second rides mark
// stay the same: where a skipped offer would have been kept, the earliest
// offer that beats it is kept.
//
// All of this leans on dominance being transitive, which NaN grams break
// (a NaN label arriving earlier beats a later one, and is beaten by one
// arriving earlier still, whatever their grams). NaN needs an infinite
// ride or a non-finite distance, so the skips run only where every ride
// gives finite grams (Search::grams_stay_finite); then no label, offer or NaN flag
// of the departure is NaN or infinite.
//
// Finding the j. Without NaN a bag holds no two labels of one arrival and
// its grams fall as arrivals rise, so g_j <= g_i for j != i exactly when j
// arrives after i; and a label that arrives later boards no earlier trip
// (the earliest boardable trip never comes earlier for a later time), so
// e_j >= e_i follows, and of the js the one that arrives first has the
// smallest e_j (no trip at all, if even it has none). Which labels qualify
// does not depend on the lane, only their e_j does: per label, the
// earliest-arriving later label whose ride is a witness, and, for a
// candidate's ride, the earliest-arriving later candidate's ride earlier in
// the bag, are found once per stop (find), and each lane reads their
// earliest trips (slots_beaten).
#include <cstdint>
#include <span>
#include <vector>

#include "mcultra/labels.h"

namespace tarnio::mcultra {

class RidersBeating {
public:
    // The riders that qualify for each label of `bag`, a one-trip bag
    // without NaN grams; `walks` names each label's walk, NO_WALK when its
    // rides are witnesses.
    void find(std::span<const OneLabel> bag, std::span<const std::uint32_t> walks);
    // Per label of the bag passed to find, given each label's earliest
    // boardable slot at a lane and position (NO_SLOT's value: none), the
    // first slot from which it need not ride (NO_SLOT's value: none).
    void slots_beaten(std::span<const std::uint32_t> first_slots, std::vector<std::uint32_t>& beaten_from) const;

private:
    static constexpr std::uint32_t NO_RIDER = 0xFFFFFFFF;
    // Per label, the earliest-arriving later witness ride, and for a
    // candidate's ride the earliest-arriving later candidate's ride earlier
    // in the bag; NO_RIDER when there is none.
    std::vector<std::uint32_t> witness_;
    std::vector<std::uint32_t> candidate_;
};

}  // namespace tarnio::mcultra
