#pragma once
// The error of GTFS ingestion: reading, merging and timetable building.
// It is thrown as a ValueError whose what() is the whole cause chain, the
// text users see; the variant stays available for callers that branch on it
// (quarantined trips keep theirs as the reason).
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "errors/caused_error.h"
#include "errors/reader_error.h"
#include "support/errors.h"
#include "timetable/timetable_error.h"

namespace tarnio::gtfs {

class Error : public ValueError, public CausedError {
public:
    // The feed reader failed; `error` is never null.
    struct Gtfs {
        std::shared_ptr<const ReaderError> error;
    };
    // Reading the feed at `path` failed; `error` is never null.
    struct FeedRead {
        std::string path;
        std::shared_ptr<const ReaderError> error;
    };
    struct UnknownRoute {
        std::string trip_id;
        std::string route_id;
    };
    struct UnknownStop {
        std::string trip_id;
        std::string stop_id;
    };
    struct MissingStopTime {
        std::string trip_id;
    };
    struct TooFewStopTimes {
        std::string trip_id;
        std::uint64_t count = 0;
    };
    struct FrequencyExpansionTooLarge {
        std::string trip_id;
        std::uint64_t limit = 0;
    };
    // Merging feed number `feed_index`, read from `path`, failed with
    // `error`; `error` is never null. It names the feed of a refusal that
    // would otherwise name only a trip, as reading errors name their path.
    struct FeedMerge {
        std::string path;
        std::uint64_t feed_index = 0;
        std::shared_ptr<const Error> error;
    };
    // The frequency runs of the feed at `path`, each feed within its own
    // budget, would bring the trips of the whole build past `limit` bytes
    // of memory, at the template `trip_id`.
    struct BuildTooLarge {
        std::string path;
        std::uint64_t limit = 0;
        std::string trip_id;
    };
    // The timetable builder refused a pattern or a trip.
    struct Timetable {
        TimetableError error;
    };

    using Kind = std::variant<Gtfs, FeedRead, UnknownRoute, UnknownStop, MissingStopTime, TooFewStopTimes,
                              FrequencyExpansionTooLarge, FeedMerge, BuildTooLarge, Timetable>;

    explicit Error(Kind kind);

    const Kind& kind() const noexcept { return kind_; }

    template <class Variant>
    bool is() const noexcept {
        return std::holds_alternative<Variant>(kind_);
    }

    // The variant's own text, without causes.
    std::string display() const override;

    // The reader's error for Gtfs and FeedRead unless it is the missing-file
    // kind; the builder's error for Timetable; the merge's error for
    // FeedMerge; nothing for the others.
    const CausedError* cause() const override;

    // The variant name followed by its fields, e.g.
    // TooFewStopTimes { trip_id: "t1", count: 1 }.
    std::string debug() const;

private:
    Error(Kind&& kind, std::shared_ptr<const CausedError> own_cause);

    Kind kind_;
    // A cause that is not itself part of the variant (the builder's error
    // seen as a CausedError); shared so that copies stay cheap.
    std::shared_ptr<const CausedError> own_cause_;
};

}  // namespace tarnio::gtfs
