/*
 * Turns the variant inside an ingestion error into its message, its cause and its debug form. The
 * public constructor first makes a cause object for the variant that needs one, then renders the
 * message and its cause chain into the text handed to ValueError, and only afterwards stores the
 * variant. display() and cause() use the same helpers as the constructor, so they agree with that
 * text. Both construction and debug() check the shared pointers they read, so a null one is
 * refused before the error exists.
 */
#include "errors/error.h"

#include <fmt/format.h>

#include "support/text.h"

namespace tarnio::gtfs {
namespace {

// Inherits every handler's call operator so that std::visit picks one by the alternative's type.
// There is no catch-all handler, so a new alternative in Kind does not compile until both visits
// below handle it.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

const Error& checked_merge_error(const std::shared_ptr<const Error>& error) {
    require(error != nullptr, "a GTFS merging error carries the merge's error");
    return *error;
}

const ReaderError& checked_reader_error(const std::shared_ptr<const ReaderError>& error) {
    require(error != nullptr, "a GTFS reading error carries the reader's error");
    return *error;
}

std::string display_of(const Error::Kind& kind) {
    return std::visit(
        Overloaded{
            [](const Error::Gtfs& e) {
                // The reader's text is already in this message, so error_chain skips that cause
                // and appends only deeper ones: "bad row" caused by "bad number" gives "could not
                // read GTFS feed: bad row: bad number".
                return fmt::format("could not read GTFS feed: {}", read_problem(checked_reader_error(e.error)));
            },
            [](const Error::FeedRead& e) {
                return fmt::format("could not read GTFS feed '{}': {}", e.path,
                                   read_problem(checked_reader_error(e.error)));
            },
            [](const Error::UnknownRoute& e) {
                return fmt::format("trip '{}' references unknown route '{}'", e.trip_id, e.route_id);
            },
            [](const Error::UnknownStop& e) {
                return fmt::format("trip '{}' references unknown stop '{}'", e.trip_id, e.stop_id);
            },
            [](const Error::MissingStopTime& e) {
                return fmt::format("trip '{}' has a stop time without arrival and departure", e.trip_id);
            },
            [](const Error::TooFewStopTimes& e) {
                return fmt::format("trip '{}' has {} stop time(s); a trip needs at least two", e.trip_id, e.count);
            },
            [](const Error::FrequencyExpansionTooLarge& e) {
                return fmt::format(
                    "expanding frequencies.txt would create more than {} stop times (reached at trip '{}')",
                    e.limit, e.trip_id);
            },
            [](const Error::FeedMerge& e) {
                // The merge's error is left to the chain, which completes the line: "could not
                // read GTFS feed 1 'b.zip': trip 't1' references unknown stop 's9'".
                return fmt::format("could not read GTFS feed {} '{}'", e.feed_index, e.path);
            },
            [](const Error::BuildTooLarge& e) {
                return fmt::format(
                    "could not read GTFS feed '{}': expanding frequencies.txt would bring the trips of all feeds "
                    "past {} bytes of memory (reached at trip '{}')",
                    e.path, e.limit, e.trip_id);
            },
            [](const Error::Timetable& e) {
                // own_cause_of wraps this same what() text, so the chain finds it here and does
                // not print it twice.
                return fmt::format("could not assemble timetable: {}", e.error.what());
            },
        },
        kind);
}

// A reader error of the missing-file kind is fully described by the
// "required file ... is missing" text, so it is not offered as a cause.
const CausedError* reader_cause(const std::shared_ptr<const ReaderError>& error) {
    const ReaderError& reader_error = checked_reader_error(error);
    if (reader_error.missing_file()) return nullptr;
    return &reader_error;
}

// cause() hands out a plain pointer, so the builder's message needs an owner that lives as long as
// the error. The other variants hold their cause themselves or have none.
std::shared_ptr<const CausedError> own_cause_of(const Error::Kind& kind) {
    // The builder's error is a link of the cause chain: its message, no cause.
    if (const auto* e = std::get_if<Error::Timetable>(&kind)) return std::make_shared<TextCause>(e->error.what());
    return nullptr;
}

// The result points to an object that kind or own_cause keeps alive, so it must not outlast them.
// For plain variants such as UnknownRoute own_cause is null, which ends the chain.
const CausedError* cause_of(const Error::Kind& kind, const std::shared_ptr<const CausedError>& own_cause) {
    if (const auto* e = std::get_if<Error::Gtfs>(&kind)) return reader_cause(e->error);
    if (const auto* e = std::get_if<Error::FeedRead>(&kind)) return reader_cause(e->error);
    if (const auto* e = std::get_if<Error::FeedMerge>(&kind)) return &checked_merge_error(e->error);
    return own_cause.get();
}

}  // namespace

// Bases are initialised before members, so the chain is rendered while the kind still holds its
// data; what() is fixed from then on.
Error::Error(Kind kind) : Error(std::move(kind), own_cause_of(kind)) {}

// Takes the kind by reference so that own_cause_of has read it before it
// is moved from here.
Error::Error(Kind&& kind, std::shared_ptr<const CausedError> own_cause)
    : ValueError(error_chain(display_of(kind), cause_of(kind, own_cause))),
      kind_(std::move(kind)),
      own_cause_(std::move(own_cause)) {}

std::string Error::display() const { return display_of(kind_); }

const CausedError* Error::cause() const { return cause_of(kind_, own_cause_); }

// Wrapped errors appear nested among the fields, not appended as in what(): a FeedMerge prints the
// debug form of the error it carries.
std::string Error::debug() const {
    return std::visit(
        Overloaded{
            [](const Gtfs& e) { return fmt::format("Gtfs({})", checked_reader_error(e.error).debug()); },
            [](const FeedRead& e) {
                // Doubled braces are fmt's escape for literal ones.
                return fmt::format("FeedRead {{ path: {}, error: {} }}", debug_quote(e.path),
                                   checked_reader_error(e.error).debug());
            },
            [](const UnknownRoute& e) {
                return fmt::format("UnknownRoute {{ trip_id: {}, route_id: {} }}", debug_quote(e.trip_id),
                                   debug_quote(e.route_id));
            },
            [](const UnknownStop& e) {
                return fmt::format("UnknownStop {{ trip_id: {}, stop_id: {} }}", debug_quote(e.trip_id),
                                   debug_quote(e.stop_id));
            },
            [](const MissingStopTime& e) {
                return fmt::format("MissingStopTime {{ trip_id: {} }}", debug_quote(e.trip_id));
            },
            [](const TooFewStopTimes& e) {
                return fmt::format("TooFewStopTimes {{ trip_id: {}, count: {} }}", debug_quote(e.trip_id), e.count);
            },
            [](const FrequencyExpansionTooLarge& e) {
                return fmt::format("FrequencyExpansionTooLarge {{ trip_id: {}, limit: {} }}", debug_quote(e.trip_id),
                                   e.limit);
            },
            [](const FeedMerge& e) {
                return fmt::format("FeedMerge {{ path: {}, feed_index: {}, error: {} }}", debug_quote(e.path),
                                   e.feed_index, checked_merge_error(e.error).debug());
            },
            [](const BuildTooLarge& e) {
                return fmt::format("BuildTooLarge {{ path: {}, limit: {}, trip_id: {} }}", debug_quote(e.path),
                                   e.limit, debug_quote(e.trip_id));
            },
            [](const Timetable& e) { return fmt::format("Timetable({})", e.error.debug()); },
        },
        kind_);
}

}  // namespace tarnio::gtfs
