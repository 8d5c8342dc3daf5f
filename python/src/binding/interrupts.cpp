#include "binding/interrupts.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <nanobind/nanobind.h>

#include "binding/batched.h"
#include "runtime/cancellation.h"

namespace nb = nanobind;

namespace tarnio::binding {
namespace {

constexpr std::chrono::milliseconds SIGNAL_POLL{200};

// An exception kept by keep_interrupt, owned until it is raised.
struct KeptException {
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* traceback = nullptr;
};

// Per thread: a call and the records it delivers run on one thread, and
// signal handlers run on the main thread only.
thread_local KeptException KEPT;
thread_local int CALLS_RUNNING = 0;

// Sets the kept exception as the error, replacing any, and forgets it;
// returns whether there was one.
bool restore_kept() {
    if (KEPT.type == nullptr) return false;
    PyErr_Restore(std::exchange(KEPT.type, nullptr), std::exchange(KEPT.value, nullptr),
                  std::exchange(KEPT.traceback, nullptr));
    return true;
}

// The outcome of work() run on a helper thread, and the wait for it. The
// helper may also ask the waiting thread, before it commits, whether an
// interrupt has arrived (workers::stop_before_commit).
class HelperRun final : public workers::InterruptCheck {
public:
    enum class Wake { Done, CheckRequested, Timeout };

    // `watched`: another thread waits and answers questions.
    void run(const std::function<void()>& work, bool watched) noexcept {
        try {
            std::optional<workers::InterruptCheckScope> asked_before_commit;
            if (watched) asked_before_commit.emplace(*this);
            work();
        } catch (...) {
            failure_ = std::current_exception();
        }
        const std::lock_guard lock(mutex_);
        done_ = true;
        woken_.notify_one();
    }

    // Waits up to one poll interval for the end of work() or a question.
    Wake wait_a_while() {
        std::unique_lock lock(mutex_);
        woken_.wait_for(lock, SIGNAL_POLL, [&] { return done_ || check_requested_; });
        if (done_) return Wake::Done;
        return check_requested_ ? Wake::CheckRequested : Wake::Timeout;
    }

    // The waiting thread's answer to a question of the helper.
    void answer(bool interrupted) {
        const std::lock_guard lock(mutex_);
        interrupted_ = interrupted;
        check_requested_ = false;
        answered_.notify_one();
    }

    bool interrupted_by_now() override {
        std::unique_lock lock(mutex_);
        check_requested_ = true;
        woken_.notify_one();
        answered_.wait(lock, [&] { return !check_requested_; });
        return interrupted_;
    }

    const std::exception_ptr& failure() const { return failure_; }

private:
    std::mutex mutex_;
    std::condition_variable woken_;     // the helper finished or asks
    std::condition_variable answered_;  // the waiting thread answered
    bool done_ = false;
    bool check_requested_ = false;
    bool interrupted_ = false;
    std::exception_ptr failure_;
};

// A first-use build asked for with the interpreter lock held: a job of
// its own, unlocked and watched, that an interrupt stops between stops.
void build_watched(const std::function<void()>& build) {
    run_cancellable([&] {
        build();
        return 0;
    });
}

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
        const UnlockedScope in_place;
        std::optional<std::thread> helper;
        try {
            helper.emplace([&] { helper_run.run(work, true); });
        } catch (const std::system_error&) {
            helper_run.run(work, false);  // no thread to spare: run here, unwatched
        }
        for (;;) {
            const HelperRun::Wake wake = helper_run.wait_a_while();
            if (wake == HelperRun::Wake::Done) break;
            if (!interrupt) {
                run_signal_handlers(interrupt);
                if (interrupt) cancel.store(true, std::memory_order_relaxed);
            }
            if (wake == HelperRun::Wake::CheckRequested) helper_run.answer(interrupt.has_value());
        }
        if (helper) helper->join();
    }
    if (interrupt) throw std::move(*interrupt);
    raise_pending_signals();
    if (helper_run.failure()) std::rethrow_exception(helper_run.failure());
}

void raise_pending_signals() {
    if (restore_kept() || PyErr_CheckSignals() != 0) throw nb::python_error();
}

void keep_interrupt() {
    if (CALLS_RUNNING == 0 || KEPT.type != nullptr) {
        PyErr_Clear();
        return;
    }
    PyErr_Fetch(&KEPT.type, &KEPT.value, &KEPT.traceback);
}

CallScope::CallScope() noexcept : first_use_(&build_watched) { ++CALLS_RUNNING; }

CallScope::~CallScope() { --CALLS_RUNNING; }

PyObject* CallScope::ended(PyObject* result) const noexcept {
    if (KEPT.type == nullptr) return result;
    Py_XDECREF(result);
    restore_kept();
    return nullptr;
}

}  // namespace tarnio::binding
