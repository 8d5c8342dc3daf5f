// The footpath phase of a McRAPTOR round: one footpath from every new ride
// arrival, never from a walk. The exact mode first gathers the sources per
// stop in the footpath batch; the relaxed mode relaxes every source's
// edges directly.
#include <algorithm>

#include "emissions/grams.h"
#include "routers/mcraptor/search.h"
#include "routers/time_sums.h"
#include "support/cancellation.h"

namespace tarnio::mcraptor::search {

// A ride of no metres adds no grams, whatever the factor: an infinite one
// (grams nobody knows) would otherwise make NaN.
double Search::metered_grams(std::uint32_t edge) const noexcept {
    const double metres = footpath_meter_->values[edge];
    // The comparison is also false for NaN metres, which therefore add no grams either.
    return metres > 0.0 ? metres * footpath_meter_->factor : 0.0;
}

// Offers one walk to the target's bag and records it when admitted. The
// caller has counted the relaxation; this counts the skip or the call.
void Search::relax_footpath(std::uint32_t source, std::uint32_t edge, const Walk& walk, std::uint32_t arrival,
                            std::uint32_t slack, std::uint32_t departure, double grams, std::int64_t source_key,
                            std::uint8_t round) {
    const std::uint32_t target = walk.target.value();
    const bool metered = footpath_meter_ && footpath_meter_->marks[edge] != 0;
    // The walk's grams are added to the source's before rounding. An unmarked edge passes the
    // source's grams and key on unchanged.
    const double walked_grams = metered ? emissions::round6(metered_grams(edge) + grams) : grams;
    const std::int64_t k = metered ? key(walked_grams) : source_key;
    // A walk that would end at or past the router clock reaches nothing.
    const std::optional<std::uint32_t> walked = arrival_sum(arrival, walk.seconds);
    // The missing sum is tested first, since the cut-off test dereferences it.
    if (!walked || excludes_stop(target) || cut_off(target, *walked)) {
        ++counters_.footpath_cutoff_pruned;
        return;
    }
    const std::uint32_t reached = *walked;
    // Tested with the walked grams and key before the bag is touched, so a pruned walk leaves
    // neither a bag entry nor an arena label.
    if (pruned(departure, k, walked_grams, saturating_sum(reached, slack))) {
        ++counters_.footpath_target_pruned;
        return;
    }
    ++counters_.footpath_bag_calls;
    bag::Bag& bag = bags_[target];
    bool admitted = false;
    // With a footpath meter the unprobed insertion is used even when operations are counted, so
    // those walks add nothing to the probe counts.
    if (footpath_meter_ || !count_ops_) {
        admitted = bag.insert_label(plain_, reached, slack, k, round, walked_grams, tolerance_);
    } else {
        bag::BagProbe probe;
        admitted = bag.insert_label_probed(plain_, reached, slack, k, round, walked_grams, tolerance_, probe);
        counters_.count_footpath_probe(probe.examined, probe.retain_examined, probe.bag_len, admitted);
    }
    if (!admitted) {
        ++counters_.footpath_bag_rejections;
        return;
    }
    mark_admitted(target, metered);
    ++counters_.footpath_target_admissions;
    bag::Label label;
    label.grams = walked_grams;
    label.arrival = reached;
    label.stop = target;
    label.departure = departure;
    label.slack = slack;
    label.parent = source;
    label.detail = walk.seconds;
    label.kind = bag::Label::Kind::Walk;
    // The label is pushed only after admission, and its arena index joins the labels marked for
    // the next round.
    next_marked_.push_back(push_label(label));
}

void Search::footpaths(std::uint8_t round) {
    const Clock::time_point start = Clock::now();
    // The new ride labels are carried over first and admitted walks are appended after them. The
    // flagged_ sources are relaxed below but not added here.
    next_marked_.assign(rode_.begin(), rode_.end());
    const auto relax_from = [&](std::uint32_t source) {
        stop_if_raised(stop_flag_);
        // Copied, not referenced: relax_footpath pushes labels into the arena, which could move
        // the source while its edges are still being relaxed.
        const bag::Label from = labels_[source];
        const std::span<const Walk> walks = transfers_->walks_from(StopIdx(from.stop));
        counters_.footpath_edge_records_loaded += walks.size();
        counters_.footpath_label_edge_relaxations += walks.size();
        if (walks.empty()) return;
        // Edge data is indexed across all stops: with an offset of 40, the walk at e = 2 is edge
        // 42, the index that the meter's marks and values use.
        const std::uint32_t first_edge = transfers_->offsets()[from.stop];
        const std::int64_t k = key(from.grams);
        for (std::uint32_t e = 0; e < walks.size(); ++e)
            relax_footpath(source, first_edge + e, walks[e], from.arrival, from.slack, from.departure, from.grams, k,
                           round);
    };
    for (const std::uint32_t source : rode_) relax_from(source);
    for (const std::uint32_t source : flagged_) relax_from(source);
    counters_.footpath_ns += elapsed_since(start);
}

// Gathers all sources before relaxing any edge, so a source beaten at its stop never costs a
// relaxation. Slack is passed on as 0 and one departure serves the whole call, which is why the
// batch can compare arrival, key and grams alone.
void Search::footpaths_batched(std::uint8_t round, std::uint32_t departure) {
    const Clock::time_point start = Clock::now();
    next_marked_.assign(rode_.begin(), rode_.end());
    FootpathBatch& batch = *footpath_batch_;
    const auto offer = [&](std::uint32_t source) {
        const bag::Label& from = labels_[source];
        // A stop with no walks would gather points that relax nothing, so it stays out of the
        // batch and its counts.
        if (transfers_->walks_from(StopIdx(from.stop)).empty()) return;
        batch.offer(from.stop, source, from.arrival, key(from.grams), from.grams);
        ++counters_.batch_points_offered;
    };
    for (const std::uint32_t source : rode_) offer(source);
    for (const std::uint32_t source : flagged_) offer(source);
    // Relaxing pushes labels but offers nothing to the batch, so the touched stops and live points
    // stay valid throughout these loops.
    for (const std::uint32_t stop : batch.touched_stops()) {
        stop_if_raised(stop_flag_);
        ++counters_.batch_source_stops;
        const std::span<const ActiveFootpathPoint> points = batch.live_points(stop);
        counters_.batch_points_live += points.size();
        const std::span<const Walk> walks = transfers_->walks_from(StopIdx(stop));
        counters_.footpath_edge_records_loaded += walks.size();
        // Two live points at a stop with three walks count six relaxations but only three edge
        // records loaded.
        counters_.footpath_label_edge_relaxations += walks.size() * points.size();
        if (points.empty()) continue;
        const std::uint32_t first_edge = transfers_->offsets()[stop];
        for (std::uint32_t e = 0; e < walks.size(); ++e)
            for (const ActiveFootpathPoint& point : points)
                relax_footpath(point.label, first_edge + e, walks[e], point.arrival, 0, departure, point.grams,
                               point.key, round);
    }
    // Both counts must be read before the batch is cleared, which zeroes them.
    counters_.batch_points_rejected += batch.rejected();
    counters_.batch_points_evicted += batch.evicted();
    batch.clear();
    counters_.footpath_ns += elapsed_since(start);
}

}  // namespace tarnio::mcraptor::search
