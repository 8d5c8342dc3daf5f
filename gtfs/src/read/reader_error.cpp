/*
 * Builds the errors of the feed reader and words them for two audiences. The named factories fill
 * one private constructor with a kind, a subject (an id, path, value, file or message) and, for
 * failures passed up from a lower layer, a cause. display() gives the sentence for the user and
 * debug() a structured form, both by switching on the kind. shared() then moves a finished error
 * behind the ReaderError interface.
 */
#include "read/reader_error.h"

#include <fmt/format.h>

#include "support/text.h"

namespace tarnio::gtfs::read {

FeedReaderError::FeedReaderError(ReaderErrorKind kind, std::string subject, std::optional<std::string> cause)
    : kind_(kind), subject_(std::move(subject)) {
    // Without a cause the optional stays empty, and cause() then returns a null pointer.
    if (cause) cause_.emplace(std::move(*cause));
}

FeedReaderError FeedReaderError::unknown_id(std::string id) {
    return {ReaderErrorKind::unknown_id, std::move(id), std::nullopt};
}

// The constructor has no parameter for a second name, so the file is filled in after construction.
// Of the kinds built here, this one alone sets file_.
FeedReaderError FeedReaderError::duplicate_id(std::string id, std::string file) {
    FeedReaderError error{ReaderErrorKind::duplicate_id, std::move(id), std::nullopt};
    error.file_ = std::move(file);
    return error;
}

FeedReaderError FeedReaderError::neither_file_nor_directory(std::string path) {
    return {ReaderErrorKind::neither_file_nor_directory, std::move(path), std::nullopt};
}

FeedReaderError FeedReaderError::not_regular_file(std::string path) {
    return {ReaderErrorKind::not_regular_file, std::move(path), std::nullopt};
}

FeedReaderError FeedReaderError::invalid_time(std::string value) {
    return {ReaderErrorKind::invalid_time, std::move(value), std::nullopt};
}

FeedReaderError FeedReaderError::invalid_colour(std::string value) {
    return {ReaderErrorKind::invalid_colour, std::move(value), std::nullopt};
}

// No file name is known at this point, so the subject is empty; display() answers with a fixed
// text and the system's message is reached through cause().
FeedReaderError FeedReaderError::io(std::string os_error) {
    return {ReaderErrorKind::io, std::string(), std::move(os_error)};
}

FeedReaderError FeedReaderError::named_io(std::string file, std::string os_error) {
    return {ReaderErrorKind::named_io, std::move(file), std::move(os_error)};
}

FeedReaderError FeedReaderError::csv(std::string file, std::string csv_error) {
    return {ReaderErrorKind::csv, std::move(file), std::move(csv_error)};
}

FeedReaderError FeedReaderError::missing_file(std::string file) {
    return {ReaderErrorKind::missing_file, std::move(file), std::nullopt};
}

// The archive's message becomes the subject, not the cause: display() returns it unchanged and
// cause() stays null.
FeedReaderError FeedReaderError::archive(std::string archive_error) {
    return {ReaderErrorKind::archive, std::move(archive_error), std::nullopt};
}

// For io, named_io and csv the text leaves the cause out, so a caller that wants the full story
// must also follow cause(). The switch has no default, which lets a compiler warn when a new kind
// is not handled.
std::string FeedReaderError::display() const {
    switch (kind_) {
        case ReaderErrorKind::unknown_id:
            return fmt::format("The id {} is not known", subject_);
        case ReaderErrorKind::duplicate_id:
            return fmt::format("The id {} occurs more than once in {}", subject_, file_);
        case ReaderErrorKind::neither_file_nor_directory:
            return fmt::format("Could not read GTFS: {} is neither a file nor a directory", subject_);
        case ReaderErrorKind::not_regular_file:
            return fmt::format("Could not read GTFS: {} is not a regular file", subject_);
        case ReaderErrorKind::invalid_time:
            return fmt::format("'{}' is not a valid time; HH:MM:SS format is expected.", subject_);
        case ReaderErrorKind::invalid_colour:
            return fmt::format("'{}' is not a valid color; RRGGBB format is expected, without a leading `#`",
                               subject_);
        case ReaderErrorKind::io:
            return "impossible to read file";
        case ReaderErrorKind::named_io:
            return fmt::format("impossible to read '{}'", subject_);
        case ReaderErrorKind::csv:
            return fmt::format("impossible to read csv file '{}'", subject_);
        case ReaderErrorKind::missing_file:
            return fmt::format("Missing file {}", subject_);
        case ReaderErrorKind::archive:
            return subject_;
    }
    // Reached only if kind_ holds a value outside the enumeration; it also gives the function a
    // result on that path.
    return subject_;
}

// The returned view points into subject_, so it must not outlive this error.
std::optional<std::string_view> FeedReaderError::missing_file() const {
    if (kind_ == ReaderErrorKind::missing_file) return std::string_view(subject_);
    return std::nullopt;
}

// The cause is rendered up front with its leading separator, so that named_io and csv can append
// it straight after the file name and get nothing extra when it is empty.
std::string FeedReaderError::debug() const {
    const std::string cause_text = cause_ ? ", cause: " + debug_quote(cause_->display()) : std::string();
    switch (kind_) {
        case ReaderErrorKind::unknown_id:
            return fmt::format("UnknownId({})", debug_quote(subject_));
        case ReaderErrorKind::duplicate_id:
            return fmt::format("DuplicateId {{ id: {}, file: {} }}", debug_quote(subject_), debug_quote(file_));
        case ReaderErrorKind::neither_file_nor_directory:
            return fmt::format("NotFileNorDirectory({})", debug_quote(subject_));
        case ReaderErrorKind::not_regular_file:
            return fmt::format("NotRegularFile({})", debug_quote(subject_));
        case ReaderErrorKind::invalid_time:
            return fmt::format("InvalidTime({})", debug_quote(subject_));
        case ReaderErrorKind::invalid_colour:
            return fmt::format("InvalidColor({})", debug_quote(subject_));
        case ReaderErrorKind::io:
            // Here the cause is the first item in the braces, so substr(2) drops the comma and
            // space. This relies on io() being the factory for this kind and always passing a
            // cause; an empty text would make substr throw.
            return fmt::format("IO {{ {} }}", cause_text.substr(2));
        case ReaderErrorKind::named_io:
            return fmt::format("NamedFileIO {{ file_name: {}{} }}", debug_quote(subject_), cause_text);
        case ReaderErrorKind::csv:
            return fmt::format("CSVError {{ file_name: {}{} }}", debug_quote(subject_), cause_text);
        case ReaderErrorKind::missing_file:
            return fmt::format("MissingFile({})", debug_quote(subject_));
        case ReaderErrorKind::archive:
            return fmt::format("Zip({})", debug_quote(subject_));
    }
    return subject_;
}

// Moves the error to the heap as const, so that several holders can share one copy without being
// able to change it.
std::shared_ptr<const ReaderError> shared(FeedReaderError error) {
    return std::make_shared<const FeedReaderError>(std::move(error));
}

}  // namespace tarnio::gtfs::read
