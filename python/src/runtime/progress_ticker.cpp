#include "runtime/progress_ticker.h"

#include <algorithm>
#include <string>

#include "runtime/cancellation.h"
#include "runtime/log.h"
#include "support/text.h"

namespace tarnio::log {

ProgressTicker::ProgressTicker(std::string_view label, std::uint64_t total)
    : started_(Clock::now()),
      label_(label),
      total_(total),
      step_(std::max<std::uint64_t>(1, total / 20 + (total % 20 != 0))),
      enabled_(total >= 40 && deliverable(INFO)),
      cancellation_(workers::current_cancellation()) {}

void ProgressTicker::tick() {
    workers::stop_if_cancelled(cancellation_);
    if (!enabled_) return;
    const std::uint64_t done = done_.fetch_add(1) + 1;
    if (done % step_ != 0) return;
    report_crossed_marks(done);
}

void ProgressTicker::report_crossed_marks(std::uint64_t done) {
    // Held during delivery so that marks go out once each and in order.
    const std::lock_guard lock(next_mutex_);
    while (done >= next_ + step_) {
        next_ += step_;
        // total >= 40 here, and next <= total, so next * 100 cannot overflow
        // for any count a machine can run.
        const std::uint64_t percent = next_ * 100 / total_;
        const double elapsed = seconds_since(started_);
        emit_full(
            MATRIX, INFO,
            [&] {
                return std::string(label_) + " " + std::to_string(percent) + "% (" +
                       std::to_string(next_) + "/" + std::to_string(total_) + " origins, " +
                       format_one_decimal(elapsed) + " s elapsed)";
            },
            std::nullopt, std::nullopt, Progress{label_, next_, total_});
    }
}

}  // namespace tarnio::log
