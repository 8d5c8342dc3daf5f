/*
 * Logs a phase as a start record and a finish record carrying the elapsed seconds.
 */
#include "runtime/phase_timer.h"

#include <string>

#include "runtime/log.h"
#include "support/text.h"

namespace tarnio::log {

PhaseTimer PhaseTimer::start(std::string_view target, std::string_view phase,
                             std::string_view start_message, std::string_view done_message) {
    emit_full(target, DEBUG, [&] { return std::string(start_message); });
    // The timer keeps views, not copies, so the three texts must outlive it. Its clock starts
    // after the start record is emitted.
    return PhaseTimer(target, phase, done_message);
}

void PhaseTimer::finish() const {
    const double elapsed = seconds_since(started_);
    emit_full(
        target_, INFO,
        [&] { return std::string(done_message_) + " in " + format_one_decimal(elapsed) + " s"; },
        phase_, elapsed);
}

}  // namespace tarnio::log
