#pragma once
// The per-stop Pareto bag of the multicriteria transit searches, and the
// label records their arenas hold.
//
// A bag decides over four criteria, each better when smaller: the emissions
// bucket `key`, the number of rides `round`, the `arrival` and the effective
// arrival (arrival + accumulated route slack). Raw grams only break a full
// tie. Two modes:
//
// - exact (`plain`): no tolerance and no route slacks. Entries carry slack 0
//   and the bag is a strict Pareto set with move-to-front, so the entry that
//   just dominated or was just admitted is met first by the next scan;
// - relaxed: an entry dominates a candidate only when the candidate's
//   effective arrival is later by at least the tolerance, so near-equal
//   alternatives survive side by side. Nothing is reordered.
//
// Bags are short lists scanned linearly; removal is one compaction pass in
// place, and the list only grows by appending, so a warm bag allocates
// nothing.
#include <cstdint>
#include <span>
#include <vector>

namespace tarnio::mcraptor::bag {

// One admitted label at a stop: the comparison fields only.
struct Entry {
    std::int64_t key = 0;  // emissions bucket, computed by the caller
    double grams = 0.0;
    std::uint32_t arrival = 0;
    std::uint32_t slack = 0;  // accumulated route slack; 0 in the exact mode
    std::uint8_t round = 0;   // rides
    std::uint8_t flag = 0;    // set by the caller: admitted over a metered item
    // Set by the caller after an admission, 0 from every insertion: which
    // of its own records the entry stands for (1-based).
    std::uint32_t record = 0;
};

// What a probed insertion examined.
struct BagProbe {
    std::uint32_t examined = 0;         // dominance scan: dominator's slot + 1, or the length
    std::uint32_t retain_examined = 0;  // removal pass: the length before it, 0 on a rejection
    std::uint32_t bag_len = 0;          // length before the call
    friend bool operator==(const BagProbe&, const BagProbe&) = default;
};

// The outcome of a ride arrival under a footpath meter.
enum class TransitResult : std::uint8_t {
    Admitted = 0,
    Rejected = 1,      // an unflagged entry dominates
    FlaggedOnly = 2,   // only flagged entries dominate: the bag is unchanged
};

// A candidate for a bag.
struct Candidate {
    std::uint32_t arrival = 0;
    std::uint32_t slack = 0;
    std::int64_t key = 0;
    std::uint8_t round = 0;
    double grams = 0.0;
};

class Bag {
public:
    // Exact mode: the admitted entry ends at slot 0; a rejecting dominator
    // swaps with slot 0. Stores slack 0.
    bool insert(std::uint32_t arrival, std::int64_t key, std::uint8_t round, double grams);
    bool insert_probed(std::uint32_t arrival, std::int64_t key, std::uint8_t round, BagProbe& probe, double grams);

    // `plain`: exactly insert (the slack is ignored); otherwise the relaxed
    // insertion, which appends the admitted entry and moves nothing.
    bool insert_label(bool plain, std::uint32_t arrival, std::uint32_t slack, std::int64_t key, std::uint8_t round,
                      double grams, std::uint32_t tolerance);
    bool insert_label_probed(bool plain, std::uint32_t arrival, std::uint32_t slack, std::int64_t key,
                             std::uint8_t round, double grams, std::uint32_t tolerance, BagProbe& probe);

    // A ride arrival where some entries were admitted over metered edges
    // (flag 1): rejected outright only by an unflagged dominator. Admission
    // appends the entry (either mode).
    TransitResult insert_transit(bool plain, std::uint32_t arrival, std::uint32_t slack, std::int64_t key,
                                 std::uint8_t round, double grams, std::uint32_t tolerance);

    std::span<const Entry> entries() const noexcept { return entries_; }
    std::size_t size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    // Empties the bag, keeping its memory for reuse.
    void clear() noexcept { entries_.clear(); }
    // Where the caller marks the entry it just admitted.
    Entry& front() noexcept { return entries_.front(); }
    Entry& back() noexcept { return entries_.back(); }

private:
    template <bool Probed>
    bool insert_exact(const Candidate& candidate, BagProbe* probe);
    template <bool Probed>
    bool insert_slack(const Candidate& candidate, std::uint32_t tolerance, BagProbe* probe);
    // Drops every entry the candidate beats by the relaxed rule; returns
    // how many entries it looked at.
    std::uint32_t remove_relaxed(const Candidate& candidate, std::uint32_t tolerance);
    void append(const Candidate& candidate);

    std::vector<Entry> entries_;
};

// The dominance rules, exposed for the destination sets' tests and for
// other engines sharing the bag.
bool dominates_exact(const Entry& entry, const Candidate& candidate) noexcept;
bool dominates_relaxed(const Entry& entry, const Candidate& candidate, std::uint32_t tolerance) noexcept;

// One record of a search's label arena. Other records refer to labels by
// their u32 index; labels are appended and never removed.
struct Label {
    enum class Kind : std::uint16_t { Access = 0, Ride = 1, Walk = 2 };

    double grams = 0.0;
    std::uint32_t arrival = 0;
    std::uint32_t stop = 0;       // the stop reached
    std::uint32_t departure = 0;  // of the pass that created it
    std::uint32_t slack = 0;
    std::uint32_t parent = 0;     // ride: the boarding label; walk: the ride walked from
    std::uint32_t detail = 0;     // ride: the DayView slot; walk: the footpath's seconds
    std::uint16_t board_position = 0;
    std::uint16_t alight_position = 0;
    Kind kind = Kind::Access;

    std::uint32_t slot() const noexcept { return detail; }
    std::uint32_t seconds() const noexcept { return detail; }
};
static_assert(sizeof(Label) == 40, "Label is the arena's record; keep its size a conscious choice");

}  // namespace tarnio::mcraptor::bag
