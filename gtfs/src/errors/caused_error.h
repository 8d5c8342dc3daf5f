#pragma once
// Errors that can name the error that caused them, and the one-line
// rendering of such a chain that users see.
#include <string>
#include <utility>

namespace tarnio::gtfs {

// An error with a display text and an optional cause. Ingestion errors, the
// feed reader's errors and the lower-level errors they wrap all implement
// it, so one rendering serves every layer.
class CausedError {
public:
    virtual ~CausedError() = default;

    // The error's own text, without its causes.
    virtual std::string display() const = 0;

    // The error that caused this one, or nullptr. The cause lives as long
    // as this error.
    virtual const CausedError* cause() const = 0;

protected:
    CausedError() = default;
    CausedError(const CausedError&) = default;
    CausedError(CausedError&&) = default;
    CausedError& operator=(const CausedError&) = default;
    CausedError& operator=(CausedError&&) = default;
};

// A cause that is nothing but its text, e.g. the operating system's or the
// CSV reader's description of a failure, or the timetable builder's message.
class TextCause final : public CausedError {
public:
    explicit TextCause(std::string text) : text_(std::move(text)) {}
    std::string display() const override { return text_; }
    const CausedError* cause() const override { return nullptr; }

private:
    std::string text_;
};

// The error's display text followed by ": " and the text of each cause down
// the chain, leaving out causes whose text is empty or already part of the
// text built so far (wrapping errors often repeat their cause's words).
std::string error_chain(const CausedError& error);

// The same rendering for a text that stands in for an error's display text.
std::string error_chain(std::string text, const CausedError* first_cause);

}  // namespace tarnio::gtfs
