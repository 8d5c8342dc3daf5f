#pragma once
// The TBTR transfer set: for every slot of a DayView and every stop
// position where it can be left, the runs worth boarding next.
//
// Generation proposes, per alighting position, the earliest boardable run
// of every lane through the stop (and through each footpath target); the
// reduction that follows keeps a proposal only if riding on with it reaches
// some stop (or a footpath target of one) strictly earlier than staying on
// the source run, and no later than every competing proposal from the same
// or a later position. Equally good proposals all survive, so the searches
// keep every journey among equal arrivals that RAPTOR could pick.
//
// Stored as a two-level offset table (slot -> position entries -> targets)
// so that the search reaches a source's targets with two array reads. A set
// is only meaningful with the view it was generated from.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "codec/codec.h"
#include "routers/tbtr/slots.h"
#include "routers/tbtr/view.h"
#include "timetable/timetable.h"
#include "transfers/transfers.h"

namespace tarnio::tbtr {

// One transfer target: board slot `trip` at stop position `position`. The
// source is implied by where the record is stored.
struct TripTransfer {
    ViewTrip trip;
    StopPosition position = 0;
    friend bool operator==(const TripTransfer&, const TripTransfer&) = default;
};

class TransferSet {
public:
    // Per slot, one list of targets per stop position of its pattern.
    using SlotLists = std::vector<std::vector<TripTransfer>>;

    // The set of an empty view.
    TransferSet() = default;

    // Generates and reduces the transfers of every slot, in parallel on the
    // calling thread's task arena. The result does not depend on how the
    // work is scheduled. Footpaths beyond the set's stops are none; one
    // leading outside the timetable is an InternalError.
    static TransferSet for_view(const DayView& view, const Timetable& timetable, const Transfers& footpaths);

    // The offset table of per-slot lists given in slot order.
    static TransferSet assemble(std::span<const SlotLists> slots);

    // The targets of alighting from `slot` at `position`; InternalError
    // outside the set.
    std::span<const TripTransfer> from_trip_position(ViewTrip slot, StopPosition position) const;

    // One slot's target lists by stop position, for a scan that reads them
    // position after position.
    struct SlotTargets {
        const std::uint32_t* position_offsets;  // the slot's, one past its last position too
        const TripTransfer* transfers;
        std::span<const TripTransfer> at(StopPosition position) const noexcept {
            return {transfers + position_offsets[position], transfers + position_offsets[position + 1]};
        }
    };

    // Unchecked forms for search loops that validated the set against their
    // view once (see fits).
    SlotTargets slot_targets(ViewTrip slot) const noexcept {
        return {position_offsets_.data() + trip_offsets_[slot.index()], transfers_.data()};
    }
    std::span<const TripTransfer> targets(ViewTrip slot, StopPosition position) const noexcept {
        return slot_targets(slot).at(position);
    }

    // The same targets, in the same order and at the same offsets, as one
    // 32-bit word each: the slot above `position_bits` bits of position.
    // Half the bytes of the records, for loops that check a great many
    // targets against a table and take few of them (their speed is what
    // the records cost to read). Words is null where the set's slots and
    // positions do not fit 32 bits together.
    struct PackedTargets {
        const std::uint32_t* words = nullptr;
        std::uint32_t position_bits = 0;

        std::uint32_t position_mask() const noexcept { return (std::uint32_t{1} << position_bits) - 1; }
        TripTransfer target(std::uint32_t word) const noexcept {
            return {ViewTrip(word >> position_bits), static_cast<StopPosition>(word & position_mask())};
        }
    };
    PackedTargets packed_targets() const noexcept {
        return {packs_ ? packed_targets_.data() : nullptr, packed_position_bits_};
    }
    // The split where the slots fit 16 bits: half a word each, which a
    // loop reads with constant shifts.
    static constexpr std::uint32_t HALF_WORD_POSITION_BITS = 16;
    // The position bits of a set with `slot_count` slots of at most
    // `positions` stop positions each, when a packed word holds both.
    static std::optional<std::uint32_t> packed_position_bits(std::uint32_t slot_count, std::uint32_t positions);
    // The set with its words split at `position_bits` instead, or without
    // words (nullopt), as a set too large to pack has none: for tests of
    // the loops that read each form. A split that leaves the slots or
    // positions no room is an InternalError.
    TransferSet repacked(std::optional<std::uint32_t> position_bits) const;

    // Whether the set has exactly the slots of the view and one entry per
    // stop position of each. Together with the structure every set has
    // (generated, or checked on decode) this keeps every read in bounds.
    bool fits(const SlotTable& slots) const noexcept;
    // Whether every transfer boards its target at the stop it alights at
    // (a set generated without footpaths: walks are boarded apart), for a
    // set that fits the slots.
    bool joins_at_stops(const SlotTable& slots) const noexcept;
    // The most stop positions of any slot (for a set that fits the slots,
    // the stop count of the longest run).
    std::uint32_t most_positions() const noexcept;

    std::uint32_t slot_count() const noexcept { return static_cast<std::uint32_t>(trip_offsets_.size() - 1); }
    std::size_t transfer_count() const noexcept { return transfers_.size(); }
    std::span<const std::uint32_t> trip_offsets() const noexcept { return trip_offsets_; }
    std::span<const std::uint32_t> position_offsets() const noexcept { return position_offsets_; }
    std::span<const TripTransfer> transfers() const noexcept { return transfers_; }
    // The bytes its offset lists and transfers hold.
    std::size_t bytes() const noexcept;

    // The record: trip_offsets (u32 list), position_offsets (u32 list),
    // transfers (count, then trip u32 and position u16 each).
    void encode(codec::Encoder& out) const;
    // Reads a record and checks its structure (both offset lists start at 0,
    // never decrease and end at the length of what they cut; every target
    // names a slot of the set and one of that slot's positions), so that a
    // damaged record fails here instead of reading out of bounds later.
    static TransferSet decode(codec::Decoder& in);

    // Sets are equal when their records are (the packed words follow them).
    friend bool operator==(const TransferSet& a, const TransferSet& b) noexcept {
        return a.trip_offsets_ == b.trip_offsets_ && a.position_offsets_ == b.position_offsets_ &&
               a.transfers_ == b.transfers_;
    }

private:
    class Builder;
    void check_structure() const;
    // Fills the packed words from the records, where they fit (split at
    // `position_bits`, or none at nullopt).
    void pack_targets();
    void pack_targets(std::optional<std::uint32_t> position_bits);

    std::vector<std::uint32_t> trip_offsets_{0};
    std::vector<std::uint32_t> position_offsets_{0};
    std::vector<TripTransfer> transfers_;
    // Derived from the records (not part of the stored form).
    bool packs_ = false;
    std::uint32_t packed_position_bits_ = 0;
    std::vector<std::uint32_t> packed_targets_;
};

namespace set {

// The first slot of `lane` that can be boarded at `position` at or after
// `time` (date clock); none at the pattern's last stop or when every slot of
// the lane leaves earlier.
std::optional<ViewTrip> earliest_boardable(const DayView& view, const Timetable& timetable, std::uint32_t lane,
                                           StopPosition position, std::uint32_t time);

}  // namespace set
}  // namespace tarnio::tbtr
