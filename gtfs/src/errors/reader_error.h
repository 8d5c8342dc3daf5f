#pragma once
// What ingestion needs of the GTFS feed reader's errors. The reader defines
// its own error kinds and texts by implementing this interface; ingestion
// errors carry them without knowing the concrete kinds.
#include <optional>
#include <string>
#include <string_view>

#include "errors/caused_error.h"

namespace tarnio::gtfs {

class ReaderError : public CausedError {
public:
    // The name of the GTFS file when this is the reader's missing-file kind
    // (such an error has no cause), otherwise nothing.
    virtual std::optional<std::string_view> missing_file() const = 0;

    // The developer-facing form: the kind's name and its fields.
    virtual std::string debug() const = 0;
};

// The text of a reader error as ingestion reports it: "required file {} is
// missing" for the missing-file kind, otherwise the error's own text.
std::string read_problem(const ReaderError& error);

}  // namespace tarnio::gtfs
