#pragma once
// Arrivals at destinations: the Pareto sets a McRAPTOR search collects over
// (later departure, lower bucket, earlier effective arrival), and the test
// that prunes candidates a collected arrival already beats.
#include <cstdint>
#include <span>
#include <vector>

#include "routers/time_sums.h"

namespace tarnio::mcraptor::search {

// One destination label: the departure of the pass that found it, the
// arrival with egress, and the arena label at the egress stop.
struct Arrived {
    std::int64_t key = 0;
    double grams = 0.0;
    std::uint32_t departure = 0;
    std::uint32_t arrival = 0;
    std::uint32_t slack = 0;
    std::uint32_t label = 0;

    std::uint32_t effective() const noexcept { return saturating_sum(arrival, slack); }
    friend bool operator==(const Arrived&, const Arrived&) = default;
};

// Appended at the end, never reordered; rides are not a criterion here.
class DestinationBag {
public:
    // Admits the candidate unless an entry departing no earlier, in no
    // higher bucket, arrives no later (within the tolerance; an exact tie
    // is decided by grams, NaN never dominating). Admission first removes
    // what the candidate beats the same way. Returns whether it was admitted.
    bool insert(const Arrived& candidate, std::uint32_t tolerance);

    // Whether a candidate of this departure, bucket, grams and effective
    // arrival can only lead to arrivals an entry already beats: some entry
    // departs no earlier, in no higher bucket, and arrives no later by the
    // tolerance, unless it ties exactly and costs more grams.
    bool prunes(std::uint32_t departure, std::int64_t key, double grams, std::uint32_t effective,
                std::uint32_t tolerance) const noexcept;

    std::span<const Arrived> entries() const noexcept { return entries_; }
    bool empty() const noexcept { return entries_.empty(); }
    std::size_t size() const noexcept { return entries_.size(); }

private:
    std::vector<Arrived> entries_;
};

}  // namespace tarnio::mcraptor::search
