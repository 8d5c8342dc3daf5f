/*
 * Gives a missing file one fixed wording and passes every other reader error's text through.
 */
#include "errors/reader_error.h"

#include <fmt/format.h>

namespace tarnio::gtfs {

std::string read_problem(const ReaderError& error) {
    if (const auto file = error.missing_file()) return fmt::format("required file {} is missing", *file);
    return error.display();
}

}  // namespace tarnio::gtfs
