/*
 * Merges, prints and buckets the profiling counters. One compile-time table, FIELDS, ties a
 * printed key to a record member, its merge rule and its unit; absorb and line both walk it
 * through for_each_field, so merging and printing cover the same fields in the same order.
 * Overloads of merge_value and append_value, picked by the member's type, handle each value.
 * Footpath probes enter the record through count_footpath_probe, which files them into the
 * histograms by the two bucket functions.
 */
#include "routers/mcraptor/stats.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <tuple>

#include <fmt/format.h>

namespace tarnio::mcraptor {

namespace {

enum class Merge { Sum, Max };

// One key of the line: its name, its member and how two records merge it.
// Members ending in _ns print as whole milliseconds.
template <class T>
struct Field {
    std::string_view key;
    T McRaptorStats::*member;
    Merge merge = Merge::Sum;
    bool nanoseconds = false;
};

// The member pointer deduces T, so one table can hold u64, u32 and histogram fields without naming
// their types.
template <class T>
constexpr Field<T> elapsed(std::string_view key, T McRaptorStats::*member) {
    return {key, member, Merge::Sum, true};
}
template <class T>
constexpr Field<T> total(std::string_view key, T McRaptorStats::*member) {
    return {key, member, Merge::Sum, false};
}
template <class T>
constexpr Field<T> maximum(std::string_view key, T McRaptorStats::*member) {
    return {key, member, Merge::Max, false};
}

using S = McRaptorStats;

// Every field of the record once, in the order of the line.
constexpr auto FIELDS = std::make_tuple(
    elapsed("access_ms", &S::access_ns), elapsed("queue_collect_ms", &S::queue_collect_ns),
    elapsed("route_scan_ms", &S::route_scan_ns), elapsed("footpath_ms", &S::footpath_ns),
    elapsed("sink_ms", &S::sink_ns),
    total("departure_passes", &S::departure_passes), total("rounds_entered", &S::rounds_entered),
    total("rounds_ended_empty", &S::rounds_ended_empty), maximum("max_round_reached", &S::max_round_reached),
    total("access_offers", &S::access_offers), total("access_admissions", &S::access_admissions),
    total("queue_labels", &S::queue_labels), total("queue_entries", &S::queue_entries),
    total("lines_touched", &S::lines_touched), total("line_positions", &S::line_positions),
    total("rider_evaluations", &S::rider_evaluations), total("route_bag_calls", &S::route_bag_calls),
    total("route_bag_admissions", &S::route_bag_admissions), total("rode_labels", &S::rode_labels),
    total("footpath_edge_records_loaded", &S::footpath_edge_records_loaded),
    total("footpath_label_edge_relaxations", &S::footpath_label_edge_relaxations),
    total("footpath_cutoff_pruned", &S::footpath_cutoff_pruned),
    total("footpath_target_pruned", &S::footpath_target_pruned), total("footpath_bag_calls", &S::footpath_bag_calls),
    total("footpath_bag_rejections", &S::footpath_bag_rejections),
    total("footpath_target_admissions", &S::footpath_target_admissions),
    total("footpath_reject_entries_examined", &S::footpath_reject_entries_examined),
    total("footpath_admit_entries_examined", &S::footpath_admit_entries_examined),
    total("footpath_retain_entries_examined", &S::footpath_retain_entries_examined),
    total("footpath_reject_depth_histogram", &S::footpath_reject_depth_histogram),
    total("footpath_bag_length_histogram", &S::footpath_bag_length_histogram),
    total("rode_represented", &S::rode_represented), total("rode_stale", &S::rode_stale),
    total("batch_points_offered", &S::batch_points_offered), total("batch_points_rejected", &S::batch_points_rejected),
    total("batch_points_evicted", &S::batch_points_evicted), total("batch_points_live", &S::batch_points_live),
    total("batch_source_stops", &S::batch_source_stops), total("labels_created", &S::labels_created),
    total("total_bag_entries_at_round_end", &S::total_bag_entries_at_round_end),
    maximum("maximum_stop_bag_length", &S::maximum_stop_bag_length));

// 5 times, 34 counters (two of them maxima) and 2 histograms.
static_assert(std::tuple_size_v<decltype(FIELDS)> == 41, "the line has 41 keys");

// A member missing from the table would silently never merge or print.
template <class... T>
constexpr std::size_t listed_bytes(const std::tuple<Field<T>...>&) {
    // Adds up the members' own sizes, without padding: 38 u64 make 304 bytes, the one u32 4 and
    // the two histograms 144, so 452; with 4 bytes of padding that is the record's 456.
    return (sizeof(T) + ...);
}
static_assert(listed_bytes(FIELDS) + 4 == sizeof(McRaptorStats),
              "every member is listed once (the u32 maximum pads to 8 bytes)");

// The comma fold visits the fields strictly left to right, which is what fixes the key order of
// the printed line. The visitor must be generic, as Field<T> differs in type from one field to the
// next.
template <class Visit>
void for_each_field(Visit&& visit) {
    std::apply([&](const auto&... field) { (visit(field), ...); }, FIELDS);
}

void merge_value(std::uint64_t& into, std::uint64_t from, Merge merge) noexcept {
    into = merge == Merge::Max ? std::max(into, from) : into + from;
}
void merge_value(std::uint32_t& into, std::uint32_t from, Merge merge) noexcept {
    into = merge == Merge::Max ? std::max(into, from) : into + from;
}
// The merge rule is ignored: histograms add bucket by bucket even if their field were listed as a
// maximum.
void merge_value(Histogram& into, const Histogram& from, Merge) noexcept {
    for (std::size_t b = 0; b < into.size(); ++b) into[b] += from[b];
}

// Division truncates, so 1999999 ns prints as 1. Records merge in nanoseconds before this point,
// so short times add up first: two of 600000 ns print 1, not 0.
void append_value(std::string& out, std::uint64_t value, bool nanoseconds) {
    fmt::format_to(std::back_inserter(out), "{}", nanoseconds ? value / 1000000 : value);
}
void append_value(std::string& out, std::uint32_t value, bool) { fmt::format_to(std::back_inserter(out), "{}", value); }
void append_value(std::string& out, const Histogram& value, bool) { out += histogram_text(value); }

bool present(const char* name) noexcept { return std::getenv(name) != nullptr; }

}  // namespace

std::size_t length_bucket(std::uint64_t length) noexcept {
    if (length <= 2) return static_cast<std::size_t>(length);
    // Subtracting one keeps a power of two in the bucket it closes: 8 becomes 7, width 3, bucket
    // 4, while 9 becomes 8, width 4, bucket 5.
    if (length <= 32) return static_cast<std::size_t>(std::bit_width(length - 1)) + 1;
    // The formula above would put 65 in bucket 8 and 129 in bucket 9, past the end of the array;
    // the wide bucket 7 leaves index 8 for the tail.
    return length <= 128 ? 7 : 8;
}

std::size_t depth_bucket(std::uint64_t examined) noexcept {
    // Zero must leave here: examined - 1 would wrap to the largest u64 and file an empty scan in
    // the deepest bucket.
    if (examined <= 1) return 0;
    // For 6 entries, 5 has width 3, so bucket 3; for 1000, 999 has width 10, which the cap brings
    // down to the last index, 8.
    return std::min<std::size_t>(static_cast<std::size_t>(std::bit_width(examined - 1)), 8);
}

std::string histogram_text(const Histogram& buckets) {
    return fmt::format("{}", fmt::join(buckets, ","));
}

// Written by length, since a string_view need not end in a null byte.
void write_profile_line(std::string_view line) noexcept { std::fwrite(line.data(), 1, line.size(), stderr); }

bool profiling_enabled() noexcept { return present("TARNIO_MCRAPTOR_PROF"); }

bool operation_counting_enabled() noexcept { return present("TARNIO_MCRAPTOR_PROF_OPS"); }

void McRaptorStats::count_footpath_probe(std::uint64_t examined, std::uint64_t retain_examined,
                                         std::uint64_t bag_length, bool admitted) noexcept {
    // Lengths are counted for admitted and rejected probes alike, depths for rejected ones only,
    // so the totals of the two histograms differ by the number of admissions.
    ++footpath_bag_length_histogram[length_bucket(bag_length)];
    if (admitted) {
        footpath_admit_entries_examined += examined;
        footpath_retain_entries_examined += retain_examined;
    } else {
        footpath_reject_entries_examined += examined;
        ++footpath_reject_depth_histogram[depth_bucket(examined)];
    }
}

void McRaptorStats::absorb(const McRaptorStats& other) noexcept {
    // The same member pointer selects the field in both records, so a field added to FIELDS is
    // merged with no change here.
    for_each_field([&](const auto& field) { merge_value(this->*field.member, other.*field.member, field.merge); });
}

std::string McRaptorStats::line(std::string_view label) const {
    std::string out = "MCRAPTOR-STATS ";
    out += label;
    for_each_field([&](const auto& field) {
        // The space goes before each key, which also parts the label from the first one: label x
        // gives "MCRAPTOR-STATS x access_ms=0 queue_collect_ms=0" and so on.
        out += ' ';
        out += field.key;
        out += '=';
        append_value(out, this->*field.member, field.nanoseconds);
    });
    out += '\n';
    return out;
}

void McRaptorStats::report(std::string_view label) const noexcept {
    // Tested first, so that a run without profiling never builds the string.
    if (!profiling_enabled()) return;
    // Building the line allocates and may throw; an exception leaving this noexcept function would
    // end the process.
    try {
        write_profile_line(line(label));
    } catch (...) {
        // Profiling output never fails the work it describes.
    }
}

}  // namespace tarnio::mcraptor
