#pragma once
#include <chrono>

namespace tarnio::log {

using Clock = std::chrono::steady_clock;

// Seconds since start as a double; 0.0 if the clock reads earlier.
inline double seconds_since(Clock::time_point start) {
    const auto now = Clock::now();
    if (now < start) return 0.0;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
    return static_cast<double>(ns / 1'000'000'000) + static_cast<double>(ns % 1'000'000'000) / 1e9;
}

}  // namespace tarnio::log
