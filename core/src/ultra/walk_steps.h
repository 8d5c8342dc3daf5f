#pragma once
// The footpaths as the time-only search's walks relax them: each stop's
// edges by seconds, in records as small as the set allows, and per edge
// p -> x how many of x's leading edges a label that arrived over p -> x
// cannot improve.
//
// A departure's walks read the edges of a few thousand stops, several
// megabytes of 16-byte records shared by every worker: the reads wait on
// memory. Where stops and seconds fit 16 bits, a step takes 4 bytes and a
// city's footpaths fit a core's own cache; metres are read only for the
// edges that improve a label.
//
// A walk relaxes x only after p, which set x's label, relaxed all of its
// own edges. An edge x -> z cannot then improve z when z is p itself or p
// has an edge to z no slower than the two steps p -> x -> z: z already
// holds at most p's arrival plus that edge, and labels only fall. Such
// edges need not be read. Whether p covers them is checked here edge by
// edge, so nothing is assumed of the footpaths (not even that they are
// closed under walking on): the count is the run of covered edges at the
// front of x's list, which the order by seconds makes long when nearby
// stops share their neighbours.
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "timetable/ids.h"
#include "transfers/transfers.h"

namespace tarnio::ultra {

// One edge as a walk reads it.
template <class Field>
struct Step {
    Field target;
    Field seconds;
};
using CompactStep = Step<std::uint16_t>;
using WideStep = Step<std::uint32_t>;

class WalkSteps {
public:
    explicit WalkSteps(const Transfers& footpaths);

    // Whether the steps are held as CompactStep (else as WideStep).
    bool compact() const noexcept { return compact_form_; }

    // The stop's edges by seconds in the form compact() says; edges of
    // equal seconds keep the order they have in the footpath set. None for
    // a stop beyond the set.
    template <class StepRecord>
    std::span<const StepRecord> from(StopIdx stop) const noexcept {
        if (stop.index() + 1 >= offsets_.size()) return {};
        const std::uint32_t begin = offsets_[stop.index()];
        return std::span(records<StepRecord>()).subspan(begin, offsets_[stop.index() + 1] - begin);
    }
    // The position of the stop's first edge; its k-th edge is at first + k.
    std::uint32_t first(StopIdx stop) const noexcept {
        return stop.index() + 1 < offsets_.size() ? offsets_[stop.index()] : 0;
    }
    double meters(std::uint32_t position) const noexcept { return meters_[position]; }
    // The stop whose edge lies at `position`.
    StopIdx source_of(std::uint32_t position) const noexcept;
    // How many of the target's leading edges the source of the edge at
    // `position` covers.
    std::uint32_t covered(std::uint32_t position) const noexcept { return covered_[position]; }

private:
    template <class StepRecord>
    const std::vector<StepRecord>& records() const noexcept {
        if constexpr (std::is_same_v<StepRecord, CompactStep>)
            return compact_;
        else
            return wide_;
    }

    std::vector<std::uint32_t> offsets_;
    bool compact_form_ = false;
    std::vector<CompactStep> compact_;
    std::vector<WideStep> wide_;
    std::vector<double> meters_;
    std::vector<std::uint32_t> covered_;
};

}  // namespace tarnio::ultra
