#pragma once
// The records of a McTBTR search: ride segments, trip-bag entries,
// destination labels, the prune envelope and the destination tables the
// matrix products hand in.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "emissions/least_cost_key.h"
#include "routers/cost_row/least_cost.h"
#include "routers/mcraptor/targets.h"
#include "timetable/ids.h"
#include "timetable/timetable.h"

namespace tarnio::mctbtr {

// One ride: a trip boarded from an access, a same-stop transfer or a walk.
struct Segment {
    enum class Origin : std::uint8_t { Access = 0, Transfer = 1, Walk = 2 };

    double grams = 0.0;  // of the label at boarding
    Origin origin = Origin::Access;
    std::uint32_t from = 0;     // access: the stop; otherwise the parent segment
    std::uint32_t seconds = 0;  // access: its walk; walk: the footpath's seconds; transfer: 0
    StopPosition parent_position = 0;  // alighting position on the parent
    std::uint32_t slot = 0;
    std::uint32_t departure = 0;  // of the pass it descends from
    StopPosition board_position = 0;
};

enum class SegmentState : std::uint8_t { Pending = 0, Scanned = 1, Cancelled = 2 };

struct TripBagEntry {
    double norm_grams = 0.0;  // grams extrapolated back to the trip's first stop
    std::int64_t key = 0;
    std::uint32_t segment = 0;
    StopPosition board_position = 0;
};

// A final walk, or a walk-only label's access walk.
struct FinalWalk {
    std::uint32_t stop = 0;
    std::uint32_t seconds = 0;
    friend bool operator==(const FinalWalk&, const FinalWalk&) = default;
};

namespace scan {

// A destination label. `segment` NONE: reached without a ride.
struct Arrived {
    std::int64_t key = 0;
    double grams = 0.0;
    std::optional<FinalWalk> walk;
    std::uint32_t departure = 0;
    std::uint32_t arrival = 0;
    std::uint32_t segment = 0;
    StopPosition alight_position = 0;
    friend bool operator==(const Arrived&, const Arrived&) = default;
};

// Offers a label to a destination list: rejected by a label departing no
// earlier, arriving no later, in no higher bucket (an exact tie on all
// three decided by grams); otherwise it drops what it beats and is
// appended.
void offer(std::vector<Arrived>& labels, const Arrived& label);

}  // namespace scan

// Per arrival time the least key of the destination labels arriving no
// later: what a candidate must beat to be worth expanding.
class PruneEnvelope {
public:
    void build(std::span<const scan::Arrived> labels);
    void clear() noexcept {
        arrivals_.clear();
        keys_.clear();
    }
    // Whether a label arriving at `arrival` with `key` can only lead to
    // labels the envelope already beats.
    bool prunes(std::uint32_t arrival, std::int64_t key) const noexcept;

    std::span<const std::uint32_t> arrivals() const noexcept { return arrivals_; }
    std::span<const std::int64_t> keys() const noexcept { return keys_; }

private:
    std::vector<std::pair<std::uint32_t, std::int64_t>> scratch_;
    std::vector<std::uint32_t> arrivals_;
    std::vector<std::int64_t> keys_;
};

// The best label per destination slot of a least-emissions matrix.
struct FoldRecord {
    enum Kind : std::uint8_t { AtStop = 0, ByWalk = 1, Empty = 2 };
    double grams = 0.0;
    std::uint32_t elapsed = 0;
    std::uint32_t segment = 0;
    StopPosition alight_position = 0;
    std::uint8_t kind = Empty;
    bool keyed = false;  // `key` priced: only when a near tie asks for it
    double key = 0.0;    // the least-cost key of the label's plain sum
    friend bool operator==(const FoldRecord&, const FoldRecord&) = default;
};

struct LeastEmissionsFold {
    std::optional<std::uint32_t> budget;  // the longest elapsed time folded
    std::span<const std::uint32_t> slot_of_stop;  // per stop: 0 none, else slot + 1
    std::vector<FoldRecord> records;             // per slot
    std::uint32_t rides = 256;                   // the most rides a folded label has
    double ride_slack = 0.0;  // grams a ride's label grams may stray beyond rounding (McTbtrEngine::ride_slack)

    // Fewest grams, then least elapsed, grams compared by the least-cost
    // key of the plain sum of the label's rides (costs::label_beats: the
    // label grams decide where they settle it); a NaN never replaces a
    // record. `plain_grams(grams, segment, position)` is the plain sum of
    // the label of these grams that alights from `segment` at `position`.
    template <class PlainGrams>
    void update(std::uint32_t stop, double grams, std::uint32_t elapsed, std::uint32_t segment,
                StopPosition position, std::uint8_t kind, const PlainGrams& plain_grams) {
        const std::uint32_t entry = slot_of_stop[stop];
        if (entry == 0) return;
        if (budget && elapsed > *budget) return;
        FoldRecord& record = records[entry - 1];
        std::optional<double> key;
        if (record.kind != FoldRecord::Empty) {
            const auto offered_key = [&] {
                key = emissions::least_cost_key(plain_grams(grams, segment, position));
                return *key;
            };
            const auto kept_key = [&] {
                if (!record.keyed)
                    record.key =
                        emissions::least_cost_key(plain_grams(record.grams, record.segment, record.alight_position));
                record.keyed = true;
                return record.key;
            };
            if (!costs::label_beats(grams, elapsed, offered_key, record.grams, record.elapsed, kept_key, rides,
                                    ride_slack))
                return;
        }
        record = FoldRecord{grams, elapsed, segment, position, kind, key.has_value(), key.value_or(0.0)};
    }
};

// The per-slot destination lists of a frontier matrix.
struct DestinationSlots {
    bool egress_mode = false;
    std::span<const std::uint32_t> slot_of_stop;  // stop mode: per stop 0 none, else slot + 1
    std::span<const std::vector<mcraptor::search::SlotEgress>> egress_by_stop;  // egress mode
    std::vector<std::vector<scan::Arrived>> lists;  // per slot
};

// Pareto street legs of a point query: they replace the request's access
// and egress lists and carry grams of their own.
struct StreetAccess {
    double grams = 0.0;
    std::uint32_t stop = 0;
    std::uint32_t seconds = 0;
};
struct StreetEgress {
    std::uint32_t stop = 0;
    std::uint32_t seconds = 0;
    double grams = 0.0;
};
struct StreetLegs {
    std::vector<StreetAccess> access;
    std::vector<StreetEgress> egress;
};

}  // namespace tarnio::mctbtr
