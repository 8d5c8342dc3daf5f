#pragma once
// The profiling record of McTBTR work: counters, two histograms (the
// McRAPTOR record's bucket rules and rendering) and four phase times. The
// engine counts one origin's passes into a record; the frontier matrix
// merges its origins' records and prints one "MCTBTR-STATS" line on
// standard error when TARNIO_MCTBTR_PROF holds valid UTF-8 text (also
// empty). The ten closure-bag fields move only with TARNIO_MCTBTR_PROF_OPS
// present.
#include <cstdint>
#include <string>
#include <string_view>

#include "routers/mcraptor/bag.h"
#include "routers/mcraptor/stats.h"

namespace tarnio::mctbtr {

struct SearchStats {
    std::uint64_t closure_edge_records_loaded = 0;
    std::uint64_t closure_label_edge_relaxations = 0;
    std::uint64_t closure_points_offered = 0;
    std::uint64_t closure_points_live = 0;
    std::uint64_t closure_points_batch_evicted = 0;
    std::uint64_t closure_source_batches = 0;
    std::uint64_t closure_target_admissions = 0;
    std::uint64_t walk_boards_recorded = 0;
    std::uint64_t segments_enqueued = 0;
    std::uint64_t segments_cancelled_pending = 0;
    std::uint64_t segments_skipped_cancelled = 0;
    std::uint64_t segments_scanned_live = 0;
    std::uint64_t suffix_context_evaluations = 0;
    std::uint64_t closure_bag_calls = 0;
    std::uint64_t closure_bag_rejections = 0;
    std::uint64_t closure_bag_reject_entries_examined = 0;
    std::uint64_t closure_mtf_front_rejections = 0;
    std::uint64_t closure_mtf_swaps = 0;
    std::uint64_t closure_mtf_swap_distance = 0;
    mcraptor::Histogram closure_bag_reject_depth_histogram{};
    std::uint64_t closure_bag_admit_entries_examined = 0;
    std::uint64_t closure_bag_retain_entries_examined = 0;
    mcraptor::Histogram closure_bag_length_histogram{};
    std::uint64_t direct_scan_ns = 0;
    std::uint64_t closure_ns = 0;
    std::uint64_t expand_ns = 0;
    std::uint64_t walk_board_ns = 0;

    // One probed closure-bag insertion.
    void count_probe(const mcraptor::bag::BagProbe& probe, bool admitted) noexcept;

    // Adds every field of `other`, wrapping, histograms bucket by bucket.
    void absorb(const SearchStats& other) noexcept;

    // "MCTBTR-STATS <label> closure_edge_records_loaded=... walk_board_ms=..."
    // with its line feed.
    std::string line(std::string_view label) const;

    // Writes line(label) to standard error when profiling is on.
    void report(std::string_view label) const noexcept;

    friend bool operator==(const SearchStats&, const SearchStats&) = default;
};

// TARNIO_MCTBTR_PROF is present and valid UTF-8; looked up on every call.
bool profiling_enabled() noexcept;
// TARNIO_MCTBTR_PROF_OPS is present.
bool operation_counting_enabled() noexcept;

}  // namespace tarnio::mctbtr
