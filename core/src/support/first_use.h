#pragma once
// Data built on first use and kept (a network's stop links per mode) can
// take seconds to build. The thread that serves a call from the
// interpreter names, for the call's span, how such a build runs there: the
// binding runs it without the interpreter lock, watched for Ctrl-C, so the
// calls that happen to come first answer Ctrl-C and let other threads run
// like every long call, and later calls pay nothing for it. Built anywhere
// else (a worker, a job that already runs unlocked and watched) it runs in
// place.
#include <functional>

namespace tarnio {

// Runs one first-use build; what build() throws passes through.
using FirstUseRunner = void (*)(const std::function<void()>& build);

// Makes `runner` this thread's way of running first-use builds for the
// scope's lifetime; the previous one is restored after it.
class FirstUseScope {
public:
    explicit FirstUseScope(FirstUseRunner runner) noexcept;
    ~FirstUseScope();
    FirstUseScope(const FirstUseScope&) = delete;
    FirstUseScope& operator=(const FirstUseScope&) = delete;

private:
    FirstUseRunner previous_;
};

// Runs build() through this thread's runner, or in place without one.
void run_first_use(const std::function<void()>& build);

}  // namespace tarnio
