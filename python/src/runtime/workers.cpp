#include "runtime/workers.h"

#include <climits>
#include <string>

#include <tbb/info.h>

namespace tarnio::workers {
namespace {

// Far beyond any useful width: a request above this is treated as a pool
// that cannot be built rather than an attempt to start millions of threads.
constexpr std::uint64_t WIDTH_FACTOR_LIMIT = 64;

}  // namespace

int default_width() { return tbb::info::default_concurrency(); }

std::optional<int> per_call_width(std::uint64_t requested) {
    const auto fallback = static_cast<std::uint64_t>(default_width());
    if (requested == 0) return static_cast<int>(fallback);
    if (requested > static_cast<std::uint64_t>(INT_MAX) || requested > WIDTH_FACTOR_LIMIT * fallback)
        return std::nullopt;
    return static_cast<int>(requested);
}

void log_width(std::string_view label, int width) {
    log::emit_full(log::MATRIX, log::DEBUG,
                   [&] { return std::string(label) + " on " + std::to_string(width) + " workers"; });
}

}  // namespace tarnio::workers
