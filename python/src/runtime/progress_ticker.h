#pragma once
// Progress of a batched computation: an INFO record at every multiple of
// ceil(total / 20) finished units, each mark exactly once and in order,
// whichever worker crosses it. Enabled only for 40 units or more. Built
// inside a batched call, its tick also stops the workers once the call is
// cancelled (runtime/cancellation.h), so callers pass it to the drivers
// even when it reports nothing.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "runtime/elapsed.h"
#include "support/progress.h"

namespace tarnio::log {

class ProgressTicker final : public ProgressSink {
public:
    ProgressTicker(std::string_view label, std::uint64_t total);

    void tick() override;
    bool enabled() const { return enabled_; }

private:
    void report_crossed_marks(std::uint64_t done);

    Clock::time_point started_;
    std::string_view label_;
    std::uint64_t total_;
    std::uint64_t step_;
    std::atomic<std::uint64_t> done_{0};
    std::mutex next_mutex_;
    std::uint64_t next_ = 0;  // the last reported count, guarded by next_mutex_
    bool enabled_;
    const std::atomic<bool>* cancellation_;
};

}  // namespace tarnio::log
