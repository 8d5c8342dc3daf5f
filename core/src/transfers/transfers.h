#pragma once
// Stop-to-stop footpaths in offset-array form, and their incoming view.
//
// The same type carries every edge set the routers relax as footpaths: the
// installed transfer closure, shortcut sets and the rental and carried-
// vehicle sets. Each stop's outgoing edges are one contiguous slice, sorted
// by target, with at most one edge per (source, target).
//
// An optional set in a record is written with the codec's optional helpers:
//     out.write_optional(maybe_set, [](codec::Encoder& e, const Transfers& t) { t.encode(e); });
//     auto set = in.read_optional([](codec::Decoder& d) { return Transfers::decode(d); });
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "codec/codec.h"
#include "timetable/ids.h"
#include "timetable/timetable_error.h"
#include "transfers/walk.h"
#include "transfers/walk_groups.h"

namespace tarnio {

// One footpath edge, kept under its source stop.
struct Transfer {
    StopIdx target;
    std::uint32_t seconds = 0;
    double meters = 0.0;
};
// Every footpath relaxation reads one: a field added here is a choice.
static_assert(sizeof(Transfer) == 16, "Transfer is a hot-path record; keep its size a conscious choice");

// An edge as callers hand it in.
struct TransferEdge {
    StopIdx from;
    StopIdx to;
    std::uint32_t seconds = 0;
    double meters = 0.0;
};

// Every set's targets lie below its stop_count(): built sets check their
// edges, decoded ones their record.
class Transfers {
public:
    // A set over no stops.
    Transfers() = default;

    // Validates every edge (from, then to, in input order; the first stop not
    // below stop_count fails with StopOutOfRange) and keeps, of each
    // (from, to) pair, the fastest edge and among equally fast ones the
    // shortest, metres compared in IEEE 754 total order so that NaN sorts
    // deterministically (after every number, or before them if negative).
    static Transfers from_edges(std::uint32_t stop_count, std::span<const TransferEdge> edges);
    static Transfers empty(std::uint32_t stop_count);

    // The stop's outgoing edges, by target; InternalError beyond the set.
    std::span<const Transfer> from_stop(StopIdx stop) const;
    // The same, but none for a stop beyond the set: how the routers read a
    // set over fewer stops than the timetable.
    std::span<const Transfer> edges_from(StopIdx stop) const noexcept;
    // The same edges as targets and seconds, for the searches' relaxations.
    std::span<const Walk> walks_from(StopIdx stop) const noexcept {
        if (stop.value() >= stop_count()) return {};
        const std::uint32_t begin = offsets_[stop.index()];
        return std::span(walks_).subspan(begin, offsets_[stop.index() + 1] - begin);
    }
    // Starts loading the stop's walks into the cache: a search that knows
    // which stops it relaxes next hides the memory latency behind the
    // current one.
    void prefetch_walks(StopIdx stop) const noexcept {
        if (stop.value() < stop_count()) __builtin_prefetch(walks_.data() + offsets_[stop.index()]);
    }
    // The edge from -> to, or null when the set holds none (a stop beyond
    // the set has no edges). Where a decoded slice names a target twice,
    // the first such edge.
    const Transfer* find(StopIdx from, StopIdx to) const noexcept;

    std::uint32_t stop_count() const noexcept { return static_cast<std::uint32_t>(offsets_.size() - 1); }
    std::span<const std::uint32_t> offsets() const noexcept { return offsets_; }
    std::span<const Transfer> transfers() const noexcept { return transfers_; }

    // How the searches relax the set: true relaxes footpaths only from stops
    // a ride improved in the round; false from every stop a ride reached,
    // keeping the ride in the label. True for freshly built sets; installers
    // clear it, and a decoded set has it false. Not part of the record.
    bool transitive() const noexcept { return transitive_; }
    void set_transitive(bool transitive) noexcept { transitive_ = transitive; }
    // Whether a search keeps ride arrivals apart from walked ones: over a
    // set that is not closed only a ride may be followed by a footpath.
    bool walks_apart() const noexcept { return !transitive_ && !transfers_.empty(); }
    // Whether the set holds shortcuts, walks between two rides only (ULTRA
    // and McULTRA sets): a journey's last walk then starts where a ride
    // alights, never at the end of one of these walks. False for freshly
    // built sets; not part of the record.
    bool walks_between_rides() const noexcept { return walks_between_rides_; }
    void set_walks_between_rides(bool between_rides) noexcept { walks_between_rides_ = between_rides; }

    // The walks regrouped for steps that pass over groups of targets they
    // cannot improve (walk_groups.h), or null. Built with the walks of a
    // dense set (DENSE_WALKS_PER_STOP walks a stop on average, as closed
    // sets have), in groups of WALK_GROUP_SIZE stops; shared by copies.
    const WalkGroups* walk_groups() const noexcept { return walk_groups_.get(); }
    // Regroups the walks now, in groups of at most `group_size` stops,
    // whatever the set's density (none when a slice does not ascend
    // strictly by target).
    void group_walks(std::uint32_t group_size);
    static constexpr std::uint32_t DENSE_WALKS_PER_STOP = 64;
    static constexpr std::uint32_t WALK_GROUP_SIZE = 16;

    // The record: offsets (u32 list), then the edges (target u32, seconds
    // u32, metres f64 each).
    void encode(codec::Encoder& out) const;
    // Reads a record and checks that the offsets cut the edge list and every
    // target lies within the set; throws codec::DecodeError otherwise.
    static Transfers decode(codec::Decoder& in);

private:
    // Builds walks_ from transfers_, and walk_groups_ for a dense set.
    void index_walks();

    std::vector<std::uint32_t> offsets_{0};
    std::vector<Transfer> transfers_;
    std::vector<Walk> walks_;  // transfers_ without the metres
    // Whether every slice ascends strictly by target (find bisects then).
    bool slices_ascend_ = true;
    std::shared_ptr<const WalkGroups> walk_groups_;
    bool transitive_ = true;
    bool walks_between_rides_ = false;
};

// InternalError unless every footpath leads to a stop below stop_count:
// the routers check a set once when a search is built, not per edge.
void require_targets_within(const Transfers& footpaths, std::uint32_t stop_count);

// One edge arriving at a stop: where it comes from and how long it takes.
struct IncomingTransfer {
    StopIdx source;
    std::uint32_t seconds = 0;
    friend bool operator==(const IncomingTransfer&, const IncomingTransfer&) = default;
};

// The incoming view of a Transfers set for backward searches, built afresh
// per query or batch. Each stop's incoming edges are ordered by source.
class ReversedTransfers {
public:
    static ReversedTransfers build(const Transfers& transfers);
    // The same, its edges also grouped by source (walk_groups()) when the
    // set's own walks are grouped (a dense set): for the pruning searches
    // (winners, winners by arrival), whose walk steps and floors pass over
    // groups, at the cost of a second copy of the edges.
    static ReversedTransfers build_grouped(const Transfers& transfers);
    // The same edges grouped by where they come from: per stop, the edges
    // leaving it in target order, each record's `source` holding the edge's
    // target. For forward passes over a set held reversed.
    ReversedTransfers turned_around() const;

    // The edges arriving at the stop; InternalError beyond the set.
    std::span<const IncomingTransfer> incoming_to(StopIdx stop) const;

    std::uint32_t stop_count() const noexcept { return static_cast<std::uint32_t>(offsets_.size() - 1); }
    std::span<const std::uint32_t> offsets() const noexcept { return offsets_; }
    std::span<const IncomingTransfer> incoming() const noexcept { return incoming_; }

    // The incoming edges regrouped by where they come from, for backward
    // walk steps that pass over groups of sources they cannot improve
    // (walk_groups.h, each walk's `target` holding the edge's source), or
    // null (see build_grouped); shared by copies.
    const WalkGroups* walk_groups() const noexcept { return walk_groups_.get(); }
    // Regroups the edges now, in groups of at most `group_size` stops,
    // whatever the set's density (none when a stop's edges do not ascend
    // strictly by source).
    void group_walks(std::uint32_t group_size);

private:
    // Counting sort of the edges for_each_edge(emit) emits as emit(group
    // stop, record): the records of each group in emission order. Edges of
    // a group stop beyond stop_count are left out.
    template <class ForEachEdge>
    static ReversedTransfers grouped(std::uint32_t stop_count, const ForEachEdge& for_each_edge);

    std::vector<std::uint32_t> offsets_{0};
    std::vector<IncomingTransfer> incoming_;
    std::shared_ptr<const WalkGroups> walk_groups_;
};

}  // namespace tarnio
