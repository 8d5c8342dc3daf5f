#include "transfers/transfers.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <numeric>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "support/cancellation.h"

namespace tarnio {
namespace {

// A key whose unsigned order is the IEEE 754 total order of the doubles:
// -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::uint64_t total_order_key(double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    constexpr std::uint64_t sign = std::uint64_t{1} << 63;
    return (bits & sign) != 0 ? ~bits : bits | sign;
}

bool edge_before(const TransferEdge& a, const TransferEdge& b) {
    if (a.from != b.from) return a.from < b.from;
    if (a.to != b.to) return a.to < b.to;
    if (a.seconds != b.seconds) return a.seconds < b.seconds;
    return total_order_key(a.meters) < total_order_key(b.meters);
}

void check_stop(StopIdx stop, std::uint32_t stop_count) {
    if (stop.value() >= stop_count)
        throw TimetableError(timetable_error::StopOutOfRange{stop.value(), stop_count});
}

// Turns per-stop counts held at entry stop + 1 into offsets.
void prefix_sum(std::vector<std::uint32_t>& counts) {
    std::partial_sum(counts.begin(), counts.end(), counts.begin());
}

[[noreturn]] void broken(const std::string& what) {
    throw codec::DecodeError::invalid_data("transfers record is inconsistent: " + what);
}

}  // namespace

// Millions of edges pass through several linear passes here: inside a
// stoppable computation each pass ends with a look at the stop flag, so a
// set that is being thrown away stops being built within a pass.
Transfers Transfers::from_edges(std::uint32_t stop_count, std::span<const TransferEdge> edges) {
    const std::atomic<bool>* const stop = current_stop_flag();
    for (const TransferEdge& edge : edges) {
        check_stop(edge.from, stop_count);
        check_stop(edge.to, stop_count);
    }
    stop_if_raised(stop);
    std::vector<TransferEdge> sorted(edges.begin(), edges.end());
    // Merged vehicle sets come in this order already (millions of edges):
    // a stable sort would leave them as they are, in about a second.
    if (!std::is_sorted(sorted.begin(), sorted.end(), edge_before))
        std::stable_sort(sorted.begin(), sorted.end(), edge_before);
    stop_if_raised(stop);
    // The first edge of each (from, to) run is the fastest, then shortest.
    sorted.erase(std::unique(sorted.begin(), sorted.end(),
                             [](const TransferEdge& a, const TransferEdge& b) { return a.from == b.from && a.to == b.to; }),
                 sorted.end());
    stop_if_raised(stop);
    // At most one edge per stop pair keeps the count below 2^64 but not 2^32.
    require(sorted.size() <= std::numeric_limits<std::uint32_t>::max(),
            "internal error: more footpath edges than u32 offsets can address");

    Transfers result = empty(stop_count);
    for (const TransferEdge& edge : sorted) ++result.offsets_[edge.from.index() + 1];
    prefix_sum(result.offsets_);
    result.transfers_.reserve(sorted.size());
    for (const TransferEdge& edge : sorted) result.transfers_.push_back({edge.to, edge.seconds, edge.meters});
    stop_if_raised(stop);
    result.index_walks();
    return result;
}

void Transfers::index_walks() {
    walks_.clear();
    walks_.reserve(transfers_.size());
    for (const Transfer& transfer : transfers_) walks_.push_back({transfer.target, transfer.seconds});
    slices_ascend_ = slices_ascend_strictly(offsets_, walks_);
    stop_if_requested();
    walk_groups_.reset();
    if (walks_.size() >= std::size_t{DENSE_WALKS_PER_STOP} * stop_count() && !walks_.empty())
        group_walks(WALK_GROUP_SIZE);
}

void Transfers::group_walks(std::uint32_t group_size) {
    auto groups = WalkGroups::build(offsets_, walks_, group_size);
    walk_groups_ = groups ? std::make_shared<const WalkGroups>(std::move(*groups)) : nullptr;
}

Transfers Transfers::empty(std::uint32_t stop_count) {
    Transfers result;
    result.offsets_.assign(std::size_t{stop_count} + 1, 0);
    result.transitive_ = true;
    return result;
}

std::span<const Transfer> Transfers::from_stop(StopIdx stop) const {
    if (stop.value() >= stop_count()) [[unlikely]]
        throw InternalError(fmt::format("internal error: stop index {} beyond the footpath set ({} stops)", stop,
                                        stop_count()));
    const std::uint32_t begin = offsets_[stop.index()];
    return std::span(transfers_).subspan(begin, offsets_[stop.index() + 1] - begin);
}

std::span<const Transfer> Transfers::edges_from(StopIdx stop) const noexcept {
    if (stop.value() >= stop_count()) return {};
    const std::uint32_t begin = offsets_[stop.index()];
    return std::span(transfers_).subspan(begin, offsets_[stop.index() + 1] - begin);
}

const Transfer* Transfers::find(StopIdx from, StopIdx to) const noexcept {
    const std::span<const Transfer> edges = edges_from(from);
    if (slices_ascend_) {
        // Each target at most once, in order: a bisection finds it (cost rows
        // look up every walk they price, in slices of thousands over a
        // closed set).
        const auto at = std::partition_point(edges.begin(), edges.end(),
                                             [to](const Transfer& edge) { return edge.target < to; });
        return at != edges.end() && at->target == to ? &*at : nullptr;
    }
    // A decoded record's slices are not checked for order: the first
    // matching edge is the one kept.
    for (const Transfer& edge : edges)
        if (edge.target == to) return &edge;
    return nullptr;
}

void Transfers::encode(codec::Encoder& out) const {
    out.write_values(offsets_);
    out.write_records<16>(transfers_, [](codec::RecordWriter& w, const Transfer& transfer) {
        w.put(transfer.target.value());
        w.put(transfer.seconds);
        w.put(transfer.meters);
    });
}

Transfers Transfers::decode(codec::Decoder& in) {
    Transfers result;
    result.offsets_ = in.read_values<std::uint32_t>();
    result.transfers_ = in.read_records<16>([](codec::RecordReader& r) {
        Transfer transfer;
        transfer.target = StopIdx(r.get<std::uint32_t>());
        transfer.seconds = r.get<std::uint32_t>();
        transfer.meters = r.get<double>();
        return transfer;
    });
    result.transitive_ = false;

    const auto& offsets = result.offsets_;
    if (offsets.empty() || offsets.size() - 1 > std::numeric_limits<std::uint32_t>::max())
        broken(fmt::format("{} offsets cannot describe a stop set", offsets.size()));
    if (offsets.front() != 0) broken("offsets do not start at 0");
    for (std::size_t i = 1; i < offsets.size(); ++i)
        if (offsets[i] < offsets[i - 1]) broken(fmt::format("offsets decrease at entry {}", i));
    if (offsets.back() != result.transfers_.size())
        broken(fmt::format("offsets end at {}, expected {}", offsets.back(), result.transfers_.size()));
    const std::uint32_t stop_count = result.stop_count();
    for (const Transfer& transfer : result.transfers_)
        if (transfer.target.value() >= stop_count)
            broken(fmt::format("target stop {} is not below {}", transfer.target, stop_count));
    result.index_walks();
    return result;
}

void require_targets_within(const Transfers& footpaths, std::uint32_t stop_count) {
    // Every set's targets lie below its own stop count (built and decoded
    // sets are checked for it), so only a set over more stops is read: a
    // closed set holds millions of edges, and every search checks its set.
    if (footpaths.stop_count() <= stop_count) return;
    for (const Transfer& walk : footpaths.transfers())
        require(walk.target.value() < stop_count, "internal error: footpath leads outside the timetable");
}

template <class ForEachEdge>
ReversedTransfers ReversedTransfers::grouped(std::uint32_t stop_count, const ForEachEdge& for_each_edge) {
    ReversedTransfers result;
    result.offsets_.assign(std::size_t{stop_count} + 1, 0);
    for_each_edge([&](StopIdx group, IncomingTransfer) {
        if (group.value() < stop_count) ++result.offsets_[group.index() + 1];
    });
    prefix_sum(result.offsets_);

    std::vector<std::uint32_t> next_slot(result.offsets_.begin(), result.offsets_.end() - 1);
    result.incoming_.resize(result.offsets_.back());
    for_each_edge([&](StopIdx group, IncomingTransfer record) {
        if (group.value() < stop_count) result.incoming_[next_slot[group.index()]++] = record;
    });
    return result;
}

ReversedTransfers ReversedTransfers::build(const Transfers& transfers) {
    return grouped(transfers.stop_count(), [&](const auto& emit) {
        for (std::uint32_t source = 0; source < transfers.stop_count(); ++source)
            for (const Transfer& transfer : transfers.from_stop(StopIdx(source)))
                emit(transfer.target, IncomingTransfer{StopIdx(source), transfer.seconds});
    });
}

ReversedTransfers ReversedTransfers::build_grouped(const Transfers& transfers) {
    ReversedTransfers result = build(transfers);
    if (transfers.walk_groups() != nullptr) result.group_walks(Transfers::WALK_GROUP_SIZE);
    return result;
}

void ReversedTransfers::group_walks(std::uint32_t group_size) {
    std::vector<Walk> walks;
    walks.reserve(incoming_.size());
    for (const IncomingTransfer& edge : incoming_) walks.push_back(Walk{edge.source, edge.seconds});
    auto groups = WalkGroups::build(offsets_, walks, group_size);
    walk_groups_ = groups ? std::make_shared<const WalkGroups>(std::move(*groups)) : nullptr;
}

ReversedTransfers ReversedTransfers::turned_around() const {
    return grouped(stop_count(), [&](const auto& emit) {
        for (std::uint32_t target = 0; target < stop_count(); ++target)
            for (const IncomingTransfer& edge : incoming_to(StopIdx(target)))
                emit(edge.source, IncomingTransfer{StopIdx(target), edge.seconds});
    });
}

std::span<const IncomingTransfer> ReversedTransfers::incoming_to(StopIdx stop) const {
    if (stop.value() >= stop_count()) [[unlikely]]
        throw InternalError(fmt::format("internal error: stop index {} beyond the footpath set ({} stops)", stop,
                                        stop_count()));
    const std::uint32_t begin = offsets_[stop.index()];
    return std::span(incoming_).subspan(begin, offsets_[stop.index() + 1] - begin);
}

}  // namespace tarnio
