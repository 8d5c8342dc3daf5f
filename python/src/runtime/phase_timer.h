#pragma once
// A timed phase: a DEBUG record when it starts, an INFO record with its
// duration when it finishes. A phase that fails emits only the start.
#include <string_view>

#include "runtime/elapsed.h"

namespace tarnio::log {

class PhaseTimer {
public:
    static PhaseTimer start(std::string_view target, std::string_view phase,
                            std::string_view start_message, std::string_view done_message);
    void finish() const;

private:
    PhaseTimer(std::string_view target, std::string_view phase, std::string_view done_message)
        : target_(target), phase_(phase), done_message_(done_message), started_(Clock::now()) {}

    std::string_view target_;
    std::string_view phase_;
    std::string_view done_message_;
    Clock::time_point started_;
};

}  // namespace tarnio::log
