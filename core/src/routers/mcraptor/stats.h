#pragma once
// The profiling record of multicriteria round-based work: phase times,
// counters, two maxima and two histograms. A search counts its work into
// its own record; a product merges the records of its origins and prints
// one "MCRAPTOR-STATS" line on standard error when TARNIO_MCRAPTOR_PROF is
// set (to anything, also empty or bytes that are not text).
//
// The histogram bucket rules and their rendering serve the trip-based
// multicriteria record as well.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnio::mcraptor {

// Nine buckets; which one a value falls in is one of the two rules below.
using Histogram = std::array<std::uint64_t, 9>;

// For a bag length n: 0, 1, 2 to buckets 0, 1, 2; 3-4 to 3; 5-8 to 4;
// 9-16 to 5; 17-32 to 6; 33-128 to 7 (one bucket); 129 and more to 8.
std::size_t length_bucket(std::uint64_t length) noexcept;
// For the number of entries a rejected offer examined: up to 1 to bucket
// 0; 2 to 1; 3-4 to 2; 5-8 to 3; ... 65-128 to 7; 129 and more to 8.
std::size_t depth_bucket(std::uint64_t examined) noexcept;

// The buckets as decimals joined by "," with no spaces: 0,4,1,0,0,0,0,0,0.
std::string histogram_text(const Histogram& buckets);

// Whether the profiling lines are printed: TARNIO_MCRAPTOR_PROF is present.
// Looked up on every call, never cached.
bool profiling_enabled() noexcept;
// Whether a search starting now counts the work of its footpath bag
// insertions entry by entry: TARNIO_MCRAPTOR_PROF_OPS is present.
bool operation_counting_enabled() noexcept;

// Writes one whole profiling line to standard error in a single call, so
// that lines of concurrent calls never interleave within a line.
void write_profile_line(std::string_view line) noexcept;

// Times are nanoseconds (printed as whole milliseconds); every field but
// max_round_reached is a u64. The fields stand in the order of the line.
struct McRaptorStats {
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
    std::uint64_t footpath_reject_entries_examined = 0;
    std::uint64_t footpath_admit_entries_examined = 0;
    std::uint64_t footpath_retain_entries_examined = 0;
    Histogram footpath_reject_depth_histogram{};
    Histogram footpath_bag_length_histogram{};
    std::uint64_t rode_represented = 0;
    std::uint64_t rode_stale = 0;
    std::uint64_t batch_points_offered = 0;
    std::uint64_t batch_points_rejected = 0;
    std::uint64_t batch_points_evicted = 0;
    std::uint64_t batch_points_live = 0;
    std::uint64_t batch_source_stops = 0;
    std::uint64_t labels_created = 0;
    std::uint64_t total_bag_entries_at_round_end = 0;
    std::uint64_t maximum_stop_bag_length = 0;

    // One probed footpath bag insertion: how deep its dominance scan went,
    // how many entries its removal pass examined (admissions) and the bag's
    // length before the call.
    void count_footpath_probe(std::uint64_t examined, std::uint64_t retain_examined, std::uint64_t bag_length,
                              bool admitted) noexcept;

    // Adds every field of `other` (wrapping, histograms bucket by bucket),
    // except the two maxima, which keep the larger value.
    void absorb(const McRaptorStats& other) noexcept;

    // "MCRAPTOR-STATS <label> access_ms=... maximum_stop_bag_length=...":
    // the whole line with its line feed.
    std::string line(std::string_view label) const;

    // Writes line(label) to standard error in one call when profiling is
    // enabled; nothing otherwise. Never fails the caller.
    void report(std::string_view label) const noexcept;

    friend bool operator==(const McRaptorStats&, const McRaptorStats&) = default;
};

}  // namespace tarnio::mcraptor
