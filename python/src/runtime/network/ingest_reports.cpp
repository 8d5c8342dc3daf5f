/*
 * Turns the notes a feed gathered during ingest into an ordered list of reports, each a warning
 * flag with a closure that formats its text when called. Frequency problems first go through a
 * grouping step: a message is split into a row detail and a reason, neighbours that agree are
 * counted together, and each group is rendered as one text. The closures for the other lists refer
 * to records inside the feed, while a frequency group is moved into its closure because the
 * grouped list is a temporary.
 */
#include "runtime/network/ingest_reports.h"

#include <string_view>

#include <fmt/format.h>

namespace tarnio::network {
namespace {

struct SplitProblem {
    std::optional<std::string> detail;
    std::string reason;
};

// "row 3: end before start" -> detail "row 3", reason "end before start".
SplitProblem split_problem(std::string_view message) {
    // Only the first ": " after the prefix splits, so a reason may hold further colons. For "row
    // 3: end before start" the rest is "3: end before start", the colon sits at 1, and the reason
    // starts two characters later.
    constexpr std::string_view row = "row ";
    if (message.starts_with(row)) {
        const std::string_view rest = message.substr(row.size());
        const std::size_t colon = rest.find(": ");
        if (colon != std::string_view::npos)
            return {"row " + std::string(rest.substr(0, colon)), std::string(rest.substr(colon + 2))};
    }
    // No row prefix, or a prefix without ": " after it: the whole message is the reason and the
    // missing detail keeps it from being merged.
    return {std::nullopt, std::string(message)};
}

struct OpenGroup {
    gtfs::FeedIndex feed;
    std::string trip_id;
    // Row detail of the group's first problem; the later ones only raise the count.
    std::optional<std::string> detail;
    std::string reason;
    std::uint64_t count;
};

// Three merged problems starting at row 3 give "3 row(s): end before start (first: row 3)"; a
// single one gives back its message as it was split, "row 3: end before start".
std::string render(const OpenGroup& group) {
    if (!group.detail) return group.reason;
    if (group.count == 1) return *group.detail + ": " + group.reason;
    return fmt::format("{} row(s): {} (first: {})", group.count, group.reason, *group.detail);
}

// Removed trips take precedence: when both counts are set, only the trips are named.
std::string dropped_rows_suffix(const gtfs::DroppedRows& dropped) {
    if (dropped.removed_trips != 0)
        return fmt::format(" and the {} trip(s) they belong to", dropped.removed_trips);
    if (dropped.affected_services != 0)
        return fmt::format("; {} service(s) lost a row", dropped.affected_services);
    return "";
}

}  // namespace

std::vector<FrequencyReportGroup> frequency_report_groups(
    const std::vector<gtfs::SkippedFrequency>& problems) {
    std::vector<OpenGroup> groups;
    for (const auto& problem : problems) {
        SplitProblem split = split_problem(problem.message);
        if (!groups.empty()) {
            // Only the latest group is compared, so reasons A, B, A of one trip stay three groups
            // and the order of the problems is kept. Both sides need a detail, since the merged
            // text names a first row.
            OpenGroup& last = groups.back();
            if (last.feed == problem.feed && last.trip_id == problem.trip_id &&
                last.reason == split.reason && last.detail && split.detail) {
                ++last.count;
                continue;
            }
        }
        // The split parts are moved only here, after the comparison above has read them.
        groups.push_back({problem.feed, problem.trip_id, std::move(split.detail), std::move(split.reason), 1});
    }
    std::vector<FrequencyReportGroup> result;
    result.reserve(groups.size());
    for (const auto& group : groups) result.push_back({group.trip_id, render(group), group.feed});
    return result;
}

std::vector<IngestReport> ingest_reports(const gtfs::Feed& feed, const std::vector<std::string>& paths) {
    // The lookup is bounds-checked and runs inside the message closures, so a feed index without a
    // path throws when the text is built, not when the list is.
    const auto path = [&paths](gtfs::FeedIndex index) -> const std::string& { return paths.at(index); };
    std::vector<IngestReport> reports;
    for (const auto& skipped : feed.skipped_files) {
        // The flag is inverted: an informational skip is the one that does not warn.
        reports.push_back({!skipped.informational, [&skipped, path] {
                               return fmt::format("{}: skipped {} (routing does not use it): {}", path(skipped.feed),
                                                  skipped.file, skipped.reason);
                           }});
    }
    for (const auto& dropped : feed.dropped_row_notes) {
        reports.push_back({true, [&dropped, path] {
                               return fmt::format("{}: dropped {} row(s) of {} that failed to parse (first at "
                                                  "line {}: {}){}",
                                                  path(dropped.feed), dropped.count, dropped.file,
                                                  dropped.first_line, dropped.first_error,
                                                  dropped_rows_suffix(dropped));
                           }});
    }
    for (const auto& blanks : feed.blank_default_notes) {
        reports.push_back({false, [&blanks, path] {
                               return fmt::format("{}: {} row(s) of {} with a blank optional field read as its "
                                                  "default",
                                                  path(blanks.feed), blanks.count, blanks.file);
                           }});
    }
    // The group list dies with this loop, so each closure must own its group; a reference, as used
    // for the feed's own records, would dangle.
    for (auto& group : frequency_report_groups(feed.skipped_frequencies)) {
        reports.push_back({true, [group = std::move(group), path] {
                               return fmt::format("{}: frequencies.txt, trip {}: {}", path(group.feed),
                                                  group.trip_id, group.message);
                           }});
    }
    for (const auto& single : feed.zero_length_windows) {
        reports.push_back({true, [&single, path] {
                               return fmt::format("{}: frequencies.txt, trip {}: {} row(s) with end_time equal to "
                                                  "start_time read as one departure each",
                                                  path(single.feed), single.trip_id, single.rows);
                           }});
    }
    for (const auto& note : feed.frequency_notes) {
        reports.push_back({false, [&note, path] {
                               return fmt::format("{}: frequencies.txt, trip {}: {}", path(note.feed), note.trip_id,
                                                  note.message);
                           }});
    }
    return reports;
}

}  // namespace tarnio::network
