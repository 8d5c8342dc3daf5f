#pragma once
// What one McRAPTOR search counts while it runs: phase times in
// nanoseconds and the work of each phase, named as the profiling report
// names them. The profiling record merges and prints these; the search only
// adds to them. The search counts always; the probed bag insertions behind
// `count_ops` (TARNIO_MCRAPTOR_PROF_OPS) only feed the fields marked so.
#include <cstdint>

#include "routers/mcraptor/bag.h"

namespace tarnio::mcraptor::search {

struct Counters {
    std::uint64_t access_ns = 0;
    std::uint64_t queue_collect_ns = 0;
    std::uint64_t route_scan_ns = 0;
    std::uint64_t footpath_ns = 0;
    std::uint64_t sink_ns = 0;
    std::uint64_t departure_passes = 0;
    std::uint64_t rounds_entered = 0;
    std::uint64_t rounds_ended_empty = 0;
    std::uint32_t max_round_reached = 0;
    std::uint64_t access_offers = 0;
    std::uint64_t access_admissions = 0;
    std::uint64_t queue_labels = 0;
    std::uint64_t queue_entries = 0;
    std::uint64_t lines_touched = 0;
    std::uint64_t line_positions = 0;
    std::uint64_t rider_evaluations = 0;
    std::uint64_t route_bag_calls = 0;
    std::uint64_t route_bag_admissions = 0;
    std::uint64_t rode_labels = 0;
    std::uint64_t footpath_edge_records_loaded = 0;
    std::uint64_t footpath_label_edge_relaxations = 0;
    std::uint64_t footpath_cutoff_pruned = 0;
    std::uint64_t footpath_target_pruned = 0;
    std::uint64_t footpath_bag_calls = 0;
    std::uint64_t footpath_bag_rejections = 0;
    std::uint64_t footpath_target_admissions = 0;
    // count_ops only.
    std::uint64_t footpath_reject_entries_examined = 0;
    std::uint64_t footpath_admit_entries_examined = 0;
    std::uint64_t footpath_retain_entries_examined = 0;
    std::uint64_t rode_represented = 0;
    std::uint64_t rode_stale = 0;
    std::uint64_t total_bag_entries_at_round_end = 0;
    std::uint64_t maximum_stop_bag_length = 0;
    // The footpath batch.
    std::uint64_t batch_points_offered = 0;
    std::uint64_t batch_points_rejected = 0;
    std::uint64_t batch_points_evicted = 0;
    std::uint64_t batch_points_live = 0;
    std::uint64_t batch_source_stops = 0;
    std::uint64_t labels_created = 0;

    // One probed footpath insertion (count_ops). The bag-length and
    // reject-depth histograms of the profiling record hook in here.
    void footpath_probe(const bag::BagProbe& probe, bool admitted) noexcept {
        if (admitted) {
            footpath_admit_entries_examined += probe.examined;
            footpath_retain_entries_examined += probe.retain_examined;
        } else {
            footpath_reject_entries_examined += probe.examined;
        }
    }
};

}  // namespace tarnio::mcraptor::search
