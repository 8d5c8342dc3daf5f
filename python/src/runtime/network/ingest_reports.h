#pragma once
// The reports a network build gives about what its feeds lacked or what was
// repaired: warnings (a WARNING record plus a Python UserWarning) and
// information (an INFO record), in the order they are issued.
#include <cstdint>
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
    std::string message;
};

// Every report of a feed's ingest lists, in issue order; each message names
// the path of the record's feed. Information reports are built only when
// `with_information` (the INFO level is deliverable), since they are costly
// for nothing otherwise.
std::vector<IngestReport> ingest_reports(const gtfs::Feed& feed, const std::vector<std::string>& paths,
                                         bool with_information);

}  // namespace tarnio::network
