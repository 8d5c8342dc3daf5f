#pragma once
// The logging bridge. Records go to one dispatch installed by the binding
// (which forwards them to a Python callable); nothing is delivered until a
// threshold is set, and deliverability is decided before a message is built.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarnio::log {

inline constexpr std::uint32_t DEBUG = 10;
inline constexpr std::uint32_t INFO = 20;
inline constexpr std::uint32_t WARNING = 30;

inline constexpr std::string_view BUILD = "tarnio.build";
inline constexpr std::string_view MATRIX = "tarnio.matrix";
inline constexpr std::string_view ARTIFACT = "tarnio.artifact";

struct Progress {
    std::string_view label;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};

struct Record {
    std::string_view target;
    std::uint32_t level = 0;
    std::string_view message;
    std::optional<std::string_view> phase;
    std::optional<double> elapsed;
    std::optional<Progress> progress;
};

// Delivers one record; must not throw. Called from any thread.
using Dispatch = void (*)(const Record&);

// The lowest level delivered; initially 4294967295 (nothing).
void set_threshold(std::uint32_t level);
std::uint32_t threshold();

// Installs the dispatch when none is installed yet; returns whether it did.
bool install_dispatch(Dispatch dispatch);

// True when a dispatch is installed and level >= threshold.
bool deliverable(std::uint32_t level);

// Delivers a record unconditionally (callers check deliverable first).
void deliver(const Record& record);

// Builds the message only when the level is deliverable.
template <class MessageBuilder>
void emit_full(std::string_view target, std::uint32_t level, MessageBuilder&& build_message,
               std::optional<std::string_view> phase = std::nullopt,
               std::optional<double> elapsed = std::nullopt,
               std::optional<Progress> progress = std::nullopt) {
    if (!deliverable(level)) return;
    const std::string message = build_message();
    deliver(Record{target, level, message, phase, elapsed, progress});
}

}  // namespace tarnio::log
