#pragma once
// The reports a network build gives about what its feeds lacked or what was
// repaired: warnings (a WARNING record plus a Python UserWarning) and
// information (an INFO record), in the order they are issued.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/feed.h"

namespace tarnio::network {

struct FrequencyReportGroup {
    std::string trip_id;
    std::string message;
    gtfs::FeedIndex feed = 0;

    bool operator==(const FrequencyReportGroup&) const = default;
};

// Adjacent problems of one trip with the same reason and a row detail each
// are merged into one report naming the count and the first row.
std::vector<FrequencyReportGroup> frequency_report_groups(
    const std::vector<gtfs::SkippedFrequency>& problems);

struct IngestReport {
    bool warning = false;  // false: information only
    // Builds the message, which names the path of the record's feed.
    // Information is often not delivered, so its text is built on demand.
    std::function<std::string()> message;
};

// Every report of a feed's ingest lists, in issue order. The reports refer
// to `feed` and `paths`, which must outlive them.
std::vector<IngestReport> ingest_reports(const gtfs::Feed& feed, const std::vector<std::string>& paths);

}  // namespace tarnio::network
