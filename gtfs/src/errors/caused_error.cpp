/*
 * Flattens an error and its causes into one line by following the cause pointers.
 */
#include "errors/caused_error.h"

namespace tarnio::gtfs {

std::string error_chain(std::string text, const CausedError* first_cause) {
    for (const CausedError* cause = first_cause; cause != nullptr; cause = cause->cause()) {
        const std::string cause_text = cause->display();
        // A skipped cause does not end the walk: its own causes are still tried.
        if (cause_text.empty() || text.find(cause_text) != std::string::npos) continue;
        text += ": ";
        text += cause_text;
    }
    return text;
}

std::string error_chain(const CausedError& error) {
    return error_chain(error.display(), error.cause());
}

}  // namespace tarnio::gtfs
