#include "binding/interrupts.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <nanobind/nanobind.h>

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

constexpr std::chrono::milliseconds SIGNAL_POLL{200};

// The outcome of work() run on a helper thread, and the wait for it.
class HelperRun {
public:
    void run(const std::function<void()>& work) noexcept {
        try {
            work();
        } catch (...) {
            failure_ = std::current_exception();
        }
        const std::lock_guard lock(mutex_);
        done_ = true;
        finished_.notify_one();
    }

    // Waits up to one poll interval; true once work() has returned.
    bool wait_a_while() {
        std::unique_lock lock(mutex_);
        return finished_.wait_for(lock, SIGNAL_POLL, [&] { return done_; });
    }

    const std::exception_ptr& failure() const { return failure_; }

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::exception_ptr failure_;
};

// Runs the signal handlers with the lock taken and keeps the exception one
// raised, if any.
void run_signal_handlers(std::optional<nb::python_error>& raised) {
    const nb::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() != 0) raised.emplace();
}

}  // namespace

void run_watched(const std::function<void()>& work, std::atomic<bool>& cancel) {
    HelperRun helper_run;
    std::optional<nb::python_error> interrupt;
    {
        const nb::gil_scoped_release unlocked;
        std::optional<std::thread> helper;
        try {
            helper.emplace([&] { helper_run.run(work); });
        } catch (const std::system_error&) {
            helper_run.run(work);  // no thread to spare: run here, unwatched
        }
        while (!helper_run.wait_a_while()) {
            if (interrupt) continue;
            run_signal_handlers(interrupt);
            if (interrupt) cancel.store(true, std::memory_order_relaxed);
        }
        if (helper) helper->join();
    }
    if (interrupt) throw std::move(*interrupt);
    raise_pending_signals();
    if (helper_run.failure()) std::rethrow_exception(helper_run.failure());
}

void raise_pending_signals() {
    if (PyErr_CheckSignals() != 0) throw nb::python_error();
}

}  // namespace tarnio::binding
