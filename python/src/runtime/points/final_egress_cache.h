#pragma once
// The final egress of every stop is the same for every door-to-door query
// over one walking graph with the same walking speed, cutoff and snap
// distance, and linking all stop coordinates costs far more than a search.
// This cache keeps the few egress tables recent queries asked for, keyed by
// the street generation they were linked on and the three walking values
// (compared bit for bit), and hands them out as shared, immutable tables so
// that concurrent queries on one network read them without copying.
//
// It is derived data: never saved, and a copied or moved network starts
// with an empty cache (a loaded network is a new value). Entries of an
// older street generation are never returned; installers that change what
// the walks depend on in place clear it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "streets/stop_walks.h"
#include "support/kept_entries.h"

namespace tarnio::points {

struct EgressKey {
    std::uint64_t streets_generation = 0;
    double speed = 0.0;
    double cutoff = 0.0;
    double snap_distance = 0.0;

    // Bit for bit: the key must never pair a table with walking values
    // that only compare equal.
    bool same_as(const EgressKey& other) const noexcept;
};

using SharedFinalEgress = std::shared_ptr<const streets::FinalEgress>;
using SharedStopLocations = std::shared_ptr<const streets::StopLocations>;

class FinalEgressCache {
public:
    // The tables kept at once; the least recently added goes first.
    static constexpr std::size_t CAPACITY = 4;

    // The table for key, computing it when none is kept. The computation
    // runs outside the lock (it runs parallel work of its own); two threads
    // that miss together both compute, and the first table stored is the
    // one every later call gets.
    SharedFinalEgress find_or_compute(const EgressKey& key,
                                      const std::function<streets::FinalEgress()>& compute) const;

    // The stop locations for key (only its street generation and snap
    // distance matter), snapped when none are kept, alike.
    SharedStopLocations find_or_compute_locations(const EgressKey& key,
                                                  const std::function<streets::StopLocations()>& compute) const;

    void clear() const noexcept {
        tables_.clear();
        locations_.clear();
    }

    // Tables kept, and the bytes their rows and cells hold (the kept stop
    // locations included).
    std::size_t table_count() const { return tables_.size(); }
    std::size_t bytes() const;

private:
    KeptEntries<std::pair<EgressKey, SharedFinalEgress>, CAPACITY> tables_;
    KeptEntries<std::pair<EgressKey, SharedStopLocations>, CAPACITY> locations_;
};

// The bytes one egress table holds: its per-stop slots and its cells.
std::size_t egress_bytes(const streets::FinalEgress& egress) noexcept;

}  // namespace tarnio::points
