/*
 * Counts the bag probes of a search, sums the counters of several searches and prints them as one
 * text line when an environment variable asks for it. One constexpr table of member pointers
 * drives both the summing and the printing, so a counter that is in the struct but not in the
 * table is neither merged nor shown. Times stay in nanoseconds until they are printed.
 */
#include "routers/mctbtr/stats.h"

#include <cstdlib>
#include <cstring>
#include <span>
#include <tuple>

#include <fmt/format.h>

#include "support/utf8.h"

namespace tarnio::mctbtr {
namespace {

using S = SearchStats;

// The member's type T picks the add and value_text overloads, so a field of another type needs one
// of each.
template <class T>
struct Field {
    std::string_view key;
    T S::*member;
    bool nanoseconds = false;
};
template <class T>
constexpr Field<T> total(std::string_view key, T S::*member) {
    return {key, member, false};
}
// For members held in nanoseconds whose key promises milliseconds; the flag makes value_text
// divide.
constexpr Field<std::uint64_t> elapsed(std::string_view key, std::uint64_t S::*member) { return {key, member, true}; }

// Every field once, in the order of the line.
constexpr auto FIELDS = std::make_tuple(
    total("closure_edge_records_loaded", &S::closure_edge_records_loaded),
    total("closure_label_edge_relaxations", &S::closure_label_edge_relaxations),
    total("closure_points_offered", &S::closure_points_offered),
    total("closure_points_live", &S::closure_points_live),
    total("closure_points_batch_evicted", &S::closure_points_batch_evicted),
    total("closure_source_batches", &S::closure_source_batches),
    total("closure_target_admissions", &S::closure_target_admissions),
    total("walk_boards_recorded", &S::walk_boards_recorded), total("segments_enqueued", &S::segments_enqueued),
    total("segments_cancelled_pending", &S::segments_cancelled_pending),
    total("segments_skipped_cancelled", &S::segments_skipped_cancelled),
    total("segments_scanned_live", &S::segments_scanned_live),
    total("suffix_context_evaluations", &S::suffix_context_evaluations),
    total("closure_bag_calls", &S::closure_bag_calls), total("closure_bag_rejections", &S::closure_bag_rejections),
    total("closure_bag_reject_entries_examined", &S::closure_bag_reject_entries_examined),
    total("closure_mtf_front_rejections", &S::closure_mtf_front_rejections),
    total("closure_mtf_swaps", &S::closure_mtf_swaps),
    total("closure_mtf_swap_distance", &S::closure_mtf_swap_distance),
    total("closure_bag_reject_depth_histogram", &S::closure_bag_reject_depth_histogram),
    total("closure_bag_admit_entries_examined", &S::closure_bag_admit_entries_examined),
    total("closure_bag_retain_entries_examined", &S::closure_bag_retain_entries_examined),
    total("closure_bag_length_histogram", &S::closure_bag_length_histogram),
    elapsed("direct_scan_ms", &S::direct_scan_ns), elapsed("closure_ms", &S::closure_ns),
    elapsed("expand_ms", &S::expand_ns), elapsed("walk_board_ms", &S::walk_board_ns));

void add(std::uint64_t& into, std::uint64_t from) noexcept { into += from; }  // unsigned: wraps
void add(mcraptor::Histogram& into, const mcraptor::Histogram& from) noexcept {
    for (std::size_t b = 0; b < into.size(); ++b) into[b] += from[b];
}

std::string value_text(std::uint64_t value, bool nanoseconds) {
    // Integer division drops the remainder: 1999999 ns prints as 1.
    return fmt::format("{}", nanoseconds ? value / 1000000 : value);
}
std::string value_text(const mcraptor::Histogram& buckets, bool) { return mcraptor::histogram_text(buckets); }

bool valid_utf8(const char* text) noexcept {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
    for (std::size_t at = 0; at < bytes.size();) {
        const Utf8Sequence sequence = utf8_sequence_at(bytes, at);
        if (!sequence.valid) return false;
        // A valid sequence must have a nonzero length, or the loop would not end.
        at += sequence.length;
    }
    return true;
}

}  // namespace

// Any valid UTF-8 value turns profiling on, even 0; an unset variable or malformed bytes leave it
// off.
bool profiling_enabled() noexcept {
    const char* value = std::getenv("TARNIO_MCTBTR_PROF");
    return value != nullptr && valid_utf8(value);
}

// Presence alone decides here; the value is not read.
bool operation_counting_enabled() noexcept { return std::getenv("TARNIO_MCTBTR_PROF_OPS") != nullptr; }

// The call and the bag length are recorded for both outcomes, while examined entries go to either
// the admit or the reject totals. A rejection at depth 1 is a front rejection; one at depth 4 adds
// one swap and a distance of 3. Depth 0 still counts as a rejection and enters the depth
// histogram, but is neither of these.
void SearchStats::count_probe(const mcraptor::bag::BagProbe& probe, bool admitted) noexcept {
    ++closure_bag_calls;
    ++closure_bag_length_histogram[mcraptor::length_bucket(probe.bag_len)];
    if (admitted) {
        closure_bag_admit_entries_examined += probe.examined;
        closure_bag_retain_entries_examined += probe.retain_examined;
        return;
    }
    ++closure_bag_rejections;
    closure_bag_reject_entries_examined += probe.examined;
    ++closure_bag_reject_depth_histogram[mcraptor::depth_bucket(probe.examined)];
    if (probe.examined == 1) {
        ++closure_mtf_front_rejections;
    } else if (probe.examined > 1) {
        ++closure_mtf_swaps;
        closure_mtf_swap_distance += probe.examined - 1;
    }
}

// Adds field by field without a lock, so no other thread may be writing either object meanwhile.
void SearchStats::absorb(const SearchStats& other) noexcept {
    std::apply([&](const auto&... field) { (add(this->*field.member, other.*field.member), ...); }, FIELDS);
}

std::string SearchStats::line(std::string_view label) const {
    std::string text = fmt::format("MCTBTR-STATS {}", label);
    std::apply(
        [&](const auto&... field) {
            ((text += fmt::format(" {}={}", field.key, value_text(this->*field.member, field.nanoseconds))), ...);
        },
        FIELDS);
    text += '\n';
    return text;
}

void SearchStats::report(std::string_view label) const noexcept {
    if (!profiling_enabled()) return;
    // Building the line allocates and may throw, and an exception leaving this noexcept function
    // would end the process.
    try {
        mcraptor::write_profile_line(line(label));
    } catch (...) {
        // Profiling output never fails the work it describes.
    }
}

}  // namespace tarnio::mctbtr
